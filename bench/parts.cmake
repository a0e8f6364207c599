# Reading a large part from the test data server and exporting it, with the
# share of our XML code and libxml2's parse of the same answers.
find_package(LibXml2 REQUIRED)
velmora_benchmark(bench_parts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_parts.cpp
  DEPS velmora_services LibXml2::LibXml2 qov_test_control)
target_compile_definitions(bench_parts PRIVATE QOV_TEST_SERVER="$<TARGET_FILE:qov-test-server>")
add_dependencies(bench_parts qov-test-server)
