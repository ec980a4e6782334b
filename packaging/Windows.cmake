# SPDX-License-Identifier: GPL-3.0-or-later
# Windows: the programs in one folder with the DLLs they load (Qt's, the
# platform and style plugins, the MinGW runtime), laid out as Qt's deployment
# tool lays them out, in the build tree's bin/ and in the installed folder;
# and the installer, made by CPack's NSIS64 generator (tools/windows/build.sh)
# from packaging/windows/NSIS.template.in.

set(kpl27_programs)
foreach(program kpl27-config kpl27ctl kpl27-sim)
  if(TARGET ${program})
    list(APPEND kpl27_programs ${program})
  endif()
endforeach()

# --- the DLLs beside the programs, in the build tree and installed -------------------
# Qt's own DLLs: what the programs link, nothing more. Qt was built with its
# bundled zlib, PCRE2, libpng, FreeType and HarfBuzz inside these DLLs; OpenGL
# is loaded at run time from the system's opengl32.dll.
# Qt6Xml.dll stays in the build tree: the programs read and write XML with
# QtCore's stream classes and import nothing from it.
set(kpl27_qt_dlls)
foreach(module Core Gui Widgets PrintSupport)
  if(TARGET Qt6::${module})
    list(APPEND kpl27_qt_dlls $<TARGET_FILE:Qt6::${module}>)
  endif()
endforeach()
set(kpl27_test_dlls)
if(TARGET Qt6::Xml)
  list(APPEND kpl27_test_dlls $<TARGET_FILE:Qt6::Xml>)
endif()
if(KPL27_TESTS AND TARGET Qt6::Test)
  list(APPEND kpl27_test_dlls $<TARGET_FILE:Qt6::Test>)
endif()
# Plugins as folder/file pairs: the platform plugin the window cannot start
# without, and the style that makes it look like its neighbours.
set(kpl27_plugins)
if(TARGET Qt6::QWindowsIntegrationPlugin)
  list(APPEND kpl27_plugins platforms $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)
endif()
if(TARGET Qt6::QWindowsVistaStylePlugin)
  list(APPEND kpl27_plugins styles $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)
endif()
# The tests and the icon step draw without a display: the build tree alone
# has the offscreen platform.
set(kpl27_build_plugins)
if(TARGET Qt6::QOffscreenIntegrationPlugin)
  list(APPEND kpl27_build_plugins platforms $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>)
endif()

# The compiler's own runtime: where the compiler finds it.
set(kpl27_runtime_dlls)
foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    # libwinpthread lies beside the import libraries, not the compiler's.
    find_file(path_${dll} ${dll} PATHS /usr/${KPL27_MINGW_TRIPLET}/lib /usr/${KPL27_MINGW_TRIPLET}/bin NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    set(path "${path_${dll}}")
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime ${dll} was not found")
  endif()
  list(APPEND kpl27_runtime_dlls "${path}")
endforeach()

set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(copy_commands
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kpl27_qt_dlls} ${kpl27_test_dlls} ${kpl27_runtime_dlls} ${bin})
set(all_plugins ${kpl27_plugins} ${kpl27_build_plugins})
while(all_plugins)
  list(POP_FRONT all_plugins folder file)
  list(APPEND copy_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${bin}/${folder}/)
endwhile()
add_custom_target(kpl27-windows-dlls ALL ${copy_commands} COMMENT "The DLLs beside the programs" VERBATIM)

install(TARGETS ${kpl27_programs} RUNTIME DESTINATION .)
install(FILES ${kpl27_qt_dlls} ${kpl27_runtime_dlls} DESTINATION .)
set(kpl27_installed_dlls)
foreach(dll IN LISTS kpl27_qt_dlls kpl27_runtime_dlls)
  list(APPEND kpl27_installed_dlls "$<PATH:GET_FILENAME,${dll}>")
endforeach()
while(kpl27_plugins)
  list(POP_FRONT kpl27_plugins folder file)
  install(FILES ${file} DESTINATION ${folder})
  list(APPEND kpl27_installed_dlls "${folder}/$<PATH:GET_FILENAME,${file}>")
endwhile()
# CMake strips the programs; the DLLs come as they are (Debian's MinGW
# runtime keeps its debugging sections, some twenty megabytes).
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(dll ${kpl27_installed_dlls})
        execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()
