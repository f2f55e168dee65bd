// What failed: what lumetra-cli makes of a download's end, its exit status and the lines under
// the download's own error message that name the cause and what to do.
#pragma once

#include <string>
#include <vector>

#include "link/io_object.h"
#include "protocol/download.h"
#include "utils/translate.h"

namespace lumetra {

struct Diagnosis {
    int Status;
    std::string Outcome;             // its name in --json: "sent", "image", "port", ...
    std::vector<std::string> Lines;  // said on standard error, in this order, in the reader's
                                     // language
    // The same lines in English, for what machines read (--json, --log); empty where the lines
    // were not made in a language (a system's own message).
    std::vector<std::string> English = {};

    // Line `i` as said to the person and kept for the records.
    Saying Said(std::size_t i) const {
        return {Lines[i], i < English.size() ? English[i] : Lines[i]};
    }
};

// What the diagnosis needs to know beyond the result.
struct FlashFacts {
    std::string Port, ImagePath;
    OpenFailure Open = {};      // LastOpenFailure() on the download's thread
    int InterruptedStatus = 0;  // the status of an interrupted download: 128 + the signal
    // The port is an emulator's pipe, and its emulator still served it when the download ended.
    bool EmulatorPipe = false, PipeServed = false;
    // ModemManager may open the port to probe it (ModemManagerMayProbe): asked after a failed
    // stream only.
    bool ModemManagerProbes = false;
};

Diagnosis Diagnose(const DownloadResult& result, const FlashFacts& facts);

// A read of the flash through the monitor (read, verify, a backup before a download) that did
// not give it whole: the monitor did not answer, a word did not come, or the port went away.
// `facts.Port` names the port; a stop is the caller's to say.
Diagnosis DiagnoseRead(const ReadResult& result, const FlashFacts& facts);

// The pages (counted from 0) where the flash differs from an image, as people read them: how
// many, then the first few by their number ("1 page differs: page 7 of 512").
std::string DifferingPagesLine(const std::vector<std::int32_t>& differing);

// An image file that exists but could not be read: the download raised `error`.
Diagnosis UnreadableImage(const std::string& imagePath, const ImageReadError& error);

// The line under the refusal of an image of `size` bytes, named `image`: its size against what
// the loader takes.
std::string ImageSizeLine(const std::string& image, std::uintmax_t size);

// "130,817": a count as people read it, in this thread's language.
std::string WithThousands(std::uintmax_t count);

}  // namespace lumetra
