// settings.toml's reader on any bytes: it never aborts, and what it accepts
// is written back to a text that reads as the same settings. Including the
// features' key headers registers their keys, as the program's features do.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/editing/editing_settings.h"
#include "config/git/git_settings.h"
#include "config/lsp/lsp_settings.h"
#include "config/settings.h"
#include "config/snippets/snippet_settings.h"
#include "config/spelling/spelling_settings.h"
#include "config/updates/update_settings.h"
#include "config/vim/vim_settings.h"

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
