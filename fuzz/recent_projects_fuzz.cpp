// recent_projects.json's reader on any bytes: it never aborts, and what it
// accepts is written back to a text that reads as the same list.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/projects/recent_projects.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto projects = config::parse_recent_projects(text);
    if (!projects) return 0;
    auto written = config::render_recent_projects(*projects);
    if (!written) std::abort();
    auto again = config::parse_recent_projects(*written);
    if (!again || *again != *projects) std::abort();
    return 0;
}
