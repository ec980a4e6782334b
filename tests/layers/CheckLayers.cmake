# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source folder includes a folder above it, or a folder beside
# it on the same floor. The floors, from the ground up, are given once in
# src/CMakeLists.txt (KPL27_FLOORS); a floor of several folders is written
# "a+b".
#
#   cmake -DROOT=<tree> -DFLOORS="bus+data;commands;..." -P CheckLayers.cmake
#
# A folder is src/<name>, or <name> at the root of the tree (sim). An include
# is read as "folder/file.h" (a folder of the floors) or as a file beside the
# including one; anything else (Qt, the generated version header) is not ours.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/TreeChecks.cmake)
if(NOT ROOT OR NOT FLOORS)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -DFLOORS=<floors> -P CheckLayers.cmake")
endif()

set(level 0)
set(folders "")
foreach(floor IN LISTS FLOORS)
  string(REPLACE "+" ";" names "${floor}")
  foreach(name IN LISTS names)
    set(floor_of_${name} ${level})
    list(APPEND folders ${name})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

set(faults "")
set(checked 0)
foreach(name IN LISTS folders)
  if(IS_DIRECTORY "${ROOT}/src/${name}")
    set(dir "${ROOT}/src/${name}")
  elseif(IS_DIRECTORY "${ROOT}/${name}")
    set(dir "${ROOT}/${name}")
  else()
    list(APPEND faults "the floors name ${name}, which is no folder of the tree")
    continue()
  endif()
  file(GLOB_RECURSE sources "${dir}/*.h" "${dir}/*.cpp")
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    file(RELATIVE_PATH shown "${ROOT}" "${source}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
      if(included MATCHES "^([A-Za-z0-9_]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(NOT DEFINED floor_of_${target})
          continue()
        endif()
      else()
        continue()
      endif()
      if(target STREQUAL name)
        continue()
      endif()
      if(floor_of_${target} GREATER floor_of_${name})
        list(APPEND faults "${shown} includes \"${included}\": ${target} stands above ${name}")
      elseif(floor_of_${target} EQUAL floor_of_${name})
        list(APPEND faults "${shown} includes \"${included}\": ${target} stands beside ${name} on its floor")
      endif()
    endforeach()
  endforeach()
endforeach()

kpl27_check_done(faults "include(s) against the floors (${FLOORS})" "floors kept: ${checked} files of ${folders}")
