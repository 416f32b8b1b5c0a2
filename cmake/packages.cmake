# The packages to download, made by cpack from what `cmake --install` puts in place: on Linux a
# Debian package and a .tar.gz of the installed tree, on Windows a .zip of the program and the README.
# Debian names have no underscore, so every package is called owner-demo.
set(CPACK_PACKAGE_NAME owner-demo)
set(CPACK_PACKAGE_VENDOR "owner_demo developers")
set(CPACK_PACKAGE_CONTACT "owner_demo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console demonstration of exclusive-ownership pointers to integers")
set(CPACK_PACKAGE_DESCRIPTION
  "owner_demo shows three owners of an integer each, before and after the integers' values change,
under Russian headings that a terminal shows in its own character set, and waits for one key.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # owner-demo_<version>_<architecture>.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  # The libraries the program needs, as dpkg-shlibdeps finds them in the built program.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
