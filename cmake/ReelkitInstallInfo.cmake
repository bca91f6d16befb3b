# Run by `cmake --install` after the program and its modules are in place:
# writes the app-info.json that makes the install prefix an install folder
# the updater may replace as a whole. Only a prefix that is Reelkit's own
# gets it: a shared prefix (/usr, /usr/local, a home folder, or any folder
# holding things besides Reelkit's) would otherwise be moved aside whole by
# an update.
#   cmake -DREELKIT_APP_INFO_FILE=<app-info.json> -DCMAKE_INSTALL_PREFIX=<prefix> -P ReelkitInstallInfo.cmake
cmake_policy(SET CMP0057 NEW)
if(NOT REELKIT_APP_INFO_FILE)
    message(FATAL_ERROR "REELKIT_APP_INFO_FILE is not set")
endif()
set(_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH CMAKE_INSTALL_PREFIX OUTPUT_VARIABLE _logical)
string(REGEX REPLACE "/+$" "" _logical "${_logical}")

set(_shared "" "/" "/usr" "/usr/local" "/opt" "/srv" "/home" "/root" "$ENV{HOME}")
set(_foreign "")
if(_logical IN_LIST _shared)
    set(_foreign "${CMAKE_INSTALL_PREFIX} is a shared folder")
else()
    # What the install puts there, and nothing else.
    set(_ours app-info.json bin lib bin/reelkit bin/resources bin/resources/CardwiseRates.json lib/reelkit)
    file(GLOB _top RELATIVE "${_prefix}" "${_prefix}/*" "${_prefix}/.*")
    foreach(_entry IN LISTS _top)
        if(_entry STREQUAL "bin" OR _entry STREQUAL "lib")
            file(GLOB _inner RELATIVE "${_prefix}" "${_prefix}/${_entry}/*" "${_prefix}/${_entry}/.*")
            list(APPEND _top ${_inner})
        endif()
    endforeach()
    foreach(_entry IN LISTS _top)
        if(NOT _entry IN_LIST _ours)
            set(_foreign "${CMAKE_INSTALL_PREFIX} also holds ${_entry}")
            break()
        endif()
    endforeach()
endif()

if(_foreign)
    message(STATUS "Not writing app-info.json: ${_foreign}. The updater will not replace this install; "
                   "install into a folder of Reelkit's own (--prefix ~/Apps/Reelkit) for in-place updates.")
    return()
endif()
message(STATUS "Installing: ${_prefix}/app-info.json")
file(COPY_FILE "${REELKIT_APP_INFO_FILE}" "${_prefix}/app-info.json")
