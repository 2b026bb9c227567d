# Writes commit.h, which names the commit that the sources are built from, for
# a program's --version: the macro MACRO, the first seven hexadecimal digits
# of its hash, or UNKNOWN (in the program's language) for sources that are not
# a git checkout of their own (an unpacked copy, even one inside another
# checkout), unless it is the source that git archive made: git writes the
# commit into its cmake/commit.txt (export-subst in .gitattributes). Run at
# every build; the file is written only when its text changes, so that an
# unchanged commit rebuilds nothing.
#
#   cmake -D SOURCE=FOLDER -D OUTPUT=FILE -D MACRO=NAME -D UNKNOWN=TEXT -P commit.cmake
#
# Always seven digits: git's own short form grows in a repository that holds
# more objects, and two clones of one commit must make the same program.

set(commit "${UNKNOWN}")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE}" rev-parse --show-toplevel HEAD
    OUTPUT_VARIABLE found RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    string(REPLACE "\n" ";" found "${found}")
    list(GET found 0 top)
    list(GET found 1 head)
    file(REAL_PATH "${SOURCE}" source)
    file(REAL_PATH "${top}" top)
    if(top STREQUAL source)
      string(SUBSTRING "${head}" 0 7 commit)
    endif()
  endif()
endif()

if(commit STREQUAL "${UNKNOWN}" AND EXISTS "${SOURCE}/cmake/commit.txt")
  file(STRINGS "${SOURCE}/cmake/commit.txt" archived LIMIT_COUNT 1)
  if(archived MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${archived}" 0 7 commit)
  endif()
endif()

set(text "// Made by cmake/scripts/commit.cmake at every build.\n#define ${MACRO} \"${commit}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
