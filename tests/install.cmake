# Installs the build into a temporary prefix and uses it from outside the tree: find_package,
# pkg-config, a moved prefix, the man page (tests/install_test.sh). Runs after the whole build,
# whose every installed file it needs.
if(TARGET lurvik_archive)
  set(LURVIK_CONSUMER_FLAGS "")
  if(LURVIK_SANITIZE)
    # A program that loads or links the instrumented library brings the sanitizer runtime.
    set(LURVIK_CONSUMER_FLAGS "-fsanitize=address,undefined")
  endif()
  add_test(NAME install_consumer
           COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER} CXX=${CMAKE_CXX_COMPILER}
                   "LURVIK_CONSUMER_FLAGS=${LURVIK_CONSUMER_FLAGS}"
                   sh ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(install_consumer PROPERTIES LABELS install)
endif()
