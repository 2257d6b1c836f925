#include "text/codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "text/byte_scan.h"
#include "text/write_buffer.h"

namespace tessarin::text {

namespace {

using namespace bytes;

// The character-set guess never reads more than this.
constexpr std::size_t GUESS_LIMIT = 4 * 1024 * 1024;

constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

constexpr std::string_view BINARY_TEXT =
    "This appears to be a binary file, not text, so Tessarin cannot open it without damaging it.";

// The line breaks of a text, by kind.
struct BreakCounts {
    std::size_t lf = 0;
    std::size_t crlf = 0;
    std::size_t cr = 0;
};

// Decoded text plus what the decoder saw on the way, so that callers need
// no further pass over it.
struct Decoded {
    std::string text;
    bool replaced = false;
    bool nul = false;
    bool cr = false;
    // Set when the text was made LF on its way into `text`, with the breaks
    // it had; otherwise `text` still holds every CR.
    std::optional<BreakCounts> breaks;
};

// --- Line breaks -----------------------------------------------------------

// Copies s[from, to) to `out` with every CR LF and lone CR made LF, counting
// each kind of break; `out` has room for to - from + 8 bytes. A CR at the end
// looks at the byte after `to` (s holds n bytes), and an LF there that makes
// it CR LF is taken too. Returns where the copy stopped: `to`, or one past it.
std::size_t copy_normalized(const unsigned char* s, std::size_t from, std::size_t to, std::size_t n,
                            char* out, std::size_t& written, BreakCounts& counts) {
    char* w = out;
    std::size_t i = from;
    while (i < to) {
        if (i + 8 <= to) {
            // Eight bytes at a time up to the next CR; `out` has room for a
            // whole word past what is kept.
            std::uint64_t v = load64(s + i);
            std::uint64_t crs = each_zero_byte(v ^ CR_BYTES);
            std::uint64_t lfs = each_zero_byte(v ^ LF_BYTES);
            std::memcpy(w, &v, 8);
            if (crs == 0) {
                counts.lf += count_marked(lfs);
                w += 8;
                i += 8;
                continue;
            }
            std::size_t before = first_marked(crs);
            counts.lf += count_marked(marks_before(lfs, before));
            w += before;
            i += before;
        }
        unsigned char c = s[i];
        if (c == '\r') {
            if (i + 1 < n && s[i + 1] == '\n') {
                ++counts.crlf;
                i += 2;
            } else {
                ++counts.cr;
                ++i;
            }
            *w++ = '\n';
        } else {
            if (c == '\n') ++counts.lf;
            *w++ = static_cast<char>(c);
            ++i;
        }
    }
    written = static_cast<std::size_t>(w - out);
    return i;
}

// --- UTF-8 ---------------------------------------------------------------

// What a lead byte asks of the bytes after it: how many continuation bytes,
// and the range the first of them must lie in (the others lie in 80..BF).
// `need` is 0 for a byte that starts no well-formed sequence. Follows the
// Unicode table of well-formed byte sequences.
struct LeadByte {
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
};

LeadByte lead_byte(unsigned char b) {
    LeadByte l;
    if (b >= 0xC2 && b <= 0xDF) {
        l.need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        l.need = 2;
        if (b == 0xE0) l.lo = 0xA0;
        if (b == 0xED) l.hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        l.need = 3;
        if (b == 0xF0) l.lo = 0x90;
        if (b == 0xF4) l.hi = 0x8F;
    }
    return l;
}

// The length of the well-formed sequence at s[i], 0 when it is malformed.
std::size_t sequence_length(const unsigned char* s, std::size_t i, std::size_t n) {
    auto [need, lo, hi] = lead_byte(s[i]);
    if (need == 0) return 0;
    if (i + need >= n) return 0;
    for (std::size_t k = 1; k <= need; ++k) {
        unsigned char c = s[i + k];
        if (c < lo || c > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

// Passes i over the well-formed sequences that start at s[i] (a byte at or
// above 0x80) up to the next ASCII byte, the commonest forms tested first;
// false with i at the first malformed sequence.
bool multibyte_run(const unsigned char* s, std::size_t& i, std::size_t n) {
    do {
        const unsigned char b = s[i];
        if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            i += 2;
        } else if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
                   (s[i + 2] & 0xC0) == 0x80) {
            i += 3;
        } else if (std::size_t len = sequence_length(s, i, n); len > 0) {
            i += len;
        } else {
            return false;
        }
    } while (i < n && s[i] >= 0x80);
    return true;
}

// What a scan of part of the bytes found.
struct Utf8Part {
    std::size_t end = 0;  // where the scan stopped; the malformed sequence there when !valid
    bool valid = true;
    bool nul = false;
    bool cr = false;
};

// Scans s[i..] for validity, U+0000 and CR up to `stop`, or a little past it
// to finish a sequence or a block of ASCII; s holds n bytes. ASCII is passed
// over sixteen bytes at a time, and a run of multi-byte sequences one
// sequence at a time, with the commonest forms tested first.
Utf8Part scan_utf8_part(const unsigned char* s, std::size_t i, std::size_t stop, std::size_t n) {
    Utf8Part part;
    // NUL and CR can only stand for themselves in well-formed UTF-8, so a
    // test of whole blocks, whatever else they hold, says whether they occur.
    AsciiBlocks blocks;
    while (i < stop) {
        if (i + AsciiBlocks::SIZE <= n) {
            std::size_t ascii = blocks.first_high(s + i);
            i += ascii;
            if (ascii == AsciiBlocks::SIZE) continue;
        }
        unsigned char b = s[i];
        if (b < 0x80) {
            if (b == 0) part.nul = true;
            if (b == '\r') part.cr = true;
            ++i;
            continue;
        }
        if (!multibyte_run(s, i, n)) {
            part.valid = false;
            part.end = i;
            return part;
        }
    }
    part.end = i;
    part.nul = part.nul || blocks.nul();
    part.cr = part.cr || blocks.cr();
    return part;
}

// The offset of the first malformed sequence, or none.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    Utf8Part part = scan_utf8_part(s, 0, bytes.size(), bytes.size());
    if (part.valid) return std::nullopt;
    return part.end;
}

// Decodes with one U+FFFD for each maximal malformed subpart, the way the
// WHATWG decoder does; the valid stretches are copied whole.
Decoded decode_utf8_replacing(std::string_view bytes, std::size_t first_invalid) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    Decoded d;
    d.replaced = true;
    reserve_for_writing(d.text, n + n / 8 + 16);
    d.text.append(bytes.substr(0, first_invalid));
    std::size_t i = first_invalid;
    while (i < n) {
        // s[i] starts a malformed sequence: skip the longest prefix of it
        // that could still have become valid, and write one U+FFFD.
        auto [need, lo, hi] = lead_byte(s[i]);
        ++i;
        for (std::size_t k = 0; k < need && i < n; ++k) {
            if (s[i] < lo || s[i] > hi) break;
            lo = 0x80;
            hi = 0xBF;
            ++i;
        }
        d.text.append(REPLACEMENT_UTF8);
        std::size_t valid = first_invalid_utf8(bytes.substr(i)).value_or(n - i);
        d.text.append(bytes.substr(i, valid));
        i += valid;
    }
    d.nul = std::memchr(d.text.data(), 0, d.text.size()) != nullptr;
    d.cr = std::memchr(d.text.data(), '\r', d.text.size()) != nullptr;
    return d;
}

// Well-formed UTF-8, checked and copied a block at a time so that each block
// is read from memory once, its line breaks made LF on the way. None, with
// the offset of the first malformed sequence in `invalid_at`, when the bytes
// are not well-formed. U+0000 stops the copy (the text is refused as binary
// whole, so copying on would be wasted) but not the check.
std::optional<Decoded> copy_valid_utf8(std::string_view bytes, std::size_t& invalid_at) {
    constexpr std::size_t BLOCK = 16 * 1024;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    Decoded d;
    reserve_for_writing(d.text, n);
    BreakCounts counts;
    std::size_t pos = 0;
    while (pos < n) {
        Utf8Part part = scan_utf8_part(s, pos, std::min(n, pos + BLOCK), n);
        if (!part.valid) {
            invalid_at = part.end;
            return std::nullopt;
        }
        d.nul = d.nul || part.nul;
        if (part.cr && !d.cr) {
            // Breaks are counted from the first CR on; the LFs before it
            // were copied as they are.
            d.cr = true;
            counts.lf = static_cast<std::size_t>(std::count(d.text.begin(), d.text.end(), '\n'));
        }
        if (d.nul) {
            pos = part.end;
        } else if (d.cr) {
            char buffer[BLOCK + 32];
            std::size_t written = 0;
            pos = copy_normalized(s, pos, part.end, n, buffer, written, counts);
            d.text.append(buffer, written);
        } else {
            d.text.append(bytes.substr(pos, part.end - pos));
            pos = part.end;
        }
    }
    if (d.nul) {
        d.text.clear();
    } else if (d.cr) {
        d.breaks = counts;
    }
    return d;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        char b[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 2);
    } else if (c < 0x10000) {
        char b[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 3);
    } else {
        char b[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 4);
    }
}

