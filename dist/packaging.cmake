# The packages, made by CPack over the install rules of this folder (cpack in the build
# tree). What every package shares is here; each platform's settings are in a file of its
# own.
set(CPACK_PACKAGE_NAME "vocarra")
set(CPACK_PACKAGE_VENDOR "The Vocarra team")
set(CPACK_PACKAGE_CONTACT "The Vocarra team <${VOCARRA_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private voice typing for the desktop")
set(CPACK_STRIP_FILES ON)
if(NOT WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/deb.cmake")
endif()
include(CPack)
