# Run by scripts/compile-alone in script mode:
#
#   cmake -DSOURCE_DIR=<project> -DOUTPUT_DIR=<folder> -DRECORD=<file> \
#         -DBUILD_DIRS="<tree>;<tree>" -P compile-alone.cmake
#
# Writes OUTPUT_DIR/build.ninja: one step per source file of the project that the
# build trees compile, which parses that file on its own (-fsyntax-only) with the
# flags its target compiles it with, and without the target's precompiled header.
# A batched tree compiles its sources through the batch files CMake writes
# (Unity/unity_<n>_cxx.cxx, one #include line per source): each included source is
# taken from there, with the batch's command. Generated files (the moc's, the QML
# compiler's, the precompiled headers') are not the project's and are left out. A
# source that several trees compile is checked once, with the first tree's flags.
# Each step runs scripts/compile-alone-one, which skips a parse that RECORD holds.
# OUTPUT_DIR/stamps lists each step's stamp, which names the source parsed.

cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR OUTPUT_DIR RECORD BUILD_DIRS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "compile-alone: ${variable} is not given")
  endif()
endforeach()

# Ninja reads "$" as its own escape; a space or a colon in a path would end it.
function(ninja_escaped out text)
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(ninja_path out text)
  string(REPLACE "$" "$$" text "${text}")
  string(REPLACE " " "$ " text "${text}")
  string(REPLACE ":" "$:" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(steps "")
set(stamps "")
set(count 0)
foreach(tree IN LISTS BUILD_DIRS)
  set(database ${tree}/compile_commands.json)
  if(NOT EXISTS ${database})
    message(FATAL_ERROR "compile-alone: ${database} is missing: configure and build ${tree} first")
  endif()
  file(READ ${database} json)
  string(JSON entries LENGTH "${json}")
  if(entries EQUAL 0)
    continue()
  endif()
  math(EXPR last "${entries} - 1")
  foreach(index RANGE ${last})
    string(JSON directory GET "${json}" ${index} directory)
    string(JSON command GET "${json}" ${index} command)
    string(JSON file GET "${json}" ${index} file)
    set(sources "")
    if(file MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$")
      file(STRINGS ${file} lines REGEX "^#include \"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" source "${line}")
        list(APPEND sources ${source})
      endforeach()
    else()
      set(sources ${file})
    endif()
    # What the batch or the file was compiled with, less the object, the source and
    # the precompiled header, which hides a missing include of a shared header.
    string(REGEX REPLACE " -o [^ ]+" "" flags "${command}")
    string(REGEX REPLACE " -c [^ ]+$" "" flags "${flags}")
    string(REGEX REPLACE " -Winvalid-pch" "" flags "${flags}")
    string(REGEX REPLACE " -include [^ ]*/cmake_pch\\.hxx" "" flags "${flags}")
    if(flags MATCHES "cmake_pch")
      message(FATAL_ERROR "compile-alone: a precompiled header stays in the command of ${file}")
    endif()
    foreach(source IN LISTS sources)
      cmake_path(IS_PREFIX SOURCE_DIR "${source}" NORMALIZE inside)
      cmake_path(IS_PREFIX tree "${source}" NORMALIZE generated)
      string(MD5 key "${source}")
      if(NOT inside OR generated OR DEFINED seen_${key})
        continue()
      endif()
      set(seen_${key} TRUE)
      math(EXPR count "${count} + 1")
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE relative)
      string(APPEND stamps "${OUTPUT_DIR}/${relative}.checked\n")
      ninja_path(output "${OUTPUT_DIR}/${relative}.checked")
      ninja_path(input "${source}")
      ninja_escaped(escaped_flags "${flags}")
      ninja_escaped(escaped_directory "${directory}")
      string(APPEND steps "build ${output}: alone ${input}\n"
                          "  flags = ${escaped_flags}\n"
                          "  directory = ${escaped_directory}\n")
    endforeach()
  endforeach()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "compile-alone: no source of ${SOURCE_DIR} in ${BUILD_DIRS}")
endif()

# The depfile makes a run after an edit parse again only what the edit touched.
ninja_escaped(script "${SOURCE_DIR}/scripts/compile-alone-one")
ninja_escaped(root "${SOURCE_DIR}")
ninja_escaped(record "${RECORD}")
file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(WRITE ${OUTPUT_DIR}/stamps "${stamps}")
file(CONFIGURE OUTPUT ${OUTPUT_DIR}/build.ninja CONTENT [=[
# Written by scripts/compile-alone.cmake: each step parses one source on its own.
rule alone
  command = cd $directory && '@script@' '@root@' '@record@' $out $in $flags
  depfile = $out.d
  deps = gcc
  description = alone $in

@steps@]=] @ONLY)
message(STATUS "compile-alone: ${count} sources")
