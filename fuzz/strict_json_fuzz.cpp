// The strict JSON reader under every state file, on any bytes: it never
// aborts, both member orders accept the same texts, and what it accepts is
// written back to a text that reads as the same value.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/strict_json.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = config::parse_strict_json(text);
    auto ordered = config::parse_strict_ordered_json(text);
    if (value.has_value() != ordered.has_value()) std::abort();
    if (!value) return 0;
    auto written = config::render_json(*ordered);
    if (!written) std::abort();
    auto again = config::parse_strict_ordered_json(*written);
    if (!again || *again != *ordered) std::abort();
    return 0;
}
