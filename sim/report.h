#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumetra::sim {

// "0x5A000003": how words and addresses appear in the report.
std::string hex_word(std::uint32_t value);
// Command text as received, with bytes outside printable ASCII shown as \xNN.
std::string printable(std::string_view bytes);

// What one receive-file command brought in.
struct UploadRecord {
    struct Packet {
        int block;             // counted from 1, not wrapped at 256
        std::uint64_t offset;  // of its SOH
        bool good;             // header and CRC right
        bool resend;           // the block had arrived before
        bool acked;
    };
    std::uint64_t offset = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::vector<Packet> packets;
    std::optional<bool> eot_acked;  // empty until an EOT came
    bool complete = false;          // all announced bytes in, EOT acknowledged
    std::optional<bool> loader;     // equal to the loader plus 80 zero bytes; set when complete
    std::string abandoned;          // why the receiver gave up, if it did
};

// Everything the simulated device saw and did, for --report. Exit status 0 only when there is
// no deviation.
class Report {
  public:
    struct Deviation {
        std::uint64_t offset;
        std::string what;
    };

    void set_port(std::string port) { port_ = std::move(port); }
    void set_faults(std::vector<std::string> faults) { faults_ = std::move(faults); }
    void set_bytes_received(std::uint64_t count) { bytes_received_ = count; }

    void deviation(std::uint64_t offset, std::string what);
    void monitor_command(std::uint64_t offset, std::string text);
    void register_write(std::uint32_t address, std::uint32_t value);
    void register_read(std::uint32_t address, std::uint32_t value);
    // A read-word of the flash or the RAM.
    void memory_read(std::uint32_t address);
    // A well-formed command by its letter (N, W, w, S or G).
    void count_command(char letter);
    UploadRecord& begin_upload(std::uint64_t offset, std::uint32_t address, std::uint32_t length);
    void start(std::uint64_t offset, std::uint32_t address);
    void page_command(std::uint32_t word);
    void final_command(std::uint32_t word);
    void other_flash_command(std::uint32_t word);
    void resent_page(int page);
    // What a reading program was asked for and sent.
    void reader_command(char letter);
    void reader_frame(int page, bool asked_again);
    void reader_sums();
    void reset(std::uint32_t word);
    void other_register_write(std::uint32_t address, std::uint32_t value);
    void cpu_stopped(std::uint32_t pc, std::string why);

    bool clean() const { return deviations_.empty(); }
    const std::vector<Deviation>& deviations() const { return deviations_; }
    nlohmann::ordered_json to_json() const;

  private:
    struct Access {
        std::uint32_t address;
        std::uint32_t value;
    };
    struct Entry {
        std::uint64_t offset;
        std::string text;
    };
    struct CpuStop {
        std::uint32_t pc;
        std::string why;
    };

    std::string port_;
    std::vector<std::string> faults_;
    std::uint64_t bytes_received_ = 0;
    std::vector<Entry> commands_;
    std::vector<Access> register_writes_;
    std::vector<Access> register_reads_;
    int memory_reads_ = 0;
    std::uint32_t first_memory_read_ = 0;
    std::uint32_t last_memory_read_ = 0;
    int wakes_ = 0;
    std::map<char, int> command_counts_ = {{'N', 0}, {'W', 0}, {'w', 0}, {'S', 0}, {'G', 0}};
    std::deque<UploadRecord> uploads_;  // a receiver keeps a reference to its own
    std::vector<Entry> starts_;
    int page_commands_ = 0;
    std::uint32_t first_page_command_ = 0;
    std::uint32_t last_page_command_ = 0;
    std::map<int, int> resent_pages_;
    std::map<char, int> reader_commands_ = {{'F', 0}, {'P', 0}, {'S', 0}, {'E', 0}};
    int reader_frames_ = 0;
    std::map<int, int> reader_pages_again_;
    int reader_sums_ = 0;
    std::optional<std::uint32_t> final_command_;
    std::vector<std::uint32_t> other_flash_commands_;
    std::optional<std::uint32_t> reset_;
    int resets_ = 0;
    std::vector<Access> other_register_writes_;
    std::vector<CpuStop> cpu_stops_;
    std::vector<Deviation> deviations_;
};

}  // namespace lumetra::sim
