# lumetra_exit_status_man(TABLE VARIABLE): the EXIT STATUS section of lumetra-cli's man page, made
# from the table that lumetra-cli's constants and --help come from (TABLE,
# diagnosis/exit_status_table.h): a .TP entry a row, its text a sentence. Editing the
# table configures the build again.
function(lumetra_exit_status_man table variable)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} text)
  string(REGEX REPLACE "^.*#define LUMETRA_EXIT_STATUSES\\(ROW\\)" "" text "${text}")
  # One line: no continuations, no comments for translators, adjacent string literals joined,
  # each text without its catalogue mark N_(...), no list separators.
  string(REGEX REPLACE "\\\\\n" " " text "${text}")
  string(REGEX REPLACE "/\\*[^*]*\\*/" "" text "${text}")
  string(REGEX REPLACE "\"[ ]*\"" "" text "${text}")
  string(REGEX REPLACE "N_\\((\"[^\"]*\")\\)" "\\1" text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REGEX MATCHALL "ROW\\([A-Za-z]+, [0-9]+, *\"[^\"]*\"\\)" rows "${text}")
  if(NOT rows)
    message(FATAL_ERROR "no exit status rows in ${table}")
  endif()
  set(section "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^ROW\\([A-Za-z]+, ([0-9]+), *\"([^\"]*)\"\\)$" "\\1" status "${row}")
    string(REGEX REPLACE "^ROW\\([A-Za-z]+, ([0-9]+), *\"([^\"]*)\"\\)$" "\\2" says "${row}")
    string(REPLACE "\\n" " " says "${says}")
    string(REPLACE "<semicolon>" ";" says "${says}")
    string(REPLACE "-" "\\-" says "${says}")
    # A sentence begins with a capital, unless it begins with a program's name.
    if(NOT says MATCHES "^lumetra")
      string(SUBSTRING "${says}" 0 1 first)
      string(SUBSTRING "${says}" 1 -1 rest)
      string(TOUPPER "${first}" first)
      set(says "${first}${rest}")
    endif()
    string(APPEND section ".TP\n.B ${status}\n${says}.\n")
  endforeach()
  string(STRIP "${section}" section)
  set(${variable} "${section}" PARENT_SCOPE)
endfunction()