// The code point of valid UTF-8 at s[i]; advances i.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    char32_t c = s[i];
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (len > 1) {
        c &= 0x3Fu >> (len - 1);
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
    }
    i += len;
    return c;
}

// --- UTF-16 --------------------------------------------------------------

Decoded decode_utf16(std::string_view bytes, bool big_endian) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t k) -> char32_t {
        return big_endian ? (char32_t{s[2 * k]} << 8) | s[2 * k + 1]
                          : (char32_t{s[2 * k + 1]} << 8) | s[2 * k];
    };
    Decoded d;
    d.text.reserve(units + units / 2 + 4);
    for (std::size_t k = 0; k < units; ++k) {
        char32_t u = unit(k);
        if (u < 0x80) {
            if (u == 0) d.nul = true;
            if (u == '\r') d.cr = true;
            d.text.push_back(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 &&
                   unit(k + 1) <= 0xDFFF) {
            append_utf8(d.text, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            d.text.append(REPLACEMENT_UTF8);
            d.replaced = true;
        } else {
            append_utf8(d.text, u);
        }
    }
    if (bytes.size() % 2 != 0) {
        d.text.append(REPLACEMENT_UTF8);
        d.replaced = true;
    }
    return d;
}

void append_utf16_unit(std::string& out, char32_t u, bool big_endian) {
    char b[2];
    if (big_endian) {
        b[0] = static_cast<char>(u >> 8);
        b[1] = static_cast<char>(u & 0xFF);
    } else {
        b[0] = static_cast<char>(u & 0xFF);
        b[1] = static_cast<char>(u >> 8);
    }
    out.append(b, 2);
}

// Turns CR LF and lone CR into LF in place, counting each kind on the way.
BreakCounts normalize_in_place(std::string& text) {
    BreakCounts counts;
    char* d = text.data();
    std::size_t n = text.size();
    std::size_t read = 0;
    std::size_t write = 0;
    for (;;) {
        const void* found = std::memchr(d + read, '\r', n - read);
        std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - d) : n;
        counts.lf += static_cast<std::size_t>(std::count(d + read, d + end, '\n'));
        if (write != read) std::memmove(d + write, d + read, end - read);
        write += end - read;
        read = end;
        if (!found) break;
        if (read + 1 < n && d[read + 1] == '\n') {
            ++counts.crlf;
            read += 2;
        } else {
            ++counts.cr;
            ++read;
        }
        d[write++] = '\n';
    }
    text.resize(write);
    return counts;
}

