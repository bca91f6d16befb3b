# One helper per kind of target, so that every library and test of the
# project is set up the same way.

# Precompiled headers. Measured on this code base, a shared header only pays
# off for widget code, where parsing the Qt Widgets headers dominates; engine
# and Qt Core files spend their time instantiating templates (nlohmann/json
# above all), and loading a 150 MB header made them slower. So one shared
# header (Qt Widgets, Qt Core and nlohmann/json) is built once and reused by
# every target that links Qt Widgets.
set(REELKIT_PCH_WIDGETS
    <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
    <optional> <string> <string_view> <vector>
    <fmt/format.h> <nlohmann/json.hpp>
    <QObject> <QString> <QByteArray> <QList> <QVariant> <QPointer>
    <QWidget> <QPainter> <QBoxLayout> <QLabel> <QAbstractItemModel>)

add_library(reelkit_pch_widgets STATIC ${CMAKE_CURRENT_LIST_DIR}/pch_host.cpp)
target_link_libraries(reelkit_pch_widgets PUBLIC reelkit_build_flags
    reelkit_fmt nlohmann_json::nlohmann_json Qt6::Widgets)
target_precompile_headers(reelkit_pch_widgets PRIVATE ${REELKIT_PCH_WIDGETS})

# Test programs are compiled for speed of building: no debug information
# (a failed expectation names its own file and line) and no undefined-
# behaviour checks in the test code itself. The code under test keeps both,
# and the whole program still runs under AddressSanitizer. Together this
# takes a third off the compile of a test program, most of the CI budget.
add_library(reelkit_test_code_flags INTERFACE)
target_compile_options(reelkit_test_code_flags INTERFACE -g0)
if(REELKIT_SANITIZE)
    target_compile_options(reelkit_test_code_flags INTERFACE -fno-sanitize=undefined)
endif()

# A precompiled header is only used by code compiled with its own options,
# so the test programs have their own copy of the widgets header.
add_library(reelkit_pch_widgets_tests STATIC ${CMAKE_CURRENT_LIST_DIR}/pch_host.cpp)
target_link_libraries(reelkit_pch_widgets_tests PUBLIC reelkit_build_flags
    reelkit_fmt nlohmann_json::nlohmann_json Qt6::Widgets reelkit_test_code_flags)
target_precompile_headers(reelkit_pch_widgets_tests PRIVATE ${REELKIT_PCH_WIDGETS})

function(_reelkit_pch target)
    get_target_property(_libs ${target} LINK_LIBRARIES)
    if(_libs MATCHES "Qt6::(Widgets|Svg)" OR _libs MATCHES "reelkit_test_main_gui")
        target_link_libraries(${target} PRIVATE Qt6::Widgets)
        if(_libs MATCHES "reelkit_test_code_flags")
            target_precompile_headers(${target} REUSE_FROM reelkit_pch_widgets_tests)
        else()
            target_precompile_headers(${target} REUSE_FROM reelkit_pch_widgets)
        endif()
    endif()
endfunction()

# moc runs only for targets that declare Qt meta-objects: running it (and
# compiling its empty output) for every engine library cost minutes of a
# two-core build. The files looked at are the ones moc itself would scan: the
# sources, and the header beside each source.
function(_reelkit_automoc target)
    set(_needs OFF)
    get_target_property(_sources ${target} SOURCES)
    get_target_property(_dir ${target} SOURCE_DIR)
    foreach(_source IN LISTS _sources)
        get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${_dir})
        string(REGEX REPLACE "\\.(cpp|cc|cxx)$" ".h" _header ${_path})
        foreach(_file IN ITEMS ${_path} ${_header})
            if(EXISTS ${_file})
                file(STRINGS ${_file} _hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*moc")
                if(_hits)
                    set(_needs ON)
                    break()
                endif()
            endif()
        endforeach()
        if(_needs)
            break()
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC ${_needs})
endfunction()

# Libraries and test programs compile as unity builds: parsing the Qt, fmt,
# JSON and GoogleTest headers once per batch of files instead of once per
# file halves the build. Names private to a source file must therefore be
# unique in its target (give a shared helper one home), and a file must not
# lean on its own includes alone for a name a Qt macro could take (`slots`).
option(REELKIT_UNITY_BUILD "Compile each library as unity batches" ON)

# reelkit_add_library(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...]
#                     [INCLUDE_ROOT <dir>])
# A static library whose headers are included as "<folder>/<Header>.h"
# relative to its source root: Reelkit/ unless INCLUDE_ROOT names another
# (TarsilCore/ for the frame-line core).
function(reelkit_add_library name)
    cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    if(NOT ARG_INCLUDE_ROOT)
        set(ARG_INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/Reelkit)
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${REELKIT_UNITY_BUILD})
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
    target_link_libraries(${name}
        PUBLIC reelkit_build_flags ${ARG_PUBLIC_DEPS}
        PRIVATE reelkit_fmt nlohmann_json::nlohmann_json ${ARG_PRIVATE_DEPS})
    _reelkit_pch(${name})
    _reelkit_automoc(${name})
endfunction()

# What a test run did not check. Every test program writes GoogleTest's XML
# into one folder that a fixture empties before the run's first test; after
# its last, the `skipped_cases` test (tests/CMakeLists.txt) lists each case
# that skipped with its reason and fails on one that the expected-skips list
# does not name. Being a fixture, it runs with any subset ctest is asked for.
set(REELKIT_EXPECTED_SKIPS ${PROJECT_SOURCE_DIR}/tests/expected-skips.txt)
set(REELKIT_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)
set(REELKIT_TEST_RESULTS_FIXTURE reelkit_test_results)

