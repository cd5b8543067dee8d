# The Windows packages, both packed by CPack from the install rules of dist/windows:
#   Vocarra-<version>-windows-x64.zip        ZIP: the portable folder of that name
#   Vocarra-<version>-windows-x64-setup.exe  NSIS (Debian's makensis): the per-user
#                                            installer, from dist/windows/NSIS.template.in
# scripts/build-windows.sh runs `cpack` in the Windows build.
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_VENDOR "The Vocarra team")
# The zip's name is also the name of the folder in it.
set(CPACK_PACKAGE_FILE_NAME "Vocarra-${PROJECT_VERSION}-windows-x64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Vocarra")
# One "Apps & features" entry, whichever version is installed.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Vocarra")
set(CPACK_NSIS_PACKAGE_NAME "Vocarra")
set(CPACK_NSIS_DISPLAY_NAME "Vocarra")
set(CPACK_NSIS_UNINSTALL_NAME "Uninstall")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/resources/icon.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/resources/icon.ico")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# CPack takes NSIS.template.in from its module path before its own.
set(CPACK_MODULE_PATH "${PROJECT_SOURCE_DIR}/dist/windows")

# The installer's file name, set when CPack runs its NSIS generator.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackWindowsGenerators.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "
if(CPACK_GENERATOR STREQUAL \"NSIS\")
  set(CPACK_PACKAGE_FILE_NAME \"Vocarra-${PROJECT_VERSION}-windows-x64-setup\")
endif()
")
