# velmora_embed_resources(TARGET RESOURCES name type file [name type file ...])
#
# Embeds files into TARGET at build time: a generated .cpp holds each file as
# a byte array and registers it by name and type with the run-time library's
# resource registry (platform/rtl/rtl_resources.h) before main runs. The file
# is regenerated when an embedded file or the list of them changes. TARGET
# must link rtl.
function(velmora_embed_resources target)
  cmake_parse_arguments(ARG "" "" "RESOURCES" ${ARGN})
  list(LENGTH ARG_RESOURCES n)
  math(EXPR rest "${n} % 3")
  if(n EQUAL 0 OR NOT rest EQUAL 0)
    message(FATAL_ERROR "velmora_embed_resources: RESOURCES takes triples of name, type and file")
  endif()
  set(listing "")
  set(files "")
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR t "${i} + 1")
    math(EXPR f "${i} + 2")
    list(GET ARG_RESOURCES ${i} name)
    list(GET ARG_RESOURCES ${t} type)
    list(GET ARG_RESOURCES ${f} file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    string(APPEND listing "${name}|${type}|${file}\n")
    list(APPEND files "${file}")
  endforeach()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  # Written only when it changes: the listing is a dependency of the
  # generated file, and a new date would embed everything again at every
  # configuration.
  set(old "")
  if(EXISTS "${dir}/resources.txt")
    file(READ "${dir}/resources.txt" old)
  endif()
  if(NOT old STREQUAL listing)
    file(WRITE "${dir}/resources.txt" "${listing}")
  endif()
  add_custom_command(
    OUTPUT "${dir}/resources.cpp"
    COMMAND ${CMAKE_COMMAND} -DLIST_FILE=${dir}/resources.txt -DOUT=${dir}/resources.cpp
            -P ${VELMORA_RESOURCES_SCRIPT}
    DEPENDS ${files} "${dir}/resources.txt" ${VELMORA_RESOURCES_SCRIPT}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${dir}/resources.cpp")
endfunction()

set(VELMORA_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VelmoraEmbed.cmake)
