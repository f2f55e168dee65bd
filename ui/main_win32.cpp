// The program on Windows: the utility tables and glyph sets, the performance counter's
// frequency, the window, and the message loop until the window closes.
#include "ui/win32/form1_window_win32.h"

#include <exception>

#include "glyphs/glyphs.h"
#include "link/io_object.h"
#include "utils/translate.h"
#include "utils/utils.h"
#include "utils/wide_text_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    using namespace lumetra;

    UseLanguage(SystemLanguage());
    InitCrcTable();
    // Built once and kept until the process ends; neither the window nor the download uses them.
    InitGlyphSets();
    // Every timed read of the links depends on it, so it is read before the window exists.
    InitPerfFrequency();

    try {
        // Logging off ends the program where it stands, without saving the settings.
        TForm1Window Form1(SystemServices(), [] { ::ExitProcess(0); });
        Form1.Show();
        Form1.Application().Run();
    } catch (const std::exception& error) {
        ::MessageBoxW(nullptr, Utf16(error.what()).c_str(), L"Lumetra", MB_ICONERROR);
        return 1;
    }
    return 0;
}
