// `verify`: does the calculator's flash hold this image? The pages that differ, when not.
#pragma once

#include "cli/fleet/reading_job.h"
#include "cli/output/image_once.h"

namespace lumetra {

class VerifyJob : public ReadingJob {
  public:
    VerifyJob(std::string imagePath, ImageOnce image)
        : imagePath_(std::move(imagePath)), image_(std::move(image)) {}

  protected:
    JobEnd Whole(const std::string& flash, CliObserver& observer) const override;
    std::string Sha256() const override { return image_.Sha256; }

  private:
    const std::string imagePath_;
    const ImageOnce image_;
};

}  // namespace lumetra
