# The resources of the Windows programs: each has a .rc beside its entry
# point, which windres compiles. What Explorer's Properties show of a
# program (its version and the licence's holders) comes from the header made
# here, out of the project's version and LICENSE, so that it is written in one
# place. Nothing in it tells when it was built.
enable_language(RC)

file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" copyright "${licence}")
set(resources_header_folder "${PROJECT_BINARY_DIR}/resources")
# Written only when it changes, so that a new configure compiles nothing again.
file(CONFIGURE OUTPUT "${resources_header_folder}/version-resource.h" CONTENT
"// Made by CMake from the project's version and LICENSE, for the .rc files.
#define PROJECT_VERSION_NUMBERS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0
#define PROJECT_VERSION_TEXT \"${PROJECT_VERSION}\"
#define PROJECT_NAME_TEXT \"${PROJECT_NAME}\"
#define PROJECT_COPYRIGHT \"${copyright}\"
")

# windows_resources(TARGET RC [FILE...]): the resources of RC compiled into
# TARGET; the files that RC names besides its headers (a manifest) are in its
# folder.
function(windows_resources target rc)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES "${resources_header_folder}" "${CMAKE_CURRENT_SOURCE_DIR}")
  list(TRANSFORM ARGN PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${ARGN})
endfunction()
