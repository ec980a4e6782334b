# Windows: the programs in one folder with the DLLs they load (Qt's, the
# platform and style plugins, the MinGW runtime), and an installer made by
# CPack's NSIS64 generator (tools/windows/build.sh).

set(kpl27_programs)
foreach(program kpl27-config kpl27ctl)
  if(TARGET ${program})
    list(APPEND kpl27_programs ${program})
  endif()
endforeach()

# --- the DLLs beside the programs, in the build tree and installed -------------------
set(kpl27_qt_dlls)
foreach(module Core Gui Widgets Xml PrintSupport)
  if(TARGET Qt6::${module})
    list(APPEND kpl27_qt_dlls $<TARGET_FILE:Qt6::${module}>)
  endif()
endforeach()
if(KPL27_TESTS AND TARGET Qt6::Test)
  set(kpl27_test_dlls $<TARGET_FILE:Qt6::Test>)
endif()
set(kpl27_plugins)
if(TARGET Qt6::QWindowsIntegrationPlugin)
  list(APPEND kpl27_plugins platforms $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)
endif()
if(TARGET Qt6::QWindowsVistaStylePlugin)
  list(APPEND kpl27_plugins styles $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)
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
set(kpl27_plugin_files)
while(kpl27_plugins)
  list(POP_FRONT kpl27_plugins folder file)
  list(APPEND copy_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${bin}/${folder}/)
  install(FILES ${file} DESTINATION ${folder})
endwhile()
add_custom_target(kpl27-windows-dlls ALL ${copy_commands} COMMENT "The DLLs beside the programs" VERBATIM)

install(TARGETS ${kpl27_programs} RUNTIME DESTINATION .)
install(FILES ${kpl27_qt_dlls} ${kpl27_runtime_dlls} DESTINATION .)
# The manual, made by the Linux build, beside the program (Help > Content).
set(KPL27_WIN_MANUAL "" CACHE FILEPATH "Veltcfg_KPL27.pdf to install beside the program")
if(KPL27_WIN_MANUAL)
  install(FILES ${KPL27_WIN_MANUAL} DESTINATION .)
endif()

# --- the installer -----------------------------------------------------------------------
set(CPACK_GENERATOR NSIS64)
set(CPACK_PACKAGE_NAME KPL27-Config)
set(CPACK_PACKAGE_VENDOR "The KPL27-Config developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for the KPL27 door station")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY KPL27-Config)
set(CPACK_PACKAGE_FILE_NAME KPL27-Config-${PROJECT_VERSION}-win64)
set(CPACK_NSIS_DISPLAY_NAME KPL27-Config)
set(CPACK_NSIS_PACKAGE_NAME KPL27-Config)
set(CPACK_NSIS_INSTALLED_ICON_NAME kpl27-config.exe)
set(CPACK_NSIS_MENU_LINKS kpl27-config.exe KPL27-Config)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
include(CPack)
