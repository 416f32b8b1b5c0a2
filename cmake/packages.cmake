# What the packages to download hold, as `cmake --install` puts it in place: on Linux the installed
# tree, which cpack makes a Debian package of here, in a build with OWNER_DEMO_DEBIAN_FILES on; on
# Windows the program with a README.txt and the licence. tools/build-package makes the .deb with
# cpack and packs the same tree as a .tar.gz, and Windows' as a .zip, itself. Debian names have no
# underscore, so every package is called owner-demo.
# The programs are stripped (CPACK_STRIP_FILES, `cmake --install --strip`); mingw-w64's strip writes
# the time of day into a Windows program's PE header, or SOURCE_DATE_EPOCH's time where that is set,
# as tools/make-packages sets it.
set(CPACK_PACKAGE_NAME owner-demo)
set(CPACK_PACKAGE_VENDOR "owner_demo developers")
set(CPACK_PACKAGE_CONTACT "owner_demo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console demonstration of exclusive-ownership pointers to integers")
# A Debian description's lines have at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "owner_demo shows three owners of an integer each, before and after the
integers' values change, under Russian headings that a terminal shows in its
own character set, and waits for one key.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# On Windows, a plain-text README for someone who runs the program, and the licence, both with the
# CR LF line ends Windows' own editors expect.
if(WIN32)
  set(windows_texts ${PROJECT_BINARY_DIR}/windows-texts)
  configure_file(${PROJECT_SOURCE_DIR}/doc/windows-readme.txt ${windows_texts}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${windows_texts}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${windows_texts}/README.txt ${windows_texts}/LICENSE.txt DESTINATION .)
endif()

# What a Debian package has beside the program: the manual page compressed with gzip -9n, and in
# share/doc/owner-demo the licence as `copyright`, in Debian's machine-readable format, and the
# Debian changelog written from CHANGELOG.md, as `changelog.gz`.
set(OWNER_DEMO_DEB_MAINTAINER "owner_demo developers" CACHE STRING
    "The Debian package's Maintainer, \"Name <address>\"; also the changelog's signature")
if(OWNER_DEMO_DEBIAN_FILES)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(debian_files ${PROJECT_BINARY_DIR}/debian-files)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})

  # The licence's terms as a Debian copyright file has them: each line indented by a space, a "."
  # line between paragraphs.
  string(REPLACE "\n\n" "\n.\n" terms "${licence_terms}")
  string(REPLACE "\n" "\n " terms " ${terms}")
  file(GENERATE OUTPUT ${debian_files}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${copyright_holders}
License: Expat
${terms}
")

  add_custom_command(
    OUTPUT ${debian_files}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DPACKAGE=${CPACK_PACKAGE_NAME}
            -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${OWNER_DEMO_DEB_MAINTAINER}
            -DOUTPUT=${debian_files}/changelog -P ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake
    COMMAND ${GZIP_PROGRAM} -9nf ${debian_files}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake
    COMMENT "Debian changelog from CHANGELOG.md"
    VERBATIM)
  add_custom_command(
    OUTPUT ${debian_files}/owner_demo.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${manual_page} ${debian_files}/owner_demo.1
    COMMAND ${GZIP_PROGRAM} -9nf ${debian_files}/owner_demo.1
    DEPENDS ${manual_page}
    COMMENT "Manual page compressed"
    VERBATIM)
  add_custom_target(debian_files ALL DEPENDS ${debian_files}/changelog.gz ${debian_files}/owner_demo.1.gz)

  install(FILES ${debian_files}/owner_demo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${debian_files}/copyright ${debian_files}/changelog.gz DESTINATION ${doc_dir})
endif()

# The Debian generator and dpkg-shlibdeps are Linux's; a package without Debian's files would be
# no Debian package.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND OWNER_DEMO_DEBIAN_FILES)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # owner-demo_<version>_<architecture>.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OWNER_DEMO_DEB_MAINTAINER}")
  # The libraries the program needs, as dpkg-shlibdeps finds them in the built program.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
