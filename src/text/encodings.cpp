#include "text/encodings.h"

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "text/byte_scan.h"
#include "text/write_buffer.h"

namespace tessarin::text {

namespace {

struct EncodingInfo {
    Encoding encoding;
    std::string_view name;  // WHATWG name
    // ICU converter nearest to the WHATWG encoding, by its canonical name so
    // that no alias table decides for us. Null for the encodings we write
    // ourselves.
    const char* icu;
};

// Indexed by Encoding.
constexpr EncodingInfo ENCODINGS[] = {
    {Encoding::Utf8, "UTF-8", nullptr},
    {Encoding::Utf16Le, "UTF-16LE", nullptr},
    {Encoding::Utf16Be, "UTF-16BE", nullptr},
    {Encoding::Windows1252, "windows-1252", "ibm-5348_P100-1997"},
    {Encoding::Iso8859_15, "ISO-8859-15", "ibm-923_P100-1998"},
    {Encoding::Windows1250, "windows-1250", "ibm-5346_P100-1998"},
    {Encoding::Iso8859_2, "ISO-8859-2", "ibm-912_P100-1995"},
    {Encoding::Windows1257, "windows-1257", "ibm-9449_P100-2002"},
    {Encoding::Iso8859_4, "ISO-8859-4", "ibm-914_P100-1995"},
    {Encoding::Iso8859_13, "ISO-8859-13", "ibm-921_P100-1995"},
    {Encoding::Windows1251, "windows-1251", "ibm-5347_P100-1998"},
    {Encoding::Koi8R, "KOI8-R", "ibm-878_P100-1996"},
    {Encoding::Koi8U, "KOI8-U", "ibm-1168_P100-2002"},
    {Encoding::Iso8859_5, "ISO-8859-5", "ibm-915_P100-1995"},
    {Encoding::Ibm866, "IBM866", "ibm-866_P100-1995"},
    {Encoding::Windows1253, "windows-1253", "ibm-5349_P100-1998"},
    {Encoding::Iso8859_7, "ISO-8859-7", "ibm-9005_X110-2007"},
    {Encoding::Windows1254, "windows-1254", "ibm-5350_P100-1998"},
    {Encoding::Windows1255, "windows-1255", "ibm-9447_P100-2002"},
    {Encoding::Iso8859_8, "ISO-8859-8", "ibm-5012_P100-1999"},
    {Encoding::Windows1256, "windows-1256", "ibm-9448_X100-2005"},
    {Encoding::Iso8859_6, "ISO-8859-6", "ibm-1089_P100-1995"},
    {Encoding::Windows874, "windows-874", "windows-874-2000"},
    {Encoding::Windows1258, "windows-1258", "ibm-5354_P100-1998"},
    {Encoding::ShiftJis, "Shift_JIS", "ibm-943_P15A-2003"},
    {Encoding::EucJp, "EUC-JP", "euc-jp-2007"},
    {Encoding::Iso2022Jp, "ISO-2022-JP", "ISO_2022,locale=ja,version=0"},
    // GBK decodes like gb18030; its encoder is gb18030's limited to one and
    // two bytes, with the euro sign as the single byte 0x80.
    {Encoding::Gbk, "GBK", "gb18030"},
    {Encoding::Gb18030, "gb18030", "gb18030"},
    // Big5 with the HKSCS extension decodes like the Standard's Big5; the
    // extension's lead bytes below 0xA1 are never written.
    {Encoding::Big5, "Big5", "ibm-1375_P100-2008"},
    {Encoding::EucKr, "EUC-KR", "windows-949-2000"},
};

static_assert(std::size(ENCODINGS) == static_cast<std::size_t>(Encoding::EucKr) + 1);

const EncodingInfo& info(Encoding encoding) {
    const auto& i = ENCODINGS[static_cast<std::size_t>(encoding)];
    if (i.encoding != encoding) std::abort();  // the table is out of order
    return i;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Opening a converter of the fixed table only fails when ICU's data is
// missing, which is a broken installation rather than a user's problem.
ConverterPtr open_converter(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr c(ucnv_open(name, &err));
    if (U_FAILURE(err) || !c) std::abort();
    return c;
}

bool decodes_euro_from_0x80(Encoding e) {
    return e == Encoding::Gbk || e == Encoding::Gb18030;
}

struct ToUnicodeContext {
    bool euro_from_0x80 = false;
    bool replaced = false;
};

// One U+FFFD per malformed sequence (ICU would write U+001A for some
// single-byte tables), and the single byte 0x80 as the euro sign in GBK and
// gb18030 as the Standard does.
void to_unicode_callback(const void* context, UConverterToUnicodeArgs* args, const char* code_units,
                         int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;
    auto* ctx = static_cast<ToUnicodeContext*>(const_cast<void*>(context));
    UChar c = 0xFFFD;
    if (ctx->euro_from_0x80 && length == 1 && static_cast<unsigned char>(code_units[0]) == 0x80) {
        c = 0x20AC;
    } else {
        ctx->replaced = true;
    }
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &c, 1, 0, err);
}

constexpr std::size_t PIVOT_SIZE = 4096;

// The UTF-16 buffer between the two converters of a conversion, kept when
// the conversion goes on over several calls.
struct Pivot {
    Pivot() = default;
    Pivot(const Pivot&) = delete;
    Pivot& operator=(const Pivot&) = delete;

