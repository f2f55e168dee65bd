// What failed: what a download's end means, its exit status, the command line's one sentence
// of what happened and the lines under it that name the cause and what to do. The command line,
// the window and the page all ask here.
#pragma once

#include <string>
#include <vector>

#include "diagnosis/flash_facts.h"
#include "protocol/download.h"
#include "utils/translate.h"

namespace lumetra {

struct Diagnosis {
    int Status;
    std::string Outcome;             // its name in --json: "sent", "image", "port", ...
    std::vector<std::string> Lines;  // the cause and what to do, in this order, in the reader's
                                     // language
    // What happened, one sentence of the command line's own, said before the lines as
    // "error: ..." (the window shows its own text instead). Empty when nothing failed, or when
    // the person stopped it: the lines say how far it got.
    std::string Headline = {};
    // The same lines and sentence in English, for what machines read (--json, --log); empty
    // where they were not made in a language (a system's own message).
    std::vector<std::string> English = {};
    std::string EnglishHeadline = {};

    // Line `i` as said to the person and kept for the records.
    Saying Said(std::size_t i) const {
        return {Lines[i], i < English.size() ? English[i] : Lines[i]};
    }
    // The sentence, as said and as kept.
    Saying SaidHeadline() const {
        return {Headline, EnglishHeadline.empty() ? Headline : EnglishHeadline};
    }
};

// The diagnosis `make` gives in the reader's language, and its lines in English for the
// records.
template <class Make>
Diagnosis DiagnosedInBoth(Make make) {
    Diagnosis diagnosis = [&] {
        const SpeakingIn reader(ReaderLanguage());
        return make();
    }();
    const SpeakingIn english{Language()};
    const Diagnosis records = make();
    diagnosis.English = records.Lines;
    diagnosis.EnglishHeadline = records.Headline;
    return diagnosis;
}

Diagnosis Diagnose(const DownloadResult& result, const FlashFacts& facts);

// A read of the flash through the monitor (read, verify, a backup before a download) that did
// not give it whole: the monitor did not answer, a word did not come, or the port went away.
// `facts.Port` names the port; a stop is the caller's to say.
Diagnosis DiagnoseRead(const ReadResult& result, const FlashFacts& facts);

// The pages (counted from 0) where the flash differs from an image, as people read them: how
// many, then the first few by their number ("1 page differs: page 7 of 512"); a flash that
// holds nothing but 0xFF is said to be erased.
std::string DifferingPagesLine(const std::vector<std::int32_t>& differing,
                               const std::string& flash);

// An image file that exists but could not be read: the download raised `error`.
Diagnosis UnreadableImage(const std::string& imagePath, const ImageReadError& error);

// The line under the refusal of an image of `size` bytes, named `image`: its size against what
// the loader takes.
std::string ImageSizeLine(const std::string& image, std::uintmax_t size);

// What is wrong with the image at `path` that a download refused with `refused` (FileMissing,
// ImageSize): "missing.bin: no such file", "os.bin holds 1,000 bytes; ...".
std::string ImageRefusalLine(DownloadOutcome refused, const std::string& path);

// "130,817": a count as people read it, in this thread's language.
std::string WithThousands(std::uintmax_t count);

}  // namespace lumetra
