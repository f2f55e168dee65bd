// A child's standard output read as one JSON object a line (lumetra-cli --json), each object
// kept for the checks after the run.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace lumetra::test {

class JsonOutput {
  public:
    explicit JsonOutput(ChildProcess& child) : child_(child) {}

    // The next object, or null once the output has ended (or nothing came for ten seconds).
    nlohmann::json Next() {
        const std::string line =
            child_.ReadLine(ChildProcess::Stream::Out, ChildProcess::Clock::now() + Wait)
                .value_or("");
        if (line.empty()) {
            return nullptr;
        }
        objects_.push_back(nlohmann::json::parse(line));
        return objects_.back();
    }

    // Every object read so far, in order.
    const std::vector<nlohmann::json>& Objects() const { return objects_; }

  private:
    static constexpr std::chrono::seconds Wait{10};
    ChildProcess& child_;
    std::vector<nlohmann::json> objects_;
};

}  // namespace lumetra::test
