// The language_servers.toml reader on any bytes: overrides or a refusal
// with a text (what load_server_overrides logs), never an abort.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lsp/servers.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto overrides = lsp::parse_server_overrides(bytes);
    if (!overrides && overrides.error().empty()) std::abort();
    return 0;
}
