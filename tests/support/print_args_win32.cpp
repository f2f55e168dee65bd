// Writes the words it was started with, as the C runtime gave them to wmain (as lumetra-cli.exe
// gets its own), in UTF-8 to the file that LUMETRA_ARGS_OUT names: each followed by a NUL.
#include <cstdio>
#include <cstdlib>

#include "utils/wide_text_win32.h"

int wmain(int argc, wchar_t** argv) {
    const char* path = std::getenv("LUMETRA_ARGS_OUT");
    FILE* out = path == nullptr ? nullptr : std::fopen(path, "wb");
    if (out == nullptr) {
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::fputs(lumetra::Utf8(argv[i]).value_or("(not Unicode)").c_str(), out);
        std::fputc('\0', out);
    }
    return std::fclose(out) == 0 ? 0 : 2;
}
