# Tests of the vector and matrix types: the native math, and the Lua types through native checks
# and the Lua test scripts in lua/.
plx_add_test(script_math_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/VectorTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Matrix4Test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/LuaMathTest.cpp
    LIBS orvelScript
    LABELS script)
target_compile_definitions(script_math_tests PRIVATE PALLEX_MATH_LUA_TESTS="${CMAKE_CURRENT_LIST_DIR}/lua")
