// The Markdown and HTML readers on any bytes: the preview's markup always
// parses, holds only the writer's own elements and nests them properly;
// link ranges lie inside the text on character boundaries; the HTML text
// and the open-tag scan never fail.

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "editor/markup/markup.h"

using namespace tessarin;

namespace {

// GMarkup calls this for each opening tag; closing and nesting are left to the parser itself.
// "markup" is allowed because check_markup wraps its input in that element.
void check_element(GMarkupParseContext*, const char* name, const char**, const char**, gpointer, GError**) {
    static constexpr const char* ALLOWED[] = {"markup", "span", "i", "b", "s", "tt", "small", "sup", "a"};
    for (const char* allowed : ALLOWED)
        if (std::strcmp(name, allowed) == 0) return;
    std::abort();
}

void check_markup(const std::string& markup) {
    // GMarkup wants one root element around everything, while the markup may be bare text or
    // several elements side by side.
    const std::string document = "<markup>" + markup + "</markup>";
    GMarkupParser parser{};
    parser.start_element = check_element;
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, GMarkupParseFlags(0), nullptr, nullptr);
    GError* error = nullptr;
    // The end call runs only when the parse succeeded, and catches elements still open at the end
    // of the text. Whichever call fails sets error, so the message below can be read.
    const bool ok = g_markup_parse_context_parse(context, document.data(),
                                                 static_cast<gssize>(document.size()), &error) &&
                    g_markup_parse_context_end_parse(context, &error);
    g_markup_parse_context_free(context);
    if (!ok) {
        std::fprintf(stderr, "not markup (%s):\n%s\n", error->message, document.c_str());
        std::abort();
    }
}

// UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9) offsets 0 and 2 pass, and offset
// 1 fails since A9 & C0 is 80. The end of the text counts as a boundary and is never indexed.
bool on_boundary(std::string_view text, size_t offset) {
    return offset == text.size() ||
           (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check_markup(editor::markdown_to_pango(text));
    (void)editor::html_to_text(text);
    (void)editor::innermost_open_tag(text);
    for (const editor::MarkdownLink& link : editor::find_markdown_links(text)) {
        if (link.source_start > link.source_end || link.source_end > text.size()) std::abort();
        // Together with the check above this keeps the text range inside the buffer too; empty
        // ranges pass.
        if (link.text_start < link.source_start || link.text_end > link.source_end ||
            link.text_start > link.text_end)
            std::abort();
        for (size_t offset : {link.source_start, link.source_end, link.text_start, link.text_end})
            if (!on_boundary(text, offset)) std::abort();
    }
    return 0;
}
