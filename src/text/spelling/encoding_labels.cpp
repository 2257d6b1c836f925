/*
 * Resolves a declared character-set label to an encoding name through one table, and turns bytes
 * in a named encoding into UTF-8. Decoding lets a byte-order mark decide first, then goes through
 * the UTF-16, replacement and table-driven cases written out here, five names given to ICU, and
 * the editor's own legacy decoder, with UTF-8 as the last resort. The names the label lookup
 * returns are compared exactly, case included, by the decoder, so a name changed in the table must
 * change there too. Nothing is kept between calls.
 */
#include "text/spelling/encoding_labels.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>
#include <optional>

#include "text/encodings.h"

namespace tessarin::text {

namespace {

// Holds views of string literals and a list whose backing array lives as long as the static
// LABELS. A copy of a group does not keep that array alive, so groups belong in static tables.
struct LabelGroup {
    std::string_view encoding;
    std::initializer_list<std::string_view> labels;
};

// The Standard's whole table of labels.
const LabelGroup LABELS[] = {
    {"UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987",
      "l2", "latin2"}},
    {"ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988",
      "l3", "latin3"}},
    {"ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988",
      "l4", "latin4"}},
    {"ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
      "iso_8859-5:1988"}},
    {"ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
      "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6",
      "iso_8859-6:1987"}},
    {"ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
      "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
      "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", {"koi8-ru", "koi8-u"}},
    {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
      "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
      "x-cp1252"}},
    {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
      "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
      "x-gbk"}},
    {"gb18030", {"gb18030"}},
    {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {"EUC-KR",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
      "ksc5601", "ksc_5601", "windows-949"}},
    {"replacement",
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"x-user-defined", {"x-user-defined"}},
};

// Exactly these five characters count, whatever the locale; a vertical tab does not, unlike with
// isspace.
bool is_ascii_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Folds only A to Z, so bytes above 0x7F must match exactly and the locale plays no part. The size
// test comes first because the loop indexes `b` by the length of `a`.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// U8_APPEND writes one to four bytes and moves `n` past them: 0x20AC gives E2 82 AC and n = 3. It
// sets `error` for a surrogate or a value above 0x10FFFF, and U+FFFD is written instead, so the
// output stays well-formed UTF-8.
void append_utf8(std::string& out, UChar32 c) {
    char buffer[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), n, 4, c, error);
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(buffer, std::size_t(n));
}

// Copies well-formed sequences byte for byte and writes U+FFFD for ill-formed ones. U8_NEXT moves
// `i` by at least one byte even on an error, which ends the loop: "a\xFFb" gives "a", U+FFFD, "b".
// The result can be longer than the input, since one bad byte becomes three.
std::string decode_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(b, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.data() + start, std::size_t(i - start));
        }
    }
    return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    // Reads bytes i and i + 1, so callers must check that i + 1 is in range. The casts to unsigned
    // char keep bytes from 0x80 up from being sign-extended into the other half.
    auto unit = [&](std::size_t i) -> UChar {
        const auto hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
        return UChar(hi << 8 | lo);
    };
    // Declared outside the loop because the test after it needs the final value: bytes.size() for
    // an even length, one less for an odd one.
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const UChar u = unit(i);
        // i + 3 must be in range for the second unit to be whole. D8 3D DE 00 in big-endian order
        // is the lead 0xD83D and the trail 0xDE00, which join to U+1F600.
        if (U16_IS_LEAD(u) && i + 3 < bytes.size() && U16_IS_TRAIL(unit(i + 2))) {
            append_utf8(out, U16_GET_SUPPLEMENTARY(u, unit(i + 2)));
            // Skips the trail; the loop's own step skips the lead.
            i += 2;
        } else if (U16_IS_SURROGATE(u)) {
            // Only the lone surrogate is replaced. The unit after it is read afresh on the next
            // turn, so an ordinary letter there survives.
            out += "\xEF\xBF\xBD";
        } else {
            append_utf8(out, u);
        }
    }
    if (i < bytes.size()) out += "\xEF\xBF\xBD";  // an odd byte at the end
    return out;
}

// ISO-8859-16 is not among ICU's converters: its upper half, A0 to FF.
constexpr std::array<char16_t, 96> ISO_8859_16_HIGH = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// `map` gets each byte as 0 to 255, never as a negative char, so it may use it as an index. Twice
// the input is only a first reservation; a character may need three bytes and the string then
// grows.
std::string decode_single_byte(std::string_view bytes, UChar32 (*map)(unsigned char)) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes) append_utf8(out, map(static_cast<unsigned char>(b)));
    return out;
}

