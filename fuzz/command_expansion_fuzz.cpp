// Command expansion on any command and file name (the input's first line is
// the command, the rest the name): it never aborts, a refusal has a text,
// and the shown forms of commands and names hold no control characters that
// a terminal would act on.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/command_expansion.h"

using namespace tessarin;

namespace {

bool has_bare_controls(std::string_view text, bool line_breaks) {
    for (unsigned char c : text) {
        if (c == '\t' || (line_breaks && (c == '\r' || c == '\n'))) continue;
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = bytes.find('\n');
    const std::string_view command = bytes.substr(0, cut);
    const std::string name(cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1));
    auto expanded = text::expand_command(command, "/p/" + name, "/p");
    if (!expanded) {
        if (expanded.error().empty()) std::abort();
    } else if (has_bare_controls(text::command_display_form(*expanded), true)) {
        std::abort();
    }
    if (has_bare_controls(text::escaped_form(name), false)) std::abort();
    return 0;
}
