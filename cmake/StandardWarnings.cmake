add_library(vellora_warnings INTERFACE)
target_compile_options(vellora_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
