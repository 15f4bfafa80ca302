# The fuzz corpora replayed through their targets (fuzz/): every seed and regression input of
# fuzz/corpus/<target>/, one after another in one process as the fuzzer runs them (each on run
# objects of its own), must pass the target's property. In a sanitizer build (LURVIK_SANITIZE=ON)
# this is the corpus replay under AddressSanitizer and UBSan.
foreach(target extract segments models roundtrip driver)
  add_test(NAME fuzz_replay_${target}
           COMMAND $<TARGET_FILE:fuzz_${target}_replay> ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(fuzz_replay_${target} PROPERTIES LABELS fuzz TIMEOUT 600)
endforeach()
