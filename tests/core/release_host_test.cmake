# cmake -DPINDLE_SOURCE_DIR=<source> -P release_host_test.cmake
cmake_minimum_required(VERSION 3.22)
# Configures the release setting for each case in a cmake process of its own, since a refused
# setting stops the process, and compares the scheme or the refusal.
if(DEFINED CASE_HOST)
    include(${PINDLE_SOURCE_DIR}/cmake/release_host.cmake)
    pindle_release_scheme("${CASE_HOST}" "${CASE_PLAIN}" scheme)
    message("scheme=${scheme}")
    return()
endif()

# host, plain http asked, the scheme or "refused"
set(cases
    "releases.nortavi.com|OFF|https"
    "releases.nortavi.com:8443|OFF|https"
    "127.0.0.1:18431|ON|http"
    "localhost:80|ON|http"
    "LOCALHOST|ON|http"
    "[::1]:9000|ON|http"
    "127.255.0.9|ON|http"
    "127.0.0.1|OFF|https"
    "releases.nortavi.com|ON|refused"
    "127.0.0.1.example.com|ON|refused"
    "127.0.0.256|ON|refused"
    "127.0.0.01|ON|refused"
    "128.0.0.1|ON|refused"
    "[::2]|ON|refused"
    "localhost.example.com|ON|refused"
    "http://127.0.0.1:18431|ON|refused"
    "https://releases.nortavi.com|OFF|refused"
    "releases.nortavi.com/path|OFF|refused"
    "user@127.0.0.1|ON|refused"
    "|OFF|refused")
set(failures 0)
foreach(c IN LISTS cases)
    string(REPLACE "|" ";" fields "${c}")
    list(GET fields 0 host)
    list(GET fields 1 plain)
    list(GET fields 2 expected)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DPINDLE_SOURCE_DIR=${PINDLE_SOURCE_DIR} -DCASE_HOST=${host}
                -DCASE_PLAIN=${plain} -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 0 AND err MATCHES "scheme=([a-z]+)")
        set(got ${CMAKE_MATCH_1})
    elseif(NOT rc EQUAL 0 AND err MATCHES "PINDLE_RELEASE_")
        set(got refused)
    else()
        set(got "exit ${rc}: ${err}")
    endif()
    if(NOT got STREQUAL expected)
        message(SEND_ERROR "\"${host}\" with plain http ${plain}: expected ${expected}, got ${got}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures} release setting case(s) failed")
endif()
