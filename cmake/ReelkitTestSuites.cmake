# Run by ctest, not by cmake: lists a GoogleTest program's test suites and
# registers each suite as one ctest test (`--gtest_filter=<suite>.*`).
#
# One test per suite rather than per case: each case in a process of its own
# paid the sanitized program's start (shared libraries, shadow memory, Qt)
# over a thousand times, which cost more than the tests themselves on a
# two-core machine. Suites keep `ctest -R <suite>` and parallel runs.
#
# A case that may skip (one named in the expected-skips list) is the
# exception: it runs as a ctest test of its own, which ctest reports as
# skipped under the case's own name, and its suite's test leaves it out.
# Every test writes GoogleTest's XML into RESULTS_DIR, where the
# `skipped_cases` test reads what each skipped case said.
#
# The list is written next to the program and rebuilt only when the program
# or the expected-skips list is newer than it.

# The case patterns of the expected-skips list ("case | reason | why"), as
# regular expressions.
function(_reelkit_skip_patterns file out)
    set(patterns "")
    if(EXISTS "${file}")
        file(STRINGS "${file}" lines ENCODING UTF-8)
        foreach(line IN LISTS lines)
            string(STRIP "${line}" line)
            if(line STREQUAL "" OR line MATCHES "^#")
                continue()
            endif()
            string(FIND "${line}" " | " bar)
            if(bar LESS 1)
                continue()
            endif()
            string(SUBSTRING "${line}" 0 ${bar} pattern)
            string(STRIP "${pattern}" pattern)
            string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" pattern "${pattern}")
            string(REPLACE "?" "." pattern "${pattern}")
            string(REPLACE "*" ".*" pattern "${pattern}")
            list(APPEND patterns "^${pattern}$")
        endforeach()
    endif()
    set(${out} "${patterns}" PARENT_SCOPE)
endfunction()

function(reelkit_list_suites)
    cmake_parse_arguments(ARG ""
        "EXECUTABLE;WORKING_DIR;CTEST_FILE;TIMEOUT;LABELS;EXPECTED_SKIPS;RESULTS_DIR;FIXTURE" "" ${ARGN})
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
    _reelkit_skip_patterns("${ARG_EXPECTED_SKIPS}" patterns)

    set(properties " ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen]==]")
    if(labels)
        string(APPEND properties " LABELS [==[${labels}]==]")
    endif()
    if(ARG_FIXTURE)
        string(APPEND properties " FIXTURES_REQUIRED [==[${ARG_FIXTURE}]==]")
    endif()

    # Suites in listing order, each with the cases that run on their own.
    set(suites "")
    set(suite "")
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
        # Suite lines start at column 0 and end with a dot, optionally
        # followed by a "# TypeParam = ..." note; case lines are indented,
        # optionally followed by a "# GetParam() = ..." note.
        if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            string(MAKE_C_IDENTIFIER "${suite}" key)
            set(alone_${key} "")
        elseif(suite AND line MATCHES "^  ([^ #]+)")
            set(case "${suite}.${CMAKE_MATCH_1}")
            foreach(pattern IN LISTS patterns)
                if(case MATCHES "${pattern}")
                    list(APPEND alone_${key} "${case}")
                    break()
                endif()
            endforeach()
        endif()
    endforeach()

    set(script "")
    foreach(suite IN LISTS suites)
        string(MAKE_C_IDENTIFIER "${suite}" key)
        set(filter "${suite}.*")
        if(alone_${key})
            list(JOIN alone_${key} ":" excluded)
            string(APPEND filter "-${excluded}")
        endif()
        string(MAKE_C_IDENTIFIER "${suite}" file)
        set(output "")
        if(ARG_RESULTS_DIR)
            set(output " [==[--gtest_output=xml:${ARG_RESULTS_DIR}/${file}.xml]==]")
        endif()
        string(APPEND script
            "add_test([==[${suite}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==]${output})\n"
            "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIR}]==]"
            "${properties})\n")
        foreach(case IN LISTS alone_${key})
            string(MAKE_C_IDENTIFIER "${case}" file)
            set(output "")
            if(ARG_RESULTS_DIR)
                set(output " [==[--gtest_output=xml:${ARG_RESULTS_DIR}/${file}.xml]==]")
            endif()
            # GoogleTest's summary of a run of one case names it skipped only
            # when it skipped without failing.
            string(APPEND script
                "add_test([==[${case}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${case}]==]${output})\n"
                "set_tests_properties([==[${case}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIR}]==]"
                " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\] 1 test]==]${properties})\n")
        endforeach()
    endforeach()
    file(WRITE "${ARG_CTEST_FILE}" "${script}")
endfunction()
