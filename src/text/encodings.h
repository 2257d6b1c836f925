#pragma once
// The encodings a document can be stored in, the table of the 32 choices
// offered to the user, and the converters behind the legacy encodings.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::text {

// The encodings the converter knows, each named by its WHATWG name.
enum class Encoding : std::uint8_t {
    Utf8,
    Utf16Le,
    Utf16Be,
    Windows1252,
    Iso8859_15,
    Windows1250,
    Iso8859_2,
    Windows1257,
    Iso8859_4,
    Iso8859_13,
    Windows1251,
    Koi8R,
    Koi8U,
    Iso8859_5,
    Ibm866,
    Windows1253,
    Iso8859_7,
    Windows1254,
    Windows1255,
    Iso8859_8,
    Windows1256,
    Iso8859_6,
    Windows874,
    Windows1258,
    ShiftJis,
    EucJp,
    Iso2022Jp,
    Gbk,
    Gb18030,
    Big5,
    EucKr,
};

// The WHATWG name ("UTF-8", "windows-1252", "Shift_JIS", "gb18030" …).
std::string_view encoding_name(Encoding encoding);

// One row of the encodings offered in the Encoding menus.
struct EncodingChoice {
    std::string_view id;     // action value and EditorConfig charset target
    std::string_view label;  // menu text
    Encoding encoding;
    bool bom;  // a document switched to this row writes a byte-order mark
};

// The rows in the order they are offered.
inline constexpr std::array<EncodingChoice, 32> ENCODING_CHOICES{{
    {"utf-8", "Unicode (UTF-8)", Encoding::Utf8, false},
    {"utf-8-bom", "Unicode (UTF-8 with BOM)", Encoding::Utf8, true},
    {"utf-16le", "Unicode (UTF-16 LE)", Encoding::Utf16Le, true},
    {"utf-16be", "Unicode (UTF-16 BE)", Encoding::Utf16Be, true},
    {"windows-1252", "Western (Windows-1252, ISO-8859-1)", Encoding::Windows1252, false},
    {"iso-8859-15", "Western (ISO-8859-15)", Encoding::Iso8859_15, false},
    {"windows-1250", "Central European (Windows-1250)", Encoding::Windows1250, false},
    {"iso-8859-2", "Central European (ISO-8859-2)", Encoding::Iso8859_2, false},
    {"windows-1257", "Baltic (Windows-1257)", Encoding::Windows1257, false},
    {"iso-8859-4", "Baltic (ISO-8859-4)", Encoding::Iso8859_4, false},
    {"iso-8859-13", "Baltic (ISO-8859-13)", Encoding::Iso8859_13, false},
    {"windows-1251", "Cyrillic (Windows-1251)", Encoding::Windows1251, false},
    {"koi8-r", "Cyrillic (KOI8-R)", Encoding::Koi8R, false},
    {"koi8-u", "Cyrillic (KOI8-U)", Encoding::Koi8U, false},
    {"iso-8859-5", "Cyrillic (ISO-8859-5)", Encoding::Iso8859_5, false},
    {"ibm866", "Cyrillic (IBM 866)", Encoding::Ibm866, false},
    {"windows-1253", "Greek (Windows-1253)", Encoding::Windows1253, false},
    {"iso-8859-7", "Greek (ISO-8859-7)", Encoding::Iso8859_7, false},
    {"windows-1254", "Turkish (Windows-1254)", Encoding::Windows1254, false},
    {"windows-1255", "Hebrew (Windows-1255)", Encoding::Windows1255, false},
    {"iso-8859-8", "Hebrew (ISO-8859-8)", Encoding::Iso8859_8, false},
    {"windows-1256", "Arabic (Windows-1256)", Encoding::Windows1256, false},
    {"iso-8859-6", "Arabic (ISO-8859-6)", Encoding::Iso8859_6, false},
    {"windows-874", "Thai (Windows-874)", Encoding::Windows874, false},
    {"windows-1258", "Vietnamese (Windows-1258)", Encoding::Windows1258, false},
    {"shift_jis", "Japanese (Shift_JIS)", Encoding::ShiftJis, false},
    {"euc-jp", "Japanese (EUC-JP)", Encoding::EucJp, false},
    {"iso-2022-jp", "Japanese (ISO-2022-JP)", Encoding::Iso2022Jp, false},
    {"gbk", "Chinese Simplified (GBK)", Encoding::Gbk, false},
    {"gb18030", "Chinese Simplified (GB18030)", Encoding::Gb18030, false},
    {"big5", "Chinese Traditional (Big5)", Encoding::Big5, false},
    {"euc-kr", "Korean (EUC-KR)", Encoding::EucKr, false},
}};

