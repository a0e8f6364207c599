# The HTTP client against the curl command, both talking to the test data
# server on loopback: small GET and POST exchanges and a 50 MB streamed post.
velmora_benchmark(bench_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_net.cpp DEPS net)
target_compile_definitions(bench_net PRIVATE QOV_TEST_SERVER="$<TARGET_FILE:qov-test-server>")
add_dependencies(bench_net qov-test-server)
