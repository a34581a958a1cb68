# What `cmake --install` puts in place beside the programs and the modules (which are installed
# where they are built): the manual pages, made from their templates and the programs' own
# --help, and the manual; and the Debian package that `cpack -G DEB` makes of the same layout.

# The manual pages, compressed as Debian has them when gzip is there.
find_program(BASINPOST_GZIP gzip)
set(BASINPOST_MAN_PAGES "")
foreach(program basinpost basinpost-report)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  set(template ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.in)
  set(outputs ${page})
  set(installed ${page})
  if(BASINPOST_GZIP)
    list(APPEND outputs ${page}.gz)
    set(installed ${page}.gz)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DTEMPLATE=${template}
            -DVERSION=${PROJECT_VERSION} -DOUTPUT=${page} -DGZIP=${BASINPOST_GZIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${program} ${template} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    COMMENT "Making the manual page ${program}(1)"
    VERBATIM)
  list(APPEND BASINPOST_MAN_PAGES ${outputs})
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${BASINPOST_MAN_PAGES})

# The manual: the README and the pages of docs/ with their pictures, so that the README's links
# into docs/ hold where they are installed too.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "man" EXCLUDE)

# The Debian package, basinpost_VERSION_ARCH.deb: the same layout under /usr. Its dependencies
# are those of the files it holds, found by dpkg-shlibdeps when the package is made
# (cmake/package_dependencies.cmake): the programs' libraries are required (Depends), the
# modules' libraries, GDAL's and netCDF's, only recommended (Recommends), since both programs
# run without them and only the option of a module (--gpkg) then says that its library is
# missing. apt installs recommended packages unless told not to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME basinpost)
set(CPACK_PACKAGE_CONTACT "basinpost maintainers <basinpost@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "post-processor and report pages of a distributed hydrological model's runs")
set(CPACK_PACKAGE_DESCRIPTION
    "basinpost reads the mesh, the river network and the output series of a run of a distributed\n"
    "hydrological model on triangular elements and writes basin-averaged time series, a water\n"
    "budget and per-element time means. basinpost-report turns them into a self-contained report\n"
    "page with the usual fit metrics, exports the catchment as a GeoPackage, and scores and ranks\n"
    "ensembles of calibration runs.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_dependencies.cmake
               ${CMAKE_BINARY_DIR}/package_dependencies.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/package_dependencies.cmake)
include(CPack)

# The first command of the README's Quick start builds the example; it builds the manual pages
# too, so that everything `cmake --install` puts in place is there after it.
if(TARGET example)
  add_dependencies(example man-pages)
endif()
