# The examples/ programs, built and run as tests once the archive layer is in the library.
if(TARGET lurvik_archive)
  add_subdirectory(${PROJECT_SOURCE_DIR}/examples ${CMAKE_BINARY_DIR}/examples)
endif()
