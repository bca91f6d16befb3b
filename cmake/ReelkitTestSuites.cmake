# Run by ctest, not by cmake: lists a GoogleTest program's test suites and
# registers each suite as one ctest test (`--gtest_filter=<suite>.*`).
#
# One test per suite rather than per case: each case in a process of its own
# paid the sanitized program's start (shared libraries, shadow memory, Qt)
# over a thousand times, which cost more than the tests themselves on a
# two-core machine. Suites keep `ctest -R <suite>` and parallel runs.
#
# The list is written next to the program and rebuilt only when the program
# is newer than it.

function(reelkit_list_suites)
    cmake_parse_arguments(ARG "" "EXECUTABLE;WORKING_DIR;CTEST_FILE;TIMEOUT;LABELS" "" ${ARGN})
    # Labels arrive comma-separated: a list would not survive the trip.
    string(REPLACE "," ";" labels "${ARG_LABELS}")
    execute_process(
        COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${ARG_WORKING_DIR}"
        TIMEOUT ${ARG_TIMEOUT}
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
    endif()

    set(script "")
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
        # Suite lines start at column 0 and end with a dot, optionally
        # followed by a "# TypeParam = ..." note; case lines are indented.
        if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
            set(suite "${CMAKE_MATCH_1}")
            string(APPEND script
                "add_test([==[${suite}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
                "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIR}]==]"
                " ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen]==]")
            if(labels)
                string(APPEND script " LABELS [==[${labels}]==]")
            endif()
            string(APPEND script ")\n")
        endif()
    endforeach()
    file(WRITE "${ARG_CTEST_FILE}" "${script}")
endfunction()
