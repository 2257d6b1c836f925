// A dictionary pair from any bytes (the .aff before the first NUL byte, the
// .dic after it), through the editor's own loader: it either fails with a
// reason or gives valid UTF-8 texts and a checker that can check and
// suggest without crashing: a user's broken dictionary must not take the
// editor down.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <glib.h>

#include "text/spelling/dictionaries.h"

using namespace tessarin;

namespace {

// NUL is UTF-8 (a .dic may hold it), but GLib's check refuses it.
bool utf8_with_nul(std::string_view text) {
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t nul = std::min(text.find('\0', from), text.size());
        if (!g_utf8_validate_len(text.data() + from, gssize(nul - from), nullptr)) return false;
        from = nul + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // suggestion time grows fast with the rules
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view aff = input.substr(0, split);
    const std::string_view dic =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    // The loader the editor runs on a user's pair, refusals included.
    auto loaded = text::load_dictionary_bytes(aff, dic);
    if (!loaded) {
        if (loaded.error().message.empty()) std::abort();
        return 0;
    }
    for (const std::string& t : {loaded->texts->aff, loaded->texts->dic})
        if (!utf8_with_nul(t)) std::abort();
    const auto& checker = loaded->checker;
    (void)checker->check("word");
    (void)checker->check("Wörter");
    (void)checker->suggest("wrod");
    return 0;
}
