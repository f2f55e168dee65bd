// A front end for the benchmarks' reads: it shows nothing, as the command line's --quiet, and a
// message box, which a read shows only when it fails, ends the run.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "protocol/download_observer.h"

namespace lumetra::bench {

class QuietObserver : public DownloadObserver {
  public:
    void SetStatus(const std::string&) override {}
    void SetProgressMax(std::int32_t) override {}
    void SetProgressPosition(std::int32_t) override {}
    void ShowMessageBox(const std::string& text, const std::string&) override {
        throw std::runtime_error(text);
    }
    void ProcessMessages() override {}
    void LinkOpened() override {}
};

}  // namespace lumetra::bench