LineEnding dominant_line_ending(const BreakCounts& c) {
    if (c.crlf > c.lf && c.crlf >= c.cr) return LineEnding::Crlf;
    if (c.cr > c.lf && c.cr > c.crlf) return LineEnding::Cr;
    return LineEnding::Lf;
}

std::string_view ending_bytes(LineEnding ending) {
    switch (ending) {
        case LineEnding::Lf: return "\n";
        case LineEnding::Crlf: return "\r\n";
        case LineEnding::Cr: return "\r";
    }
    return "\n";
}

// Appends `text` to `out` with every line break (LF, CR LF or lone CR)
// written as `ending`.
void append_with_endings(std::string& out, std::string_view text, LineEnding ending, bool has_cr) {
    std::string_view eol = ending_bytes(ending);
    if (!has_cr) {
        if (ending == LineEnding::Lf) {
            out.append(text);
            return;
        }
        std::size_t start = 0;
        for (;;) {
            std::size_t lf = text.find('\n', start);
            if (lf == std::string_view::npos) break;
            out.append(text.substr(start, lf - start));
            out.append(eol);
            start = lf + 1;
        }
        out.append(text.substr(start));
        return;
    }
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        out.append(text.substr(start, i - start));
        out.append(eol);
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    out.append(text.substr(start));
}

