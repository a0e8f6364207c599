# Our PNG and JPEG codecs against the plainest use of libpng and libjpeg.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
velmora_benchmark(bench_g32_codecs SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_g32_codecs.cpp DEPS g32 PNG::PNG JPEG::JPEG)
