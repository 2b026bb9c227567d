# What cmake --install puts where, and the .deb that cpack makes of the Linux
# build; scripts/release.sh makes the other packages of the installed trees.
#
# Every package holds the programs, the README, the licence, the changelog
# and the user's docs/, and each README's links name those files as its
# package has them. The builders' docs need the source, and stay out. The
# licence is LICENSE.txt everywhere but in the .deb, which has it in Debian's
# own copyright file instead, beside a changelog in Debian's format, and
# its texts over 4 KiB compressed: those and the .deb's README and docs are
# the install component "debian", which only the .deb installs, in place of
# the component "archive". The Linux packages have the manual pages too.

# packaged_text(SOURCES OUTPUT [FROM TO]... [UNLINKED TARGET...]): the texts
# SOURCES of the checkout, one after the other, written to OUTPUT, each link
# [FROM](FROM) in them turned into [TO](TO), and each link to a TARGET, which
# the package does not hold, into the link's words alone.
function(packaged_text sources output)
  cmake_parse_arguments(PARSE_ARGV 2 text "" "" UNLINKED)
  set(content "")
  foreach(source IN LISTS sources)
    file(READ "${PROJECT_SOURCE_DIR}/${source}" text)
    string(APPEND content "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${source}")
  endforeach()
  set(pairs ${text_UNPARSED_ARGUMENTS})
  while(pairs)
    list(POP_FRONT pairs from to)
    string(REPLACE "[${from}](${from})" "[${to}](${to})" content "${content}")
  endwhile()
  foreach(target IN LISTS text_UNLINKED)
    string(REGEX REPLACE "[][.*+?^$()|\\\\]" "\\\\\\0" target "${target}")
    string(REGEX REPLACE "\\[([^]]*)\\]\\(${target}(#[^)]*)?\\)" "\\1" content "${content}")
  endforeach()
  if(WIN32)
    # A byte order mark in front, so that every Notepad reads the text as
    # UTF-8 and shows its accents.
    string(ASCII 239 187 191 utf8_mark)
    string(REPLACE "\n" "\r\n" content "${utf8_mark}${content}")
  endif()
  file(WRITE "${output}" "${content}")
endfunction()

# The builders' docs: how to build, test, package and change the programs,
# with the scripts of the source, which no package holds. They stay in the
# source; the packaged texts name them without a link. Every other doc is
# a user's, and goes in every package.
set(builders_docs CONTRIBUTING.md docs/benchmark.md docs/building.md docs/device.md docs/emulator.md
  docs/layout.md docs/packaging.md docs/sdk.md docs/testing.md)
# The builders' docs as the README links to them, and as the docs do, from
# their own folder.
set(readme_unlinked ${builders_docs})
set(docs_unlinked "")
foreach(doc IN LISTS builders_docs)
  cmake_path(RELATIVE_PATH doc BASE_DIRECTORY docs OUTPUT_VARIABLE from_docs)
  list(APPEND docs_unlinked "${from_docs}")
endforeach()

