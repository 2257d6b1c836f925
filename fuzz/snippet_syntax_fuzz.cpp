// The snippet parser on any bytes: it never fails or overflows the stack,
// every body has exactly one final cursor, and escaped text parses back to
// that same text.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/snippets/snippet_syntax.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto items = text::parse_snippet(body);
    auto finals = std::count_if(items.begin(), items.end(), [](const text::SnippetItem& item) {
        return std::holds_alternative<text::SnippetFinalCursor>(item);
    });
    if (finals != 1) std::abort();
    (void)text::snippet_plain_text(items);

    auto escaped = text::parse_snippet(text::escape_snippet_text(body));
    if (text::snippet_plain_text(escaped) != body) std::abort();
    if (escaped.size() != (body.empty() ? 1u : 2u)) std::abort();

    text::SnippetSources sources;
    sources.selection = std::string(body);
    sources.file_name = std::string(body);
    auto filled = text::fill_snippet_variables(body, text::snippet_variables(sources));
    (void)text::parse_snippet(text::indent_snippet_text(filled, "  ", "\t"));
    return 0;
}
