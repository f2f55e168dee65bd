// lumetra-cli's help in the reader's language: CLI11 lays it out, with its headings and labels
// from the catalogue.
#pragma once

namespace CLI {
class App;
}  // namespace CLI

namespace lumetra {

// `app`'s help, and that of every subcommand added to it from now on, in this thread's language:
// the headings, the labels and the help flag's text.
void UseReadersHelp(CLI::App& app);

}  // namespace lumetra