    UChar buffer[PIVOT_SIZE];
    UChar* source = buffer;
    UChar* target = buffer;
    bool reset = true;  // the first call starts both converters afresh
};

// Converts with ucnv_convertEx into `out` from `start` on, growing it as
// needed; `flush` ends the input, which returns a stateful converter to its
// initial state. Returns false on a conversion error.
bool convert(UConverter* to, UConverter* from, std::string_view in, std::string& out, std::size_t start,
             std::size_t first_capacity, Pivot& pivot, bool flush) {
    const char* source = in.data();
    const char* source_end = in.data() + in.size();
    out.resize(start + first_capacity);
    std::size_t written = start;
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        char* target = out.data() + written;
        ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, source_end, pivot.buffer,
                       &pivot.source, &pivot.target, pivot.buffer + PIVOT_SIZE, pivot.reset, flush, &err);
        pivot.reset = false;
        written = static_cast<std::size_t>(target - out.data());
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() + out.size() / 2 + 64);
            continue;
        }
        out.resize(written);
        return U_SUCCESS(err);
    }
}

// The GBK and Big5 limits on top of ICU's gb18030 and Big5-HKSCS output.
// Returns false when a character fell outside them; shrinks `out` in place
// for the euro sign.
bool restrict_output(Encoding e, std::string& out, std::size_t start) {
    if (e != Encoding::Gbk && e != Encoding::Big5) return true;
    const auto* b = reinterpret_cast<const unsigned char*>(out.data());
    std::size_t n = out.size();
    std::size_t w = start;
    for (std::size_t i = start; i < n;) {
        unsigned char lead = b[i];
        if (lead < 0x80) {
            out[w++] = static_cast<char>(lead);
            ++i;
            continue;
        }
        if (i + 1 >= n) return false;
        unsigned char trail = b[i + 1];
        if (e == Encoding::Gbk) {
            if (trail >= 0x30 && trail <= 0x39) return false;  // a four-byte gb18030 sequence
            if (lead == 0xA2 && trail == 0xE3) {
                out[w++] = static_cast<char>(0x80);
                i += 2;
                continue;
            }
        } else if (lead < 0xA1) {
            return false;
        }
        out[w++] = static_cast<char>(lead);
        out[w++] = static_cast<char>(trail);
        i += 2;
    }
    out.resize(w);
    return true;
}

void set_stop_on_unmappable(UConverter* c) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct DetectorAnswer {
    std::string_view answer;
    Encoding encoding;
};

