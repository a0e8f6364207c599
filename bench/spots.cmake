# Spot lists as a unit's file fills them: one spot after another.
velmora_benchmark(bench_spots SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_spots.cpp DEPS types)
