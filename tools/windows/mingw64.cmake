# SPDX-License-Identifier: GPL-3.0-or-later
# CMake toolchain for 64-bit Windows programs built on Debian with MinGW-w64.
# The posix flavour of the compilers: std::thread and std::mutex need it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KPL27_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KPL27_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KPL27_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KPL27_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KPL27_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${KPL27_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# Libraries, headers and CMake packages come only from the MinGW root and from
# the Windows prefixes named in KPL27_WIN_PREFIXES (the cross-built Qt, the
# cross-built GoogleTest), never from the build machine's /usr; programs (moc,
# rcc, uic) come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KPL27_MINGW_TRIPLET} ${KPL27_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under wine when there is one.
find_program(KPL27_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KPL27_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KPL27_WINE})
endif()
