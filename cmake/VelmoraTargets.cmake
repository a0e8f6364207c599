# Helpers shared by every library folder.
#
# velmora_library(NAME DEPS ...) makes a static library of the folder's
# sources, its tests/ folder into NAME_tests (one GoogleTest program, run by
# CTest) and its fuzz/ folder into fuzz targets (see velmora_fuzz_targets).

set(VELMORA_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# The test programs share one precompiled header of GoogleTest, the standard
# library's common headers and our string (one for the programs on Qt, whose
# code is position independent): building it once instead of once per
# program saves a minute of processor time. The programs' own definitions
# (their data folders) differ, but nothing in the header uses them, so the
# compiler accepts the shared one; -Winvalid-pch would say otherwise.
option(VELMORA_TEST_PCH "Precompiled headers for the test programs" ON)
# A test program's sources are compiled a few at a time in one unit: they
# share the same large headers, so each batch parses them once.
option(VELMORA_TEST_UNITY "Compile the test programs' sources in batches" ON)
set(VELMORA_TEST_UNITY_BATCH 6 CACHE STRING "Test sources per batch")
# The tests' own code drives the libraries (which keep the build type's
# optimisation) and compares results; -O1 compiles it in two thirds of the
# time of -O2. Empty: the build type's level.
set(VELMORA_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation of the test programs' own sources")

set(VELMORA_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <optional> <set> <string>
  <string_view> <thread> <vector>
  ${PROJECT_SOURCE_DIR}/platform/rtl/rtl_string.h)

# The options every test source gets, the shared header's included.
function(velmora_test_compile_options target)
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  # Libraries found through pkg-config define _REENTRANT for some programs;
  # the standard headers look at it, so the shared header is only valid if
  # every program defines it alike.
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  if(VELMORA_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:${VELMORA_TEST_OPTIMIZE}>)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A fixture in one file's anonymous namespace is no longer in the unit's
    # main file once files are batched, which GCC reports although nothing
    # leaves the unit.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    # GCC 12 reports the standard library's string copies as out of bounds
    # (known false positives of -Warray-bounds and -Wstringop-* at -O2) once
    # the library comes in through a precompiled header, where its inlined
    # code no longer counts as a system header's.
    if(VELMORA_TEST_PCH AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
  endif()
endfunction()

# velmora_test_program(TARGET [QT]): compile options and the shared
# precompiled header of a test program; QT for the programs that link Qt.
function(velmora_test_program target)
  cmake_parse_arguments(ARG "QT" "" "" ${ARGN})
  velmora_test_compile_options(${target})
  if(NOT VELMORA_TEST_PCH)
    return()
  endif()
  if(ARG_QT)
    set(base velmora_test_pch_qt)
  else()
    set(base velmora_test_pch)
  endif()
  if(NOT TARGET ${base})
    add_library(${base} OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    velmora_test_compile_options(${base})
    target_link_libraries(${base} PRIVATE GTest::gtest)
    if(ARG_QT)
      find_package(Qt6 REQUIRED COMPONENTS Core)
      target_link_libraries(${base} PRIVATE Qt6::Core)
    endif()
    target_precompile_headers(${base} PRIVATE ${VELMORA_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${base})
endfunction()

function(velmora_test_pch target)
  if(VELMORA_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORA_TEST_UNITY_BATCH})
  endif()
  velmora_test_program(${target})
endfunction()

# Fuzz replays in the test suite: at most this many mutations per target,
# and at most this many seconds of them, so that all replays together stay
# short; scripts/fuzz makes the long runs.
set(VELMORA_FUZZ_REPLAY_MUTATIONS 20000 CACHE STRING "Mutations per fuzz replay in the test suite")
set(VELMORA_FUZZ_REPLAY_SECONDS 2 CACHE STRING "Time budget of a fuzz replay's mutations (0: none)")

# A library's sources are compiled a few at a time in one unit as well: most
# of a unit's time is the standard library's headers, which a batch parses
# once. Small batches keep a developer's rebuild after touching one file
# short. A file that cannot share a unit sets SKIP_UNITY_BUILD_INCLUSION.
option(VELMORA_LIBRARY_UNITY "Compile the libraries' sources in batches" ON)
set(VELMORA_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library sources per batch")

# The libraries share one precompiled header as well: the standard library's
# common headers and our string, which nearly every unit includes. The
# window layer links Qt privately (position independent code, Qt's
# definitions), so it builds its own from the same list.
option(VELMORA_LIBRARY_PCH "Precompiled headers for the libraries" ON)
set(VELMORA_LIBRARY_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <unordered_map> <utility> <vector>
  ${PROJECT_SOURCE_DIR}/platform/rtl/rtl_string.h)

function(velmora_library_pch target)
  if(NOT VELMORA_LIBRARY_PCH)
    return()
  endif()
  if(target STREQUAL "win")
    target_precompile_headers(${target} PRIVATE ${VELMORA_LIBRARY_PCH_HEADERS})
    return()
  endif()
  if(NOT TARGET velmora_library_pch)
    add_library(velmora_library_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/library_pch.cpp)
    target_compile_options(velmora_library_pch PRIVATE ${VELMORA_WARNINGS})
    target_precompile_headers(velmora_library_pch PRIVATE ${VELMORA_LIBRARY_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM velmora_library_pch)
endfunction()

function(velmora_library_unity target)
  if(VELMORA_LIBRARY_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORA_LIBRARY_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # See velmora_test_compile_options: a helper class in one file's
      # anonymous namespace is no longer in the unit's main file.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    # A library whose code has not landed yet: an interface target, so that
    # others can already name it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  velmora_library_unity(${name})
  velmora_library_pch(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})

  if(VELMORA_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
      velmora_test_pch(${name}_tests)
      target_compile_definitions(${name}_tests PRIVATE
        VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELMORA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      include(GoogleTest)
      gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name})
    endif()
  endif()

  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    velmora_fuzz_targets(${name})
  endif()
endfunction()

# Every fuzz/fuzz_X.cpp defines LLVMFuzzerTestOneInput. With VELMORA_FUZZ
# (clang) it becomes a libFuzzer program; always it becomes a replay program
# that CTest runs over fuzz/corpus/X/ plus a fixed number of deterministic
# mutations of those inputs, so every kept crash stays a regression test.
function(velmora_fuzz_targets lib)
  if(NOT TARGET velmora_fuzz_replay)
    # The replay driver (its main), compiled once for every target.
    add_library(velmora_fuzz_replay STATIC ${PROJECT_SOURCE_DIR}/tools/fuzz/replay_main.cpp)
    target_compile_options(velmora_fuzz_replay PRIVATE ${VELMORA_WARNINGS})
  endif()
  file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(src ${targets})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^fuzz_" "" short ${stem})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${short})
    add_executable(${lib}_${stem}_replay ${src})
    target_compile_options(${lib}_${stem}_replay PRIVATE ${VELMORA_WARNINGS})
    target_link_libraries(${lib}_${stem}_replay PRIVATE ${lib} velmora_fuzz_replay)
    if(VELMORA_TESTS)
      add_test(NAME ${lib}.${stem} COMMAND ${lib}_${stem}_replay ${corpus}
               ${VELMORA_FUZZ_REPLAY_MUTATIONS} ${VELMORA_FUZZ_REPLAY_SECONDS})
      set_tests_properties(${lib}.${stem} PROPERTIES LABELS "fuzz;${lib}")
    endif()
    if(VELMORA_FUZZ)
      # The libraries carry their own coverage hooks and sanitizers (see
      # VelmoraSanitize.cmake); this adds libFuzzer's driver.
      add_executable(${lib}_${stem} ${src})
      target_compile_options(${lib}_${stem} PRIVATE -fsanitize=fuzzer)
      target_link_options(${lib}_${stem} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${lib}_${stem} PRIVATE ${lib})
    endif()
  endforeach()
endfunction()
