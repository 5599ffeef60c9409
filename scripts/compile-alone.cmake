# Run by scripts/compile-alone in script mode:
#
#   cmake -DSOURCE_DIR=<project> -DOUTPUT_DIR=<folder> -DRECORD=<file> -DLOG=<file> \
#         -DBUILD_DIRS="<tree>;<tree>" -P compile-alone.cmake
#
# Writes OUTPUT_DIR/build.ninja: one step per source file of the project and build
# tree that compiles it, which parses that file on its own (-fsyntax-only) with the
# flags and the compiler its target compiles it with in that tree, and without the
# target's precompiled header. A source that several trees compile is parsed once for
# each: the release flags (NDEBUG) and the fuzz tree's compiler take other branches of
# the same text. A batched tree compiles its sources through the batch files CMake
# writes (Unity/unity_<n>_cxx.cxx, one #include line per source): each included source
# is taken from there, with the batch's command. Generated files (the moc's, the QML
# compiler's, the precompiled headers') are not the project's and are left out. Within
# one tree a source is parsed once, with the first command that compiles it.
#
# A tree is named by its folder relative to SOURCE_DIR ("build/release"), so that the
# record's lines hold in a clone elsewhere. Each step runs scripts/compile-alone-one,
# which skips a parse that RECORD holds and notes in LOG each parse it makes.
# OUTPUT_DIR/steps lists each step: its stamp, its tree and its source, tab-separated.

cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR OUTPUT_DIR RECORD LOG BUILD_DIRS)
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
set(listed "")
set(count 0)
foreach(tree IN LISTS BUILD_DIRS)
  set(database ${tree}/compile_commands.json)
  if(NOT EXISTS ${database})
    message(FATAL_ERROR "compile-alone: ${database} is missing: configure and build ${tree} first")
  endif()
  cmake_path(RELATIVE_PATH tree BASE_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE name)
  # The stamps of each tree lie in a folder of their own: "build/release" -> "build-release".
  string(REPLACE "/" "-" stampFolder "${name}")
  set(tree_count 0)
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
    # the precompiled header, which hides a missing include of a shared header: g++
    # finds it through "-include <folder>/cmake_pch.hxx", clang++ is given it with
    # "-Xclang -include-pch -Xclang <…>.pch -Xclang -include -Xclang <…>/cmake_pch.hxx".
    string(REGEX REPLACE " -o [^ ]+" "" flags "${command}")
    string(REGEX REPLACE " -c [^ ]+$" "" flags "${flags}")
    string(REGEX REPLACE " -Winvalid-pch" "" flags "${flags}")
    string(REGEX REPLACE " -Xclang -include-pch -Xclang [^ ]+\\.pch" "" flags "${flags}")
    string(REGEX REPLACE " -Xclang -include -Xclang [^ ]*/cmake_pch\\.hxx" "" flags "${flags}")
    string(REGEX REPLACE " -include [^ ]*/cmake_pch\\.hxx" "" flags "${flags}")
    if(flags MATCHES "cmake_pch")
      message(FATAL_ERROR "compile-alone: a precompiled header stays in the command of ${file}")
    endif()
    foreach(source IN LISTS sources)
      cmake_path(IS_PREFIX SOURCE_DIR "${source}" NORMALIZE inside)
      cmake_path(IS_PREFIX tree "${source}" NORMALIZE generated)
      string(MD5 key "${name}//${source}")
      if(NOT inside OR generated OR DEFINED seen_${key})
        continue()
      endif()
      set(seen_${key} TRUE)
      math(EXPR count "${count} + 1")
      math(EXPR tree_count "${tree_count} + 1")
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE relative)
      set(stamp "${OUTPUT_DIR}/${stampFolder}/${relative}.checked")
      string(APPEND listed "${stamp}\t${name}\t${relative}\n")
      ninja_path(output "${stamp}")
      ninja_path(input "${source}")
      ninja_escaped(escaped_flags "${flags}")
      ninja_escaped(escaped_directory "${directory}")
      ninja_escaped(escaped_name "${name}")
      string(APPEND steps "build ${output}: alone ${input}\n"
                          "  flags = ${escaped_flags}\n"
                          "  directory = ${escaped_directory}\n"
                          "  tree = ${escaped_name}\n")
    endforeach()
  endforeach()
  message(STATUS "compile-alone: ${tree_count} sources in ${name}")
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "compile-alone: no source of ${SOURCE_DIR} in ${BUILD_DIRS}")
endif()

# The depfile makes a run after an edit parse again only what the edit touched.
ninja_escaped(script "${SOURCE_DIR}/scripts/compile-alone-one")
ninja_escaped(root "${SOURCE_DIR}")
ninja_escaped(record "${RECORD}")
ninja_escaped(log "${LOG}")
file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(WRITE ${OUTPUT_DIR}/steps "${listed}")
file(CONFIGURE OUTPUT ${OUTPUT_DIR}/build.ninja CONTENT [=[
# Written by scripts/compile-alone.cmake: each step parses one source of one tree on its own.
rule alone
  command = cd $directory && '@script@' '@root@' '@record@' '@log@' '$tree' $out $in $flags
  depfile = $out.d
  deps = gcc
  description = alone $in ($tree)

@steps@]=] @ONLY)
