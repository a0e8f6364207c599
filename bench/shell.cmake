# Connecting to the data server (the client reads the server's description),
# the main form up to its home page, and signing in, against a test-server
# process, with bare libcurl doing the same HTTP exchange as the floor.
find_package(CURL REQUIRED)
velmora_benchmark(bench_shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_shell.cpp DEPS velmora_shell velmora_pages velmora_resources
  CURL::libcurl qov_test_control)
target_compile_definitions(bench_shell PRIVATE QOV_TEST_SERVER="$<TARGET_FILE:qov-test-server>")
add_dependencies(bench_shell qov-test-server)
