# plx_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <label>] [DISPLAY] [OWN_PROCESS]
#              [TIMEOUT <seconds>])
# Builds one GoogleTest program and registers its cases with CTest. DISPLAY marks tests that
# need an X display (run under Xvfb by setup/test.sh). A display test has an X server to itself
# while it runs: windows, focus and synthetic input of one test never meet another's. setup/test.sh
# starts several servers and CTest hands each display test one of them (the resource "x_display");
# cmake/on_test_display.sh points the test at its server, or, when CTest was given no resource
# file, runs display tests on $DISPLAY one at a time. OWN_PROCESS keeps every case in a process of
# its own also where a suite's cases share one (PALLEX_TEST_SUITES, below): for programs whose
# cases start and end process-wide state that only a new process resets (the movie client's single
# start-up, the scripting library's connections, a whole application's start and end).
# TIMEOUT is each case's limit (300 s unless given), which CTest stretches by the factor of the
# tests' waits, $PALLEX_TEST_TIME_SCALE (cmake/PallexTimeScale.cmake).
include(GoogleTest)
find_package(GTest REQUIRED)
enable_testing()

# One precompiled header serves every test program: GoogleTest and the standard headers that most
# test files include, about a second of each test file's (or unity batch's) compile time. Only
# system headers: a test file still includes what it uses. The header's owner, which has no code, is
# compiled with the test programs' flags (-O0, -fPIE as for executables), which the compiler
# requires before it uses the header; where they differ it reads the headers' text as before, so a
# mismatch costs time, never a fault.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/plx_test_pch.cpp CONTENT "")
add_library(plx_test_pch OBJECT ${CMAKE_BINARY_DIR}/plx_test_pch.cpp)
set_target_properties(plx_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF UNITY_BUILD OFF)
target_compile_options(plx_test_pch PRIVATE -O0 -fPIE)
target_link_libraries(plx_test_pch PRIVATE GTest::gtest)
set(plx_test_pch_headers gtest/gtest.h algorithm array atomic chrono cmath cstdio cstdlib cstring
    filesystem fstream functional map memory mutex sstream string thread vector)
list(TRANSFORM plx_test_pch_headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
target_precompile_headers(plx_test_pch PRIVATE ${plx_test_pch_headers})
# A test program's own files, and the header they share, compile alike in the normal and the
# sanitizer build (see PALLEX_SANITIZE in CMakeLists.txt).
set_target_properties(plx_test_pch PROPERTIES PLX_TEST_CODE ON)

# The sanitizer pass runs each test suite's cases in one process instead of each case in a process
# of its own: under the sanitizers a process's start and its leak check at exit cost about half a
# second of CPU, which with thousands of cases was the largest share of that pass. The normal pass
# keeps one process per case. CTest then lists suites, not cases; a skipped case shows in the
# suite's output (setup/test.sh lists them), not as a skipped test.
option(PALLEX_TEST_SUITES "Register one CTest test per test suite instead of per case" OFF)

function(plx_add_test name)
    cmake_parse_arguments(T "DISPLAY;OWN_PROCESS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    # Test sources are mostly assertion macros: optimising them doubles their compile time (the
    # inlining of every assertion; more again under the sanitizers) and finds no more faults. The
    # code under test lives in the libraries and keeps the build's optimisation.
    target_compile_options(${name} PRIVATE -O0)
    set_target_properties(${name} PROPERTIES PLX_TEST_CODE ON)
    # Every case runs in a process of its own, so start-up counts thousands of times per pass. The
    # sanitizer build's test programs hold about a million relative relocations each as
    # position-independent executables, which the loader applies at every start; linked at a fixed
    # address they need none. The shipped programs stay position-independent.
    if(PALLEX_SANITIZE)
        target_link_options(${name} PRIVATE -no-pie)
    endif()
    target_precompile_headers(${name} REUSE_FROM plx_test_pch)
    # Discovered tests take no list-valued properties (the pairs would shift), so a test has one
    # label, and the environment (SDL_AUDIODRIVER, LIBGL_ALWAYS_SOFTWARE) comes from setup/env.sh.
    list(LENGTH T_LABELS label_count)
    if(label_count GREATER 1)
        message(FATAL_ERROR "plx_add_test(${name}): one label only")
    endif()
    # One target per label builds that label's test programs, to build and run one part of the suite
    # ("--target tests_media", then "ctest -L media").
    if(T_LABELS)
        if(NOT TARGET tests_${T_LABELS})
            add_custom_target(tests_${T_LABELS})
        endif()
        add_dependencies(tests_${T_LABELS} ${name})
    endif()
    set(lock "")
    if(T_DISPLAY)
        set(lock RESOURCE_GROUPS x_display:1)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
            "${PROJECT_SOURCE_DIR}/cmake/on_test_display.sh;${CMAKE_BINARY_DIR}/display-locks")
    endif()
    if(PALLEX_TEST_SUITES AND NOT T_OWN_PROCESS)
        # One process per test suite (see option PALLEX_TEST_SUITES).
        set(display OFF)
        if(T_DISPLAY)
            set(display ON)
        endif()
        set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
        file(GENERATE OUTPUT "${include_file}" CONTENT
"include([==[${PROJECT_SOURCE_DIR}/cmake/PallexSuites.cmake]==])
plx_register_suites([==[$<TARGET_FILE:${name}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]
    [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.txt]==] [==[${T_LABELS}]==] ${display} ${T_TIMEOUT}
    [==[${PROJECT_SOURCE_DIR}/cmake/on_test_display.sh]==] [==[${CMAKE_BINARY_DIR}/display-locks]==])
")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
        return()
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            LABELS "${T_LABELS}"
            TIMEOUT ${T_TIMEOUT}
            # A case that skips shows as skipped, not as passed.
            SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
            ${lock})
    # Read after the discovered tests, whose names the list ${name}_TESTS then holds.
    set(timeouts_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_timeouts.cmake")
    file(WRITE "${timeouts_file}" "include([==[${PROJECT_SOURCE_DIR}/cmake/PallexTimeScale.cmake]==])
plx_scale_test_timeouts(${T_TIMEOUT} \${${name}_TESTS})
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${timeouts_file}")
endfunction()
