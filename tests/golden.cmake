# The golden archives: one test per (level, archive). Levels listed in LURVIK_GOLDEN_LEVELS run
# with every ctest; the others are registered under the configuration "golden" and run only with
#   ctest -C golden -L golden_L5        (one level)   or   ctest -C golden -L golden   (all)
# scripts/golden-report.sh prints which archives match at which level.
set(LURVIK_GOLDEN_LEVELS "0;1;2;3;4;5;6;7;8;9" CACHE STRING "Golden levels checked by a plain ctest run")
set(LURVIK_GOLDEN_DIR ${PROJECT_SOURCE_DIR}/tests/golden)
file(GLOB LURVIK_GOLDEN_ARCHIVES ${LURVIK_GOLDEN_DIR}/L0/*.lurvik)
if(NOT LURVIK_GOLDEN_ARCHIVES)
  message(FATAL_ERROR "No golden archives in ${LURVIK_GOLDEN_DIR}: the tree is incomplete")
endif()
# The copy in the tree is intact: every archive matches its line of SHA256SUMS.
add_test(NAME golden_sha256sums COMMAND sha256sum -c --quiet --strict SHA256SUMS
         WORKING_DIRECTORY ${LURVIK_GOLDEN_DIR})
set_tests_properties(golden_sha256sums PROPERTIES LABELS golden)
foreach(level RANGE 0 9)
  foreach(archive ${LURVIK_GOLDEN_ARCHIVES})
    get_filename_component(name ${archive} NAME)
    string(REGEX REPLACE "\\.lurvik$" "" name ${name})
    set(test golden_L${level}_${name})
    if(level IN_LIST LURVIK_GOLDEN_LEVELS)
      add_test(NAME ${test} COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh
               $<TARGET_FILE:lurvik> ${LURVIK_GOLDEN_DIR} ${level} ${name})
    else()
      add_test(NAME ${test} CONFIGURATIONS golden COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh
               $<TARGET_FILE:lurvik> ${LURVIK_GOLDEN_DIR} ${level} ${name})
    endif()
    set_tests_properties(${test} PROPERTIES LABELS "golden;golden_L${level}")
    # The highest levels hold gigabytes each: never run two of them at once.
    if(level GREATER_EQUAL 7)
      set_tests_properties(${test} PROPERTIES RESOURCE_LOCK lurvik_large_memory)
    endif()
  endforeach()
endforeach()
