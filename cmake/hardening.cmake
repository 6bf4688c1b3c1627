# Sanitizer builds: -DBRIGHTCASTER_SANITIZE=address,undefined (or thread) adds the flags to every
# target defined after this file is included, so the library, the program and every test program
# are instrumented alike. scripts/sanitize.sh drives these builds; docs/reliability.md has the
# results.
set(BRIGHTCASTER_SANITIZE "" CACHE STRING
    "Sanitizers for every target, as -fsanitize takes them: address,undefined or thread")
if(BRIGHTCASTER_SANITIZE)
  if(BRIGHTCASTER_SANITIZE MATCHES "thread" AND BRIGHTCASTER_SANITIZE MATCHES "address")
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  # Undefined behaviour stops the program: a report that only scrolls past passes every test.
  add_compile_options(-fsanitize=${BRIGHTCASTER_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${BRIGHTCASTER_SANITIZE} -fno-sanitize-recover=all)
endif()

# libFuzzer harnesses for the parsers that read outside input (fuzz/). They need clang; build
# them in a build directory of their own configured with CMAKE_CXX_COMPILER=clang++.
option(BRIGHTCASTER_FUZZ "Build the libFuzzer harnesses and their bounded ctest runs" OFF)
