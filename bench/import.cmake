# Importing a memory stick of 1,000 inspections into the test data server,
# against libxml2 parsing the same files and curl posting them.
find_package(LibXml2 REQUIRED)
velmora_benchmark(bench_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_import.cpp DEPS devices LibXml2::LibXml2)
target_compile_definitions(bench_import PRIVATE QOV_TEST_SERVER="$<TARGET_FILE:qov-test-server>"
  MAKE_RID_PY="${PROJECT_SOURCE_DIR}/velmora/devices/tests/make_rid.py")
add_dependencies(bench_import qov-test-server)
