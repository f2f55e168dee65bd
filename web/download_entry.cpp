// The worker's entry into the download core: one download on the page's chosen port.
#include <emscripten/emscripten.h>

#include <exception>
#include <string>
#include <vector>

#include "diagnosis/diagnosis.h"
#include "lumetra/version.h"
#include "protocol/download.h"
#include "utils/catalogue.h"
#include "utils/json_text.h"
#include "utils/translate.h"
#include "web/page_reports.h"
#include "web/web_serial_link.h"

using namespace lumetra;

// `imagePath` is where the worker has put the picked file in the in-memory file system;
// `portName` is how the page names the chosen port. Returns the DownloadOutcome, or -1 when an
// error was raised (and shown).
extern "C" EMSCRIPTEN_KEEPALIVE int lumetra_download(const char* portName, const char* imagePath) {
    TPageReports reports(portName, imagePath[0] != '\0');
    std::unique_ptr<TIOObject> io;
    try {
        return static_cast<int>(
            DownloadImage({portName, imagePath, OpenWebSerialLink}, reports, io).Outcome);
    } catch (const std::exception& error) {
        reports.ShowErrorReport(error.what());
        return -1;
    }
}

// The line under the refusal of an image of `size` bytes named `name`, as the command line says
// it: in the reader's language, or in English for the page's log (`english` not 0). A size of
// gigabytes does not fit in 32 bits: it comes as a double.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lumetra_image_size_cause(const char* name, double size,
                                                                     int english) {
    const SpeakingIn language(english != 0 ? Language() : ReaderLanguage());
    static std::string line;
    line = ImageSizeLine(name, static_cast<std::uintmax_t>(size));
    return line.c_str();
}

// The page's reader reads `languages` (the page's choice, else the browser's, best first, comma
// separated): the language of every text from here on, which it returns ("en" for English).
extern "C" EMSCRIPTEN_KEEPALIVE const char* lumetra_use_language(const char* languages) {
    std::vector<std::string> wanted;
    std::string name;
    for (const char* at = languages;; ++at) {
        if (*at == ',' || *at == '\0') {
            wanted.push_back(name);
            name.clear();
        } else {
            name += *at;
        }
        if (*at == '\0') {
            break;
        }
    }
    UseLanguage(Language::Best(wanted));
    static std::string code;
    code = ReaderLanguage().Code();
    return code.c_str();
}

// Every text of the reader's language, for the page's own: a JSON object of each English text
// (a text with a context after the context and a 0x04) and its translation; {} for English.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lumetra_page_texts() {
    nlohmann::ordered_json texts = nlohmann::ordered_json::object();
    if (const Catalogue* catalogue = ReaderLanguage().Texts()) {
        for (const Catalogue::Entry& entry : catalogue->Entries()) {
            if (!entry.Key.empty() && !entry.Forms.empty()) {
                texts[std::string(entry.Key)] = std::string(entry.Forms.front());
            }
        }
    }
    static std::string json;
    json = JsonLine(texts);
    return json.c_str();
}

// An English text of the page's in the reader's language, where the catalogue has it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lumetra_translate(const char* english) {
    static std::string text;
    text = Translated(english, ReaderLanguage());
    return text.c_str();
}

// The version the page reports in its log, as every program reports its own.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lumetra_version() {
    return kVersion;
}
