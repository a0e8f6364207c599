# Path fill and stroke of the graphics library against Qt's raster engine.
find_package(Qt6 COMPONENTS Gui QUIET)
if(Qt6_FOUND)
  velmora_benchmark(bench_g32_paths SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_g32_paths.cpp DEPS g32 Qt6::Gui)
else()
  message(STATUS "bench_g32_paths skipped: Qt6 Gui not found")
endif()