// The detector's answers that name one of our rows, directly or through the
// Standard's label mapping. Every other answer (ASCII, UTF-8, none, and the
// encodings we do not offer) falls back to windows-1252.
constexpr DetectorAnswer DETECTOR_ANSWERS[] = {
    {"iso-8859-1", Encoding::Windows1252},
    {"windows-1252", Encoding::Windows1252},
    {"windows-1250", Encoding::Windows1250},
    {"iso-8859-2", Encoding::Iso8859_2},
    {"windows-1257", Encoding::Windows1257},
    {"iso-8859-4", Encoding::Iso8859_4},
    {"iso-8859-13", Encoding::Iso8859_13},
    {"windows-1251", Encoding::Windows1251},
    {"koi8-r", Encoding::Koi8U},
    {"koi8-u", Encoding::Koi8U},
    {"iso-8859-5", Encoding::Iso8859_5},
    {"ibm866", Encoding::Ibm866},
    {"windows-1253", Encoding::Windows1253},
    {"iso-8859-7", Encoding::Iso8859_7},
    {"windows-1254", Encoding::Windows1254},
    {"iso-8859-9", Encoding::Windows1254},
    {"windows-1255", Encoding::Windows1255},
    {"iso-8859-8", Encoding::Iso8859_8},
    {"iso-8859-8-i", Encoding::Iso8859_8},
    {"windows-1256", Encoding::Windows1256},
    {"iso-8859-6", Encoding::Iso8859_6},
    {"tis-620", Encoding::Windows874},
    {"iso-8859-11", Encoding::Windows874},
    {"windows-874", Encoding::Windows874},
    {"windows-1258", Encoding::Windows1258},
    {"shift_jis", Encoding::ShiftJis},
    {"euc-jp", Encoding::EucJp},
    {"iso-2022-jp", Encoding::Iso2022Jp},
    {"gb18030", Encoding::Gbk},
    {"gb2312", Encoding::Gbk},
    {"hz-gb-2312", Encoding::Gbk},
    {"gbk", Encoding::Gbk},
    {"big5", Encoding::Big5},
    {"euc-tw", Encoding::Big5},
    {"euc-kr", Encoding::EucKr},
    {"uhc", Encoding::EucKr},
    {"cp949", Encoding::EucKr},
};

// --- Decoding ------------------------------------------------------------------

// The converter for the bytes of an encoding and one for UTF-8, set up to
// decode as every decoding here does: malformed sequences as U+FFFD, the
// euro sign from 0x80 in GBK and gb18030.
class ConverterDecoder {
public:
    explicit ConverterDecoder(Encoding encoding)
        : source_(open_converter(info(encoding).icu)), utf8_(open_converter("UTF-8")) {
        context_.euro_from_0x80 = decodes_euro_from_0x80(encoding);
        UErrorCode err = U_ZERO_ERROR;
        ucnv_setToUCallBack(source_.get(), to_unicode_callback, &context_, nullptr, nullptr, &err);
    }
    ConverterDecoder(const ConverterDecoder&) = delete;
    ConverterDecoder& operator=(const ConverterDecoder&) = delete;

    // Appends the UTF-8 of `bytes`, decoded from the initial state as a
    // whole, to `out`. Returns whether some bytes were malformed.
    bool decode(std::string_view bytes, std::string& out) {
        context_.replaced = false;
        Pivot pivot;
        const char* source = bytes.data();
        const char* source_end = bytes.data() + bytes.size();
        char buffer[16 * 1024];
        for (;;) {
            UErrorCode err = U_ZERO_ERROR;
            char* target = buffer;
            ucnv_convertEx(utf8_.get(), source_.get(), &target, buffer + sizeof buffer, &source, source_end,
                           pivot.buffer, &pivot.source, &pivot.target, pivot.buffer + PIVOT_SIZE, pivot.reset,
                           true, &err);
            pivot.reset = false;
            out.append(buffer, static_cast<std::size_t>(target - buffer));
            if (err == U_BUFFER_OVERFLOW_ERROR) continue;
            // Every malformed sequence is replaced by the callback, so only
            // a broken converter fails; keep what was decoded and say so.
            return context_.replaced || U_FAILURE(err);
        }
    }

private:
    ConverterPtr source_;
    ConverterPtr utf8_;
    ToUnicodeContext context_;
};

// A table entry: the UTF-8 of one character of the Basic Multilingual Plane
// (one to three bytes) in the first bytes of a word in memory order, and its
// length in the last byte; or NOT_IN_TABLE.
constexpr std::uint32_t NOT_IN_TABLE = 0xFFFFFFFF;

std::uint32_t table_entry_of(const char (&utf8)[3], std::size_t length) {
    unsigned char bytes[4] = {static_cast<unsigned char>(utf8[0]), static_cast<unsigned char>(utf8[1]),
                              static_cast<unsigned char>(utf8[2]), static_cast<unsigned char>(length)};
    std::uint32_t entry;
    std::memcpy(&entry, bytes, 4);
    return entry;
}

std::size_t utf8_length(std::uint32_t entry) {
    if constexpr (std::endian::native == std::endian::little) {
        return entry >> 24;
    } else {
        return entry & 0xFF;
    }
}