# The manual, made by the Linux build, beside the program (Help > Content).
set(KPL27_WIN_MANUAL "" CACHE FILEPATH "Veltcfg_KPL27.pdf to install beside the program")
if(KPL27_WIN_MANUAL)
  get_filename_component(kpl27_manual_name ${KPL27_WIN_MANUAL} NAME)
  install(FILES ${KPL27_WIN_MANUAL} DESTINATION .)
endif()
# --- licences: the program's, and those of what is shipped with it --------------------
# LICENSE.txt (the installer's licence page) says the program's licence and
# where the rest is; licenses\ holds THIRD-PARTY.md, which names each
# component, its version, licence and source, the licence texts, and
# Debian's copyright file of each component as it was built, which lists
# every part and licence inside it (Qt's bundled zlib, PCRE2, FreeType, ...).
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/LICENSE.txt.in ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/THIRD-PARTY.md DESTINATION licenses RENAME THIRD-PARTY.txt)
foreach(text GPL-2 GPL-3 LGPL-3)
  install(FILES /usr/share/common-licenses/${text} DESTINATION licenses RENAME ${text}.txt)
endforeach()
# What THIRD-PARTY.md says is shipped must be what this build ships: the Qt
# and yaml-cpp of the caches (their stamps hold the Debian version they were
# built from) and the MinGW-w64 packages the runtime DLLs are copied from.
# A difference is a warning here; tools/make-release.sh refuses it.
function(kpl27_shipped_version what version)
  file(READ ${CMAKE_SOURCE_DIR}/THIRD-PARTY.md notice)
  string(FIND "${notice}" " ${version}" at)
  if(version STREQUAL "" OR at LESS 0)
    set(text "THIRD-PARTY.md does not name ${what} '${version}', which this build ships")
    message(WARNING "${text}")
    file(APPEND ${CMAKE_BINARY_DIR}/packaging/notice-mismatches.txt "${text}\n")
  endif()
endfunction()
file(WRITE ${CMAKE_BINARY_DIR}/packaging/notice-mismatches.txt "")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/THIRD-PARTY.md)
get_filename_component(kpl27_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
set(kpl27_stamps "${kpl27_qt_prefix}/.kpl27-complete")
foreach(prefix IN LISTS KPL27_WIN_PREFIXES)
  if(prefix MATCHES "yaml-cpp")
    list(APPEND kpl27_stamps "${prefix}/.kpl27-complete")
  endif()
endforeach()
foreach(stamp IN LISTS kpl27_stamps)
  set(version "")
  if(EXISTS "${stamp}")
    file(STRINGS "${stamp}" version LIMIT_COUNT 1)
  endif()
  get_filename_component(what "${stamp}" DIRECTORY)
  get_filename_component(what "${what}" NAME)
  kpl27_shipped_version("${what}" "${version}")
endforeach()
set(kpl27_notices
  qt6-base libqt6core6
  gcc-mingw-w64 gcc-mingw-w64-x86-64-posix-runtime
  mingw-w64 mingw-w64-x86-64-dev
  yaml-cpp libyaml-cpp-dev)
if(KPL27_WIN_MANUAL)
  list(APPEND kpl27_notices fonts-dejavu fonts-dejavu-core)
endif()
while(kpl27_notices)
  list(POP_FRONT kpl27_notices name package)
  install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses RENAME ${name}-copyright.txt)
  if(package MATCHES "mingw|dejavu")
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
                    OUTPUT_VARIABLE version ERROR_QUIET)
    kpl27_shipped_version(${package} "${version}")
  endif()
endwhile()
# The Wireshark dissector: kept in the program folder, and copied by the
# installer into the user's personal Lua plugins, where Wireshark and tshark
# load it without a step of the user's.
install(FILES ${CMAKE_SOURCE_DIR}/contrib/wireshark/kpl27.lua DESTINATION wireshark)

