# Compression with the models on a thread of their own (-T 2, and -T 8, which uses the same two
# threads) must write every golden archive byte for byte. Levels 1 to 6 run with every ctest;
# 7 to 9 with  ctest -C golden -L golden_T2.  The oversubscribed case (both threads on one
# processor, under taskset) must finish and give the same bytes too.
foreach(level RANGE 1 9)
  foreach(archive ${LURVIK_GOLDEN_ARCHIVES})
    get_filename_component(name ${archive} NAME)
    string(REGEX REPLACE "\\.lurvik$" "" name ${name})
    set(test golden_T2_L${level}_${name})
    if(level LESS_EQUAL 6)
      add_test(NAME ${test} COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh
               $<TARGET_FILE:lurvik> ${LURVIK_GOLDEN_DIR} ${level} ${name})
    else()
      add_test(NAME ${test} CONFIGURATIONS golden COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh
               $<TARGET_FILE:lurvik> ${LURVIK_GOLDEN_DIR} ${level} ${name})
      set_tests_properties(${test} PROPERTIES RESOURCE_LOCK lurvik_large_memory)
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "LURVIK_GOLDEN_OPTIONS=-T 2" LABELS "golden_T2")
  endforeach()
endforeach()

find_program(LURVIK_TASKSET taskset)
if(LURVIK_TASKSET)
  foreach(case "1;mixed.bin" "5;set" "3;photo-420.jpg")
    list(GET case 0 level)
    list(GET case 1 name)
    add_test(NAME pipeline_one_processor_L${level}_${name}
             COMMAND ${LURVIK_TASKSET} -c 0 sh ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh
                     $<TARGET_FILE:lurvik> ${LURVIK_GOLDEN_DIR} ${level} ${name})
    set_tests_properties(pipeline_one_processor_L${level}_${name} PROPERTIES
                         ENVIRONMENT "LURVIK_GOLDEN_OPTIONS=-T 8" LABELS "golden_T2" TIMEOUT 300)
  endforeach()
endif()
