# add_commit_header(LIBRARY MACRO UNKNOWN): an interface library whose commit.h,
# in the build folder of the caller, defines MACRO as the commit the sources
# are built from, or as UNKNOWN, looked at again at every build
# (cmake/scripts/commit.cmake).
function(add_commit_header library macro unknown)
  set(header "${CMAKE_CURRENT_BINARY_DIR}/commit/commit.h")
  add_custom_target(${library}_header
    COMMAND "${CMAKE_COMMAND}" -D "SOURCE=${PROJECT_SOURCE_DIR}" -D "OUTPUT=${header}" -D "MACRO=${macro}"
      -D "UNKNOWN=${unknown}" -P "${PROJECT_SOURCE_DIR}/cmake/scripts/commit.cmake"
    BYPRODUCTS "${header}"
    VERBATIM)
  add_library(${library} INTERFACE)
  target_include_directories(${library} INTERFACE "${CMAKE_CURRENT_BINARY_DIR}/commit")
  add_dependencies(${library} ${library}_header)
endfunction()
