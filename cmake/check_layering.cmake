# cmake -DLAYER=name -DDIR=folder -DFORBIDDEN=a/|b/ -DALLOWED=a/x.h -P check_layering.cmake
# Fails, naming every offending file and header, when a source directly in
# DIR includes (by its path from the root) a header under one of the
# FORBIDDEN prefixes that is not one of the ALLOWED headers.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" forbidden "${FORBIDDEN}")
string(REPLACE "|" ";" allowed "${ALLOWED}")
file(GLOB sources ${DIR}/*.h ${DIR}/*.cpp)
set(errors "")
foreach(src ${sources})
  file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
    if(header IN_LIST allowed)
      continue()
    endif()
    foreach(prefix ${forbidden})
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        get_filename_component(name ${src} NAME)
        string(APPEND errors "  ${name} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "${LAYER} is below the window layer, the forms library and the toolkit, "
                      "but:\n${errors}")
endif()
