// What `read` and `verify` share: the whole flash of one port, or its page sums, read through
// our reading program or the boot monitor's read-word (nothing in the flash changes), and what
// its end means. What the read is for (a file, a comparison) is the job's own.
#pragma once

#include <string>

#include "cli/fleet/port_job.h"
#include "protocol/flash_reader.h"

namespace lumetra {

class ReadingJob : public PortJob {
  public:
    // words: --words, the monitor's read-word alone.
    explicit ReadingJob(bool words) : words_(words) {}

    JobEnd Run(const std::string& port, CliObserver& observer, const LinkFactory& open) const final;
    JobEnd Stopped(const std::string& port, int status) const override;

  protected:
    // What the job reads: the flash's bytes, or only its page sums.
    virtual ReadWhat What() const = 0;
    // The read came whole (ReadResult::Bytes or ::Sums, as What asked), its link closed
    // again: what it is for.
    virtual JobEnd Whole(const ReadResult& read, CliObserver& observer) const = 0;
    // The fingerprint a failed read still names (of the image compared with); empty: none.
    virtual std::string Sha256() const { return {}; }

  private:
    const bool words_;
};

}  // namespace lumetra
