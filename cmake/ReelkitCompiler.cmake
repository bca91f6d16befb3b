# Compiler launcher, warnings and sanitizers shared by every target.

find_program(REELKIT_CCACHE ccache)
if(REELKIT_CCACHE)
    # Precompiled headers are only cacheable when ccache may ignore their
    # time stamps and predefined macros.
    set(_launcher ${CMAKE_COMMAND} -E env
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${REELKIT_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
endif()

# GNU ld spends most of a test program's link on the sanitized debug
# objects; lld links the same in a fraction of the time.
find_program(REELKIT_LLD ld.lld)
option(REELKIT_USE_LLD "Link with lld when it is installed" ON)

add_library(reelkit_build_flags INTERFACE)
target_compile_options(reelkit_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(reelkit_build_flags INTERFACE
    REELKIT_VERSION="${PROJECT_VERSION}"
    REELKIT_BUILD="${REELKIT_BUILD}")
if(REELKIT_USE_LLD AND REELKIT_LLD)
    target_link_options(reelkit_build_flags INTERFACE -fuse-ld=lld)
endif()

option(REELKIT_FUZZ "Build the libFuzzer targets of the parsers (needs clang)" OFF)

if(REELKIT_SANITIZE)
    target_compile_options(reelkit_build_flags INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    # Two undefined-behaviour checks cost a quarter of every compile and buy
    # little in the test build: a null dereference already stops the
    # program under AddressSanitizer with a stack, and the dynamic-type
    # check instruments every call on a polymorphic object (all of Qt).
    # The fuzz build keeps them, where a parser runs millions of inputs.
    if(NOT REELKIT_FUZZ)
        target_compile_options(reelkit_build_flags INTERFACE
            -fno-sanitize=null,vptr)
    endif()
    target_link_options(reelkit_build_flags INTERFACE
        -fsanitize=address,undefined)
endif()

# ThreadSanitizer (the `tsan` preset, `make tsan`): the engines that run
# on threads of their own, under the race detector. It cannot share a build
# with AddressSanitizer.
option(REELKIT_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(REELKIT_SANITIZE_THREAD)
    if(REELKIT_SANITIZE)
        message(FATAL_ERROR "REELKIT_SANITIZE_THREAD and REELKIT_SANITIZE cannot be on together")
    endif()
    target_compile_options(reelkit_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(reelkit_build_flags INTERFACE -fsanitize=thread)
endif()

# libFuzzer targets (the `fuzz` preset, clang only): every library gets the
# fuzzer's coverage instrumentation; only the fuzz targets link its main.
if(REELKIT_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "REELKIT_FUZZ needs clang (the fuzz preset uses clang++-14)")
    endif()
    target_compile_options(reelkit_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
