# nlohmann-json is header-only; the cross build sees only its own folder of the system headers.
set(PINDLE_JSON_INCLUDE "${CMAKE_BINARY_DIR}/json_include")
if(NOT EXISTS "${PINDLE_JSON_INCLUDE}/nlohmann")
    file(MAKE_DIRECTORY "${PINDLE_JSON_INCLUDE}")
    file(CREATE_LINK /usr/include/nlohmann "${PINDLE_JSON_INCLUDE}/nlohmann" SYMBOLIC)
endif()
add_library(pindle_json INTERFACE)
target_include_directories(pindle_json SYSTEM INTERFACE "${PINDLE_JSON_INCLUDE}")

# Python runs the generators of the build (the default window icon source).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

if(PINDLE_BUILD_TESTS)
    if(WIN32)
        # GoogleTest from the sources that Debian's googletest package installs.
        set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    else()
        find_package(GTest REQUIRED)
    endif()
    include(GoogleTest)
endif()

if(PINDLE_BUILD_SHELL)
    find_package(Qt6 REQUIRED COMPONENTS Widgets WebEngineWidgets WebChannel)
endif()
