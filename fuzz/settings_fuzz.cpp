// settings.toml's reader on any bytes: it never aborts, and what it accepts
// is written back to a text that reads as the same settings.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/settings.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto settings = config::parse_settings(text);
    if (!settings) return 0;
    auto written = config::render_settings(*settings);
    if (!written) std::abort();
    auto again = config::parse_settings(*written);
    if (!again || *again != *settings) std::abort();
    return 0;
}
