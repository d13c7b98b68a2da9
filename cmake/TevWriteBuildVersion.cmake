# Writes the generated version header: run at configure time and again by
# every build (cmake -P), so that the commit a build names is the one built,
# not the one the folder was configured at. The header is rewritten only when
# its text changes, so an unchanged commit recompiles nothing.
#
# Expects TEV_SOURCE_DIR, TEV_VERSION_TEMPLATE, TEV_VERSION_HEADER and the
# version parts; TEV_VERSION_COMMIT and TEV_SOURCE_REVISION, when given, win
# over what git says.
if(NOT TEV_VERSION_COMMIT)
  execute_process(COMMAND git rev-parse --short=12 HEAD
                  WORKING_DIRECTORY "${TEV_SOURCE_DIR}"
                  OUTPUT_VARIABLE TEV_VERSION_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
if(NOT TEV_SOURCE_REVISION)
  execute_process(COMMAND git rev-parse HEAD
                  WORKING_DIRECTORY "${TEV_SOURCE_DIR}"
                  OUTPUT_VARIABLE TEV_SOURCE_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
configure_file("${TEV_VERSION_TEMPLATE}" "${TEV_VERSION_HEADER}" @ONLY)
