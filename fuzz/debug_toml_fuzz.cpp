// debug.toml texts: reading never fails outside its result, and whatever
// reads back writes a text that reads back the same.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "debug/launch_settings.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto settings = debug::parse_launch_settings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!settings) return 0;
    auto again = debug::parse_launch_settings(debug::render_launch_settings(*settings));
    if (!again || !(*again == *settings)) std::abort();
    return 0;
}
