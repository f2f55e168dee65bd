#include "sim/arm_core.h"

#include <unicorn/unicorn.h>

#include <stdexcept>

#include "sim/flash_controller.h"

namespace lumetra::sim {

namespace {

constexpr std::uint32_t kRegisterPage = 0xFFFFF000;
constexpr std::uint32_t kRegisterPageSize = 0x1000;
// Supervisor mode with IRQ and FIQ masked and N, Z, C, V clear. With N clear the loader's first
// word, Thumb code read in ARM state, is a conditional instruction that does not execute, so
// entering at its first byte runs its ARM body from the second word on.
constexpr std::uint32_t kEntryCpsr = 0xD3;
constexpr std::uint32_t kThumbBit = 0x20;
// Instructions one run takes at most. A run that touched no device register in them counts as
// spinning (the loader parks in a branch to itself once it is done); one that did (a reading
// program summing the flash) is run again at once. Unicorn's timeout costs
// a thread start per run, an instruction count does not.
constexpr std::size_t kBudget = 1'000'000;
// An address the program never reaches, for uc_emu_start's "until".
constexpr std::uint64_t kNoEnd = 0xFFFFFFFF;

void check(uc_err error, const char* what) {
    if (error != UC_ERR_OK) {
        throw std::runtime_error(std::string("cannot set up the emulated ARM core: ") + what +
                                 ": " + uc_strerror(error));
    }
}

}  // namespace

ArmCore::ArmCore(Peripherals& peripherals)
    : peripherals_(peripherals),
      flash_region_{this, FlashController::kBase},
      register_region_{this, kRegisterPage} {
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
    try {
        // The model must be chosen before the first memory map.
        check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), "CPU model");
        check(uc_mem_map(uc_, kRamBase, kRamSize, UC_PROT_ALL), "RAM");
        check(uc_mmio_map(uc_, FlashController::kBase, FlashController::kSize, &ArmCore::on_read,
                          &flash_region_, &ArmCore::on_write, &flash_region_),
              "flash");
        check(uc_mmio_map(uc_, kRegisterPage, kRegisterPageSize, &ArmCore::on_read,
                          &register_region_, &ArmCore::on_write, &register_region_),
              "registers");
    } catch (...) {
        uc_close(uc_);
        throw;
    }
}

ArmCore::~ArmCore() {
    uc_close(uc_);
}

bool ArmCore::ram_holds(std::uint32_t address, std::uint32_t length) const {
    return address >= kRamBase && address - kRamBase <= kRamSize &&
           length <= kRamSize - (address - kRamBase);
}

void ArmCore::write_ram(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    check(uc_mem_write(uc_, address, bytes.data(), bytes.size()), "RAM write");
}

std::uint32_t ArmCore::read_ram_word(std::uint32_t address) const {
    std::uint8_t bytes[4];
    check(uc_mem_read(uc_, address, bytes, sizeof bytes), "RAM read");
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

void ArmCore::start(std::uint32_t entry) {
    const std::uint32_t zero = 0;
    for (int reg = UC_ARM_REG_R0; reg <= UC_ARM_REG_R12; ++reg) {
        check(uc_reg_write(uc_, reg, &zero), "registers");
    }
    const std::uint32_t stack = kRamBase + kRamSize;
    const std::uint32_t cpsr = kEntryCpsr | ((entry & 1) != 0 ? kThumbBit : 0);
    const std::uint32_t pc = entry & ~std::uint32_t{1};
    check(uc_reg_write(uc_, UC_ARM_REG_SP, &stack), "SP");
    check(uc_reg_write(uc_, UC_ARM_REG_LR, &zero), "LR");
    check(uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr), "CPSR");
    check(uc_reg_write(uc_, UC_ARM_REG_PC, &pc), "PC");
}

ArmCore::Stop ArmCore::run() {
    std::uint32_t pc = 0;
    std::uint32_t cpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    if (reset_) {
        return {Stop::Kind::Reset, pc, {}};
    }
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    const std::uint64_t begin = (cpsr & kThumbBit) != 0 ? (pc | 1) : pc;

    idle_reads_ = 0;
    stop_requested_ = false;
    touched_ = false;
    const uc_err error = uc_emu_start(uc_, begin, kNoEnd, 0, kBudget);
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    if (error != UC_ERR_OK) {
        return {Stop::Kind::Fault, pc, uc_strerror(error)};
    }
    if (reset_) {
        return {Stop::Kind::Reset, pc, {}};
    }
    if (!stop_requested_) {
        return {touched_ ? Stop::Kind::Busy : Stop::Kind::Spinning, pc, {}};
    }
    return {Stop::Kind::Waiting, pc, {}};
}

// Stopping inside a device access makes Unicorn resume at the start of the translation block,
// replaying whatever that block did before the access. So the core stops only on the second
// idle status poll in a row: by then the program loops on a block that holds nothing but that
// poll, and replaying a status read changes nothing.
std::uint64_t ArmCore::on_read(uc_struct* uc, std::uint64_t offset, unsigned size, void* data) {
    const Region& region = *static_cast<Region*>(data);
    ArmCore& core = *region.core;
    bool idle = false;
    core.touched_ = true;
    const std::uint32_t value =
        core.peripherals_.read(region.base + static_cast<std::uint32_t>(offset), size, idle);
    if (!idle) {
        core.idle_reads_ = 0;
    } else if (++core.idle_reads_ >= 2) {
        core.stop_requested_ = true;
        uc_emu_stop(uc);
    }
    return value;
}

void ArmCore::on_write(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value,
                       void* data) {
    const Region& region = *static_cast<Region*>(data);
    ArmCore& core = *region.core;
    core.idle_reads_ = 0;
    core.touched_ = true;
    if (core.peripherals_.write(region.base + static_cast<std::uint32_t>(offset), size,
                                static_cast<std::uint32_t>(value))) {
        core.reset_ = true;
        uc_emu_stop(uc);
    }
}

}  // namespace lumetra::sim
