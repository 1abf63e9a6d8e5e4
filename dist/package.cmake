# The Debian package: `cpack -G DEB` in the build folder writes rendavo_<version>_<arch>.deb.
# Its dependencies come from the shared libraries the program and its tools link
# (dpkg-shlibdeps), plus what is loaded at run time and so cannot be seen there.
set(CPACK_PACKAGE_NAME rendavo)
set(CPACK_PACKAGE_VENDOR "The Rendavo developers")
set(CPACK_PACKAGE_CONTACT "Rendavo developers <rendavo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of AVI and MPG videos into MP4 files")
set(CPACK_PACKAGE_DESCRIPTION "Rendavo converts AVI and MPG video files into MP4 files, one after another,
from a queue of jobs. Each job runs the bundled tools in turn: an XviD video
encoder with two passes, an AAC encoder and an MP4 multiplexer.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG icon is drawn by Qt's SVG plugins; the windows' font is DejaVu Sans Condensed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, fonts-dejavu-extra")
include(CPack)
