# The public header compiles in every C and C++ standard a host may build with (C89 to C17,
# C++98 to C++20), warnings as errors, and its layout checks work in each.
if(KST_TESTS)
  add_test(NAME header_standards
    COMMAND ${CMAKE_COMMAND} -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER}
            -DSOURCE=${CMAKE_SOURCE_DIR}/tests/header/header_use.c
            -DINCLUDE=${CMAKE_SOURCE_DIR}/client/include -DWORK=${CMAKE_BINARY_DIR}
            -P ${CMAKE_SOURCE_DIR}/tests/header/header_standards.cmake)
  set_tests_properties(header_standards PROPERTIES LABELS unit TIMEOUT 120)
endif()
