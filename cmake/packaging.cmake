# What cmake --install puts where, and the packages that cpack makes of it
# (see the package presets): a .deb and a .tar.gz from the Linux build, a zip
# from the Windows build.
#
# Every package holds the programs, the README and the licence. The licence
# is LICENSE.txt everywhere but in the .deb, which has it in Debian's own
# copyright file instead, beside a changelog in Debian's format: those two are
# the install component "debian", which only the .deb installs (see
# package-contents.cmake). The Linux packages have the manual pages too.

set(CPACK_PACKAGE_NAME txt2nids)
set(TXT2NIDS_MAINTAINER "psp-nids-tools maintainers <maintainers@psp-nids-tools.invalid>" CACHE STRING
  "The maintainer of the packages, as NAME <ADDRESS>: the .deb's Maintainer, and the signature of its changelog")
include(GNUInstallDirs)
# The docs go in a folder named after the package, as Debian has them.
set(docs_destination "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}")

if(WIN32)
  # A Windows user unpacks the zip into a folder of its own and finds the two
  # programs beside the README and the licence, which are .txt files there,
  # with CRLF line ends, so that a double click opens them in Notepad.
  set(programs_destination .)
  foreach(text README.md LICENSE)
    file(READ "${PROJECT_SOURCE_DIR}/${text}" content)
    string(REPLACE "\n" "\r\n" content "${content}")
    get_filename_component(name "${text}" NAME_WE)
    file(WRITE "${PROJECT_BINARY_DIR}/${name}.txt" "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${text}")
    install(FILES "${PROJECT_BINARY_DIR}/${name}.txt" DESTINATION .)
  endforeach()
else()
  set(programs_destination "${CMAKE_INSTALL_BINDIR}")
  install(FILES README.md DESTINATION "${docs_destination}")
  install(FILES LICENSE DESTINATION "${docs_destination}" RENAME LICENSE.txt COMPONENT licence)

  # Debian's copyright file: the licence's notice in Debian's machine-readable
  # form, under the licence's Debian name, Expat.
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)\n\n(.*)$" _ "${licence}")
  set(holders "${CMAKE_MATCH_1}")
  set(notice "${CMAKE_MATCH_2}")
  string(REPLACE "\n\n" "\n.\n" notice "${notice}")
  string(REGEX REPLACE "([^\n]*)\n" " \\1\n" notice "${notice}")
  set(debian "${PROJECT_BINARY_DIR}/debian")
  file(WRITE "${debian}/copyright"
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "Upstream-Contact: ${TXT2NIDS_MAINTAINER}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holders}\n"
    "License: Expat\n"
    "${notice}")

  # The changelog, made from CHANGELOG.md, and the manual pages, compressed
  # as Debian has them, without a name or a time in the compressed file.
  set(changelog "${debian}/changelog")
  add_custom_command(OUTPUT "${changelog}.gz"
    COMMAND "${CMAKE_COMMAND}" -D "CHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md" -D "PACKAGE=${CPACK_PACKAGE_NAME}"
      -D "VERSION=${PROJECT_VERSION}" -D "MAINTAINER=${TXT2NIDS_MAINTAINER}" -D "OUTPUT=${changelog}"
      -P "${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake"
    COMMAND gzip -9nf "${changelog}"
    DEPENDS CHANGELOG.md cmake/debian-changelog.cmake
    COMMENT "Making the Debian changelog from CHANGELOG.md"
    VERBATIM)
  install(FILES "${debian}/copyright" "${changelog}.gz" DESTINATION "${docs_destination}"
    COMPONENT debian EXCLUDE_FROM_ALL)
  set(compressed "${changelog}.gz")
  foreach(program txt2nids qyt-tester)
    if(TARGET ${program})
      set(page "${PROJECT_BINARY_DIR}/man/${program}.1")
      add_custom_command(OUTPUT "${page}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${program}/${program}.1" "${page}"
        COMMAND gzip -9nf "${page}"
        DEPENDS ${program}/${program}.1
        VERBATIM)
      install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
      list(APPEND compressed "${page}.gz")
    endif()
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
endif()
# A build that makes only one of the programs (the device build makes the
# tester alone) installs the one it makes.
foreach(program txt2nids qyt-tester)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION "${programs_destination}")
  endif()
endforeach()

set(CPACK_PACKAGE_CONTACT "${TXT2NIDS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of PSP export listings into .nids files")
set(CPACK_PACKAGE_DESCRIPTION
  "txt2nids reads an export listing, a text file that names each library export
of a PSP module and the NIDs (32-bit function identifiers) it holds, and writes
one binary .nids file per export, the NIDs as little-endian 32-bit words. Its
messages are in Spanish.

qyt-tester is the PSP self-test of free memory and CPU clock, built here
against a simulated device whose state comes from environment variables.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package-contents.cmake")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME "linux-${CMAKE_SYSTEM_PROCESSOR}")
  # name_version_architecture.deb, the Debian way
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  # The dependencies are those of the libraries the programs link against.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
