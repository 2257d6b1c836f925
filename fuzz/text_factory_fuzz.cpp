// A saved Text Factory file's reader on any bytes: it never aborts, an
// error always says what is wrong, and what it accepts is written back to
// bytes that read as the same chain.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/editing/text_factories.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto chain = config::parse_text_factory(text);
    if (!chain) {
        if (chain.error().message.empty()) std::abort();
        return 0;
    }
    auto again = config::parse_text_factory(config::render_text_factory(*chain));
    if (!again || *again != *chain) std::abort();
    return 0;
}
