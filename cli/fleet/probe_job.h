// `probe`: does the boot monitor answer on this port? Only the handshake is sent: nothing is
// written to the calculator. Its result is a line on standard output, and with --json an
// object of its own.
#pragma once

#include "cli/fleet/port_job.h"

namespace lumetra {

class ProbeJob : public PortJob {
  public:
    JobEnd Run(const std::string& port, CliObserver& observer,
               const LinkFactory& open) const override;
    JobEnd Stopped(const std::string& port, int status) const override;
};

}  // namespace lumetra