# reelkit_test_takes_part(<test>...): a test added by add_test joins the run
# record: it runs inside the fixture, and a wrapper script that skips the
# whole test leaves its reason in `<results>/<test>.skipped`
# (REELKIT_SKIP_NOTE). Call it after the test's own properties are set.
function(reelkit_test_takes_part)
    foreach(test IN LISTS ARGN)
        set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${REELKIT_TEST_RESULTS_FIXTURE})
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
            "REELKIT_SKIP_NOTE=${REELKIT_TEST_RESULTS}/${test}.skipped")
    endforeach()
endfunction()

# ctest learns a test program's suites when it runs (so a rebuilt program
# needs no new cmake run) from the list cmake/ReelkitTestSuites.cmake writes.
function(_reelkit_add_suites target labels)
    set(_dir ${CMAKE_CURRENT_BINARY_DIR})
    set(_list "${_dir}/${target}_suites.cmake")
    set(_include "${_dir}/${target}_include.cmake")
    string(REPLACE ";" "," _labels "${labels}")
    file(GENERATE OUTPUT "${_include}" CONTENT
"set(_exe [==[$<TARGET_FILE:${target}>]==])
if(EXISTS \"\${_exe}\")
  if(NOT EXISTS [==[${_list}]==] OR NOT [==[${_list}]==] IS_NEWER_THAN \"\${_exe}\"
     OR NOT [==[${_list}]==] IS_NEWER_THAN [==[${REELKIT_EXPECTED_SKIPS}]==])
    include([==[${PROJECT_SOURCE_DIR}/cmake/ReelkitTestSuites.cmake]==])
    reelkit_list_suites(EXECUTABLE \"\${_exe}\" WORKING_DIR [==[${_dir}]==]
      CTEST_FILE [==[${_list}]==] TIMEOUT 60 LABELS [==[${_labels}]==]
      EXPECTED_SKIPS [==[${REELKIT_EXPECTED_SKIPS}]==] RESULTS_DIR [==[${REELKIT_TEST_RESULTS}]==]
      FIXTURE [==[${REELKIT_TEST_RESULTS_FIXTURE}]==])
  endif()
  include([==[${_list}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()

# reelkit_add_test(<name> SOURCES ... DEPS ... [GUI] [LABELS ...])
# One GoogleTest executable per source folder, one ctest test per suite.
# GUI tests get a QApplication (offscreen in CI); others a
# QCoreApplication. LABELS let `ctest -L <label>` pick a group.
function(reelkit_add_test name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${REELKIT_UNITY_BUILD})
    if(ARG_GUI)
        set(_main reelkit_test_main_gui)
    else()
        set(_main reelkit_test_main)
    endif()
    # The test code's own options last, so that they win over the shared ones.
    target_link_libraries(${name} PRIVATE ${_main} reelkit_test_support
        ${ARG_DEPS} reelkit_fmt nlohmann_json::nlohmann_json
        GTest::gtest GTest::gmock Qt6::Test reelkit_test_code_flags)
    if(ARG_GUI AND REELKIT_SANITIZE)
        # The JPEG library keeps a thread-local value. Loaded later by Qt's
        # image plugin, that value lives in a block the leak checker tracks
        # by hand, and at exit it has read a stale record of it and crashed
        # ("Tracer caught signal 11") after every test had passed. Loaded
        # with the program, the value sits in the static block it scans
        # safely.
        find_library(REELKIT_JPEG_RUNTIME NAMES libjpeg.so.62 jpeg)
        if(REELKIT_JPEG_RUNTIME)
            target_link_libraries(${name} PRIVATE
                "-Wl,--push-state,--no-as-needed" ${REELKIT_JPEG_RUNTIME} "-Wl,--pop-state")
        endif()
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    _reelkit_pch(${name})
    _reelkit_automoc(${name})
    _reelkit_add_suites(${name} "${ARG_LABELS}")
endfunction()

# reelkit_add_fuzz_target(<name> SOURCES ... DEPS ... CORPUS <dir> [LABELS ...])
# A parser's fuzz entry point (LLVMFuzzerTestOneInput). Under the fuzz preset
# it becomes a libFuzzer binary; in every test build it is also linked with a
# replay main and registered as a test that feeds it each file of the seed
# corpus `<dir>/seeds` and of `<dir>/crashers`, so CI never fuzzes but
# always replays what fuzzing found.
function(reelkit_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS;LABELS" ${ARGN})
    if(REELKIT_FUZZ)
        add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE reelkit_build_flags ${ARG_DEPS})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    endif()
    if(REELKIT_BUILD_TESTS)
        add_executable(${name}_replay ${ARG_SOURCES})
        target_link_libraries(${name}_replay PRIVATE reelkit_fuzz_replay_main ${ARG_DEPS})
        add_test(NAME ${name}_replay
            COMMAND ${name}_replay ${ARG_CORPUS}/seeds ${ARG_CORPUS}/crashers)
        set_tests_properties(${name}_replay PROPERTIES LABELS "fuzz;${ARG_LABELS}")
        reelkit_test_takes_part(${name}_replay)
    endif()
endfunction()

# Points a pkg-config imported target at the library's static archive
# `lib<name>.a` where the system has one; else it stays the shared library.
function(reelkit_link_statically target name)
    get_target_property(shared ${target} INTERFACE_LINK_LIBRARIES)
    set(folders)
    foreach(library IN LISTS shared)
        if(IS_ABSOLUTE "${library}")
            get_filename_component(folder "${library}" DIRECTORY)
            list(APPEND folders "${folder}")
        endif()
    endforeach()
    find_library(REELKIT_STATIC_${name} NAMES lib${name}.a HINTS ${folders} NO_CACHE)
    if(REELKIT_STATIC_${name})
        set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${REELKIT_STATIC_${name}}")
    endif()
endfunction()
