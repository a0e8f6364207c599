# A list box of 100,000 items filled, laid out and painted at 40 scroll
# positions, against Qt's QListView over a QStandardItemModel offscreen.
find_package(Qt6 COMPONENTS Gui Widgets)
if(Qt6_FOUND)
  velmora_benchmark(bench_listbox SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_listbox.cpp DEPS uni vcl win Qt6::Widgets)
else()
  message(STATUS "bench_listbox: Qt6 Widgets not found, benchmark skipped")
endif()
