# Our XML readers against libxml2 and pugixml on one generated document.
find_package(LibXml2 REQUIRED)
find_package(pugixml REQUIRED)
velmora_benchmark(bench_xml
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_xml.cpp
  DEPS common LibXml2::LibXml2 pugixml::pugixml)
