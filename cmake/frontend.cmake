# Builds the React front end with Vite into web/dist and embeds every file of it.
find_program(NPM npm REQUIRED)
find_program(BROTLI brotli REQUIRED)

set(PINDLE_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
file(GLOB_RECURSE PINDLE_WEB_INPUTS CONFIGURE_DEPENDS
     ${PINDLE_WEB_DIR}/src/* ${PINDLE_WEB_DIR}/public/*)
list(APPEND PINDLE_WEB_INPUTS ${PINDLE_WEB_DIR}/index.html ${PINDLE_WEB_DIR}/vite.config.js
     ${PINDLE_WEB_DIR}/package.json)
list(FILTER PINDLE_WEB_INPUTS EXCLUDE REGEX "\\.test\\.jsx?$")

set(PINDLE_DIST_STAMP ${CMAKE_BINARY_DIR}/web-dist.stamp)
add_custom_command(
    OUTPUT ${PINDLE_DIST_STAMP}
    COMMAND ${NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${PINDLE_DIST_STAMP}
    WORKING_DIRECTORY ${PINDLE_WEB_DIR}
    DEPENDS ${PINDLE_WEB_INPUTS}
    COMMENT "Building the front end"
    VERBATIM)

set(PINDLE_EMBEDDED_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
    OUTPUT ${PINDLE_EMBEDDED_SOURCE}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/embed_frontend.py
            ${PINDLE_WEB_DIR}/dist ${PINDLE_EMBEDDED_SOURCE}
    DEPENDS ${PINDLE_DIST_STAMP} ${PROJECT_SOURCE_DIR}/cmake/embed_frontend.py
    COMMENT "Embedding the front end"
    VERBATIM)
