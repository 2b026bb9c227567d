# Run by cpack before it makes the .deb of a cross build: the dependencies of
# the programs as the target's own packages give them, symbol by symbol.
#
# The libraries the programs link against come from Debian's cross packages
# (libc6-arm64-cross and the like), which carry only shlibs files: one
# version for a whole library, that of the newest symbol in it. The symbols
# files, which name the version that brought each symbol, come with the
# target's own packages (libc6:arm64). Those are fetched here, with an apt
# state of their own that leaves the build machine's untouched, and unpacked
# as package trees that debian/ in the folder cpack runs dpkg-shlibdeps in
# links to: there it looks for the libraries of the packages being built,
# and reads their symbols files (debian/PACKAGE/DEBIAN/symbols). cpack
# removes debian/ once it is done.
#
# CPACK_TXT2NIDS_SYSROOT is the folder of the cross libraries, and
# CPACK_TXT2NIDS_TARGET_PACKAGES the folder the target's packages are kept
# in, so that a second run fetches nothing.

set(arch "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
set(kept "${CPACK_TXT2NIDS_TARGET_PACKAGES}/${arch}")

# The libraries the programs need, by soname.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
execute_process(COMMAND readelf -d ${programs} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed "${dynamic}")
list(TRANSFORM needed REPLACE ".*\\[(.+)\\]" "\\1")
list(REMOVE_DUPLICATES needed)

# The target's packages of those libraries: those of the cross packages that
# hold them, without the cross packages' "-ARCH-cross".
set(libraries "")
foreach(soname IN LISTS needed)
  list(APPEND libraries "${CPACK_TXT2NIDS_SYSROOT}/${soname}")
endforeach()
execute_process(COMMAND dpkg-query -S ${libraries} OUTPUT_VARIABLE owners COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n:]+-${arch}-cross:" owners "${owners}")
list(TRANSFORM owners REPLACE "-${arch}-cross:$" "")
list(REMOVE_DUPLICATES owners)
list(SORT owners)

# apt_get(ARGUMENT...): apt-get on the state and cache of the kept folder,
# for the target's architecture alone; it stops cpack with apt's report if
# it fails.
function(apt_get)
  execute_process(COMMAND apt-get -q -o "Dir::State=${kept}/apt" -o "Dir::State::status=/dev/null"
      -o "Dir::Cache=${kept}/apt/cache" -o "APT::Architecture=${arch}" -o "APT::Architectures::=${arch}"
      -o APT::Sandbox::User=root ${ARGN}
    WORKING_DIRECTORY "${kept}" OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "apt-get ${ARGN} failed; the dependencies of the ${arch} package are read from the symbols files of those packages:\n${report}")
  endif()
endfunction()

set(missing "")
foreach(package IN LISTS owners)
  file(GLOB fetched "${kept}/${package}_*_${arch}.deb")
  if(NOT fetched)
    list(APPEND missing "${package}:${arch}")
  endif()
endforeach()
if(missing)
  file(MAKE_DIRECTORY "${kept}/apt/lists/partial" "${kept}/apt/cache/archives/partial")
  apt_get(update)
  apt_get(download ${missing})
endif()

# Each package unpacked once, in the kept folder, and linked to from debian/:
# cpack looks for the programs it packages among the files below the folder,
# and would take the libraries for programs of the package too, but it does
# not follow a link to a folder.
foreach(package IN LISTS owners)
  set(tree "${kept}/trees/${package}")
  if(NOT EXISTS "${tree}/DEBIAN/symbols")
    file(GLOB fetched "${kept}/${package}_*_${arch}.deb")
    list(GET fetched -1 fetched)
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}")
    execute_process(COMMAND dpkg-deb -x "${fetched}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb -e "${fetched}" "${tree}/DEBIAN" COMMAND_ERROR_IS_FATAL ANY)
    if(NOT EXISTS "${tree}/DEBIAN/symbols")
      message(FATAL_ERROR "${fetched} has no symbols file to take the dependency on ${package} from")
    endif()
  endif()
  file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/debian")
  file(CREATE_LINK "${tree}" "${CPACK_TEMPORARY_DIRECTORY}/debian/${package}" SYMBOLIC)
endforeach()
