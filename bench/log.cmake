velmora_benchmark(bench_log SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_log.cpp DEPS typs)
