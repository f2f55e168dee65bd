# The catalogues: each language of po/LINGUAS compiled from its po/LANG.po (msgfmt, its format
# checks on) and built into the programs as utils/embedded_catalogues.cpp, so that no program
# looks a text up in a folder at run time. `lumetra-pot` makes the template from the code;
# `lumetra-po-update` puts it in po/ and merges it into every language.
find_program(LUMETRA_MSGFMT msgfmt REQUIRED)
find_program(LUMETRA_XGETTEXT xgettext)
find_program(LUMETRA_MSGMERGE msgmerge)

file(STRINGS ${PROJECT_SOURCE_DIR}/po/LINGUAS LUMETRA_LANGUAGES REGEX "^[^#]")
string(REPLACE " " ";" LUMETRA_LANGUAGES "${LUMETRA_LANGUAGES}")
set(LUMETRA_CATALOGUE_DIR ${CMAKE_BINARY_DIR}/po)
file(MAKE_DIRECTORY ${LUMETRA_CATALOGUE_DIR})

set(compiled)
foreach(language ${LUMETRA_LANGUAGES})
  set(mo ${LUMETRA_CATALOGUE_DIR}/${language}.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${LUMETRA_MSGFMT} --check --output-file=${mo} ${PROJECT_SOURCE_DIR}/po/${language}.po
    DEPENDS ${PROJECT_SOURCE_DIR}/po/${language}.po
    COMMENT "Compiling the ${language} catalogue"
    VERBATIM)
  list(APPEND compiled ${mo})
endforeach()

set(LUMETRA_EMBEDDED_CATALOGUES ${LUMETRA_CATALOGUE_DIR}/embedded_catalogues.cpp)
add_custom_command(
  OUTPUT ${LUMETRA_EMBEDDED_CATALOGUES}
  COMMAND ${CMAKE_COMMAND} "-DLANGUAGES=${LUMETRA_LANGUAGES}" -DFOLDER=${LUMETRA_CATALOGUE_DIR}
          -DOUTPUT=${LUMETRA_EMBEDDED_CATALOGUES}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed-catalogues.cmake
  DEPENDS ${compiled} ${PROJECT_SOURCE_DIR}/cmake/embed-catalogues.cmake
          ${PROJECT_SOURCE_DIR}/po/LINGUAS
  COMMENT "Building the catalogues into the programs"
  VERBATIM)
add_custom_target(lumetra_catalogues DEPENDS ${LUMETRA_EMBEDDED_CATALOGUES})

if(LUMETRA_XGETTEXT)
  set(template_args -DSOURCE=${PROJECT_SOURCE_DIR} -DXGETTEXT=${LUMETRA_XGETTEXT}
                    -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/po-template.cmake)
  add_custom_target(lumetra-pot
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${LUMETRA_CATALOGUE_DIR}/lumetra.pot ${template_args}
    COMMENT "Collecting every text of the code into po/lumetra.pot's template")
  set(update_commands)
  foreach(language ${LUMETRA_LANGUAGES})
    list(APPEND update_commands COMMAND ${LUMETRA_MSGMERGE} --quiet --update --backup=none
         --no-fuzzy-matching ${PROJECT_SOURCE_DIR}/po/${language}.po
         ${PROJECT_SOURCE_DIR}/po/lumetra.pot)
  endforeach()
  add_custom_target(lumetra-po-update
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${PROJECT_SOURCE_DIR}/po/lumetra.pot ${template_args}
    ${update_commands}
    COMMENT "po/lumetra.pot from the code, merged into each language's catalogue")
endif()
