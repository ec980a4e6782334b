# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file of ours does not carry its licence in an SPDX line
# at its top (within its first three lines, after a "#!" line if it has one),
# naming each such file.
#
#   cmake -DROOT=<tree> -P CheckSpdx.cmake
#
# Ours: the C++ (*.cpp, *.h, *.c), CMake (CMakeLists.txt, *.cmake), script
# (*.sh, *.py, and any file that starts with "#!"), Lua, resource (*.rc) and
# NSIS files of the tree, and the templates of these (*.h.in, NSIS.template.in,
# ...). Build trees and git's own folder are not the tree; data, text and
# documents are not source files. Everything is GPL-3.0-or-later except the
# Wireshark dissector (contrib/wireshark/*.lua), which is GPL-2.0-or-later
# as Wireshark's own dissectors are.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/TreeChecks.cmake)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -P CheckSpdx.cmake")
endif()

set(code_suffix "\\.(cpp|h|c|cmake|sh|py|lua|rc|nsi)$")
file(GLOB top RELATIVE "${ROOT}" "${ROOT}/*" "${ROOT}/.*")
set(files "")
foreach(entry IN LISTS top)
  # What .gitignore keeps out of the tree: build trees, caches, fuzzing output.
  if(entry MATCHES "^(\\.git|build.*|\\.cache|fuzz-out)$")
    continue()
  endif()
  if(IS_DIRECTORY "${ROOT}/${entry}")
    file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${entry}/*")
    list(APPEND files ${found})
  else()
    list(APPEND files "${entry}")
  endif()
endforeach()
list(SORT files)

set(faults "")
set(checked 0)
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  string(REGEX REPLACE "\\.in$" "" bare "${name}")
  if(bare MATCHES "${code_suffix}" OR bare STREQUAL "CMakeLists.txt" OR bare STREQUAL "NSIS.template")
    set(code TRUE)
  elseif(NOT name MATCHES "\\.")
    # A script without a suffix, such as .ci/run.
    file(READ "${ROOT}/${file}" start LIMIT 16)
    set(code FALSE)
    if(start MATCHES "^#!")
      set(code TRUE)
    endif()
  else()
    set(code FALSE)
  endif()
  if(NOT code)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  set(expected "GPL-3.0-or-later")
  if(file MATCHES "^contrib/wireshark/.*\\.lua$")
    set(expected "GPL-2.0-or-later")
  endif()
  file(STRINGS "${ROOT}/${file}" head LIMIT_COUNT 3)
  set(found "")
  foreach(line IN LISTS head)
    if(line MATCHES "SPDX-License-Identifier: *([^ ]+)")
      set(found "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  if(found STREQUAL "")
    list(APPEND faults "${file}: no SPDX-License-Identifier line at its top")
  elseif(NOT found STREQUAL expected)
    list(APPEND faults "${file}: ${found}, where ${expected} belongs")
  endif()
endforeach()

kpl27_check_done(faults "source file(s) without their licence line" "licence lines: ${checked} source files carry theirs")
