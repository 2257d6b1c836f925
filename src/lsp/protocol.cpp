#include "lsp/protocol.h"

#include <glib.h>

namespace tessarin::lsp {

namespace {

uint32_t units_of(gunichar c, PositionEncoding encoding) {
    switch (encoding) {
        case PositionEncoding::Utf8: return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        case PositionEncoding::Utf16: return c < 0x10000 ? 1 : 2;
        default: return 1;
    }
}

}  // namespace

uint32_t protocol_column_to_chars(std::string_view line, uint32_t column, PositionEncoding encoding) {
    uint64_t units = 0;
    uint32_t chars = 0;
    const char* p = line.data();
    const char* end = line.data() + line.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // Malformed bytes never come from a GTK buffer; each counts as one
        // character of one unit so the walk still ends.
        const bool malformed = c == gunichar(-1) || c == gunichar(-2);
        const char* next = malformed ? p + 1 : g_utf8_next_char(p);
        units += malformed ? 1 : units_of(c, encoding);
        if (units > column) return chars;
        ++chars;
        p = next;
    }
    return chars;
}

}  // namespace tessarin::lsp
