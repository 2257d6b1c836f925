// The reader of `git blame --porcelain` output on any bytes: it never
// crashes, gives one record per file line (a line that begins with a tab)
// once a commit header was seen, every record's id is 40 hexadecimal
// digits, and its texts are valid UTF-8.

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "git/blame.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lines = git::parse_blame_porcelain(input);

    std::size_t expected = 0;
    bool header_seen = false;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.front() == '\t') {
            if (header_seen) ++expected;
            continue;
        }
        // Ids are ASCII, so no byte of one is touched by the UTF-8 repair.
        if (git::is_commit_id(line.substr(0, line.find(' '))) ||
            (line.size() == 41 && line[40] == '\r' && git::is_commit_id(line.substr(0, 40))))
            header_seen = true;
    }
    if (lines.size() != expected) std::abort();
    for (const auto& commit : lines) {
        if (!git::is_commit_id(commit.id)) std::abort();
        for (const std::string* text : {&commit.author, &commit.summary})
            if (!g_utf8_validate(text->data(), gssize(text->size()), nullptr)) std::abort();
    }
    return 0;
}
