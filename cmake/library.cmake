# The installable library: liblurvik.a (lurvik_static, alias lurvik::static) and liblurvik.so.1
# (lurvik_shared, alias lurvik::lurvik), each compiled from the sources of the coding folders and
# the archive layer. The per-folder targets that the program links stay as they are (no PIC, no
# visibility flags): these two targets compile the same files once more with their own flags.
include(GNUInstallDirs)
find_package(Threads REQUIRED)

set(LURVIK_LIBRARY_PARTS lurvik_core lurvik_components lurvik_transforms lurvik_models lurvik_archive)
if(NOT TARGET lurvik_archive)
  message(STATUS "lurvik: no archive/ folder yet; the library holds the coding folders only")
  list(REMOVE_ITEM LURVIK_LIBRARY_PARTS lurvik_archive)
endif()

# In-tree code includes the public headers as "lurvik/lurvik.h" and "lurvik/lurvik.hpp".
target_include_directories(lurvik_core PUBLIC ${PROJECT_SOURCE_DIR}/include)

# The sources of every part, made absolute. A part's own compile definitions and options (as they
# stand now, before the fuzz build adds its instrumentation) go with its files, set as source
# properties of this directory: they reach only the targets made here, not the part's own target.
set(LURVIK_LIBRARY_SOURCES)
foreach(part ${LURVIK_LIBRARY_PARTS})
  get_target_property(part_dir ${part} SOURCE_DIR)
  get_target_property(part_sources ${part} SOURCES)
  get_target_property(part_definitions ${part} COMPILE_DEFINITIONS)
  get_target_property(part_options ${part} COMPILE_OPTIONS)
  set(files)
  foreach(source ${part_sources})
    if(source MATCHES "^\\$<" OR IS_ABSOLUTE "${source}")
      list(APPEND files "${source}")
    else()
      list(APPEND files "${part_dir}/${source}")
    endif()
  endforeach()
  if(part_definitions)
    set_property(SOURCE ${files} APPEND PROPERTY COMPILE_DEFINITIONS ${part_definitions})
  endif()
  if(part_options)
    set_property(SOURCE ${files} APPEND PROPERTY COMPILE_OPTIONS ${part_options})
  endif()
  list(APPEND LURVIK_LIBRARY_SOURCES ${files})
endforeach()

add_library(lurvik_static STATIC ${LURVIK_LIBRARY_SOURCES})
add_library(lurvik_shared SHARED ${LURVIK_LIBRARY_SOURCES})
add_library(lurvik::static ALIAS lurvik_static)
add_library(lurvik::lurvik ALIAS lurvik_shared)

foreach(lib lurvik_static lurvik_shared)
  # Internal headers are included as "core/...", "models/..." from the project root; only the
  # public folder is seen by users, from the tree and once installed.
  target_include_directories(${lib}
    PRIVATE ${PROJECT_SOURCE_DIR}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # The math library and threads, as the pkg-config file's Libs.private names them; a static
  # link also gets the C++ runtime, since CMake records the library's language as C++.
  target_link_libraries(${lib} PRIVATE Threads::Threads m)
  set_target_properties(${lib} PROPERTIES OUTPUT_NAME lurvik ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
                                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endforeach()
set_target_properties(lurvik_static PROPERTIES EXPORT_NAME static)

# Only the functions and classes the public headers mark with LURVIK_EXPORT leave the shared
# library. It links the system's shared C++ runtime, not a static copy: the C++ interface hands
# std::string and std::vector across the boundary (MemorySink::bytes grows in the library and is
# freed by the caller), which is only sound when both sides share one runtime.
set_target_properties(lurvik_shared PROPERTIES
  EXPORT_NAME lurvik
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(lurvik_shared PRIVATE LURVIK_SHARED_BUILD)
# A reference left undefined in the library is a link error here, not at the user's load time
# (not under the sanitizers, whose runtime the program that loads the library brings).
if(NOT LURVIK_SANITIZE)
  target_link_options(lurvik_shared PRIVATE -Wl,--no-undefined)
endif()
