// What `read` and `verify` share: the whole flash of one port, read through the boot monitor
// (nothing on the device changes), and what its end means. What the flash is for (a file, a
// comparison) is the job's own.
#pragma once

#include <string>

#include "cli/fleet/port_job.h"

namespace lumetra {

class ReadingJob : public PortJob {
  public:
    JobEnd Run(const std::string& port, CliObserver& observer, const LinkFactory& open) const final;
    JobEnd Stopped(const std::string& port, int status) const override;

  protected:
    // The flash came whole, its link closed again: what it is for.
    virtual JobEnd Whole(const std::string& flash, CliObserver& observer) const = 0;
    // The fingerprint a failed read still names (of the image compared with); empty: none.
    virtual std::string Sha256() const { return {}; }
};

}  // namespace lumetra
