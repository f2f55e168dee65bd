#include <windows.h>

#include "cli/output/download_log.h"

namespace lumetra {

// The version Windows gives a program without a manifest is not its own; the processor is.
std::string SystemName() {
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "Windows x86_64";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "Windows arm64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "Windows x86";
        default:
            return "Windows";
    }
}

}  // namespace lumetra
