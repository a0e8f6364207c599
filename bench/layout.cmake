# Rich content layout and painting against Qt's QTextDocument.
find_package(Qt6 COMPONENTS Gui QUIET)
if(Qt6_FOUND)
  velmora_benchmark(bench_layout SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_layout.cpp DEPS layoutengine Qt6::Gui)
else()
  message(STATUS "bench_layout skipped: Qt6 Gui not found")
endif()
