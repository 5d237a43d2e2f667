# plx_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [DISPLAY])
# Builds one GoogleTest program and registers its cases with CTest. DISPLAY marks tests that
# need an X display (run under Xvfb by setup/test.sh). Tests never wait on the assertion question:
# it answers Skip unless a test says otherwise.
include(GoogleTest)
find_package(GTest REQUIRED)
enable_testing()

function(plx_add_test name)
    cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    set(labels ${T_LABELS})
    if(T_DISPLAY)
        list(APPEND labels display)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            LABELS "${labels}"
            TIMEOUT 300
            ENVIRONMENT "SDL_AUDIODRIVER=dummy;LIBGL_ALWAYS_SOFTWARE=1;ASAN_OPTIONS=detect_leaks=1;KESTRUN_ASSERT_ANSWER=skip")
endfunction()
