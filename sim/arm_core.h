#pragma once

#include <cstdint>
#include <span>
#include <string>

struct uc_struct;

namespace lumetra::sim {

// The chip's registers and flash as the running program sees them.
class Peripherals {
  public:
    virtual ~Peripherals() = default;
    // idle: the read was a status poll that found nothing to do (no input, flash busy).
    virtual std::uint32_t read(std::uint32_t address, unsigned size, bool& idle) = 0;
    // Returns true when the write resets the chip.
    virtual bool write(std::uint32_t address, unsigned size, std::uint32_t value) = 0;
};

// The calculator's ARM core on Unicorn: 64 KiB of RAM at 0x00200000, the flash range and the
// peripheral page 0xFFFFF000 as device memory. One core lives from a power-on or reset to the
// next reset.
class ArmCore {
  public:
    static constexpr std::uint32_t kRamBase = 0x00200000;
    static constexpr std::uint32_t kRamSize = 0x10000;

    struct Stop {
        enum class Kind {
            Waiting,   // polls a status that shows nothing to do; run again when that changes
            Busy,      // ran its whole budget, touching device registers; run again at once
            Reset,     // the program reset the chip; never run again
            Spinning,  // ran its whole budget without touching a device register
            Fault,     // Unicorn could not go on (unmapped memory, undefined instruction)
        };
        Kind kind;
        std::uint32_t pc;
        std::string fault;
    };

    explicit ArmCore(Peripherals& peripherals);
    ~ArmCore();
    ArmCore(const ArmCore&) = delete;
    ArmCore& operator=(const ArmCore&) = delete;

    bool ram_holds(std::uint32_t address, std::uint32_t length) const;
    void write_ram(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // The 4 bytes at `address` (which ram_holds), little-endian as the core stores a word.
    std::uint32_t read_ram_word(std::uint32_t address) const;
    // Enters the program as the monitor's go command does: ARM state for an even address,
    // Thumb for an odd one; supervisor mode, interrupts masked, condition flags clear.
    void start(std::uint32_t entry);
    Stop run();

  private:
    struct Region {
        ArmCore* core;
        std::uint32_t base;
    };

    static std::uint64_t on_read(uc_struct* uc, std::uint64_t offset, unsigned size, void* data);
    static void on_write(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value,
                         void* data);

    Peripherals& peripherals_;
    uc_struct* uc_ = nullptr;
    Region flash_region_;
    Region register_region_;
    int idle_reads_ = 0;
    bool stop_requested_ = false;
    bool touched_ = false;  // a device register or the flash was accessed during this run
    bool reset_ = false;
};

}  // namespace lumetra::sim
