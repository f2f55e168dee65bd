// The catalogues the build compiled from po/*.po into the program (embedded_catalogues.cpp is
// made by cmake/embed-catalogues.cmake).
#pragma once

#include <span>
#include <string_view>

namespace lumetra {

struct EmbeddedCatalogue {
    std::string_view Code;  // "fr", as po/LINGUAS names it
    std::span<const unsigned char> Mo;
};

std::span<const EmbeddedCatalogue> EmbeddedCatalogues();

}  // namespace lumetra
