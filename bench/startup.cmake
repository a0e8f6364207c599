# Process start to the main window's first paint: the program against a
# test-server process, and the smallest Qt widgets program with one window,
# on Qt's offscreen platform and under Xvfb when it is installed.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(startup_peer_qt ${CMAKE_CURRENT_LIST_DIR}/startup_peer_qt.cpp)
target_compile_options(startup_peer_qt PRIVATE ${VELMORA_WARNINGS})
target_link_libraries(startup_peer_qt PRIVATE Qt6::Widgets)
velmora_benchmark(bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp DEPS rtl)
target_compile_definitions(bench_startup PRIVATE VELMORA_EXE="$<TARGET_FILE:velmora>"
  STARTUP_PEER_EXE="$<TARGET_FILE:startup_peer_qt>" QOV_TEST_SERVER="$<TARGET_FILE:qov-test-server>")
add_dependencies(bench_startup velmora startup_peer_qt qov-test-server)
