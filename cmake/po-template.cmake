# cmake -DSOURCE=<tree> -DXGETTEXT=<xgettext> -DVERSION=<x.y.z> -DOUTPUT=<.pot> -P po-template.cmake
# The template of every text a person reads: the code's Tr, TrIn, TrPlural and N_ (C++), the
# page's tr, trPlural and N_ (JavaScript) and the desktop entry. A text with {name} placeholders is
# marked python-brace-format, so that msgfmt --check holds each translation to the same names.
set(folders utils link protocol diagnosis settings glyphs ui cli web)
set(cpp "")
foreach(folder ${folders})
  file(GLOB_RECURSE found RELATIVE ${SOURCE} ${SOURCE}/${folder}/*.cpp ${SOURCE}/${folder}/*.h)
  list(APPEND cpp ${found})
endforeach()
list(SORT cpp)
file(GLOB js RELATIVE ${SOURCE} ${SOURCE}/web/site/*.js)
list(SORT js)

set(common --from-code=UTF-8 --add-comments=TRANSLATORS: --add-location=file --sort-by-file
           --package-name=Lumetra --package-version=${VERSION} --output=${OUTPUT}.new)
execute_process(
  COMMAND ${XGETTEXT} ${common} --language=C++ --keyword=Tr --keyword=TrIn:1c,2
          --keyword=TrPlural:1,2 --keyword=N_ ${cpp}
  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE failed)
if(NOT failed)
  execute_process(
    COMMAND ${XGETTEXT} ${common} --join-existing --language=JavaScript --keyword=tr --keyword=N_
            --keyword=trPlural:1,2 ${js}
    WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE failed)
endif()
if(NOT failed)
  execute_process(
    COMMAND ${XGETTEXT} ${common} --join-existing --language=Desktop data/lumetra.desktop
    WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "xgettext could not collect the texts")
endif()

file(READ ${OUTPUT}.new template)
file(REMOVE ${OUTPUT}.new)
string(REPLACE "charset=CHARSET" "charset=UTF-8" template "${template}")
string(REPLACE "# SOME DESCRIPTIVE TITLE." "# Lumetra's texts." template "${template}")
# Entries are separated by an empty line; the flag goes before an entry's msgctxt or msgid.
set(marked "")
while(NOT template STREQUAL "")
  string(FIND "${template}" "\n\n" end)
  if(end EQUAL -1)
    set(entry "${template}")
    set(template "")
  else()
    math(EXPR next "${end} + 2")
    string(SUBSTRING "${template}" 0 ${end} entry)
    string(SUBSTRING "${template}" ${next} -1 template)
  endif()
  string(FIND "${entry}" "\nmsgctxt " at)
  if(at EQUAL -1)
    string(FIND "${entry}" "\nmsgid " at)
  endif()
  if(NOT at EQUAL -1 AND NOT entry MATCHES "\n#, ")
    string(SUBSTRING "${entry}" ${at} -1 texts)
    if(texts MATCHES "\\{[a-z_0-9]+\\}")
      string(SUBSTRING "${entry}" 0 ${at} head)
      set(entry "${head}\n#, python-brace-format${texts}")
    endif()
  endif()
  string(APPEND marked "${entry}\n\n")
endwhile()
string(REGEX REPLACE "\n+$" "\n" marked "${marked}")
file(WRITE ${OUTPUT} "${marked}")
