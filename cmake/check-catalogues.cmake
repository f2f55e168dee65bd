# cmake -DSOURCE=<tree> -DWORK=<scratch folder> -DXGETTEXT= -DMSGFMT= -DMSGCMP= -DMSGATTRIB=
#       -DVERSION= -P check-catalogues.cmake
# Fails, naming each fault, unless po/lumetra.pot holds exactly the texts of the code, and each
# language of po/LINGUAS compiles with its format checks, translates every text of the template
# and holds none that the template has not.
set(faults "")
function(fault text)
  message(SEND_ERROR "${text}")  # said at once; the run goes on to find every fault
  set(faults "${faults}x" PARENT_SCOPE)
endfunction()

# (what, command...): the command must succeed and say nothing on its standard output.
function(quiet what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE told)
  if(failed OR NOT said STREQUAL "")
    fault("${what}:\n${said}${told}")
    set(faults "${faults}" PARENT_SCOPE)
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(code ${WORK}/from-code.pot)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DXGETTEXT=${XGETTEXT} -DVERSION=${VERSION}
          -DOUTPUT=${code} -P ${CMAKE_CURRENT_LIST_DIR}/po-template.cmake
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the template could not be made from the code")
endif()
set(template ${SOURCE}/po/lumetra.pot)
quiet("po/lumetra.pot lacks texts of the code (run: cmake --build BUILD --target lumetra-po-update)"
      ${MSGCMP} --use-untranslated ${template} ${code})
quiet("po/lumetra.pot holds texts the code no longer has (run the lumetra-po-update target)"
      ${MSGCMP} --use-untranslated ${code} ${template})

file(STRINGS ${SOURCE}/po/LINGUAS languages REGEX "^[^#]")
string(REPLACE " " ";" languages "${languages}")
foreach(language ${languages})
  set(po ${SOURCE}/po/${language}.po)
  quiet("po/${language}.po does not compile with its format checks"
        ${MSGFMT} --check --output-file=${WORK}/${language}.mo ${po})
  quiet("po/${language}.po lacks texts of the template"
        ${MSGCMP} ${po} ${template})
  quiet("po/${language}.po holds texts the template has not"
        ${MSGCMP} --use-untranslated ${template} ${po})
  execute_process(COMMAND ${MSGATTRIB} --no-obsolete --only-fuzzy --no-location ${po}
                  OUTPUT_VARIABLE fuzzy)
  if(NOT fuzzy STREQUAL "")
    fault("po/${language}.po has fuzzy texts, not yet read through:\n${fuzzy}")
  endif()
  file(STRINGS ${po} obsolete REGEX "^#~")
  if(obsolete)
    fault("po/${language}.po keeps texts no longer used (#~): remove them")
  endif()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "the catalogues need mending")
endif()