// What the converter makes of each single byte and each pair of a lead and a
// trail byte, for the stateless encodings. A sequence is in the table only
// when the converter decodes it alone, from its initial state, to one
// character that encodes alone back to the same bytes and is neither U+0000
// nor CR (unless it is that byte itself). Anything else (malformed bytes,
// longer sequences, characters written back otherwise) is left to the
// converter, so the table only ever says what the converter would.
struct DecodeTable {
    bool single_byte = false;                           // every byte is a character
    std::string ascii_stops;                            // ASCII bytes that are not themselves
    std::array<std::uint32_t, 256> single{};            // by byte
    std::array<std::int16_t, 256> row{};                // row of `pairs` for a lead byte, or -1
    std::vector<std::array<std::uint32_t, 256>> pairs;  // by trail byte
};

// Encodes one character at a time as encode_legacy encodes it alone, with
// one converter for all of them: a table asks about tens of thousands of
// characters, and a converter opened for each made a double-byte table
// cost seconds.
class CharacterEncoder {
public:
    explicit CharacterEncoder(Encoding encoding)
        : encoding_(encoding), target_(open_converter(info(encoding).icu)) {
        set_stop_on_unmappable(target_.get());
    }

    // The bytes of `c` from the initial state into `out`; false when the
    // encoding cannot hold it.
    bool encode(UChar32 c, std::string& out) {
        UChar units[2];
        int32_t n = 0;
        UBool error = false;
        U16_APPEND(units, n, 2, c, error);
        if (error) return false;
        char bytes[32];
        UErrorCode err = U_ZERO_ERROR;
        // Resets the converter first and flushes it at the end.
        const int32_t length = ucnv_fromUChars(target_.get(), bytes, sizeof bytes, units, n, &err);
        if (U_FAILURE(err)) return false;
        out.assign(bytes, static_cast<std::size_t>(length));
        return restrict_output(encoding_, out, 0);
    }

private:
    Encoding encoding_;
    ConverterPtr target_;
};

