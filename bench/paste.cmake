# A 1 MB and a 50 MB paste into a cell's editor and into the search box,
# with the paint that follows, against Qt's QLineEdit given the same limits
# and the same text (offscreen), in one run.
find_package(Qt6 COMPONENTS Widgets)
if(Qt6_FOUND)
  velmora_benchmark(bench_paste SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_paste.cpp
    DEPS velmora_shell velmora_pages velmora_resources Qt6::Widgets)
else()
  message(STATUS "bench_paste: Qt6 Widgets not found, benchmark skipped")
endif()
