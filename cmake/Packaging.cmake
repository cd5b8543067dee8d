# The packages CPack builds from the install rules (dist/): what every package says of
# itself here, the platform's own settings in its file.
set(CPACK_PACKAGE_NAME "Vocarra")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Private voice typing for the desktop")
set(CPACK_PACKAGE_CONTACT "support@vocarra.app")
if(WIN32)
  include(PackagingWindows)
else()
  include(PackagingLinux)
endif()
include(CPack)
