# Tests of the vector and matrix types (native math and their Lua types).
plx_add_test(script_math_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/VectorTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Matrix4Test.cpp
    LIBS orvelScript
    LABELS script)
