add_library(pindle_warnings INTERFACE)
target_compile_options(pindle_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                       -Wno-sign-conversion)
