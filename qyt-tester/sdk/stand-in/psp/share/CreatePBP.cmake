# Stands in for the SDK's CreatePBP.cmake in the tests: create_pbp_file takes
# the SDK's arguments and records each call as a line of create_pbp_file.txt in
# the build folder.
function(create_pbp_file)
  cmake_parse_arguments(PARSE_ARGV 0 arg "BUILD_PRX"
    "TARGET;TITLE;VERSION;OUTPUT_DIR;ICON_PATH;BACKGROUND_PATH;PREVIEW_PATH;MUSIC_PATH" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT TARGET "${arg_TARGET}")
    message(FATAL_ERROR "create_pbp_file: no target \"${arg_TARGET}\", or arguments it does not take: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  file(APPEND "${CMAKE_BINARY_DIR}/create_pbp_file.txt"
    "TARGET=${arg_TARGET} TITLE=${arg_TITLE} ICON_PATH=${arg_ICON_PATH} BUILD_PRX=${arg_BUILD_PRX}\n")
endfunction()
