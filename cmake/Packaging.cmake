# Debian package: `cmake --build build --target package`, or `cpack` in the build folder.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ferrowick-quandel")
set(CPACK_PACKAGE_VENDOR "Brakvel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert RAR archives into ZIP archives")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.brakvel.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brakvel <support@brakvel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The summary above is the synopsis line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A single-window tool that turns RAR archives, single archives and
multi-volume sets, into plain ZIP archives with the 7-Zip console program,
which ships inside it. Source archives are never modified, existing files
are never overwritten, and every ZIP is checked against its source.
.
The package also holds ferrowick-convert, the same conversion on the
command line, and a few example archives to try it on.")
# The libraries the programs link are found by dpkg-shlibdeps; what is loaded at run time is named here:
# the platform plugins (libqt6gui6 only recommends them) and the font whose metrics the window is laid out for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
