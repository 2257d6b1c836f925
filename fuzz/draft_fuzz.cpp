// A draft file's reader on any bytes: it never aborts, and what it accepts
// is written back to a text that reads as the same draft.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/documents/drafts.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto draft = editor::parse_draft(text);
    if (!draft) return 0;
    auto written = editor::render_draft(*draft);
    if (!written) std::abort();
    auto again = editor::parse_draft(*written);
    if (!again || *again != *draft) std::abort();
    return 0;
}
