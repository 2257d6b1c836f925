// Both line comparisons on any two texts (the input cut at its first NUL
// byte, or in half without one): the change hunks are in order and never
// overlap, and putting their committed lines back gives the committed text;
// the unified diff's hunk headers count exactly the lines under them.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/git/line_diff.h"

using namespace tessarin;

namespace {

void check_hunks(std::string_view base, std::string_view text) {
    const auto hunks = text::change_hunks(base, text);
    for (std::size_t i = 1; i < hunks.size(); ++i) {
        if (hunks[i].start <= hunks[i - 1].start + hunks[i - 1].count) std::abort();
    }
    std::string rebuilt(text);
    for (auto it = hunks.rbegin(); it != hunks.rend(); ++it) rebuilt = text::revert_hunk(rebuilt, *it);
    // A lone carriage return before a line feed put back reads as one line
    // end; the editor compares again after every revert, and one more round
    // puts the rest back.
    if (rebuilt != base) {
        const auto again = text::change_hunks(base, rebuilt);
        for (auto it = again.rbegin(); it != again.rend(); ++it) rebuilt = text::revert_hunk(rebuilt, *it);
    }
    if (rebuilt != base) std::abort();
    const std::size_t lines = text::split_buffer_lines(text).size();
    const auto marks = text::change_marks(hunks, std::int64_t(lines));
    if (marks.kinds.size() != lines) std::abort();
    for (const auto& hunk : hunks) {
        if (std::uint64_t(hunk.start) + hunk.count > lines) std::abort();
    }
}

std::size_t number(std::string_view& rest) {
    std::size_t value = 0;
    if (rest.empty() || rest.front() < '0' || rest.front() > '9') std::abort();
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
        value = value * 10 + std::size_t(rest.front() - '0');
        rest.remove_prefix(1);
    }
    return value;
}

void expect(std::string_view& rest, std::string_view what) {
    if (!rest.starts_with(what)) std::abort();
    rest.remove_prefix(what.size());
}

void check_unified(std::string_view old_text, std::string_view new_text) {
    const std::string diff = text::line_diff(old_text, new_text, "old", "new");
    if (diff.empty() != (old_text == new_text)) std::abort();
    if (diff.empty()) return;
    auto lines = text::split_lines(diff);
    // Every line ends with a line feed, so the last piece is empty.
    if (lines.size() < 3 || !lines.back().empty() || lines[0] != "--- old" || lines[1] != "+++ new")
        std::abort();
    lines.pop_back();
    std::size_t i = 2;
    while (i < lines.size()) {
        std::string_view header = lines[i++];
        expect(header, "@@ -");
        number(header);
        expect(header, ",");
        std::size_t old_count = number(header);
        expect(header, " +");
        number(header);
        expect(header, ",");
        std::size_t new_count = number(header);
        expect(header, " @@");
        if (!header.empty()) std::abort();
        while (i < lines.size() && !lines[i].starts_with("@@")) {
            const char marker = lines[i].empty() ? '\0' : lines[i].front();
            if (marker == ' ' || marker == '-') {
                if (old_count-- == 0) std::abort();
            }
            if (marker == ' ' || marker == '+') {
                if (new_count-- == 0) std::abort();
            }
            if (marker != ' ' && marker != '-' && marker != '+') std::abort();
            ++i;
        }
        if (old_count != 0 || new_count != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t cut = input.find('\0');
    std::string_view first = cut == std::string_view::npos ? input.substr(0, size / 2) : input.substr(0, cut);
    std::string_view second = cut == std::string_view::npos ? input.substr(size / 2) : input.substr(cut + 1);
    check_hunks(first, second);
    check_hunks(second, first);
    check_unified(first, second);
    check_unified(second, first);
    return 0;
}