// The entry for `bytes` decoded alone by `converter` (which stops at any
// malformed or unmapped byte), checked against the encoding's own encoder.
std::uint32_t table_entry(UConverter* converter, CharacterEncoder& encoder, std::string_view bytes) {
    UChar units[8];
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(converter, units, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    if (U_FAILURE(err) || n != 1 || U16_IS_SURROGATE(units[0])) return NOT_IN_TABLE;
    UChar32 c = units[0];
    bool ascii = bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80;
    if ((c == 0 || c == '\r') && !ascii) return NOT_IN_TABLE;
    char utf8[3] = {};
    int32_t length = 0;
    U8_APPEND_UNSAFE(utf8, length, c);
    std::string back;
    if (!encoder.encode(c, back) || back != bytes) return NOT_IN_TABLE;
    return table_entry_of(utf8, static_cast<std::size_t>(length));
}

std::unique_ptr<const DecodeTable> make_decode_table(Encoding encoding) {
    auto converter = open_converter(info(encoding).icu);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    CharacterEncoder encoder(encoding);
    auto table = std::make_unique<DecodeTable>();
    table->single_byte = ucnv_getMaxCharSize(converter.get()) == 1;
    table->row.fill(-1);
    for (int b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        table->single[b] = table_entry(converter.get(), encoder, std::string_view(&byte, 1));
        // ASCII is copied as it stands but for the few bytes an encoding
        // may give other meanings (IBM's Shift_JIS swaps some controls),
        // which the decoder stops at. NUL and CR must be themselves.
        if (b < 0x80 && table->single[b] != table_entry_of({static_cast<char>(b)}, 1)) {
            std::uint32_t entry = table->single[b];
            char c = 0;
            if (entry != NOT_IN_TABLE) std::memcpy(&c, &entry, 1);
            bool nul_or_cr = b == 0 || b == '\r' || c == 0 || c == '\r';
            if (entry == NOT_IN_TABLE || nul_or_cr ||
                table->ascii_stops.size() == bytes::AsciiBlocks::MAX_STOPS)
                return nullptr;
            table->ascii_stops.push_back(static_cast<char>(b));
        }
        if (table->single_byte || table->single[b] != NOT_IN_TABLE) continue;
        std::array<std::uint32_t, 256> row;
        bool any = false;
        for (int t = 0; t < 256; ++t) {
            char pair[2] = {byte, static_cast<char>(t)};
            row[t] = table_entry(converter.get(), encoder, std::string_view(pair, 2));
            any = any || row[t] != NOT_IN_TABLE;
        }
        if (!any) continue;
        table->row[b] = static_cast<std::int16_t>(table->pairs.size());
        table->pairs.push_back(row);
    }
    return table;
}

// Whether the characters of `encoding` are written each on its own: then a
// text writes back to its bytes exactly when each character does, and the
// table's round-trip test holds for a whole text. ISO-2022-JP's bytes for a
// character depend on the shift state; a converter with mappings for
// sequences of characters would write those sequences otherwise.
bool encodes_character_by_character(Encoding encoding) {
    if (encoding == Encoding::Iso2022Jp) return false;
    auto converter = open_converter(info(encoding).icu);
    UErrorCode err = U_ZERO_ERROR;
    USet* set = uset_openEmpty();
    ucnv_getUnicodeSet(converter.get(), set, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &err);
    bool strings = false;
    int32_t items = uset_getItemCount(set);
    for (int32_t i = 0; i < items && !strings; ++i) {
        UChar32 start, end;
        UChar text[8];
        UErrorCode item_err = U_ZERO_ERROR;
        strings = uset_getItem(set, i, &start, &end, text, 8, &item_err) != 0;
    }
    uset_close(set);
    return U_SUCCESS(err) && !strings;
}

constexpr std::size_t ENCODING_COUNT = std::size(ENCODINGS);

// The table of an encoding, made on first use and then shared, unchanged,
// by every thread for the life of the process: making one costs a few
// milliseconds, more than decoding a small file. None for the encodings the
// converter decodes alone.
const DecodeTable* decode_table(Encoding encoding) {
    static std::array<std::once_flag, ENCODING_COUNT> made;
    static std::array<std::unique_ptr<const DecodeTable>, ENCODING_COUNT> tables;
    auto i = static_cast<std::size_t>(encoding);
    std::call_once(made[i], [&] {
        if (is_legacy_encoding(encoding) && encodes_character_by_character(encoding))
            tables[i] = make_decode_table(encoding);
    });
    return tables[i].get();
}

// Where a stretch handed to the converter may end, from `i` on: just after
// a byte below 0x30, which no multi-byte encoding here takes as a trail
// byte, so that every sequence begun before it has ended with it.
std::size_t resync_point(const unsigned char* s, std::size_t i, std::size_t n) {
    for (++i; i < n; ++i) {
        if (s[i] < 0x30) return i + 1;
    }
    return n;
}

// Decodes with the table, a block of output at a time, and hands each
// stretch the table leaves to the converter; a stretch starts where the
// table stopped, after whole characters, and ends after a byte that ends
// every sequence, so the converter decodes it as it would in the stream.
LegacyDecoded decode_with_table(const DecodeTable& table, Encoding encoding, std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    LegacyDecoded result;
    bool writes_back = true;
    // One high byte stands for at most three bytes of UTF-8, two bytes for
    // at most four, and ASCII for itself.
    reserve_for_writing(result.text, n + 2 * bytes::count_high(bytes) + 16);
    std::optional<ConverterDecoder> converter;

    constexpr std::size_t BUFFER = 32 * 1024;
    constexpr std::size_t SLACK = 32;  // a block of ASCII or one entry written whole
    char buffer[BUFFER];
    char* w = buffer;
    auto flush = [&] {
        result.text.append(buffer, static_cast<std::size_t>(w - buffer));
        w = buffer;
    };
    bytes::AsciiBlocks blocks(table.ascii_stops);
    const bool stops = !table.ascii_stops.empty();
    bool nul = false;
    bool cr = false;
    std::size_t i = 0;
    while (i < n) {
        if (w > buffer + BUFFER - SLACK) flush();
        if (i + bytes::AsciiBlocks::SIZE <= n) {
            std::memcpy(w, s + i, bytes::AsciiBlocks::SIZE);
            std::size_t ascii = stops ? blocks.first_stop(s + i) : blocks.first_high(s + i);
            w += ascii;
            i += ascii;
            if (ascii == bytes::AsciiBlocks::SIZE) continue;
        }
        // Characters one at a time while they are not plain ASCII.
        bool missing = false;
        do {
            unsigned char b = s[i];
            if (b < 0x80) {
                nul = nul || b == 0;
                cr = cr || b == '\r';
                if (!stops) {
                    *w++ = static_cast<char>(b);
                    ++i;
                    continue;
                }
            }
            std::uint32_t entry = table.single[b];
            std::size_t length = 1;
            if (entry == NOT_IN_TABLE && i + 1 < n) {
                if (std::int16_t row = table.row[b]; row >= 0) {
                    entry = table.pairs[static_cast<std::size_t>(row)][s[i + 1]];
                    length = 2;
                }
            }
            if (entry == NOT_IN_TABLE) {
                missing = true;
                break;
            }
            std::memcpy(w, &entry, 4);
            w += utf8_length(entry);
            i += length;
        } while (i < n && s[i] >= 0x80 && w <= buffer + BUFFER - SLACK);
        if (!missing) continue;
        flush();
        std::size_t end = table.single_byte ? i + 1 : resync_point(s, i, n);
        std::string_view stretch = bytes.substr(i, end - i);
        if (!converter) converter.emplace(encoding);
        std::size_t start = result.text.size();
        bool replaced = converter->decode(stretch, result.text);
        std::string_view decoded = std::string_view(result.text).substr(start);
        nul = nul || decoded.find('\0') != std::string_view::npos;
        cr = cr || decoded.find('\r') != std::string_view::npos;
        result.replaced = result.replaced || replaced;
        // Characters are written one by one, so the text writes back to
        // the bytes exactly when every stretch does.
        if (!result.replaced && writes_back) {
            std::string back;
            writes_back = encode_legacy(encoding, decoded, back) && back == stretch;
        }
        i = end;
    }
    flush();
    result.nul = nul || blocks.nul();
    result.cr = cr || blocks.cr();
    result.writes_back = writes_back;
    return result;
}

// --- The character-set guess -------------------------------------------------

// A prefix up to this long goes to the detector whole, as one buffer.
constexpr std::size_t GUESS_SAMPLE = 256 * 1024;
// A longer one is sampled: this many pieces of about GUESS_SAMPLE /
// GUESS_PIECES bytes, spread evenly over it.
constexpr std::size_t GUESS_PIECES = 256;
// The sample goes to the detector in buffers of about this size.
constexpr std::size_t GUESS_BUFFER = 16 * 1024;

// A byte that the detector takes for text beyond ASCII: it leaves 0xA0 (a
// no-break space in many encodings) aside.
bool detector_high_byte(unsigned char b) {
    return b >= 0x80 && b != 0xA0;
}

// Feeds the detector an even sample of a prefix longer than GUESS_SAMPLE.
// Fed all of it, the detector costs up to a quarter of a second per MiB of
// text beyond ASCII, while its answer rests on how often letters and pairs
// of letters occur, which an even sample keeps; it also settles early on a
// clear answer, which it only checks at the end of each buffer, so the
// sample goes in several. Each piece runs from the start of a line to the
// end of one where lines are short enough, else between bytes below 0x30,
// which end words for the detector and characters in every multi-byte
// encoding. The first buffer runs at least to a byte beyond ASCII: the
// detector passes over buffers before the first one that holds such a byte.
void feed_sample(uchardet_t detector, std::string_view prefix) {
    const auto* s = reinterpret_cast<const unsigned char*>(prefix.data());
    const std::size_t n = prefix.size();
    const std::size_t stride = n / GUESS_PIECES;
    const std::size_t piece = GUESS_SAMPLE / GUESS_PIECES;
    // Just after the first line break in [at, limit); else just after the
    // first byte below 0x30 there; else `at` itself.
    auto cut = [&](std::size_t at, std::size_t limit) {
        limit = std::min(limit, n);
        if (at >= limit) return limit;
        if (const void* lf = std::memchr(s + at, '\n', limit - at))
            return static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - s) + 1;
        for (std::size_t i = at; i < limit; ++i) {
            if (s[i] < 0x30) return i + 1;
        }
        return at;
    };
    std::string buffer;
    buffer.reserve(GUESS_BUFFER + 2 * piece);
    bool beyond_ascii = false;
    for (std::size_t k = 0; k < GUESS_PIECES; ++k) {
        std::size_t start = k == 0 ? 0 : cut(k * stride, (k + 1) * stride);
        std::size_t end = cut(start + piece, (k + 1) * stride);
        if (end <= start) continue;
        buffer.append(prefix.substr(start, end - start));
        if (!beyond_ascii) beyond_ascii = std::any_of(s + start, s + end, detector_high_byte);
        if (beyond_ascii && buffer.size() >= GUESS_BUFFER) {
            uchardet_handle_data(detector, buffer.data(), buffer.size());
            buffer.clear();
        }
    }
    if (!buffer.empty()) uchardet_handle_data(detector, buffer.data(), buffer.size());
}

}  // namespace

