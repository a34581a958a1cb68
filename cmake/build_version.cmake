# Writes the source of build_version() (src/platform/build_version.hpp): the project's version,
# followed by `git describe` of the checkout when the source is one. Run at every build; the file
# is rewritten only when the version changed, so that a new commit recompiles that one file and
# relinks the programs, and nothing else.
#
#   cmake -DSOURCE_DIR=<repository> -DVERSION=<project version> -DOUTPUT=<file> -P build_version.cmake

set(text "${VERSION}")
# Only the source's own repository: a source tree unpacked inside another checkout is not it.
if(EXISTS "${SOURCE_DIR}/.git")
  find_program(BASINPOST_GIT git)
  if(BASINPOST_GIT)
    execute_process(COMMAND ${BASINPOST_GIT} -C ${SOURCE_DIR} describe --tags --always --dirty
                    OUTPUT_VARIABLE described RESULT_VARIABLE failed ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed AND described MATCHES "^[A-Za-z0-9._+-]+$")
      set(text "${VERSION} (git ${described})")
    endif()
  endif()
endif()

set(source "// Made by cmake/build_version.cmake at build time.\n\n#include \"platform/build_version.hpp\"\n\nnamespace basinpost {\n\nstd::string_view build_version() {\n  return \"${text}\";\n}\n\n}  // namespace basinpost\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL source)
  file(WRITE "${OUTPUT}" "${source}")
endif()
