# A report view of 100,000 rows and 5 columns filled, laid out and painted at
# 40 scroll positions, against Qt's QTreeView over a QStandardItemModel offscreen.
find_package(Qt6 COMPONENTS Gui Widgets)
if(Qt6_FOUND)
  velmora_benchmark(bench_listview SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_listview.cpp DEPS uni vcl win Qt6::Widgets)
else()
  message(STATUS "bench_listview: Qt6 Widgets not found, benchmark skipped")
endif()
