// snippets.toml's reader on any bytes: it never aborts, and what it reads is
// written back to a text that reads as the same snippets.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/snippets/snippets_file.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto snippets = config::parse_snippets_text(text, "snippets.toml");
    if (!snippets) return 0;
    auto again = config::parse_snippets_text(config::snippets_file_text(*snippets), "snippets.toml");
    if (!again || *again != *snippets) std::abort();
    return 0;
}
