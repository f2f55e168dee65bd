// The worker's entry into reading the calculator's flash back: the whole flash on the page's
// chosen port, to save or to compare with an image, through our reading program (the
// calculator restarts after it), or the monitor's read-word where the program does not
// answer. Nothing is written to the calculator's flash.
#include <emscripten/emscripten.h>

#include <exception>
#include <fstream>
#include <string>

#include "diagnosis/diagnosis.h"
#include "protocol/flash_reader.h"
#include "utils/translate.h"
#include "utils/utils.h"
#include "web/page_reports.h"
#include "web/web_serial_link.h"

using namespace lumetra;

namespace {

// How a read ended, for the page; the numbers of the ends a download shares are a download's.
enum class PageReadOutcome { Read = 0, PortUnavailable = 3, MonitorSilent = 4, WordLost = 9 };

}  // namespace

// Reads the whole flash on the port the page names `portName` and, once it came whole, writes it
// to `flashPath` in the in-memory file system. Returns the PageReadOutcome, or -1 when an error
// was raised (and shown).
extern "C" EMSCRIPTEN_KEEPALIVE int lumetra_read_flash(const char* portName,
                                                       const char* flashPath) {
    TPageReports reports(portName, false);
    try {
        std::unique_ptr<TIOObject> io = OpenWebSerialLink(portName);
        if (!io) {
            return static_cast<int>(PageReadOutcome::PortUnavailable);
        }
        const ReadResult result = ReadCalculator(*io, reports, {});
        io->Close();
        switch (result.End) {
            case ReadEnd::Read:
                break;
            case ReadEnd::MonitorSilent:
                reports.ShowReadFailure(result);
                return static_cast<int>(PageReadOutcome::MonitorSilent);
            default:
                reports.ShowReadFailure(result);
                return static_cast<int>(PageReadOutcome::WordLost);
        }
        std::ofstream(flashPath, std::ios::binary) << result.Bytes;
        return static_cast<int>(PageReadOutcome::Read);
    } catch (const std::exception& error) {
        reports.ShowErrorReport(error.what());
        return -1;
    }
}

// Compares the flash read into `flashPath` with the image at `imagePath` as the page stream
// writes it: empty when they are equal, else how many pages differ and the first ones, in the
// reader's language, or in English for the page's log (`english` not 0).
extern "C" EMSCRIPTEN_KEEPALIVE const char* lumetra_compare(const char* flashPath,
                                                            const char* imagePath, int english) {
    const SpeakingIn language(english != 0 ? Language() : ReaderLanguage());
    static std::string line;
    try {
        const std::string flash = ReadFileToString(flashPath);
        const std::vector<std::int32_t> differing =
            DifferingPages(flash, ReadFileToString(imagePath));
        line = differing.empty() ? "" : DifferingPagesLine(differing, flash);
    } catch (const std::exception&) {
        // The worker could not hand the image over: gone or unreadable since it was picked.
        line = Tr("the image could no longer be read since it was chosen: choose it again");
    }
    return line.c_str();
}
