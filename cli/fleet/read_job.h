// `read`: the calculator's whole flash into a file, whose place was taken before the port was
// opened, and its SHA-256.
#pragma once

#include <memory>

#include "cli/fleet/reading_job.h"
#include "cli/output/saved_file.h"

namespace lumetra {

class ReadJob : public ReadingJob {
  public:
    explicit ReadJob(std::shared_ptr<SavedFile> file) : file_(std::move(file)) {}

  protected:
    JobEnd Whole(const std::string& flash, CliObserver& observer) const override;

  private:
    const std::shared_ptr<SavedFile> file_;
};

}  // namespace lumetra
