#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::sim {

// Misbehaviours the simulated calculator can be told to show, so that a host's handling of
// them can be tried. Each comes from one --fault argument.
struct Faults {
    bool silent = false;                   // silent: nothing is ever answered
    int monitor_silent = 0;                // monitor-silent=K: the first K wake-ups are ignored
    bool noise = false;                    // noise: junk and an echo before the LF CR of "N#"
    bool short_word = false;               // short-word: every read-word yields 3 of its 4 bytes
    std::optional<int> reads_stop_after;   // reads-stop-after=N: reads after the Nth go unanswered
    std::optional<int> read_late_after;    // read-late-after=N: the read after the Nth, once, late
    bool no_c = false;                     // no-c: the XModem receiver never asks with 'C'
    bool final_nak = false;                // final-nak: the first EOT is answered with NAK
    std::map<int, int> nak_block;          // nak-block=B[:N]: block B (from 1) refused N times
    std::map<int, int> corrupt_page;       // corrupt-page=P[:N]: a bit of page P flipped N times
    std::optional<int> hangup_after_page;  // hangup-after-page=P: the link is closed
    std::optional<int> stall_after_page;   // stall-after-page=P: the device stops answering
    std::optional<int> killed_after_page;  // killed-after-page=P: the process dies (SIGKILL)
    // The faults of a reading program (any program but the loader):
    bool program_never_starts = false;          // program-never-starts: its go command is ignored
    std::map<int, int> corrupt_read_page;       // corrupt-read-page=P[:N]: a bit of page P flipped
    std::optional<int> read_hangup_after_page;  // read-hangup-after-page=P: the link is closed
    std::vector<std::string> given;             // the arguments as given, for the report
};

// Parses --fault arguments; throws std::invalid_argument with a message naming the bad one.
Faults parse_faults(const std::vector<std::string>& arguments);

// The --fault arguments that concern simulator `simulator` of `count` (from 1): "K:FAULT" is
// FAULT for simulator K alone, a bare FAULT is for every one. Fault names begin with a letter,
// so a leading number and a colon cannot be part of one. Throws std::invalid_argument for a K
// outside 1 to `count`.
std::vector<std::string> faults_for(const std::vector<std::string>& arguments, int simulator,
                                    int count);

}  // namespace lumetra::sim
