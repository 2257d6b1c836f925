// The readers of approved-projects.json and trusted-folders.json on any
// bytes: they never abort, and what they accept is written back to a text
// that reads as the same map or list.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/project.h"
#include "config/trust.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto approved = config::parse_approved_projects(text)) {
        auto again = config::parse_approved_projects(config::render_approved_projects(*approved));
        if (!again || *again != *approved) std::abort();
    }
    if (auto folders = config::parse_trusted_folders(text)) {
        auto written = config::render_trusted_folders(*folders);
        if (!written) std::abort();
        auto again = config::parse_trusted_folders(*written);
        if (!again || *again != *folders) std::abort();
    }
    return 0;
}
