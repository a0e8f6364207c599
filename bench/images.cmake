# The image display's paint of a 1400 x 1000 photo with 500 hot spots at
# four zooms against QPainter drawing the same into a QImage; hit tests
# against QGraphicsScene::items; the label arrangement against the plain
# pairwise loop.
find_package(Qt6 COMPONENTS Gui Widgets)
if(Qt6_FOUND)
  velmora_benchmark(bench_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_images.cpp
    DEPS velmora_controls uni vcl win g32 Qt6::Widgets)
else()
  message(STATUS "bench_images: Qt6 Widgets not found, benchmark skipped")
endif()