std::string_view encoding_name(Encoding encoding) {
    return info(encoding).name;
}

const EncodingChoice* find_encoding_choice(std::string_view id) {
    for (const auto& choice : ENCODING_CHOICES) {
        if (choice.id == id) return &choice;
    }
    return nullptr;
}

bool is_legacy_encoding(Encoding encoding) {
    return info(encoding).icu != nullptr;
}

LegacyDecoded decode_legacy(Encoding encoding, std::string_view bytes) {
    if (const DecodeTable* table = decode_table(encoding)) return decode_with_table(*table, encoding, bytes);
    return decode_legacy_with_converter(encoding, bytes);
}

LegacyDecoded decode_legacy_with_converter(Encoding encoding, std::string_view bytes) {
    LegacyDecoded result;
    // Most text in a single-byte encoding is ASCII; CJK text grows by half.
    bool multibyte = encoding >= Encoding::ShiftJis;
    reserve_for_writing(
        result.text, multibyte ? bytes.size() + bytes.size() / 2 + 16 : bytes.size() + bytes.size() / 4 + 16);
    result.replaced = ConverterDecoder(encoding).decode(bytes, result.text);
    result.nul = result.text.find('\0') != std::string::npos;
    result.cr = result.text.find('\r') != std::string::npos;
    return result;
}

