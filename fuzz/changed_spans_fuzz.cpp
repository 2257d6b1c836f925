// Any sequence of edits noted against a copy: noting each one ends (a
// hang is a finding), the spans add up to the text's length with no more
// changed ones than the limit, and patching the copy with the changed
// spans' texts gives the text now. The first two bytes give the copy's
// length; every four after them are one edit: two bytes of start, one of
// characters removed and one of characters inserted.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/git/changed_spans.h"

using namespace tessarin;
using Span = text::ChangedSpans::Span;

namespace {

// Copy characters are one byte, inserted ones two, so that characters and
// bytes differ as they do in a real document.
std::string encode(const std::vector<char32_t>& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t length = (std::size_t(data[0]) << 8 | data[1]) % 8192;
    std::vector<char32_t> now;
    for (std::size_t i = 0; i < length; ++i) now.push_back(U'a' + char32_t(i % 26));
    const std::string copy = encode(now);
    text::ChangedSpans spans(length);
    char32_t next_inserted = 0xE0;
    for (std::size_t at = 2; at + 4 <= size; at += 4) {
        const std::uint64_t start = std::uint64_t(data[at]) << 8 | data[at + 1];
        const std::uint64_t removed = data[at + 2] % 64;
        const std::uint64_t inserted = data[at + 3] % 8;
        // The model clamps as note does.
        const std::size_t from = std::min<std::size_t>(start, now.size());
        const std::size_t cut = std::min<std::size_t>(removed, now.size() - from);
        now.erase(now.begin() + std::ptrdiff_t(from), now.begin() + std::ptrdiff_t(from + cut));
        std::vector<char32_t> added;
        for (std::uint64_t n = 0; n < inserted; ++n) {
            added.push_back(next_inserted);
            next_inserted = next_inserted == 0x7FF ? 0xE0 : next_inserted + 1;
        }
        now.insert(now.begin() + std::ptrdiff_t(from), added.begin(), added.end());
        spans.note(start, removed, inserted);
        if (spans.length() != now.size()) std::abort();
        if (spans.changed_count() > text::CHANGED_SPAN_LIMIT) std::abort();
    }
    std::uint64_t covered = 0;
    std::vector<std::string> changed;
    for (const Span& span : spans.spans()) {
        if (span.length == 0) std::abort();
        if (!span.kept) {
            changed.push_back(encode(std::vector<char32_t>(
                now.begin() + std::ptrdiff_t(covered), now.begin() + std::ptrdiff_t(covered + span.length))));
        }
        covered += span.length;
        if (covered > now.size()) std::abort();
    }
    if (covered != now.size()) std::abort();
    if (text::patch_copy(copy, spans.spans(), changed) != encode(now)) std::abort();
    return 0;
}
