# The vector and matrix types for scripts, included by this folder's CMakeLists.txt.
target_sources(orvelScript PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Vector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Matrix4.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MathConstants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LuaVector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LuaMatrix4.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LuaMath.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/tests/math_tests.cmake)
