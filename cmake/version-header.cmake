# Run at every build (cmake -P) so that the version follows the checkout, not the last configure:
#   -DSOURCE_DIR=… -DVERSION=… -DTEMPLATE=… -DOUTPUT=…
# The text is VERSION, and in a git checkout of these sources "VERSION (git describe)". The header
# is rewritten only when the text changes, so an unchanged checkout recompiles nothing.
set(text "${VERSION}")
find_package(Git QUIET)
if(Git_FOUND)
  # Only when the sources are the checkout's top, not a tarball unpacked inside another one.
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND EXISTS "${top}")
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty
                              --match "v[0-9]*"
                      OUTPUT_VARIABLE describe OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0 AND NOT describe STREQUAL "")
        set(text "${VERSION} (${describe})")
      endif()
    endif()
  endif()
endif()
set(LUMETRA_VERSION_TEXT "${text}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
