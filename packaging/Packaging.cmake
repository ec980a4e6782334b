# SPDX-License-Identifier: GPL-3.0-or-later
# Installing the programs, and what a Debian package of them holds besides:
# the manual, a desktop entry and icon, AppStream metadata, manual pages made
# from each program's --help, and the Debian documentation files. CPack's DEB
# generator makes kpl27-config_<version>_<arch>.deb from it (tools/make-package.sh).

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake)
  return()
endif()

include(GNUInstallDirs)

# Sanitizer and fuzzing trees build programs nobody installs; there the
# build-time steps (which run the programs) are left out.
if(KPL27_SANITIZE OR KPL27_FUZZ)
  set(kpl27_package_default OFF)
else()
  set(kpl27_package_default ON)
endif()
option(KPL27_PACKAGE "Build the icons, manual pages and metadata that the package installs" ${kpl27_package_default})

set(KPL27_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kpl27-config)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- the programs, and the manual -----------------------------------------------
set(kpl27_programs kpl27-sim)
if(TARGET kpl27-config)
  list(PREPEND kpl27_programs kpl27-config)
endif()
if(TARGET kpl27ctl)
  list(APPEND kpl27_programs kpl27ctl)
endif()
install(TARGETS ${kpl27_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Wireshark dissector, where Wireshark and tshark load Lua plugins of the
# system without a step of the user's (tshark -G folders: "Global Lua Plugins").
if(UNIX AND NOT APPLE)
  set(kpl27_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
  if(NOT kpl27_multiarch)
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE kpl27_multiarch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/contrib/wireshark/kpl27.lua
          DESTINATION lib/${kpl27_multiarch}/wireshark/plugins)
endif()
if(TARGET kpl27-manual)
  install(FILES ${KPL27_MANUAL_PDF} DESTINATION ${KPL27_DOC_DIR})
endif()
# The Ansible collection kpl27.config, where Ansible finds the collections of
# the system without a step of the user's (COLLECTIONS_PATHS ends in
# /usr/share/ansible/collections). Ansible runs on Linux: the Windows
# installer (Windows.cmake) leaves it out.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/contrib/ansible/ansible_collections
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ansible/collections
        PATTERN "__pycache__" EXCLUDE)

if(KPL27_PACKAGE)
  set(pkg ${CMAKE_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${pkg}/man)
  find_program(HELP2MAN help2man REQUIRED)
  find_program(GZIP gzip REQUIRED)

  # --- manual pages, from each program's --help and --version -------------------
  set(man_names_kpl27-config "configuration tool for the KPL27 door station")
  set(man_names_kpl27-sim "simulated KPL27 door station on a pseudo-terminal")
  set(man_names_kpl27ctl "command line for the KPL27 door station")
  set(man_pages)
  # The pages' date: the commit's, not the day of the build.
  set(kpl27_date_env)
  if(KPL27_SOURCE_DATE_EPOCH)
    set(kpl27_date_env SOURCE_DATE_EPOCH=${KPL27_SOURCE_DATE_EPOCH})
  endif()
  foreach(program IN LISTS kpl27_programs)
    set(include_args)
    set(include_file ${CMAKE_SOURCE_DIR}/packaging/${program}.h2m)
    if(EXISTS ${include_file})
      set(include_args --include=${include_file})
    else()
      set(include_file)
    endif()
    add_custom_command(
      OUTPUT ${pkg}/man/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${kpl27_date_env}
              ${HELP2MAN} --no-info --section=1 "--name=${man_names_${program}}" ${include_args}
              --output=${pkg}/man/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${pkg}/man/${program}.1
      DEPENDS ${program} ${include_file}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${pkg}/man/${program}.1.gz)
  endforeach()

  # --- Debian documentation: copyright, changelog, README.Debian ------------------
  string(REGEX REPLACE "^Copyright \\(C\\) " "" KPL27_COPYRIGHT_HOLDER "${KPL27_COPYRIGHT}")
  # The fonts the manual embeds, in the version the build lays it out with.
  execute_process(COMMAND dpkg-query -W -f=\${Version} fonts-dejavu-core
                  OUTPUT_VARIABLE KPL27_DEJAVU_VERSION ERROR_QUIET)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${pkg}/copyright @ONLY)
  # The changelog and the AppStream release notes are NEWS.md's, the newest
  # release standing for this build.
  include(${CMAKE_SOURCE_DIR}/packaging/News.cmake)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/NEWS.md)
  kpl27_news_outputs(${CMAKE_SOURCE_DIR}/NEWS.md kpl27-config "${KPL27_MAINTAINER}" "${PROJECT_VERSION}"
                     "${KPL27_VERSION}" "${KPL27_SOURCE_RELEASE}" "${KPL27_SOURCE_DATE_EPOCH}"
                     ${pkg}/changelog KPL27_APPSTREAM_RELEASES)
  add_custom_command(
    OUTPUT ${pkg}/changelog.gz
    COMMAND ${GZIP} -9nc ${pkg}/changelog > ${pkg}/changelog.gz
    DEPENDS ${pkg}/changelog
    VERBATIM)
  set(package_files ${man_pages} ${pkg}/changelog.gz)

  # --- desktop entry, icon, AppStream metadata -------------------------------------
  if(TARGET kpl27-config)
    add_executable(kpl27-icons ${CMAKE_SOURCE_DIR}/packaging/MakeIcons.cpp)
    target_link_libraries(kpl27-icons PRIVATE kpl27ui)
    set(icon_files)
    foreach(size 16 22 24 32 48 64 128 256)
      list(APPEND icon_files ${pkg}/icons/hicolor/${size}x${size}/apps/kpl27-config.png)
    endforeach()
    add_custom_command(
      OUTPUT ${icon_files}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:kpl27-icons> ${pkg}/icons
      DEPENDS kpl27-icons
      COMMENT "Icons of kpl27-config"
      VERBATIM)
    list(APPEND package_files ${icon_files})
    configure_file(${CMAKE_SOURCE_DIR}/packaging/kpl27-config.metainfo.xml.in
                   ${pkg}/${KPL27_APP_ID}.metainfo.xml @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/kpl27-config.desktop ${pkg}/${KPL27_APP_ID}.desktop COPYONLY)

    install(FILES ${pkg}/${KPL27_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${pkg}/${KPL27_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(DIRECTORY ${pkg}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  endif()
  add_custom_target(kpl27-package-files ALL DEPENDS ${package_files})

  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${pkg}/copyright ${pkg}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/README.Debian
          DESTINATION ${KPL27_DOC_DIR})
endif()

# --- the Debian package ------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kpl27-config)
set(CPACK_PACKAGE_VERSION "${KPL27_VERSION}")
set(CPACK_PACKAGE_VENDOR "The KPL27-Config developers")
set(CPACK_PACKAGE_CONTACT "${KPL27_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for the KPL27 door station")
set(CPACK_PACKAGE_DESCRIPTION
    "The installer's tool for the KPL27 door station, the entrance panel of an\n\
apartment intercom. Through a USB-RS485 adapter on the building bus it reads\n\
the station's identity and voltages, edits and downloads its parameters and\n\
tags, lays out which call button rings which flat, manages the access cards,\n\
checks and diagnoses the flats' monitors, traces the bus and prints the\n\
configuration sheet. kpl27-sim, a simulated door station, is included for\n\
training without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KPL27_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries the programs link are found by dpkg-shlibdeps. The
# platform plugins are loaded at run time, out of its sight, and the window
# program cannot start without them; xdg-open shows the manual.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
