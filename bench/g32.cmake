# The graphics library against Qt's raster engine: blending and stretching.
# Qt is used by this benchmark program only.
find_package(Qt6 COMPONENTS Gui)
if(Qt6_FOUND)
  velmora_benchmark(bench_g32 SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_g32.cpp DEPS g32 Qt6::Gui)
else()
  message(STATUS "bench_g32: Qt6 Gui not found, benchmark skipped")
endif()
