// `read`: the calculator's whole flash into a file, whose place was taken before the port was
// opened, and its SHA-256.
#pragma once

#include <memory>

#include "cli/fleet/reading_job.h"
#include "cli/output/saved_file.h"

namespace lumetra {

class ReadJob : public ReadingJob {
  public:
    ReadJob(std::shared_ptr<SavedFile> file, bool words)
        : ReadingJob(words), file_(std::move(file)) {}

  protected:
    ReadWhat What() const override { return ReadWhat::Flash; }
    JobEnd Whole(const ReadResult& read, CliObserver& observer) const override;

  private:
    const std::shared_ptr<SavedFile> file_;
};

}  // namespace lumetra
