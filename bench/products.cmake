# The prepare-image dialog's orientation copy against QImage's mirrored and
# transformed, and a group page of 200 parts with 600 thumbnails (decode,
# build, lay out, paint one screen) against QTextDocument.
find_package(Qt6 COMPONENTS Gui QUIET)
if(Qt6_FOUND)
  velmora_benchmark(bench_products SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_products.cpp
    DEPS velmora_pages velmora_shell velmora_services layoutengine g32 Qt6::Gui)
else()
  message(STATUS "bench_products skipped: Qt6 Gui not found")
endif()
