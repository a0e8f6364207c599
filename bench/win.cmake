velmora_benchmark(bench_win SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_win.cpp DEPS win)
