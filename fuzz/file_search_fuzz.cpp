// The Find in Files reader on any bytes, handed over in reads of any size
// (the first byte picks the size and the pattern): it refuses exactly the
// files that are not UTF-8 or hold NUL, and its matching lines and their
// numbers are those of a plain reading that splits the whole text into
// lines and tests each alone.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/codec.h"
#include "text/file_search.h"

using namespace tessarin;

namespace {

struct Choice {
    const char* typed;
    text::SearchChoices choices;
};

const Choice CHOICES[] = {
    {"ab", {.case_sensitive = true}},
    {"ab", {}},
    {"a-b", {.case_sensitive = true, .whole_word = true}},
    {"a.b", {.case_sensitive = true, .regex = true}},
    {"^b", {.case_sensitive = true, .regex = true}},
    {"b$", {.case_sensitive = true, .regex = true}},
    {"\\w+_xy", {.case_sensitive = true, .regex = true}},
    {"\\s+ab", {.regex = true}},
    {"(?<=a)b", {.case_sensitive = true, .regex = true}},
    {"x*", {.case_sensitive = true, .regex = true}},
    {";$", {.case_sensitive = true, .regex = true}},
    {"\\d+$", {.case_sensitive = true, .regex = true}},
    {"^\\s*//", {.case_sensitive = true, .regex = true}},
    {"^(a|b)", {.regex = true}},
    // Needles found byte-wise: caseless ASCII, and caseless with letters
    // whose other forms are not ASCII.
    {"abc", {}},
    {"kabs", {}},
    {"\\w+_xyz", {.regex = true}},
};

std::vector<uint32_t> plain_reading(std::string_view bytes, text::Regex& regex) {
    std::vector<uint32_t> lines;
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    uint32_t number = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t nl = bytes.find('\n', start);
        const size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        std::string_view line = bytes.substr(start, end - start);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        ++number;
        if (regex.search(line) == text::MatchOutcome::Found) lines.push_back(number);
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    const Choice& choice = CHOICES[(data[0] / 64 + data[0]) % std::size(CHOICES)];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    auto pattern = text::SearchPattern::compile(choice.typed, choice.choices);
    if (!pattern) std::abort();
    auto reference = text::Regex::compile(text::search_pattern_text(choice.typed, choice.choices));
    if (!reference) std::abort();
    text::FileSearcher searcher(std::move(*pattern));

    size_t at = 0;
    auto read = [&](char* out, size_t room) -> ssize_t {
        const size_t n = std::min({room, piece, bytes.size() - at});
        std::memcpy(out, bytes.data() + at, n);
        at += n;
        return ssize_t(n);
    };
    std::vector<text::LineHit> hits;
    uint64_t costly = 0;
    const auto result = searcher.scan(read, nullptr, 1'000'000, hits, costly);

    const auto check = text::scan_utf8(bytes);
    const bool text_file = check.valid && !check.nul;
    if ((result == text::FileScanResult::Text) != text_file) std::abort();
    if (!text_file) {
        if (!hits.empty()) std::abort();
        return 0;
    }
    std::vector<uint32_t> found;
    for (const auto& hit : hits) found.push_back(hit.line);
    if (costly == 0 && found != plain_reading(bytes, *reference)) std::abort();
    return 0;
}
