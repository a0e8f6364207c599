# Sanitizers and fuzzing instrumentation for the whole build: every library,
# test and tool, so that a fault is caught in the code that has it.
#
# VELMORA_SANITIZE: "address,undefined" (or either alone) or "thread"; empty
# for none. Reports abort the program, so a test with one fails.
# VELMORA_FUZZ (clang): coverage hooks in every library as well, so that the
# fuzzers are guided by the code under test and not only by their harness;
# it implies address,undefined unless another choice is made.

set(VELMORA_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread (empty: none)")
if(VELMORA_FUZZ AND NOT VELMORA_SANITIZE)
  set(VELMORA_SANITIZE address,undefined)
endif()

# The time limits of the tests that set their own (the real windows, the
# scripts), given for a plain build.
# The sanitizers make the same work several times slower (more so on a
# loaded machine), which is no fault of the test.
set(VELMORA_TIMEOUT 120)
set(VELMORA_LONG_TIMEOUT 600)
if(VELMORA_SANITIZE)
  math(EXPR VELMORA_TIMEOUT "${VELMORA_TIMEOUT} * 5")
  math(EXPR VELMORA_LONG_TIMEOUT "${VELMORA_LONG_TIMEOUT} * 5")
endif()

if(VELMORA_SANITIZE)
  string(REPLACE "," ";" kinds "${VELMORA_SANITIZE}")
  foreach(kind ${kinds})
    if(NOT kind MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "VELMORA_SANITIZE: unknown sanitizer '${kind}' (address, undefined or thread)")
    endif()
  endforeach()
  if("thread" IN_LIST kinds AND ("address" IN_LIST kinds OR VELMORA_FUZZ))
    message(FATAL_ERROR "VELMORA_SANITIZE: thread does not combine with address or fuzzing")
  endif()
  set(flags -fsanitize=${VELMORA_SANITIZE})
  if("undefined" IN_LIST kinds AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC leaves out out-of-range float to integer conversions otherwise.
    list(APPEND flags -fsanitize=float-cast-overflow)
  endif()
  add_compile_options(${flags} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(${flags})
endif()

if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