# --- the program's icon, as a resource of kpl27-config.exe ---------------------------------
# Drawn by the same code as on Linux (packaging/MakeIcons.cpp), run under wine
# in a wine prefix of the build tree's own.
set(kpl27_icon)
if(TARGET kpl27-config AND KPL27_WINE)
  add_executable(kpl27-icons ${CMAKE_SOURCE_DIR}/packaging/MakeIcons.cpp)
  target_link_libraries(kpl27-icons PRIVATE kpl27ui)
  add_dependencies(kpl27-icons kpl27-windows-dlls)
  set(kpl27_icon ${CMAKE_BINARY_DIR}/packaging/kpl27-config.ico)
  add_custom_command(
    OUTPUT ${kpl27_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            WINEPREFIX=${CMAKE_BINARY_DIR}/wine-build WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
            QT_QPA_PLATFORM=offscreen
            ${KPL27_WINE} $<TARGET_FILE:kpl27-icons> --ico ${kpl27_icon}
    DEPENDS kpl27-icons
    COMMENT "The icon of kpl27-config.exe"
    VERBATIM)
  add_custom_target(kpl27-icon DEPENDS ${kpl27_icon})
  set(kpl27_icon_rc ${CMAKE_BINARY_DIR}/packaging/kpl27-config-icon.rc)
  file(CONFIGURE OUTPUT ${kpl27_icon_rc} CONTENT
       "// The program's icon, its first icon resource: Explorer, the Start menu and the taskbar show it.\nIDI_ICON1 ICON \"@kpl27_icon@\"\n"
       @ONLY)
  target_sources(kpl27-config PRIVATE ${kpl27_icon_rc})
  set_source_files_properties(${kpl27_icon_rc} TARGET_DIRECTORY kpl27-config PROPERTIES OBJECT_DEPENDS ${kpl27_icon})
  add_dependencies(kpl27-config kpl27-icon)
else()
  message(WARNING "No wine to draw the program's icon with: kpl27-config.exe is built without one")
endif()

# --- version resources: what Explorer shows of each program --------------------------------
# File and product version, description, company and copyright; the fixed
# file version is the release's numbers, and a build that is not the
# release is flagged as a pre-release and names its commit in the texts.
set(kpl27_rc_numbers "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
if(KPL27_SOURCE_RELEASE)
  set(kpl27_rc_flags 0)
else()
  set(kpl27_rc_flags VS_FF_PRERELEASE)
endif()
set(kpl27_rc_description_kpl27-config "KPL27-Config, the configuration tool for the KPL27 door station")
set(kpl27_rc_description_kpl27ctl "kpl27ctl, the command line for the KPL27 door station")
set(kpl27_rc_description_kpl27-sim "kpl27-sim, a simulated KPL27 door station")
foreach(kpl27_rc_program IN LISTS kpl27_programs)
  set(kpl27_rc_description "${kpl27_rc_description_${kpl27_rc_program}}")
  set(rc ${CMAKE_BINARY_DIR}/packaging/${kpl27_rc_program}-version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
  target_sources(${kpl27_rc_program} PRIVATE ${rc})
endforeach()

# --- the installer -----------------------------------------------------------------------
set(CPACK_GENERATOR NSIS64)
set(CPACK_PACKAGE_NAME KPL27-Config)
set(CPACK_PACKAGE_VENDOR "The KPL27-Config developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for the KPL27 door station")
set(CPACK_PACKAGE_VERSION ${KPL27_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY KPL27-Config)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY KPL27-Config)
set(CPACK_PACKAGE_FILE_NAME KPL27-Config-${KPL27_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt)
set(CPACK_NSIS_DISPLAY_NAME KPL27-Config)
set(CPACK_NSIS_PACKAGE_NAME KPL27-Config)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
# Our template: per user, 64-bit (CMake's own asks for administrator rights
# and makes a 32-bit installer).
set(CPACK_MODULE_PATH ${CMAKE_SOURCE_DIR}/packaging/windows)
# Read by the template (CPack hands it only variables named CPACK_...).
set(CPACK_KPL27_PROGRAM kpl27-config.exe)
set(CPACK_KPL27_COPYRIGHT "${KPL27_COPYRIGHT}")
set(CPACK_KPL27_LICENCE_ID "${KPL27_LICENCE_ID}")
string(REPLACE "," "." CPACK_KPL27_FILE_VERSION "${kpl27_rc_numbers}")
# The Start menu: the program, its manual, and the uninstaller.
set(CPACK_NSIS_MENU_LINKS kpl27-config.exe KPL27-Config)
if(KPL27_WIN_MANUAL)
  list(APPEND CPACK_NSIS_MENU_LINKS ${kpl27_manual_name} "KPL27-Config manual")
endif()
if(kpl27_icon)
  set(CPACK_NSIS_MUI_ICON ${kpl27_icon})
  set(CPACK_NSIS_MUI_UNIICON ${kpl27_icon})
endif()
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [=[
  CreateDirectory "$APPDATA\Wireshark\plugins"
  CopyFiles /SILENT "$INSTDIR\wireshark\kpl27.lua" "$APPDATA\Wireshark\plugins"
]=])
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  Delete "$APPDATA\Wireshark\plugins\kpl27.lua"
  RMDir "$APPDATA\Wireshark\plugins"
  RMDir "$APPDATA\Wireshark"
]=])
include(CPack)
