# The release service is asked over https. A test build may ask a loopback server over plain
# http; any other plain-http host is refused here, before anything is built.
#
# pindle_release_scheme(<host[:port]> <plain_http> <out_var>) sets <out_var> to the scheme or
# stops the configuration with an error.
function(pindle_release_scheme host plain_http out_var)
    if(host MATCHES "://")
        message(FATAL_ERROR "PINDLE_RELEASE_HOST is a host with an optional port, without a "
                            "scheme (got \"${host}\"); the release is asked over https")
    endif()
    set(part "(0|[1-9][0-9]?|1[0-9][0-9]|2[0-4][0-9]|25[0-5])")
    set(ipv4_loopback "127\\.${part}\\.${part}\\.${part}")
    if(NOT host MATCHES "^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?$")
        message(FATAL_ERROR "PINDLE_RELEASE_HOST \"${host}\" is not a host with an optional port")
    endif()
    string(REGEX REPLACE ":[0-9]+$" "" name "${host}")
    string(TOLOWER "${name}" name)
    if(NOT plain_http)
        set(${out_var} https PARENT_SCOPE)
    elseif(name STREQUAL "localhost" OR name STREQUAL "[::1]" OR name MATCHES "^${ipv4_loopback}$")
        set(${out_var} http PARENT_SCOPE)
    else()
        message(FATAL_ERROR "PINDLE_RELEASE_PLAIN_HTTP is only for a loopback host; "
                            "\"${host}\" is asked over https")
    endif()
endfunction()
