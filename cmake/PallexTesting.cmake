# plx_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <label>] [DISPLAY])
# Builds one GoogleTest program and registers its cases with CTest. DISPLAY marks tests that
# need an X display (run under Xvfb by setup/test.sh). All display tests share one X server, so
# they take a common resource lock: windows, focus and synthetic input of one test never meet
# another's, while the other tests still run in parallel.
include(GoogleTest)
find_package(GTest REQUIRED)
enable_testing()

function(plx_add_test name)
    cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    # Test sources are mostly assertion macros: -O1 compiles them in about three quarters of the
    # time of -O2. The code under test lives in the libraries and keeps the build's optimisation.
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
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
        set(lock RESOURCE_LOCK x_display)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            LABELS "${T_LABELS}"
            TIMEOUT 300
            # A case that skips shows as skipped, not as passed.
            SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
            ${lock})
endfunction()
