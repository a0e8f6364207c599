# A weld grid of 20,000 welds from the test data server: filled through the
# mediator's population event, sorted by name and by a length column, 2,000
# rows selected by id and one screen painted at 40 scroll positions, against
# Qt's QTableView over a sorting proxy model of the same texts (offscreen).
find_package(Qt6 COMPONENTS Gui Widgets)
if(Qt6_FOUND)
  velmora_benchmark(bench_locations SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_locations.cpp
    DEPS velmora_pages velmora_shell Qt6::Widgets)
  target_compile_definitions(bench_locations PRIVATE QOV_TEST_SERVER="$<TARGET_FILE:qov-test-server>")
  add_dependencies(bench_locations qov-test-server)
else()
  message(STATUS "bench_locations: Qt6 Widgets not found, benchmark skipped")
endif()
