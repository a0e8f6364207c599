# A popup menu of 300 items and a toolbar of 40 buttons, built, laid out and
# painted into a bitmap, against Qt's QMenu and QToolBar rendered offscreen.
find_package(Qt6 COMPONENTS Gui Widgets)
if(Qt6_FOUND)
  velmora_benchmark(bench_bars SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_bars.cpp DEPS uni vcl win Qt6::Widgets)
else()
  message(STATUS "bench_bars: Qt6 Widgets not found, benchmark skipped")
endif()
