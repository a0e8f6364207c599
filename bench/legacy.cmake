# The legacy (version 3) package of a large revision, step by step: the
# tables against SQLite writing the same rows in one transaction, the zip
# against the zip command.
find_package(SQLite3 REQUIRED)
velmora_benchmark(bench_legacy SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_legacy.cpp DEPS devices SQLite::SQLite3)
