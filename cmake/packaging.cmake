# What cmake --install puts where, and the packages that cpack makes of it
# (see the package presets): a .deb and a .tar.gz from the Linux build, a zip
# from the Windows build.

include(GNUInstallDirs)
if(WIN32)
  # A Windows user unpacks the zip into a folder of its own and finds the two
  # programs beside the README, which is a .txt there, with CRLF line ends,
  # so that a double click opens it in Notepad.
  set(programs_destination .)
  file(READ "${PROJECT_SOURCE_DIR}/README.md" readme)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE "${PROJECT_BINARY_DIR}/README.txt" "${readme}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/README.md")
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" DESTINATION .)
else()
  set(programs_destination "${CMAKE_INSTALL_BINDIR}")
  install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
endif()
# A build that makes only one of the programs (the device build makes the
# tester alone) installs the one it makes.
foreach(program txt2nids qyt-tester)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION "${programs_destination}")
  endif()
endforeach()

set(CPACK_PACKAGE_NAME txt2nids)
set(CPACK_PACKAGE_CONTACT "psp-nids-tools maintainers")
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
