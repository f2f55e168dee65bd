// What lumetra-cli says of a command line it cannot make sense of (an unknown option, a missing
// value, an argument too many), in the reader's language.
#pragma once

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace lumetra {

// The lines for `error`, which parsing `app`'s command line threw, the last one saying where
// help is: in English CLI11's own words; in another language ours for the mistakes people make,
// CLI11's words for any other. What the person typed goes through the terminal printer.
std::string ParseErrorLines(const CLI::App& app, const CLI::ParseError& error);

}  // namespace lumetra