# The user's docs, which every package holds beside the README whose links
# lead there.
file(GLOB docs RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.md")
list(REMOVE_ITEM docs ${builders_docs})
set(CPACK_PACKAGE_NAME txt2nids)
set(TXT2NIDS_MAINTAINER "psp-nids-tools maintainers <maintainers@psp-nids-tools.invalid>" CACHE STRING
  "The maintainer of the packages, as NAME <ADDRESS>: the .deb's Maintainer, and the signature of its changelog")
include(GNUInstallDirs)
# The docs go in a folder named after the package, as Debian has them.
set(docs_destination "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}")

if(WIN32)
  # A Windows user unpacks the zip into a folder of its own and finds the two
  # programs beside the README, the licence and the changelog, and docs/, all
  # .txt files there, with CRLF line ends, so that a double click opens them
  # in Notepad. The README opens with what the zip holds and how to run the
  # converter, for someone who has the zip and not the source.
  set(programs_destination .)
  set(texts "${PROJECT_BINARY_DIR}/texts")
  list(TRANSFORM docs REPLACE "\\.md$" ".txt" OUTPUT_VARIABLE docs_txt)
  set(readme_links LICENSE LICENSE.txt CHANGELOG.md CHANGELOG.txt)
  set(docs_links "")
  foreach(doc txt IN ZIP_LISTS docs docs_txt)
    cmake_path(GET doc FILENAME doc_name)
    cmake_path(GET txt FILENAME txt_name)
    list(APPEND readme_links "${doc}" "${txt}")
    list(APPEND docs_links "${doc_name}" "${txt_name}")
  endforeach()
  packaged_text("cmake/windows-readme.md;README.md" "${texts}/README.txt" ${readme_links} UNLINKED ${readme_unlinked})
  packaged_text(LICENSE "${texts}/LICENSE.txt")
  packaged_text(CHANGELOG.md "${texts}/CHANGELOG.txt")
  install(FILES "${texts}/README.txt" "${texts}/LICENSE.txt" "${texts}/CHANGELOG.txt" DESTINATION .)
  foreach(doc txt IN ZIP_LISTS docs docs_txt)
    packaged_text("${doc}" "${texts}/${txt}" ${docs_links} UNLINKED ${docs_unlinked})
  endforeach()
  list(TRANSFORM docs_txt PREPEND "${texts}/")
  install(FILES ${docs_txt} DESTINATION docs)
else()
  set(programs_destination "${CMAKE_INSTALL_BINDIR}")
  # The README's links reach the licence and the changelog as each package
  # names them.
  set(texts "${PROJECT_BINARY_DIR}/texts")
  packaged_text(README.md "${texts}/archive/README.md" LICENSE LICENSE.txt UNLINKED ${readme_unlinked})
  install(FILES "${texts}/archive/README.md" CHANGELOG.md DESTINATION "${docs_destination}" COMPONENT archive)
  install(FILES LICENSE DESTINATION "${docs_destination}" RENAME LICENSE.txt COMPONENT archive)
  foreach(doc IN LISTS docs)
    packaged_text("${doc}" "${texts}/archive/${doc}" UNLINKED ${docs_unlinked})
    install(FILES "${texts}/archive/${doc}" DESTINATION "${docs_destination}/docs" COMPONENT archive)
  endforeach()

  # The .deb's texts over 4 KiB are compressed, as debhelper compresses them
  # (it leaves a .gz as it is), and the links to them name the .gz. A link
  # so renamed lengthens its text, which may then pass the limit too: the
  # texts are written again until no more of them do.
  set(debian_texts README.md ${docs})
  set(gzipped "")
  while(TRUE)
    set(readme_links LICENSE copyright CHANGELOG.md changelog.gz)
    set(docs_links "")
    foreach(text IN LISTS gzipped)
      cmake_path(GET text FILENAME name)
      list(APPEND readme_links "${text}" "${text}.gz")
      list(APPEND docs_links "${name}" "${name}.gz")
    endforeach()
    packaged_text(README.md "${texts}/debian/README.md" ${readme_links} UNLINKED ${readme_unlinked})
    foreach(doc IN LISTS docs)
      packaged_text("${doc}" "${texts}/debian/${doc}" ${docs_links} UNLINKED ${docs_unlinked})
    endforeach()
    set(over_limit "")
    foreach(text IN LISTS debian_texts)
      file(SIZE "${texts}/debian/${text}" size)
      if(size GREATER 4096)
        list(APPEND over_limit "${text}")
      endif()
    endforeach()
    if(over_limit STREQUAL gzipped)
      break()
    endif()
    set(gzipped "${over_limit}")
  endwhile()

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
      -P "${PROJECT_SOURCE_DIR}/cmake/scripts/debian-changelog.cmake"
    COMMAND gzip -9nf "${changelog}"
    DEPENDS CHANGELOG.md cmake/scripts/debian-changelog.cmake
    COMMENT "Making the Debian changelog from CHANGELOG.md"
    VERBATIM)
  if(BUILD_TESTING)
    add_test(NAME debian_changelog COMMAND "${CMAKE_COMMAND}" -D "CHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md"
      -D "PACKAGE=${CPACK_PACKAGE_NAME}" -D "VERSION=${PROJECT_VERSION}" -D "MAINTAINER=${TXT2NIDS_MAINTAINER}"
      -D "OUTPUT=${debian}/changelog-test" -D "EXPECTED=${PROJECT_SOURCE_DIR}/debian/changelog"
      -P "${PROJECT_SOURCE_DIR}/cmake/scripts/debian-changelog.cmake")
  endif()
  install(FILES "${debian}/copyright" "${changelog}.gz" DESTINATION "${docs_destination}"
    COMPONENT debian EXCLUDE_FROM_ALL)
  set(compressed "${changelog}.gz")
  foreach(text IN LISTS debian_texts)
    cmake_path(GET text PARENT_PATH folder)
    if(text IN_LIST gzipped)
      set(packaged "${debian}/docs/${text}")
      add_custom_command(OUTPUT "${packaged}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${texts}/debian/${text}" "${packaged}"
        COMMAND gzip -9nf "${packaged}"
        DEPENDS "${texts}/debian/${text}"
        VERBATIM)
      install(FILES "${packaged}.gz" DESTINATION "${docs_destination}/${folder}" COMPONENT debian EXCLUDE_FROM_ALL)
      list(APPEND compressed "${packaged}.gz")
    else()
      install(FILES "${texts}/debian/${text}" DESTINATION "${docs_destination}/${folder}" COMPONENT debian
        EXCLUDE_FROM_ALL)
    endif()
  endforeach()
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
    # A stripped program keeps the compilers' marks, the section .comment,
    # which no one reads: it goes too, as Debian's own strip does.
    if(NOT WIN32)
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${programs_destination}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()")
    endif()
  endif()
