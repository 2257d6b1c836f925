/*
 * Builds TOML text piece by piece in plain strings, with no document behind it. line puts its name
 * through key, which falls back on quote for names that cannot stand bare, and string_array quotes
 * its items the same way. quote cuts its input into valid UTF-8 runs for append_escaped and deals
 * with NUL and invalid bytes itself, between the runs.
 */
#include "config/toml_write.h"

#include <glib.h>

#include <fmt/format.h>

namespace tessarin::config::toml_write {

namespace {

// Needs valid UTF-8 without NUL, which quote sees to by passing only the runs GLib accepted.
void append_escaped(std::string& out, std::string_view valid) {
    for (size_t i = 0; i < valid.size(); ++i) {
        auto c = static_cast<unsigned char>(valid[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                // TOML forbids the other C0 controls and DEL unescaped; the C1
                // controls (U+0080 to U+009F, two bytes from 0xC2) are allowed
                // but invisible, so they are escaped as well.
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{:04X}", c);
                } else if (c == 0xC2 && i + 1 < valid.size() &&
                           static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
                    out += fmt::format("\\u{:04X}", static_cast<unsigned char>(valid[i + 1]));
                    ++i;
                } else {
                    out += valid[i];
                }
        }
    }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    // g_utf8_validate_len refuses NUL bytes, which are valid UTF-8.
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end) {
        const char* stop = nullptr;
        if (g_utf8_validate_len(p, end - p, &stop)) return true;
        if (*stop != '\0') return false;
        p = stop + 1;
    }
    return true;
}

std::string quote(std::string_view text) {
    std::string out = "\"";
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end) {
        const char* stop = nullptr;
        bool valid = g_utf8_validate_len(p, end - p, &stop);
        // On failure `stop` marks the first byte not accepted, on success the end, so this run is
        // the good part either way, and possibly empty.
        append_escaped(out, std::string_view(p, stop - p));
        if (valid) break;
        if (*stop == '\0') {
            out += "\\u0000";
            p = stop + 1;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD for one invalid byte
            // Going on one byte at a time gives each bad byte its own replacement: "a", FF, FE,
            // "b" becomes "a", two U+FFFD and "b".
            p = stop + 1;
        }
    }
    out += '"';
    return out;
}

bool is_bare_key(std::string_view name) {
    // The loop below would accept an empty name, but TOML has no empty bare key; key writes it as
    // "".
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string key(std::string_view name) {
    return is_bare_key(name) ? std::string(name) : quote(name);
}

std::string string_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quote(items[i]);
    }
    out += ']';
    return out;
}

std::string line(std::string_view name, std::string_view value) {
    std::string out = key(name);
    out += " = ";
    out += value;
    out += '\n';
    return out;
}

}  // namespace tessarin::config::toml_write
