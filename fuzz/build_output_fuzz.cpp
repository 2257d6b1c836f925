// Reading a build's output, on any bytes in any pieces: the first byte
// picks the line cap, the second the piece size. The lines are the same
// whatever the pieces, each is valid UTF-8 without a line feed or NUL, the
// colour-code removal agrees with its pattern, and the parser keeps its
// rules: a problem's first output line is not after its last, and only a
// location line takes the waiting header.

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "editor/build/build_output.h"
#include "text/regex.h"

using namespace tessarin;

namespace {

std::vector<std::string> lines_of(std::string_view input, size_t cap, size_t piece) {
    editor::BuildLineReader reader(cap);
    std::vector<std::string> lines;
    auto emit = [&](std::string line) { lines.push_back(std::move(line)); };
    for (size_t at = 0; at < input.size(); at += piece) reader.feed(input.substr(at, piece), emit);
    reader.finish(emit);
    return lines;
}

std::string strip_by_pattern(text::Regex& regex, const std::string& text) {
    std::string out;
    size_t from = 0;
    text::MatchSpan span;
    while (regex.search(text, from, &span) == text::MatchOutcome::Found) {
        out += text.substr(from, span.start - from);
        from = span.end;
    }
    out += text.substr(from);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t cap = size_t(data[0] % 64) + 1;
    const size_t piece = size_t(data[1] % 13) + 1;
    std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

    static text::Regex ansi = *text::Regex::compile(editor::ANSI_ESCAPE);
    const std::vector<std::string> lines = lines_of(input, cap, piece);
    if (lines != lines_of(input, cap, input.size() + 1)) std::abort();

    editor::BuildLineParser parser;
    size_t index = 0;
    for (const std::string& line : lines) {
        if (!g_utf8_validate(line.data(), gssize(line.size()), nullptr)) std::abort();
        if (line.find('\n') != std::string::npos) std::abort();
        const std::string clean = editor::strip_ansi(line);
        if (clean != strip_by_pattern(ansi, line)) std::abort();
        const auto before = parser.pending_header();
        const auto problem = parser.parse(clean, index);
        if (problem) {
            if (problem->first_output_line > problem->last_output_line) std::abort();
            if (problem->last_output_line != index) std::abort();
            // Only a location line that took the waiting header reaches back.
            if (problem->first_output_line != index &&
                (!before || before->output_line != problem->first_output_line))
                std::abort();
        }
        // A header is made by its own line or kept as it was.
        const auto& after = parser.pending_header();
        if (after && after->output_line != index && (!before || before->output_line != after->output_line))
            std::abort();
        ++index;
    }
    return 0;
}
