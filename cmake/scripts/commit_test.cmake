# The test of commit.cmake, in a scratch folder of its own: a checkout gives
# the first seven digits of its commit, and so does the source git archive
# made, from its commit.txt; a folder without git, a checkout
# without a commit and a folder inside another checkout say that the commit is
# unknown; and a commit.h that already names the commit is left untouched.
#
#   cmake -D SCRATCH=FOLDER -P commit_test.cmake

set(script "${CMAKE_CURRENT_LIST_DIR}/commit.cmake")
set(header "${SCRATCH}/commit.h")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/source/inner")
set(failures 0)

# expect_commit(WHAT SOURCE COMMIT): commit.cmake run on SOURCE names COMMIT.
function(expect_commit what source commit)
  execute_process(COMMAND "${CMAKE_COMMAND}" -D "SOURCE=${source}" -D "OUTPUT=${header}" -D MACRO=TXT2NIDS_COMMIT
    "-DUNKNOWN=commit desconocido" -P "${script}" COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS "${header}" line REGEX "^#define TXT2NIDS_COMMIT ")
  if(NOT line STREQUAL "#define TXT2NIDS_COMMIT \"${commit}\"")
    message(SEND_ERROR "${what}: commit.h says ${line}, not \"${commit}\"")
  endif()
endfunction()

function(git)
  execute_process(COMMAND git -C "${SCRATCH}/source" -c user.name=test -c user.email=test@invalid ${ARGN}
    OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(output "${output}" PARENT_SCOPE)
endfunction()

expect_commit("a folder without git" "${SCRATCH}/source" "commit desconocido")
# The source as git archive gives it, and a copy of the checkout's, whose
# commit.txt git has not filled in.
file(MAKE_DIRECTORY "${SCRATCH}/archived/cmake")
file(WRITE "${SCRATCH}/archived/cmake/commit.txt" "0123456789abcdef0123456789abcdef01234567\n")
expect_commit("the source git archive made" "${SCRATCH}/archived" "0123456")
file(WRITE "${SCRATCH}/archived/cmake/commit.txt" "\$Format:%H\$\n")
expect_commit("a copy of a checkout's commit.txt" "${SCRATCH}/archived" "commit desconocido")
git(init -q)
expect_commit("a checkout without a commit" "${SCRATCH}/source" "commit desconocido")
git(commit -q --allow-empty -m first)
git(rev-parse HEAD)
string(SUBSTRING "${output}" 0 7 commit)
expect_commit("a checkout" "${SCRATCH}/source" "${commit}")
expect_commit("a folder inside another checkout" "${SCRATCH}/source/inner" "commit desconocido")

# Unchanged: the file keeps the time it had.
expect_commit("a checkout" "${SCRATCH}/source" "${commit}")
execute_process(COMMAND touch -d 2000-01-01T00:00:00Z "${header}" COMMAND_ERROR_IS_FATAL ANY)
expect_commit("the same commit again" "${SCRATCH}/source" "${commit}")
file(TIMESTAMP "${header}" written "%Y" UTC)
if(NOT written STREQUAL "2000")
  message(SEND_ERROR "commit.h was written again for the same commit")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
