# Compression with the models on threads of their own must write every golden archive byte for
# byte, and extraction with as many threads (where the processors are free) must give back its
# inputs: -T 2 (one model thread), -T 3, -T 4, -T 5 and -T 8 (at levels 4 to 9 the models split
# into two, three, four and five groups; levels 1 to 3 have one group, and from -T 3 on the mixer's
# first layer on a thread of its own). -T 2 runs levels 1 to 6 with
# every ctest, -T 3 and -T 8 levels 4 to 6, -T 4 and -T 5 level 5; the rest with
# ctest -C golden -L golden_T2  (or golden_T3, golden_T4, golden_T5, golden_T8). The
# oversubscribed cases (every thread on one processor, under taskset) must finish and give the same
# bytes too.
foreach(threads 2 3 4 5 8)
  foreach(level RANGE 1 9)
    foreach(archive ${LURVIK_GOLDEN_ARCHIVES})
      get_filename_component(name ${archive} NAME)
      string(REGEX REPLACE "\\.lurvik$" "" name ${name})
      set(test golden_T${threads}_L${level}_${name})
      if(level LESS_EQUAL 6 AND (threads EQUAL 2 OR level GREATER_EQUAL 4)
         AND NOT ((threads EQUAL 4 OR threads EQUAL 5) AND NOT level EQUAL 5))
        add_test(NAME ${test} COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh
                 $<TARGET_FILE:lurvik> ${LURVIK_GOLDEN_DIR} ${level} ${name})
      else()
        add_test(NAME ${test} CONFIGURATIONS golden COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh
                 $<TARGET_FILE:lurvik> ${LURVIK_GOLDEN_DIR} ${level} ${name})
        if(level GREATER 6)
          set_tests_properties(${test} PROPERTIES RESOURCE_LOCK lurvik_large_memory)
        endif()
      endif()
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "LURVIK_GOLDEN_OPTIONS=-f -T ${threads}"
                           LABELS "golden_T${threads}")
    endforeach()
  endforeach()
endforeach()

find_program(LURVIK_TASKSET taskset)
if(LURVIK_TASKSET)
  foreach(case "1;mixed.bin" "5;set" "3;photo-420.jpg" "4;program.exe" "6;text.txt")
    list(GET case 0 level)
    list(GET case 1 name)
    add_test(NAME pipeline_one_processor_L${level}_${name}
             COMMAND ${LURVIK_TASKSET} -c 0 sh ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh
                     $<TARGET_FILE:lurvik> ${LURVIK_GOLDEN_DIR} ${level} ${name})
    set_tests_properties(pipeline_one_processor_L${level}_${name} PROPERTIES
                         ENVIRONMENT "LURVIK_GOLDEN_OPTIONS=-f -T 8" LABELS "golden_T2" TIMEOUT 300)
  endforeach()
endif()