struct LegacyEncoder::State {
    Encoding encoding;
    ConverterPtr target;
    ConverterPtr utf8;
    Pivot pivot;
    bool spent = false;
};

LegacyEncoder::LegacyEncoder(Encoding encoding) : state_(std::make_unique<State>()) {
    state_->encoding = encoding;
    state_->target = open_converter(info(encoding).icu);
    state_->utf8 = open_converter("UTF-8");
    set_stop_on_unmappable(state_->target.get());
}

LegacyEncoder::~LegacyEncoder() = default;

bool LegacyEncoder::write(std::string_view piece, bool last, std::string& out) {
    State& s = *state_;
    if (s.spent) return false;
    std::size_t start = out.size();
    std::size_t capacity = std::max(out.capacity() - start, piece.size() + 3);
    // The GBK and Big5 limits apply character by character, and neither
    // encoding carries a state, so each piece is checked alone.
    if (!convert(s.target.get(), s.utf8.get(), piece, out, start, capacity, s.pivot, last) ||
        !restrict_output(s.encoding, out, start)) {
        s.spent = true;
        return false;
    }
    return true;
}

bool encode_legacy(Encoding encoding, std::string_view text, std::string& out) {
    return LegacyEncoder(encoding).write(text, true, out);
}

std::optional<std::size_t> first_unmappable(Encoding encoding, std::string_view text) {
    CharacterEncoder encoder(encoding);
    // Documents repeat their characters; remember each answer.
    std::unordered_map<UChar32, bool> known;
    std::string bytes;
    auto fits = [&](UChar32 c) {
        auto it = known.find(c);
        if (it != known.end()) return it->second;
        const bool ok = encoder.encode(c, bytes);
        known.emplace(c, ok);
        return ok;
    };
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t at = i;
        // The text is valid UTF-8: the lead byte gives the length.
        UChar32 c = s[i];
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (len > 1) {
            c &= 0x3F >> (len - 1);
            for (std::size_t k = 1; k < len && i + k < n; ++k) c = (c << 6) | (s[i + k] & 0x3F);
        }
        i += len;
        if (!fits(c)) return at;
    }
    return std::nullopt;
}

Encoding encoding_for_detector_answer(std::string_view answer) {
    for (const auto& a : DETECTOR_ANSWERS) {
        if (ascii_equal_ignoring_case(a.answer, answer)) return a.encoding;
    }
    return Encoding::Windows1252;
}

Encoding guess_encoding(std::string_view prefix) {
    uchardet_t detector = uchardet_new();
    if (prefix.size() <= GUESS_SAMPLE) {
        uchardet_handle_data(detector, prefix.data(), prefix.size());
    } else {
        feed_sample(detector, prefix);
    }
    // The detector settles on an answer only once told that the input ended,
    // so it is told so even when the prefix stops short of the file's end.
    uchardet_data_end(detector);
    const char* answer = uchardet_get_charset(detector);
    Encoding e = encoding_for_detector_answer(answer ? answer : "");
    uchardet_delete(detector);
    return e;
}

}  // namespace tessarin::text
