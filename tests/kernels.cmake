# The Mixer kernels forced to their scalar versions (LURVIK_SCALAR=1): the kernel, Mixer and map
# unit tests once more, and golden archives written with the scalar kernels, which must come out
# byte for byte the same. A plain ctest runs the unit tests and level 1 of mixed.bin; the level 5
# archives run with the golden configuration:  ctest -C golden -L golden_scalar
add_test(NAME kernels_scalar_unit COMMAND lurvik_tests
         --gtest_filter=MixerKernels.*:MixerSetKernels.*:MixerTest.*:ContextMapTest.*:RunCounts.*:SmallMaps.*:APM.*:StateMap.*)
set_tests_properties(kernels_scalar_unit PROPERTIES ENVIRONMENT LURVIK_SCALAR=1 LABELS kernels)

set(LURVIK_SCALAR_GOLDEN_DIR ${PROJECT_SOURCE_DIR}/tests/golden)
add_test(NAME golden_scalar_L1_mixed.bin COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh
         $<TARGET_FILE:lurvik> ${LURVIK_SCALAR_GOLDEN_DIR} 1 mixed.bin)
set_tests_properties(golden_scalar_L1_mixed.bin PROPERTIES ENVIRONMENT LURVIK_SCALAR=1
                     LABELS "kernels;golden_scalar")
foreach(name text.txt mixed.bin photo-420.jpg set)
  add_test(NAME golden_scalar_L5_${name} CONFIGURATIONS golden COMMAND sh
           ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.sh $<TARGET_FILE:lurvik> ${LURVIK_SCALAR_GOLDEN_DIR} 5 ${name})
  set_tests_properties(golden_scalar_L5_${name} PROPERTIES ENVIRONMENT LURVIK_SCALAR=1
                       LABELS "kernels;golden_scalar")
endforeach()
