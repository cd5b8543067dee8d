# The Debian package (cpack -G DEB; scripts/package.sh makes the release one): /usr,
# stripped, dependencies read by dpkg-shlibdeps from the libraries the programs link (the
# engines' own, beside the programs, are the package's).
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VENDOR "The Vocarra team")
set(CPACK_DEBIAN_PACKAGE_NAME "vocarra")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vocarra team <${VOCARRA_SUPPORT_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")  # vocarra_VERSION_ARCH.deb
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugins at run time, so no library names them: the Wayland one is
# what starts the program where there is no X server (the X11 one comes with Qt's GUI
# library, which the programs link). Added to what dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
# Relative to the package's staging root, where dpkg-shlibdeps runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/lib/vocarra")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tap the hotkey and speak: the speech is transcribed on this computer by a
Whisper model, tidied by a small local language model and typed into the
focused application. Nothing leaves the machine except the one-time model
downloads.")
