# Helpers shared by every library folder.
#
# velmora_library(NAME DEPS ...) makes a static library of the folder's
# sources, its tests/ folder into NAME_tests (one GoogleTest program, run by
# CTest) and its fuzz/ folder into fuzz targets (see velmora_fuzz_targets).

set(VELMORA_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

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
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})

  if(VELMORA_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_compile_options(${name}_tests PRIVATE ${VELMORA_WARNINGS})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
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
  file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(src ${targets})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^fuzz_" "" short ${stem})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${short})
    add_executable(${lib}_${stem}_replay ${src} ${PROJECT_SOURCE_DIR}/tools/fuzz/replay_main.cpp)
    target_compile_options(${lib}_${stem}_replay PRIVATE ${VELMORA_WARNINGS})
    target_link_libraries(${lib}_${stem}_replay PRIVATE ${lib})
    if(VELMORA_TESTS)
      add_test(NAME ${lib}.${stem} COMMAND ${lib}_${stem}_replay ${corpus} 20000)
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