std::size_t count_breaks(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                    std::count(text.begin(), text.end(), '\r'));
}

// --- Choosing the encoding ----------------------------------------------------

struct Bom {
    Encoding encoding;
    std::size_t length;
};

std::optional<Bom> sniff_bom(std::string_view b) {
    if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return Bom{Encoding::Utf8, 3};
    if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") return Bom{Encoding::Utf16Le, 2};
    if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") return Bom{Encoding::Utf16Be, 2};
    return std::nullopt;
}

EncodeError unmappable_error(std::string_view text, std::size_t offset, Encoding encoding) {
    EncodeError e;
    std::size_t i = offset;
    e.character = next_code_point(text, i);
    std::string_view before = text.substr(0, offset);
    std::size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    e.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    e.column = 1 + static_cast<std::size_t>(
                       std::count_if(before.begin() + static_cast<std::ptrdiff_t>(line_start), before.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    e.encoding = encoding_label(encoding, false);
    return e;
}

// Whether writing `text` in `encoding`, every character and line break as it
// stands, gives exactly `expected`. The text goes to one encoder in slices, so
// that a large file is not held twice; the encoder is flushed only after the
// last, since a stateful one (ISO-2022-JP) may stay shifted across a line
// break and only the whole stream says where it shifts back.
bool writes_back_to(std::string_view text, Encoding encoding, std::string_view expected) {
    constexpr std::size_t SLICE = 1024 * 1024;
    LegacyEncoder encoder(encoding);
    std::string bytes;
    std::size_t pos = 0;
    std::size_t matched = 0;
    do {
        std::size_t end = text.size();
        if (end - pos > SLICE) {
            // A slice ends before the lead byte of a character.
            end = pos + SLICE;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        }
        bytes.clear();
        if (!encoder.write(text.substr(pos, end - pos), end == text.size(), bytes)) return false;
        if (expected.substr(matched, bytes.size()) != bytes) return false;
        matched += bytes.size();
        pos = end;
    } while (pos < text.size());
    return matched == expected.size();
}

}  // namespace

std::string_view line_ending_name(LineEnding ending) {
    switch (ending) {
        case LineEnding::Lf: return "lf";
        case LineEnding::Crlf: return "crlf";
        case LineEnding::Cr: return "cr";
    }
    return "lf";
}

std::optional<LineEnding> line_ending_from_name(std::string_view name) {
    if (name == "lf") return LineEnding::Lf;
    if (name == "crlf") return LineEnding::Crlf;
    if (name == "cr") return LineEnding::Cr;
    return std::nullopt;
}

std::string_view display_text(DecodeError) {
    return BINARY_TEXT;
}

std::string_view debug_text(DecodeError) {
    return "Binary";
}

std::string display_text(const EncodeError& error) {
    std::string character;
    append_utf8(character, error.character);
    return fmt::format(
        "The character \u201c{}\u201d (line {}, column {}) cannot be written in {}. Choose an encoding that "
        "includes it, such as Unicode (UTF-8), from Document \u25b8 Encoding.",
        character, error.line, error.column, error.encoding);
}

std::string debug_text(const EncodeError& error) {
    std::string character;
    append_utf8(character, error.character);
    return fmt::format("EncodeError {{ character: '{}', line: {}, column: {}, encoding: \"{}\" }}", character,
                       error.line, error.column, error.encoding);
}

base::Error to_error(DecodeError error) {
    return base::Error(base::ErrorKind::InvalidData, std::string(display_text(error)));
}

base::Error to_error(const EncodeError& error) {
    return base::Error(base::ErrorKind::InvalidData, display_text(error));
}

std::string binary_file_error() {
    return std::string(BINARY_TEXT);
}

std::string normalize_line_endings(std::string text) {
    if (std::memchr(text.data(), '\r', text.size()) == nullptr) return text;
    normalize_in_place(text);
    return text;
}

std::string encoding_label(Encoding encoding, bool bom) {
    std::string_view name = encoding_name(encoding);
    if (name.starts_with("windows-")) return "Windows-" + std::string(name.substr(8));
    if (encoding == Encoding::Utf8 && bom) return "UTF-8 with BOM";
    return std::string(name);
}

std::optional<std::string> decode_warning_text(const TextFormat& format, std::optional<LoadWarning> warning) {
    if (!warning) return std::nullopt;
    std::string label = encoding_label(format.encoding, format.bom);
    switch (*warning) {
        case LoadWarning::Replaced:
            return fmt::format(
                "Parts of this file could not be read as {} and are shown as \uFFFD. Saving writes that "
                "character in place of the original bytes.",
                label);
        case LoadWarning::UnusualForm:
        case LoadWarning::MixedLineEndingsAndUnusualForm:
            return fmt::format(
                "Some characters in this file are stored in an unusual form of {}, and saving writes them in "
                "the standard form.",
                label);
        case LoadWarning::MixedLineEndings: return std::nullopt;
    }
    return std::nullopt;
}

tl::expected<DecodedText, DecodeError> decode_text(std::string_view bytes, std::optional<Encoding> forced) {
    Encoding encoding = Encoding::Utf8;
    std::size_t skip = 0;
    // Bytes without a mark are decoded as UTF-8 on the way to finding out
    // whether they are UTF-8; only when they are not does the guess run.
    std::optional<Decoded> utf8;
    std::size_t invalid_at = 0;
    auto bom = sniff_bom(bytes);
    if (forced) {
        encoding = *forced;
        // Only the forced encoding's own mark is a mark; any other is text.
        if (bom && bom->encoding == encoding) skip = bom->length;
    } else if (bom) {
        encoding = bom->encoding;
        skip = bom->length;
    } else {
        utf8 = copy_valid_utf8(bytes, invalid_at);
        if (!utf8) encoding = guess_encoding(bytes.substr(0, std::min(bytes.size(), GUESS_LIMIT)));
    }

    std::string_view body = bytes.substr(skip);
    Decoded d;
    std::optional<bool> writes_back;
    switch (encoding) {
        case Encoding::Utf8:
            if (!utf8) utf8 = copy_valid_utf8(body, invalid_at);
            d = utf8 ? std::move(*utf8) : decode_utf8_replacing(body, invalid_at);
            break;
        case Encoding::Utf16Le: d = decode_utf16(body, false); break;
        case Encoding::Utf16Be: d = decode_utf16(body, true); break;
        default: {
            auto legacy = decode_legacy(encoding, body);
            d.text = std::move(legacy.text);
            d.replaced = legacy.replaced;
            d.nul = legacy.nul;
            d.cr = legacy.cr;
            writes_back = legacy.writes_back;
        }
    }
    if (d.nul) return tl::unexpected(DecodeError::Binary);

    // Well-formed UTF-8 and UTF-16 always write back to the same characters,
    // so only the legacy encodings need the round trip, which decoding told
    // for all but ISO-2022-JP. It runs before the line breaks are made LF
    // and keeps each break as it is, so that a file with mixed endings is
    // still told apart from one whose characters change.
    bool unusual = false;
    if (!d.replaced && is_legacy_encoding(encoding)) {
        unusual = !(writes_back ? *writes_back : writes_back_to(d.text, encoding, body));
    }

    BreakCounts counts;
    if (d.breaks) {
        counts = *d.breaks;
    } else if (d.cr) {
        counts = normalize_in_place(d.text);
    }

    DecodedText result;
    result.format = TextFormat{encoding, dominant_line_ending(counts), skip > 0};
    const bool mixed = (counts.lf > 0) + (counts.crlf > 0) + (counts.cr > 0) >= 2;
    if (d.replaced) {
        result.warning = LoadWarning::Replaced;
    } else if (mixed && unusual) {
        result.warning = LoadWarning::MixedLineEndingsAndUnusualForm;
    } else if (mixed) {
        result.warning = LoadWarning::MixedLineEndings;
    } else if (unusual) {
        result.warning = LoadWarning::UnusualForm;
    }
    result.text = std::move(d.text);
    return result;
}

tl::expected<std::string, EncodeError> encode_text(std::string_view text, const TextFormat& format) {
    bool has_cr = std::memchr(text.data(), '\r', text.size()) != nullptr;
    LineEnding ending = format.line_ending;
    std::size_t growth = ending == LineEnding::Crlf ? count_breaks(text) : 0;
    std::string out;

    switch (format.encoding) {
        case Encoding::Utf8: {
            out.reserve(text.size() + growth + 3);
            if (format.bom) out.append("\xEF\xBB\xBF");
            append_with_endings(out, text, ending, has_cr);
            return out;
        }
        case Encoding::Utf16Le:
        case Encoding::Utf16Be: {
            bool be = format.encoding == Encoding::Utf16Be;
            out.reserve(2 * (text.size() + growth) + 2);
            if (format.bom) append_utf16_unit(out, 0xFEFF, be);
            for (std::size_t i = 0; i < text.size();) {
                char c = text[i];
                if (c == '\r' || c == '\n') {
                    for (char e : ending_bytes(ending))
                        append_utf16_unit(out, static_cast<unsigned char>(e), be);
                    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
                    continue;
                }
                char32_t cp = next_code_point(text, i);
                if (cp >= 0x10000) {
                    cp -= 0x10000;
                    append_utf16_unit(out, 0xD800 + (cp >> 10), be);
                    append_utf16_unit(out, 0xDC00 + (cp & 0x3FF), be);
                } else {
                    append_utf16_unit(out, cp, be);
                }
            }
            return out;
        }
        default: break;
    }

    // Legacy encodings write no byte-order mark, whatever the format says.
    std::string ended;
    std::string_view source = text;
    if (has_cr || (ending != LineEnding::Lf && std::memchr(text.data(), '\n', text.size()) != nullptr)) {
        ended.reserve(text.size() + growth);
        append_with_endings(ended, text, ending, has_cr);
        source = ended;
    }
    out.reserve(source.size() + 3);
    if (encode_legacy(format.encoding, source, out)) return out;

    // Line and column count the document's own line breaks, whichever
    // ending the format writes.
    std::string normalized = has_cr ? normalize_line_endings(std::string(text)) : std::string();
    std::string_view lf_text = has_cr ? std::string_view(normalized) : text;
    auto at = first_unmappable(format.encoding, lf_text);
    if (!at) {
        // The whole text failed while every character alone fits: only a
        // converter that cannot handle some sequence gets here. Name the
        // first character of the text rather than write damaged bytes.
        at = 0;
    }
    return tl::unexpected(unmappable_error(lf_text, *at, format.encoding));
}

Utf8Scan scan_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const Utf8Part part = scan_utf8_part(s, 0, bytes.size(), bytes.size());
    return Utf8Scan{part.valid, part.nul, part.cr};
}

std::optional<std::size_t> utf8_run_end(std::string_view bytes, std::size_t from) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = from;
    if (i >= bytes.size() || s[i] < 0x80) return i;
    if (!multibyte_run(s, i, bytes.size())) return std::nullopt;
    return i;
}

}  // namespace tessarin::text
