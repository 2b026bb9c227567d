# Read by cpack before each package it makes. The .deb installs the files that
# every package holds and the component "debian", in place of the others: the
# copyright file and the changelog instead of LICENSE.txt.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 1 project)  # the build folder and the project's name
  set(CPACK_INSTALL_CMAKE_PROJECTS ${project} Unspecified / ${project} debian /)
endif()
