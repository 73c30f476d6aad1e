# Proves that the layers hold: for each probe below, compiles a one-line source
# `#include "<header>"` with the compile command of one of the target's own files (from the
# build's compile_commands.json), in that file's folder, so the include is looked up exactly
# as it would be from the target's code. A header of the layer or one below must be found; a
# header of a layer above, or test support, must be missing.
#
#   cmake -DBUILD_DIR=build -DSOURCE_DIR=. -P cmake/check_layers.cmake

set(PROBES
  # target                   header                              expected
  "vorlap_base               util/short_text.h                   found"
  "vorlap_base               platform/platform.h                 missing"
  "vorlap_platform           util/record_image.h                 found"
  "vorlap_platform           util/text.h                         missing"
  "vorlap_platform           door/run/door_state.h               missing"
  "vorlap_platform           platform/testing/test_platform.h    missing"
  "vorlap_platform_host      platform/host_platform.h            found"
  "vorlap_platform_host      door/run/door_run.h                 missing"
  "vorlap_platform_testing   platform/testing/test_platform.h    found"
  "vorlap_platform_testing   door/run/door_state.h               missing"
  "vorlap_util               platform/bios/bios.h                found"
  "vorlap_util               door/output/terminal.h              missing"
  "vorlap_door               util/text.h                         found"
  "vorlap_door               poll/poll_file.h                    missing"
  "vorlap_door               door/testing/door_fixture.h         missing"
  "vorlap_door               platform/testing/test_platform.h    missing"
  "vorlap_door               tests/bbs_standin.h                 missing"
  "vorlap_door_testing       door/run/door_state.h               found"
  "vorlap_door_testing       poll/poll_state.h                   missing"
  "vorlap_poll               door/run/door_state.h               found"
  "vorlap_poll               tests/bbs_standin.h                 missing"
)

file(READ ${BUILD_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")

# The compile command and folder of the first file built for target.
function(command_of target out_command out_folder)
  foreach(i RANGE ${last})
    string(JSON command GET "${commands}" ${i} command)
    if(command MATCHES " -o CMakeFiles/${target}\\.dir/")
      string(JSON file GET "${commands}" ${i} file)
      get_filename_component(folder ${file} DIRECTORY)
      separate_arguments(args UNIX_COMMAND "${command}")
      # Without its output and its source; the probe comes from standard input instead.
      set(kept "")
      set(skip FALSE)
      foreach(arg IN LISTS args)
        if(skip)
          set(skip FALSE)
        elseif(arg STREQUAL "-o" OR arg STREQUAL "-c")
          set(skip TRUE)
        else()
          list(APPEND kept "${arg}")
        endif()
      endforeach()
      set(${out_command} ${kept} PARENT_SCOPE)
      set(${out_folder} ${folder} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no file of ${target} in ${BUILD_DIR}/compile_commands.json")
endfunction()

set(probe ${BUILD_DIR}/layer-probe.cpp)
set(failures 0)
foreach(line IN LISTS PROBES)
  string(REGEX REPLACE " +" ";" fields "${line}")
  list(GET fields 0 target)
  list(GET fields 1 header)
  list(GET fields 2 expected)
  command_of(${target} command folder)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${command} -fsyntax-only -x c++ -
    WORKING_DIRECTORY ${folder} INPUT_FILE ${probe}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "${header}" named)
  if(result EQUAL 0)
    set(got found)
  elseif(named GREATER_EQUAL 0 AND out MATCHES "No such file or directory|file not found")
    set(got missing)
  else()
    set(got "an error of another kind:\n${out}")
  endif()
  if(got STREQUAL expected)
    message(STATUS "ok: ${target} includes ${header}: ${got}")
  else()
    message(STATUS "WRONG: ${target} includes ${header}: ${expected} expected, ${got}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE ${probe})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer probe(s) wrong")
endif()
