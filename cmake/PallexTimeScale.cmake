# Read by CTest when it lists the tests (from the test programs' include files, see plx_add_test):
# a test's time limit is stretched by the same factor as the limits of its waits
# (script/testing/WaitFor.h), $PALLEX_TEST_TIME_SCALE, a number of at least 1 that setup/test.sh
# sets from the machine's load. Unset, or not such a number, it is 1. CMake's arithmetic knows
# whole numbers only: the factor is taken in hundredths.

# plx_scaled_timeout(<out var> <seconds>): the seconds times the factor, rounded up.
function(plx_scaled_timeout out seconds)
    set(result ${seconds})
    if("$ENV{PALLEX_TEST_TIME_SCALE}" MATCHES "^0*([1-9][0-9]?[0-9]?[0-9]?)(\\.([0-9]*))?$")
        set(whole "${CMAKE_MATCH_1}")
        string(SUBSTRING "${CMAKE_MATCH_3}00" 0 2 fraction)
        # "1" in front keeps a fraction such as "05" from reading as anything but five hundredths.
        math(EXPR hundredths "${whole} * 100 + 1${fraction} - 100")
        if(hundredths GREATER 100 AND hundredths LESS_EQUAL 100000)
            math(EXPR result "(${seconds} * ${hundredths} + 99) / 100")
        endif()
    endif()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# plx_scale_test_timeouts(<seconds> <tests...>): gives each test the seconds, stretched, as its limit.
function(plx_scale_test_timeouts seconds)
    plx_scaled_timeout(timeout ${seconds})
    foreach(test IN LISTS ARGN)
        set_tests_properties("${test}" PROPERTIES TIMEOUT ${timeout})
    endforeach()
endfunction()
