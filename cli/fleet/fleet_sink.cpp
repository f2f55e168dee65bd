#include "cli/fleet/fleet_sink.h"

#include "utils/json_text.h"

namespace lumetra {

namespace {

class KeptSink : public ReportSink {
  public:
    using ReportSink::ReportSink;
    void Say(const std::string&) override {}
};

}  // namespace

void FleetOutlet::Print(const std::string& line) {
    lines_.Print(port_ + ": " + line);
}

std::vector<std::string> FleetOutlet::FirstCtrlCWarning() {
    // Nothing is returned for this port to print, as the warning is left to the shared lines.
    lines_.WarnOnce();
    return {};
}

std::string FleetOutlet::JsonTag() const {
    // The trailing comma lets this stand before other members, as in `"port":"COM3",`.
    return "\"port\":" + JsonQuote(port_) + ",";
}

std::unique_ptr<ReportSink> FleetSink(ProgressMode mode, LiveLines& lines, const std::string& port,
                                      bool journal) {
    auto outlet = std::make_shared<FleetOutlet>(lines, port);
    if (journal) {
        return std::make_unique<KeptSink>(outlet);
    }
    switch (mode) {
        case ProgressMode::Lines:
            return std::make_unique<LineSink>(outlet);
        case ProgressMode::Json:
            return std::make_unique<JsonSink>(outlet);
        case ProgressMode::Bar:
        case ProgressMode::None:
            break;
    }
    return std::make_unique<QuietSink>(outlet);
}

}  // namespace lumetra
