// Writes the words it was started with, as the C runtime gave them to main (as lumetra-cli.exe
// gets its own), to the file that LUMETRA_ARGS_OUT names: each followed by a NUL.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* path = std::getenv("LUMETRA_ARGS_OUT");
    FILE* out = path == nullptr ? nullptr : std::fopen(path, "wb");
    if (out == nullptr) {
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::fputs(argv[i], out);
        std::fputc('\0', out);
    }
    return std::fclose(out) == 0 ? 0 : 2;
}
