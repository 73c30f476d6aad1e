# Proves that the layers hold: for each probe below, compiles a one-line source
# `#include "<header>"` with the compile command of one of the target's own files (from the
# build's compile_commands.json), in that file's folder, so the include is looked up exactly
# as it would be from the target's code. A header of the layer or one below must be found; a
# header of a layer above, or test support, must be missing. Then reads the includes of the
# output floor's modules, which share one target, against their order inside the floor.
#
#   cmake -DBUILD_DIR=build -DSOURCE_DIR=. -P cmake/check_layers.cmake

set(PROBES
  # target                   header                              expected
  "vorlap_base               base/short_text.h                   found"
  "vorlap_base               platform/platform.h                 missing"
  "vorlap_platform           base/record_image.h                 found"
  "vorlap_platform           util/text.h                         missing"
  "vorlap_platform           door/records/exit_info.h            missing"
  "vorlap_platform           platform/testing/test_platform.h    missing"
  "vorlap_platform_host      platform/host_platform.h            found"
  "vorlap_platform_host      door/wiring/door_run.h              missing"
  "vorlap_platform_testing   platform/testing/test_platform.h    found"
  "vorlap_platform_testing   door/wiring/door_state.h            missing"
  "vorlap_util               platform/bios/bios.h                found"
  "vorlap_util               door/records/run_state.h            missing"
  # The door's floors: each sees its own and the one below, not the one above.
  "vorlap_door_records       door/records/exit_info.h            found"
  "vorlap_door_records       util/text.h                         found"
  "vorlap_door_records       door/bbs/language.h                 missing"
  "vorlap_door_bbs           door/records/records.h              found"
  "vorlap_door_bbs           door/serial/fossil_link.h           missing"
  "vorlap_door_serial        door/bbs/language.h                 found"
  "vorlap_door_serial        door/output/terminal.h              missing"
  "vorlap_door_output        door/serial/fossil_link.h           found"
  "vorlap_door_output        door/input/keyboard.h               missing"
  "vorlap_door_input         door/output/door_device.h           found"
  "vorlap_door_input         door/display/text_file_display.h    missing"
  "vorlap_door_display       door/input/keyboard.h               found"
  "vorlap_door_display       door/console/sysop_keys.h           missing"
  "vorlap_door_console       door/display/text_file_display.h    found"
  "vorlap_door_console       door/wiring/door_run.h              missing"
  "vorlap_door_wiring        door/console/sysop_keys.h           found"
  "vorlap_door_wiring        poll/poll_file.h                    missing"
  "vorlap_door_wiring        door/testing/door_fixture.h         missing"
  "vorlap_door_wiring        platform/testing/test_platform.h    missing"
  "vorlap_door_wiring        tests/bbs_standin.h                 missing"
  "vorlap_door_testing       door/wiring/door_state.h            found"
  "vorlap_door_testing       poll/poll_state.h                   missing"
  "vorlap_poll               door/wiring/door_state.h            found"
  "vorlap_poll               tests/bbs_standin.h                 missing"
)

# Inside the output floor the modules use each other one way, from the bottom: the .h and the
# .cpp of a module include only modules of an earlier line (modules of one line include none of
# each other). Every module of door/output stands here; test support is left out.
set(OUTPUT_FLOOR_ORDER
  "plain_run display_codes"
  "both_screens"
  "local_ansi"
  "terminal"
  "screen_save avatar_filter"
  "status_line"
  "door_device"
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

# The rank of each module of the output floor: its line in OUTPUT_FLOOR_ORDER.
set(rank 0)
foreach(line IN LISTS OUTPUT_FLOOR_ORDER)
  string(REPLACE " " ";" modules "${line}")
  foreach(module IN LISTS modules)
    set(rank_of_${module} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()
file(GLOB floor_files RELATIVE ${SOURCE_DIR}/door/output
  ${SOURCE_DIR}/door/output/*.h ${SOURCE_DIR}/door/output/*.cpp)
foreach(file IN LISTS floor_files)
  if(file MATCHES "_(test|bench|fuzz)\\.cpp$|_fixture\\.h$")
    continue()
  endif()
  string(REGEX REPLACE "\\.(h|cpp)$" "" module "${file}")
  if(NOT DEFINED rank_of_${module})
    message(STATUS "WRONG: door/output/${file}: ${module} has no place in OUTPUT_FLOOR_ORDER")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/door/output/${file} includes
    REGEX "^#include \"door/output/[a-z0-9_]+\\.h\"")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^#include \"door/output/([a-z0-9_]+)\\.h\".*" "\\1" used "${include}")
    if(used STREQUAL module)
      continue()
    endif()
    if(NOT DEFINED rank_of_${used} OR NOT rank_of_${used} LESS rank_of_${module})
      message(STATUS "WRONG: door/output/${file} includes ${used}.h, not below ${module}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
message(STATUS "checked: the order inside door/output")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer probe(s) or include(s) of the output floor wrong")
endif()
