// shortcuts.toml's reader on any bytes: it never aborts, and what it accepts
// is written back to a text that reads as the same map.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/shortcuts.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto overrides = config::parse_shortcut_overrides(text);
    if (!overrides) return 0;
    auto again = config::parse_shortcut_overrides(config::render_shortcut_overrides(*overrides));
    if (!again || *again != *overrides) std::abort();
    return 0;
}
