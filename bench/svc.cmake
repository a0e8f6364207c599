# Reading a 10,000-user list from the data server's answer, and writing and
# re-reading the units' users file for it, against libxml2 doing the same.
find_package(LibXml2 REQUIRED)
velmora_benchmark(bench_svc SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_svc.cpp DEPS velmora_services transfer LibXml2::LibXml2)
