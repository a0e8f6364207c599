# The layers of velmora/: the services and the devices hold data, talk to
# the data server, the memory sticks and the units, and know nothing of
# windows. velmora_check_layering(LIB) makes LIB's build fail when one of
# its sources (not its tests) includes a header of the window layer, the
# forms library, the toolkit or of a layer above it. The check runs again
# whenever a source of the library changes.
#
# The devices' workers report to the program through the platform's message
# queues, timers and threads, so the devices may include exactly those
# headers: the window manager's message interface and the forms library's
# thread and hidden-window classes, never a control, a form or a drawing.

set(VELMORA_LAYERING_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layering.cmake)

# What each checked library must not include (path prefixes from the root)
# and what it may all the same.
set(VELMORA_LAYER_FORBIDDEN_velmora_services
  platform/win/ platform/vcl/ libs/uni/ libs/layoutengine/
  velmora/devices/ velmora/shell/ velmora/pages/ velmora/controls/)
set(VELMORA_LAYER_ALLOWED_velmora_services "")
set(VELMORA_LAYER_FORBIDDEN_devices
  platform/win/ platform/vcl/ libs/uni/ libs/layoutengine/
  velmora/shell/ velmora/pages/ velmora/controls/)
set(VELMORA_LAYER_ALLOWED_devices
  platform/win/win_defs.h platform/win/win_user.h platform/vcl/vcl_classes.h)

function(velmora_check_layering lib)
  get_target_property(type ${lib} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  string(REPLACE ";" "|" forbidden "${VELMORA_LAYER_FORBIDDEN_${lib}}")
  string(REPLACE ";" "|" allowed "${VELMORA_LAYER_ALLOWED_${lib}}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${lib}_layering.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${lib} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}
            "-DFORBIDDEN=${forbidden}" "-DALLOWED=${allowed}" -P ${VELMORA_LAYERING_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${VELMORA_LAYERING_SCRIPT}
    COMMENT "Checking the includes of ${lib} against its layer"
    VERBATIM)
  add_custom_target(${lib}_layering DEPENDS ${stamp})
  add_dependencies(${lib} ${lib}_layering)
  if(VELMORA_TESTS)
    # The check itself, on a folder holding one forbidden include: it must
    # refuse it, naming the file and the header.
    set(bad ${CMAKE_CURRENT_BINARY_DIR}/layering_violation)
    file(MAKE_DIRECTORY ${bad})
    file(WRITE ${bad}/violation.cpp "#include \"platform/vcl/vcl_forms.h\"\n")
    add_test(NAME ${lib}.LayeringCheckRefusesAForbiddenInclude
      COMMAND ${CMAKE_COMMAND} -DLAYER=${lib} -DDIR=${bad}
              "-DFORBIDDEN=${forbidden}" "-DALLOWED=${allowed}" -P ${VELMORA_LAYERING_SCRIPT})
    set_tests_properties(${lib}.LayeringCheckRefusesAForbiddenInclude PROPERTIES
      PASS_REGULAR_EXPRESSION "violation.cpp includes platform/vcl/vcl_forms.h" LABELS ${lib})
  endif()
endfunction()
