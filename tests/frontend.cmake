# The front end's unit tests call its functions in-process.
target_link_libraries(lurvik_tests PRIVATE lurvik_frontend)
