// The page stream's reply handling over a link that plays back the fuzzer's bytes (see
// fuzz_link.h for the script): SendFlashImage with a four-page image, held to a plain model of
// the loader's rules: 'C' first, then for each page 'Y' for the next, anything else for the same
// again (ten times at most), silence after the last page as the normal end.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "protocol/page_stream.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_link.h"

using lumetra::fuzz::FuzzLink;

namespace {

constexpr std::int32_t Pages = 4;
constexpr int RefusalLimit = 10;

class CountingObserver : public lumetra::DownloadObserver {
  public:
    void SetStatus(const std::string&) override {}
    void SetProgressMax(std::int32_t max) override { maxima.push_back(max); }
    void SetProgressPosition(std::int32_t position) override {
        FUZZ_CHECK(position >= last);
        FUZZ_CHECK(position < Pages);
        last = position;
    }
    void ShowMessageBox(const std::string&, const std::string&) override { ++messages; }
    void ProcessMessages() override {}
    void LinkOpened() override {}

    std::vector<std::int32_t> maxima;
    std::int32_t last = 0;
    int messages = 0;
};

// What the model expects: how it ends, the pages taken and how many pages went out.
struct Expected {
    lumetra::StreamEnd end;
    std::int32_t taken;
    std::size_t pagesWritten;
};

Expected Model(std::deque<int> script) {
    bool failed = false;
    std::size_t written = 0;
    const auto reply = [&]() -> int {
        if (failed || script.empty()) {
            return -1;
        }
        const int next = script.front();
        script.pop_front();
        if (next == FuzzLink::Failure) {
            failed = true;
            return -1;
        }
        return next == FuzzLink::Silence ? -1 : next;
    };
    if (reply() != 'C') {
        return {lumetra::StreamEnd::NoStart, 0, 0};
    }
    std::int32_t page = 0;
    int refusals = 0;
    while (page < Pages) {
        if (!failed) {
            ++written;  // a link that failed takes no more writes
        }
        const int answer = reply();
        if (answer == 'Y') {
            ++page;
            refusals = 0;
        } else if (answer < 0) {
            return page + 1 == Pages ? Expected{lumetra::StreamEnd::Sent, Pages, written}
                                     : Expected{lumetra::StreamEnd::NoAnswer, page, written};
        } else if (++refusals == RefusalLimit) {
            return {lumetra::StreamEnd::Refused, page, written};
        }
    }
    return {lumetra::StreamEnd::Sent, Pages, written};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::deque<int> script = FuzzLink::Decode({data, size});
    lumetra::TAB image(static_cast<std::size_t>(Pages) * 256);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 256 * 13 + 3);  // no two pages alike
    }

    FuzzLink link(script);
    CountingObserver observer;
    const lumetra::StreamResult result = lumetra::SendFlashImage(link, observer, image);
    const Expected expected = Model(script);

    FUZZ_CHECK(result.End == expected.end);
    FUZZ_CHECK(result.PagesTaken == expected.taken);
    // A failure is shown once; the normal end shows nothing.
    FUZZ_CHECK(observer.messages == (result.End == lumetra::StreamEnd::Sent ? 0 : 1));
    FUZZ_CHECK(observer.maxima.size() == (result.End == lumetra::StreamEnd::NoStart ? 0u : 1u));

    // Each page goes out whole, as 256 bytes and then the XOR of them, and in order: never a
    // page ahead of the one the loader asked for.
    FUZZ_CHECK(link.writes.size() == 2 * expected.pagesWritten);
    std::int32_t page = 0;
    for (std::size_t i = 0; i + 1 < link.writes.size(); i += 2) {
        const std::string& bytes = link.writes[i];
        FUZZ_CHECK(bytes.size() == 256);
        FUZZ_CHECK(link.writes[i + 1].size() == 1);
        std::uint8_t check = 0;
        for (const char byte : bytes) {
            check ^= static_cast<std::uint8_t>(byte);
        }
        FUZZ_CHECK(static_cast<std::uint8_t>(link.writes[i + 1][0]) == check);
        const auto* first = image.data() + static_cast<std::size_t>(page) * 256;
        if (std::string(first, first + 256) != bytes) {
            ++page;  // the loader said 'Y': the next page follows
            FUZZ_CHECK(page < Pages);
            const auto* next = image.data() + static_cast<std::size_t>(page) * 256;
            FUZZ_CHECK(std::string(next, next + 256) == bytes);
        }
    }
    // One reply per page sent, and the start byte: the stream never reads ahead.
    FUZZ_CHECK(link.reads <= 1 + expected.pagesWritten);
    return 0;
}
