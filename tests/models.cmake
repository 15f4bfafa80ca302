# Round trips through the models of levels 4-9 on inputs beyond the golden files (see the script).
# Level 4 runs with every ctest; level 9 (gigabytes of tables) only with  ctest -C models.
add_test(NAME models_roundtrip_L4
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/models_roundtrip.sh $<TARGET_FILE:lurvik> 4)
add_test(NAME models_roundtrip_L9 CONFIGURATIONS models
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/models_roundtrip.sh $<TARGET_FILE:lurvik> 9)
set_tests_properties(models_roundtrip_L9 PROPERTIES RESOURCE_LOCK lurvik_large_memory)
set_tests_properties(models_roundtrip_L4 models_roundtrip_L9 PROPERTIES LABELS models)