// ICU calls this for unassigned, illegal and irregular input, and also for reset, close and clone,
// which come later in the enum and need no output. The error must be cleared before writing: ICU
// enters with a failure code set, and ucnv_cbToUWriteUChars does nothing while one is there.
void to_unicode_replacing(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                          UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;
    const UChar replacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// The encodings the editor does not offer for documents, through ICU.
std::optional<std::string> decode_with_icu(const char* converter, std::string_view bytes) {
    UErrorCode err = U_ZERO_ERROR;
    // The deleter closes the converter on every return below.
    std::unique_ptr<UConverter, void (*)(UConverter*)> from(ucnv_open(converter, &err), ucnv_close);
    if (U_FAILURE(err) || !from) return std::nullopt;
    ucnv_setToUCallBack(from.get(), to_unicode_replacing, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) return std::nullopt;
    // One unit for each byte, and one more so that the buffer is not empty for empty input. Should
    // a converter need more room, ICU reports U_BUFFER_OVERFLOW_ERROR and the check after the call
    // gives nullopt, not shortened text.
    std::u16string units(bytes.size() + 1, u'\0');
    const char* source = bytes.data();
    UChar* target = reinterpret_cast<UChar*>(units.data());
    // The whole input goes in at once, so flush is true: an unfinished sequence at the end is then
    // treated as malformed, not held for a next call. `target` is moved past the last unit
    // written, which gives the length below.
    ucnv_toUnicode(from.get(), &target, target + units.size(), &source, bytes.data() + bytes.size(), nullptr,
                   true, &err);
    if (U_FAILURE(err)) return std::nullopt;
    std::string out;
    const auto* u = reinterpret_cast<const UChar*>(units.data());
    const auto length = static_cast<int32_t>(target - u);
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(u, i, length, c);
        append_utf8(out, U_IS_SURROGATE(c) ? 0xFFFD : c);
    }
    return out;
}

// Matches the name exactly against the editor's choices. ISO-8859-8-I has the same byte table as
// ISO-8859-8 and differs only in the direction of the text, so it borrows that decoder.
std::optional<Encoding> editor_encoding(std::string_view name) {
    for (const EncodingChoice& choice : ENCODING_CHOICES)
        if (encoding_name(choice.encoding) == name) return choice.encoding;
    if (name == "ISO-8859-8-I") return Encoding::Iso8859_8;
    return std::nullopt;
}

}  // namespace

// Trims only its own copy of the view. The result points at a literal in LABELS and so outlives
// `label`: " Latin1\n" gives "windows-1252". A blank label matches nothing, as the table has no
// empty entry.
std::string_view encoding_for_label(std::string_view label) {
    while (!label.empty() && is_ascii_space(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_ascii_space(label.back())) label.remove_suffix(1);
    for (const LabelGroup& group : LABELS)
        for (std::string_view l : group.labels)
            if (equal_ignoring_ascii_case(l, label)) return group.encoding;
    return {};
}

std::string decode_with_encoding(std::string_view encoding, std::string_view bytes) {
    // The marks are tested before the name, so FF FE 41 00 gives "A" even when `encoding` is
    // "windows-1252". One mark is dropped; a second one stays in the text as U+FEFF.
    if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8(bytes.substr(3));
    if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
    if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
    if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
    // Input of any length gives a single U+FFFD, so none of its bytes is read as text.
    if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    // Bytes from 0x80 up go to the private use area: 0x80 becomes U+F780 and 0xFF becomes U+F7FF.
    if (encoding == "x-user-defined")
        return decode_single_byte(bytes,
                                  [](unsigned char b) { return b < 0x80 ? UChar32(b) : 0xF780 + b - 0x80; });
    // Bytes below 0xA0 stand for themselves, which keeps the index within 0 to 95: 0xA4 reads
    // entry 4, 0x20AC, the euro sign.
    if (encoding == "ISO-8859-16")
        return decode_single_byte(bytes, [](unsigned char b) {
            return b < 0xA0 ? UChar32(b) : UChar32(ISO_8859_16_HIGH[b - 0xA0]);
        });
    // These names are matched before the editor's decoder is tried; null sends the others on to
    // it.
    const char* icu = encoding == "ISO-8859-3"       ? "ibm-913_P100-2000"
                      : encoding == "ISO-8859-10"    ? "iso-8859_10-1998"
                      : encoding == "ISO-8859-14"    ? "iso-8859_14-1998"
                      : encoding == "macintosh"      ? "macos-0_2-10.2"
                      : encoding == "x-mac-cyrillic" ? "macos-7_3-10.2"
                                                     : nullptr;
    if (icu) {
        if (auto text = decode_with_icu(icu, bytes)) return std::move(*text);
        // Reached when ICU cannot open the converter or the conversion fails. The caller still
        // gets a string and no sign of the failure.
        return decode_utf8(bytes);
    }
    // A name the editor lacks, or one it does not class as legacy, falls through to UTF-8.
    if (auto known = editor_encoding(encoding); known && is_legacy_encoding(*known))
        return decode_legacy(*known, bytes).text;
    return decode_utf8(bytes);
}

}  // namespace tessarin::text
