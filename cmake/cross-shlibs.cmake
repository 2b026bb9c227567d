# Run by cpack before it makes the .deb of a cross build: the dependencies of
# the programs as the target's own packages name them.
#
# dpkg-shlibdeps finds the libraries the programs need under the sysroot
# (CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS), where Debian's cross packages
# put them, but those packages are libc6-arm64-cross and the like, and their
# shlibs name the target's packages with an architecture (libc6:arm64), which
# the target's dpkg does not take. The shlibs of every package of the sysroot
# are written here, without the architecture, into the shlibs.local that
# dpkg-shlibdeps reads first in the folder cpack runs it in.
execute_process(COMMAND dpkg-query -S "${CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS}"
  OUTPUT_VARIABLE owners COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE ":[^\n]*\n?$" "" owners "${owners}")
string(REPLACE ", " ";" owners "${owners}")
set(shlibs "")
foreach(package IN LISTS owners)
  execute_process(COMMAND dpkg-query --control-path "${package}" shlibs
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(path)
    file(READ "${path}" content)
    string(APPEND shlibs "${content}")
  endif()
endforeach()
string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" shlibs "${shlibs}")
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local" "${shlibs}")
