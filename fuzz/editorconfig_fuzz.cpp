// The EditorConfig reader, with its limits, on any pair of `.editorconfig`
// files (the input split at its first NUL byte: the outer file, then the one
// of a folder inside it) for a file two folders down: it never crashes, and
// every property it gives lies in its range.

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <variant>

#include "text/editorconfig.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// A private folder for the whole run, with the inner folders made once.
const fs::path& folder() {
    static const fs::path made = [] {
        char* dir = g_dir_make_tmp("tessarin-fuzz-XXXXXX", nullptr);
        if (!dir) std::abort();
        fs::path top(dir);
        g_free(dir);
        fs::create_directories(top / "inner" / "deep");
        return top;
    }();
    return made;
}

void write(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) std::abort();
}

bool in_range(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    return value >= low && value <= high;
}

}  // namespace

// The reader's library leaks its section list when a file has a syntax
// error: a leak of the system library, suppressed as in tests/lsan.supp.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libeditorconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    std::string_view outer = input.substr(0, nul);
    std::string_view inner = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    write(folder() / ".editorconfig", outer);
    write(folder() / "inner" / ".editorconfig", inner);

    for (const char* name : {"main.c", "Makefile", "notes.md"}) {
        auto read = text::read_editorconfig(folder() / "inner" / "deep" / name);
        if (!read) continue;
        const text::EditorConfigProperties& p = *read;
        if (p.tab_width && !in_range(*p.tab_width, 1, 32)) std::abort();
        if (p.indent_size) {
            if (auto* columns = std::get_if<text::Columns>(&*p.indent_size);
                columns && !in_range(columns->count, 1, 32))
                std::abort();
        }
        if (p.max_line_length && *p.max_line_length < 1) std::abort();
        if (p.encoding && (p.encoding < text::ENCODING_CHOICES.data() ||
                           p.encoding >= text::ENCODING_CHOICES.data() + text::ENCODING_CHOICES.size()))
            std::abort();
    }
    return 0;
}
