# Run by cpack once the package's files are staged: finds the dependencies of the Debian package
# with dpkg-shlibdeps, those of the programs as Depends and those of basinpost-report's modules as
# Recommends (a library that the programs need is left out of Recommends).

set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB programs "${staged}/@CMAKE_INSTALL_BINDIR@/*")
file(GLOB modules "${staged}/@BASINPOST_MODULE_INSTALL_DIR@/*.so")
if(NOT programs)
  message(FATAL_ERROR "package: no program in ${staged}/@CMAKE_INSTALL_BINDIR@")
endif()

find_program(BASINPOST_SHLIBDEPS dpkg-shlibdeps)
if(NOT BASINPOST_SHLIBDEPS)
  message(FATAL_ERROR "package: dpkg-shlibdeps is missing, which finds the package's "
                      "dependencies (Debian's dpkg-dev; tools/setup test installs it)")
endif()

# dpkg-shlibdeps wants a source package's control file in its working directory.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "Source: basinpost\n\nPackage: basinpost\nArchitecture: any\n")
set(arguments -O)
foreach(program IN LISTS programs)
  list(APPEND arguments "-e${program}")
endforeach()
if(modules)
  list(APPEND arguments -dRecommends)
  foreach(module IN LISTS modules)
    list(APPEND arguments "-e${module}")
  endforeach()
endif()
execute_process(COMMAND ${BASINPOST_SHLIBDEPS} ${arguments} WORKING_DIRECTORY "${work}"
                OUTPUT_VARIABLE found ERROR_VARIABLE complaints RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "package: dpkg-shlibdeps failed: ${complaints}")
endif()

string(REGEX MATCH "shlibs:Depends=([^\n]*)" match "${found}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
string(REGEX MATCH "shlibs:Recommends=([^\n]*)" match "${found}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}")
if(CPACK_DEBIAN_PACKAGE_DEPENDS STREQUAL "")
  message(FATAL_ERROR "package: dpkg-shlibdeps found no dependency of the programs: ${found}")
endif()
message(STATUS "package: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
message(STATUS "package: Recommends: ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
