# A table pasted from a spreadsheet into the weld import: parse, assign and
# validate, build and upload to the test data server; Python's csv module
# reading the same text in its own process is the peer of the parse.
velmora_benchmark(bench_paste_import
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_paste_import.cpp
  DEPS velmora_pages velmora_shell)
target_compile_definitions(bench_paste_import PRIVATE QOV_TEST_SERVER="$<TARGET_FILE:qov-test-server>")
add_dependencies(bench_paste_import qov-test-server)
