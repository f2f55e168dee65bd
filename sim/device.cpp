#include "sim/device.h"

#include <algorithm>

#include "sim/loader_image.h"

namespace lumetra::sim {

Device::Device(Line& line, Report& report, const Faults& faults, FlashController& flash,
               std::function<void()> flash_settled)
    : line_(line),
      report_(report),
      faults_(faults),
      flash_(flash),
      flash_settled_(std::move(flash_settled)),
      monitor_(line, report, faults,
               [this](std::uint32_t address) -> std::optional<std::uint32_t> {
                   const std::uint32_t offset = address - FlashController::kBase;
                   if (address >= FlashController::kBase && offset <= FlashController::kSize - 4) {
                       return flash_.read(offset, 4);
                   }
                   if (core_ && core_->ram_holds(address, 4)) {
                       return core_->read_ram_word(address);
                   }
                   return std::nullopt;
               }),
      pages_(faults, report),
      reader_(faults, report),
      board_(line, flash, pages_, reader_, report) {
    boot();
}

void Device::boot() {
    receiver_.reset();
    upload_ = nullptr;
    core_.reset();
    core_ = std::make_unique<ArmCore>(board_);
    monitor_.reset();
    mode_ = Mode::Monitor;
    uploaded_ = false;
    loader_uploaded_ = false;
    busy_ = false;
}

void Device::press_reset() {
    line_.drop_input();
    flash_settled_();
    boot();
}

void Device::service(Time now) {
    if (faults_.silent) {
        line_.drop_input();
        return;
    }
    for (;;) {
        switch (mode_) {
            case Mode::Monitor: {
                if (!line_.input_ready(now)) {
                    return;
                }
                const ReceivedByte byte = line_.take_input();
                if (const auto request = monitor_.feed(byte.value, byte.offset, now)) {
                    handle(*request, now);
                }
                break;
            }
            case Mode::Receiving: {
                // tick is given the time before the input test, so it runs even when no byte has
                // come.
                if (receiver_->tick(now) == XModemReceiver::Status::Done) {
                    finish_upload();
                    break;
                }
                if (!line_.input_ready(now)) {
                    return;
                }
                const ReceivedByte byte = line_.take_input();
                if (receiver_->feed(byte.value, byte.offset, now) == XModemReceiver::Status::Done) {
                    finish_upload();
                }
                break;
            }
            case Mode::Running:
                run_program(now);
                return;
            // Input is thrown away in these modes; press_reset is the way out, through boot.
            case Mode::Stalled:
            case Mode::Stopped:
                line_.drop_input();
                return;
        }
    }
}

std::optional<Time> Device::next_event(Time now) const {
    if (faults_.silent) {
        return std::nullopt;
    }
    switch (mode_) {
        case Mode::Monitor:
            return line_.next_input_wakeup(now);
        case Mode::Receiving: {
            const auto input = line_.next_input_wakeup(now);
            return input ? std::min(*input, receiver_->next_deadline())
                         : receiver_->next_deadline();
        }
        case Mode::Running:
            if (busy_) {
                return now;
            }
            if (board_.awaiting() == Board::Awaiting::Flash) {
                return flash_.ready_at();
            }
            if (board_.awaiting() == Board::Awaiting::Output) {
                const Time room = line_.transmitter_room_at();
                const auto input = line_.next_input_wakeup(now);
                return input ? std::min(room, *input) : room;
            }
            return line_.next_input_wakeup(now);
        case Mode::Stalled:
        case Mode::Stopped:
            break;
    }
    return std::nullopt;
}

void Device::handle(const MonitorRequest& request, Time now) {
    if (request.kind == MonitorRequest::Kind::Upload) {
        if (!core_->ram_holds(request.address, request.length)) {
            report_.deviation(request.offset, "receive-file command for " +
                                                  std::to_string(request.length) + " bytes at " +
                                                  hex_word(request.address) +
                                                  ", outside the RAM; ignored");
            return;
        }
        upload_ = &report_.begin_upload(request.offset, request.address, request.length);
        uploaded_ = false;
        loader_uploaded_ = false;
        receiver_ = std::make_unique<XModemReceiver>(
            *upload_, line_, report_, faults_,
            [this](std::uint32_t address, std::span<const std::uint8_t> bytes) {
                core_->write_ram(address, bytes);
            },
            now);
        mode_ = Mode::Receiving;
        return;
    }
    report_.start(request.offset, request.address);
    if (!uploaded_) {
        report_.deviation(request.offset, "go command without a complete upload before it");
    }
    if (faults_.program_never_starts && !loader_uploaded_) {
        // The monitor keeps the line, as if it had not taken the command.
        return;
    }
    monitor_.flush();
    pages_.start(loader_uploaded_);
    reader_.start(!loader_uploaded_);
    core_->start(request.address);
    mode_ = Mode::Running;
}

void Device::finish_upload() {
    if (upload_->complete) {
        const auto difference = loader_upload_difference(receiver_->data());
        upload_->loader = !difference;
        if (monitor_.reading() && !difference) {
            report_.deviation(upload_->offset,
                              "the flash loader after a reading program's preparation, without "
                              "the flash controller's writes");
        } else if (difference && !monitor_.reading()) {
            report_.deviation(upload_->offset,
                              "the uploaded block is not the flash loader and 80 zero bytes: "
                              "they differ from byte " +
                                  std::to_string(*difference) + " on");
        }
    }
    uploaded_ = upload_->complete;
    loader_uploaded_ = upload_->loader.value_or(false);
    receiver_.reset();
    upload_ = nullptr;
    mode_ = Mode::Monitor;
}

void Device::run_program(Time now) {
    board_.set_now(now);
    const ArmCore::Stop stop = core_->run();
    busy_ = stop.kind == ArmCore::Stop::Kind::Busy;
    switch (stop.kind) {
        case ArmCore::Stop::Kind::Waiting:
        case ArmCore::Stop::Kind::Busy:
            break;
        case ArmCore::Stop::Kind::Reset:
            flash_settled_();
            boot();
            return;
        case ArmCore::Stop::Kind::Spinning:
            report_.cpu_stopped(stop.pc, "spins without touching a device register");
            mode_ = Mode::Stopped;
            flash_settled_();
            return;
        case ArmCore::Stop::Kind::Fault:
            report_.cpu_stopped(stop.pc, "stopped: " + stop.fault);
            mode_ = Mode::Stopped;
            flash_settled_();
            return;
    }
    if (pages_.hangup_due() || reader_.hangup_due()) {
        hangup_due_ = true;
        mode_ = Mode::Stalled;
    } else if (pages_.stall_due()) {
        mode_ = Mode::Stalled;
    }
}

}  // namespace lumetra::sim
