# Importing a memory stick of 300 inspections with an empty record of
# confirmed inspections and with one of 49,990 lines, in turn.
velmora_benchmark(bench_import_record SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_import_record.cpp DEPS devices)
target_compile_definitions(bench_import_record PRIVATE QOV_TEST_SERVER="$<TARGET_FILE:qov-test-server>")
add_dependencies(bench_import_record qov-test-server)