// The row whose id equals `id` exactly (case matters), or null.
const EncodingChoice* find_encoding_choice(std::string_view id);

// --- Converter and detector, used by the codec -------------------------------

// True for the encodings that go through the legacy converters (all but
// UTF-8 and UTF-16).
bool is_legacy_encoding(Encoding encoding);

struct LegacyDecoded {
    std::string text;       // UTF-8
    bool replaced = false;  // some bytes were malformed and became U+FFFD
    bool nul = false;       // the text holds U+0000
    bool cr = false;        // the text holds CR
    // Whether encoding the text again, as it stands, gives back the bytes,
    // when decoding could tell it character by character; none when only
    // encoding the whole text tells (ISO-2022-JP, whose bytes depend on the
    // shift state). Meaningless when `replaced`.
    std::optional<bool> writes_back;
};

// Decodes `bytes` (no byte-order-mark handling) into UTF-8; malformed bytes
// become U+FFFD. The stateless encodings are decoded through tables made
// from the converter's own mappings, the rest of them (malformed bytes,
// rare sequences) and ISO-2022-JP by the converter: the text is always the
// converter's, only faster.
LegacyDecoded decode_legacy(Encoding encoding, std::string_view bytes);

// The same `text` and `replaced` from the converter alone, without tables:
// what decode_legacy is held to. Does not tell `writes_back`.
LegacyDecoded decode_legacy_with_converter(Encoding encoding, std::string_view bytes);

// Appends the legacy encoding of the UTF-8 `text` to `out`. Returns false,
// with `out` in an unspecified state, when some character cannot be encoded.
bool encode_legacy(Encoding encoding, std::string_view text, std::string& out);

// Encodes UTF-8 text handed over in pieces exactly as encode_legacy encodes
// the whole: a stateful encoding (ISO-2022-JP) keeps its shift state from one
// piece to the next, whatever character a piece ends with, and returns to
// its initial state only when the last piece is written.
class LegacyEncoder {
public:
    explicit LegacyEncoder(Encoding encoding);
    ~LegacyEncoder();
    LegacyEncoder(const LegacyEncoder&) = delete;
    LegacyEncoder& operator=(const LegacyEncoder&) = delete;

    // Appends the bytes of `piece`, which holds whole characters, to `out`;
    // `last` ends the stream. Returns false, with `out` in an unspecified
    // state, when some character cannot be encoded; the encoder is then spent.
    bool write(std::string_view piece, bool last, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Finds the first character of the valid UTF-8 `text` that `encoding` cannot
// hold when encoded alone, as its byte offset; none when every one fits.
std::optional<std::size_t> first_unmappable(Encoding encoding, std::string_view text);

// The character-set guess over `prefix` (at most the first 4 MiB of a file).
// Always an encoding of one of the rows the guess may give. The detector
// reads a prefix of up to 256 KiB whole; of a longer one, an even sample of
// about 256 KiB, in 256 pieces.
Encoding guess_encoding(std::string_view prefix);

// Maps an answer of the character-set detector onto a row the guess may give.
Encoding encoding_for_detector_answer(std::string_view answer);

}  // namespace tessarin::text
