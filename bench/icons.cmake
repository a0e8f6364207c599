# The icon catalogs drawn at the start-up sizes against Qt's SVG renderer
# drawing the source glyphs at the same sizes.
find_package(Qt6 COMPONENTS Gui Svg QUIET)
if(Qt6Svg_FOUND AND TARGET velmora_resources)
  velmora_benchmark(bench_icons SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_icons.cpp
    DEPS g32 artwork velmora_resources Qt6::Gui Qt6::Svg)
  target_compile_definitions(bench_icons PRIVATE VELMORA_ICONS_DIR="${PROJECT_SOURCE_DIR}/velmora/resources/icons")
else()
  message(STATUS "bench_icons skipped: Qt6 Svg not found")
endif()
