# The warnings every target builds with, as an INTERFACE target to link.
# With VELLORA_WERROR they fail the build: on by default with GCC, which CI
# and the presets build with; a newer compiler may warn of what this one
# does not, so it can be switched off (-DVELLORA_WERROR=OFF) to build there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(werror_default ON)
else()
  set(werror_default OFF)
endif()
option(VELLORA_WERROR "Treat compiler warnings as errors" ${werror_default})

add_library(vellora_warnings INTERFACE)
target_compile_options(vellora_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                  $<$<BOOL:${VELLORA_WERROR}>:-Werror>)

# GCC 12 under the address sanitizer takes the std::function members of
# std::regex's own states for uninitialised, in every unit that builds a
# regex: a false alarm of the instrumented code. The other builds keep the
# check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[a-z,]*address")
  target_compile_options(vellora_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
