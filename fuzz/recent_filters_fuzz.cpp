// recent_filters.json's reader on any bytes: it never aborts, and a list it
// accepts, with one more command put first, is written back to bytes that
// read as that list.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/editing/recent_filters.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto list = config::parse_recent_filters(text);
    if (!list) return 0;
    auto updated = config::with_recent_filter(*list, "sort -u");
    if (updated.size() > config::RECENT_FILTERS_LIMIT || updated.front() != "sort -u") std::abort();
    auto again = config::parse_recent_filters(config::render_recent_filters(updated));
    if (!again || *again != updated) std::abort();
    return 0;
}
