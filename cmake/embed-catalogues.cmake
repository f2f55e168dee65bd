# cmake -DLANGUAGES="fr;de" -DFOLDER=<where LANG.mo are> -DOUTPUT=<.cpp> -P embed-catalogues.cmake
# Writes the compiled catalogues as byte arrays, with the table EmbeddedCatalogues() returns.
set(arrays "")
set(table "")
foreach(language ${LANGUAGES})
  file(READ ${FOLDER}/${language}.mo bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  string(MAKE_C_IDENTIFIER ${language} name)
  string(APPEND arrays "const unsigned char Mo_${name}[] = {\n${bytes}\n};\n")
  string(APPEND table "    {\"${language}\", Mo_${name}},\n")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by the build from po/*.po: do not edit.
#include \"utils/embedded_catalogues.h\"

namespace lumetra {

namespace {

${arrays}
const EmbeddedCatalogue Catalogues[] = {
${table}};

}  // namespace

std::span<const EmbeddedCatalogue> EmbeddedCatalogues() {
    return Catalogues;
}

}  // namespace lumetra
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
