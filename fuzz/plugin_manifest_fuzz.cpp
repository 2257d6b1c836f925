// Any plugin.toml text: the manifest reader never aborts, and what it loads
// is a list of commands that each have a name's place and a plugin name.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scripts/plugins.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto commands = scripts::read_manifest_commands(text, "/plugins/p");
    if (!commands) {
        if (commands.error().message.empty()) std::abort();
        return 0;
    }
    for (const scripts::Script& command : *commands)
        if (!command.plugin || command.path != "/plugins/p/plugin.toml") std::abort();
    return 0;
}
