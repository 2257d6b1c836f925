// The build_commands.toml reader on any bytes: it never aborts, every
// refusal has a text, and what it accepts is written back to a text that
// reads as the same commands.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/build_commands.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto commands = config::parse_build_commands(bytes, "/w/build_commands.toml");
    if (!commands) {
        if (commands.error().message.empty()) std::abort();
        return 0;
    }
    auto again =
        config::parse_build_commands(config::render_build_commands(*commands), "/w/build_commands.toml");
    if (!again || *again != *commands) std::abort();
    return 0;
}
