add_library(pindle_warnings INTERFACE)
target_compile_options(pindle_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                       -Wno-sign-conversion)
if(PINDLE_WERROR)
    target_compile_options(pindle_warnings INTERFACE -Werror)
endif()
