// `verify`: does the calculator's flash hold this image? The pages that differ, when not.
#pragma once

#include "cli/fleet/reading_job.h"
#include "cli/output/image_once.h"

namespace lumetra {

class VerifyJob : public ReadingJob {
  public:
    VerifyJob(std::string imagePath, ImageOnce image, bool words)
        : ReadingJob(words), imagePath_(std::move(imagePath)), image_(std::move(image)) {}

  protected:
    // The page sums are enough to compare: 2 KiB on the line, not the whole flash.
    ReadWhat What() const override { return ReadWhat::PageSums; }
    JobEnd Whole(const ReadResult& read, CliObserver& observer) const override;
    std::string Sha256() const override { return image_.Sha256; }

  private:
    const std::string imagePath_;
    const ImageOnce image_;
};

}  // namespace lumetra
