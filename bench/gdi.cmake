# GDI drawing on a 1920 x 1080 DIB section against Qt's QPainter on a QImage.
find_package(Qt6 COMPONENTS Gui)
if(Qt6_FOUND)
  velmora_benchmark(bench_gdi SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gdi.cpp DEPS win Qt6::Gui)
else()
  message(STATUS "bench_gdi: Qt6 Gui not found, benchmark skipped")
endif()
