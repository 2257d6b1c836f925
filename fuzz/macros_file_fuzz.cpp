// The macros.toml reader on any bytes: it never aborts, every refusal has a
// text, and what it accepts is written back to a text that reads as the
// same macros.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/macros/macros_file.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto macros = config::parse_macros(bytes, "/w/macros.toml");
    if (!macros) {
        if (macros.error().message.empty()) std::abort();
        return 0;
    }
    auto again = config::parse_macros(config::macros_file_text(*macros), "/w/macros.toml");
    if (!again || *again != *macros) std::abort();
    return 0;
}
