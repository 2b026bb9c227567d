# Writes the .deb's changelog, in Debian's format, from CHANGELOG.md: an entry
# for each "## VERSION - YYYY-MM-DD" section (followed by " (commit HASH)" once
# the release is made), whose list items become the entry's changes, signed by
# the maintainer on the section's date. Run at build time, before the
# changelog is compressed:
#
#   cmake -D CHANGELOG=CHANGELOG.md -D PACKAGE=NAME -D VERSION=VERSION
#         -D MAINTAINER="NAME <ADDRESS>" -D OUTPUT=FILE -P debian-changelog.cmake
#
# The newest section must be that of VERSION, the version being packaged.
# With -D EXPECTED=FILE, it also checks that FILE holds that changelog.

set(debian "")
set(section "")  # the version whose section is being read
set(signature "")
set(changes 0)
set(line_number 0)
# Line by line, with no list made of them, which would split at semicolons.
file(READ "${CHANGELOG}" rest)
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endif()
  math(EXPR line_number "${line_number} + 1")
  string(REPLACE "`" "" line "${line}")
  set(where "${CHANGELOG}:${line_number}")
  if(line MATCHES "^## ([^ ]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])( \\(commit [0-9a-f]+\\))?$")
    set(version "${CMAKE_MATCH_1}")
    set(day "${CMAKE_MATCH_2}")
    if(section STREQUAL "" AND NOT version STREQUAL VERSION)
      message(FATAL_ERROR "${where}: the newest section is that of ${version}; the version being packaged is ${VERSION}")
    endif()
    if(NOT section STREQUAL "" AND changes EQUAL 0)
      message(FATAL_ERROR "${where}: the section of ${section} lists no change")
    endif()
    execute_process(COMMAND date -u -R -d "${day}" OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND debian "${signature}${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(signature "\n -- ${MAINTAINER}  ${date}\n\n")
    set(section "${version}")
    set(changes 0)
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "${where}: a section's heading is \"## VERSION - YYYY-MM-DD\", and then \" (commit HASH)\" once released")
  elseif(section STREQUAL "" OR line STREQUAL "")
    # the title and the introduction, and blank lines
  elseif(line MATCHES "^- (.*)$")
    string(APPEND debian "  * ${CMAKE_MATCH_1}\n")
    math(EXPR changes "${changes} + 1")
  elseif(line MATCHES "^  (.*)$" AND changes GREATER 0)
    string(APPEND debian "    ${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR "${where}: a release's section holds only list items (\"- \", continued on lines indented by two spaces)")
  endif()
endwhile()
if(section STREQUAL "")
  message(FATAL_ERROR "${CHANGELOG} has no section \"## ${VERSION} - YYYY-MM-DD\"")
endif()
if(changes EQUAL 0)
  message(FATAL_ERROR "${CHANGELOG}: the section of ${section} lists no change")
endif()
string(REGEX REPLACE "\n\n$" "\n" signature "${signature}")
file(WRITE "${OUTPUT}" "${debian}${signature}")
# With -D EXPECTED=FILE, the changelog made must be FILE's text: the source
# package's debian/changelog, which dpkg reads before any build.
if(DEFINED EXPECTED)
  file(READ "${EXPECTED}" expected)
  if(NOT expected STREQUAL "${debian}${signature}")
    message(FATAL_ERROR "${EXPECTED} is not what ${CHANGELOG} gives (${OUTPUT}); write it again with -D OUTPUT=${EXPECTED}")
  endif()
endif()