endforeach()

# The Windows zip, like the Linux tarball, is made by release.sh of the
# installed tree; cpack makes the .deb alone.
if(WIN32)
  return()
endif()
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
set(CPACK_GENERATOR DEB)
# cpack installs what release.sh built, without building the rest (the
# tests) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# The files every package holds, and those of the component "debian" in
# place of the component "archive".
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR}" "${PROJECT_NAME}" Unspecified /
  "${PROJECT_BINARY_DIR}" "${PROJECT_NAME}" debian /)
# name_version_architecture.deb, the Debian way
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Multi-Arch: foreign, as the programs are tools: a package of any
# architecture that needs them is served by these. CPack has no variable
# for the field, which comes after the Maintainer, on a line of its own.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TXT2NIDS_MAINTAINER}\nMulti-Arch: foreign")
# For the release check, which finds the builders' docs in no package.
set(CPACK_TXT2NIDS_BUILDERS_DOCS ${builders_docs})
# The dependencies are those of the libraries the programs link against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  # The target's architecture, from the compiler's GNU type, in place of the
  # build machine's. dpkg-shlibdeps finds the libraries in the target's own
  # packages, which cmake/modules/cross-shlibs.cmake fetches and unpacks where it
  # looks, in their folders of the target's multiarch triplet.
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -dumpmachine
    OUTPUT_VARIABLE gnu_type OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-architecture -t "${gnu_type}" -q DEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-architecture -t "${gnu_type}" -q DEB_HOST_MULTIARCH
    OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "/lib/${multiarch}" "/usr/lib/${multiarch}")
  set(CPACK_TXT2NIDS_SYSROOT "${CMAKE_FIND_ROOT_PATH}/lib")
  set(CPACK_TXT2NIDS_TARGET_PACKAGES "${PROJECT_BINARY_DIR}/target-packages")
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/modules/cross-shlibs.cmake")
endif()
include(CPack)
