// The download of one image, the same into every calculator; with a backup, the flash is read
// into its file first, in the same session, and the image is written only once the file holds
// it whole.
#pragma once

#include <memory>
#include <string>

#include "cli/fleet/port_job.h"
#include "cli/output/saved_file.h"

namespace lumetra {

class DownloadJob : public PortJob {
  public:
    // `image`: read once, shared by every download, with its fingerprint. `alone`: one
    // download, whose elapsed time goes to standard output. `backup`: where the flash goes
    // first; null: no backup.
    DownloadJob(std::string imagePath, std::shared_ptr<const std::string> image, std::string sha256,
                bool alone, std::shared_ptr<SavedFile> backup = nullptr);

    JobEnd Run(const std::string& port, CliObserver& observer,
               const LinkFactory& open) const override;
    JobEnd Stopped(const std::string& port, int status) const override;

  private:
    const std::string imagePath_;
    const std::shared_ptr<const std::string> image_;
    const std::string sha256_;
    const bool alone_;
    const std::shared_ptr<SavedFile> backup_;
};

}  // namespace lumetra
