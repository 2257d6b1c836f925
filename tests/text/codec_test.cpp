/*
 * Checks a text codec in both directions: bytes become UTF-8 text with LF breaks, a format
 * (encoding, line ending, mark) and an optional warning, and text with a format becomes bytes
 * again or a refusal. Small tests walk a table of hand-written cases in one loop. Larger ones
 * build their input and compare two ways to one answer, such as table decoding against the
 * converter. The rule behind many of them is that a decode without a warning, encoded with the
 * format it returned, gives back the same bytes. The tests share no mutable state, so their order
 * does not matter.
 */
#include "text/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tessarin::text {
namespace {

using namespace std::string_literals;

constexpr std::size_t MIB = 1024 * 1024;

// Escapes bytes so that a failed comparison can be read. The result is unambiguous: a backslash
// itself becomes \x5C, so the byte FF and the four characters \xFF never look alike, and two shown
// strings are equal exactly when their bytes are.
std::string show(std::string_view bytes) {
    std::string out;
    // The loop variable must be unsigned: a signed char holding E9 would be widened to a negative
    // int and printed as FFFFFFE9 instead of E9.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            // An escape takes four characters and the terminating NUL, so eight bytes are enough.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Turns a warning into a word, with "none" for no warning, so that a mismatch prints names rather
// than raw enum values. A new LoadWarning value needs its case here, or it is shown as "?".
std::string_view warning_name(std::optional<LoadWarning> w) {
    if (!w) return "none";
    switch (*w) {
        case LoadWarning::Replaced: return "Replaced";
        case LoadWarning::MixedLineEndings: return "MixedLineEndings";
        case LoadWarning::UnusualForm: return "UnusualForm";
        case LoadWarning::MixedLineEndingsAndUnusualForm: return "MixedLineEndingsAndUnusualForm";
    }
    // Reached only when the value is none of the four cases above.
    return "?";
}

// --- The table ------------------------------------------------------------

TEST(Codec, TableHasThirtyTwoDistinctRowsInMenuOrder) {
    // The size is asserted first because the fixed index and the front and back lookups below rely
    // on it.
    ASSERT_EQ(ENCODING_CHOICES.size(), 32u);
    std::set<std::string_view> ids;
    // insert() gives false in `second` when the id is already in the set, so a duplicate fails
    // here and is named.
    for (const auto& row : ENCODING_CHOICES) EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    EXPECT_EQ(ENCODING_CHOICES.front().id, "utf-8");
    EXPECT_EQ(ENCODING_CHOICES[4].label, "Western (Windows-1252, ISO-8859-1)");
    EXPECT_EQ(ENCODING_CHOICES.back().id, "euc-kr");
    // Only the UTF-8-with-BOM and UTF-16 rows write a mark.
    for (const auto& row : ENCODING_CHOICES) {
        bool expected = row.id == "utf-8-bom" || row.id == "utf-16le" || row.id == "utf-16be";
        EXPECT_EQ(row.bom, expected) << row.id;
    }
}

// The lookup takes ids letter for letter: another case, a missing hyphen, an alias or an empty id
// must give a null pointer and not a near match.
TEST(Codec, RowsAreFoundByExactId) {
    struct Case {
        std::string_view id;
        // The label of the row expected, or null when no row may be found.
        const char* found;
    } cases[] = {
        {"utf-8", "Unicode (UTF-8)"},
        {"utf-8-bom", "Unicode (UTF-8 with BOM)"},
        {"shift_jis", "Japanese (Shift_JIS)"},
        {"UTF-8", nullptr},
        {"utf8", nullptr},
        {"", nullptr},
        {"latin1", nullptr},
    };
    for (const auto& c : cases) {
        const EncodingChoice* row = find_encoding_choice(c.id);
        if (c.found) {
            // This has to be fatal, because the next line dereferences the row.
            ASSERT_NE(row, nullptr) << c.id;
            EXPECT_EQ(row->label, c.found);
        } else {
            EXPECT_EQ(row, nullptr) << c.id;
        }
    }
}

// The mark changes the label of UTF-8 alone among these cases: UTF-16LE with a mark is still
// "UTF-16LE", and windows-1252 reads the same with the flag on or off.
TEST(Codec, EncodingLabels) {
    struct Case {
        Encoding encoding;
        bool bom;
        std::string_view label;
    } cases[] = {
        {Encoding::Utf8, false, "UTF-8"},
        {Encoding::Utf8, true, "UTF-8 with BOM"},
        {Encoding::Utf16Le, true, "UTF-16LE"},
        {Encoding::Utf16Be, false, "UTF-16BE"},
        {Encoding::Windows1252, false, "Windows-1252"},
        {Encoding::Windows1252, true, "Windows-1252"},
        {Encoding::Windows874, false, "Windows-874"},
        {Encoding::Iso8859_15, false, "ISO-8859-15"},
        {Encoding::Koi8R, false, "KOI8-R"},
        {Encoding::Ibm866, false, "IBM866"},
        {Encoding::ShiftJis, false, "Shift_JIS"},
        {Encoding::Gbk, false, "GBK"},
        {Encoding::Gb18030, false, "gb18030"},
        {Encoding::Big5, false, "Big5"},
        {Encoding::EucKr, false, "EUC-KR"},
    };
    for (const auto& c : cases) EXPECT_EQ(encoding_label(c.encoding, c.bom), c.label);
}

// Names must survive the trip to text and back for the three line endings. Reading a name is
// case-sensitive, so "CRLF" gives no value although "crlf" is the name of CR LF.
TEST(Codec, LineEndingNames) {
    for (auto e : {LineEnding::Lf, LineEnding::Crlf, LineEnding::Cr}) {
        EXPECT_EQ(line_ending_from_name(line_ending_name(e)), e);
    }
    EXPECT_EQ(line_ending_name(LineEnding::Crlf), "crlf");
    EXPECT_EQ(line_ending_from_name("CRLF"), std::nullopt);
}

// --- Decoding ---------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string bytes;
    // Empty lets the codec work out the encoding; a value makes it decode with that encoding.
    std::optional<Encoding> forced;
    // The expected text, always UTF-8 with its line breaks already turned into LF.
    std::string text;
    TextFormat format;
    // Empty means that no warning may be given.
    std::optional<LoadWarning> warning;
};

// Each case fixes the text, the format and the warning together, since they depend on one another:
// the breaks are turned into LF in the text, so the format has to remember which kind to write,
// and the warning says when saving would not give the same bytes.
TEST(Codec, DecodeCases) {
    const auto utf8 = Encoding::Utf8;
    const auto Lf = LineEnding::Lf, Crlf = LineEnding::Crlf, Cr = LineEnding::Cr;
    // Inputs holding a zero byte need the `s` suffix, as a plain literal would end at the first
    // one. A break count worked through: in "a\r\r\nb" the first CR is followed by another CR and
    // counts alone, the second forms a CR LF. That is one of each, the tie goes to CR LF, and the
    // text has two LF. In the forced UTF-16LE case, EF BB BF 00 is read as the units BBEF and
    // 00BF, two ordinary characters and no mark.
    DecodeCase cases[] = {
        {"empty file", "", {}, "", {utf8, Lf, false}, {}},
        {"mark only", "\xEF\xBB\xBF", {}, "", {utf8, Lf, true}, {}},
        {"plain LF", "a\nb\n", {}, "a\nb\n", {utf8, Lf, false}, {}},
        {"no line break", "abc", {}, "abc", {utf8, Lf, false}, {}},
        {"CR LF and LF tie goes to LF",
         "a\r\nb\nc",
         {},
         "a\nb\nc",
         {utf8, Lf, false},
         LoadWarning::MixedLineEndings},
        {"CR and CR LF tie goes to CR LF",
         "a\rb\r\nc",
         {},
         "a\nb\nc",
         {utf8, Crlf, false},
         LoadWarning::MixedLineEndings},
        {"only CR, ending in CR", "a\rb\r", {}, "a\nb\n", {utf8, Cr, false}, {}},
        {"lone CR at the very end counts",
         "a\r\nb\r\nc\r",
         {},
         "a\nb\nc\n",
         {utf8, Crlf, false},
         LoadWarning::MixedLineEndings},
        {"CR then CR LF gives two LF",
         "a\r\r\nb",
         {},
         "a\n\nb",
         {utf8, Crlf, false},
         LoadWarning::MixedLineEndings},
        {"CR LF majority",
         "a\r\nb\r\nc\nd",
         {},
         "a\nb\nc\nd",
         {utf8, Crlf, false},
         LoadWarning::MixedLineEndings},
        {"CR majority", "a\rb\rc\nd", {}, "a\nb\nc\nd", {utf8, Cr, false}, LoadWarning::MixedLineEndings},
        {"invalid byte wins over mixed endings",
         "a\r\nb\n\xC3(",
         Encoding::Utf8,
         "a\nb\n\xEF\xBF\xBD(",
         {utf8, Lf, false},
         LoadWarning::Replaced},
        {"U+FFFD itself is no warning", "x\xEF\xBF\xBDy", {}, "x\xEF\xBF\xBDy", {utf8, Lf, false}, {}},
        {"UTF-8 mark is skipped", "\xEF\xBB\xBFhi\r\n", {}, "hi\n", {utf8, Crlf, true}, {}},
        {"UTF-16LE mark", "\xFF\xFEh\0i\0\r\0\n\0"s, {}, "hi\n", {Encoding::Utf16Le, Crlf, true}, {}},
        {"UTF-16BE mark", "\xFE\xFF\0h\0i"s, {}, "hi", {Encoding::Utf16Be, Lf, true}, {}},
        {"UTF-16 surrogate pair",
         "\xFF\xFE\x3D\xD8\x00\xDE"s,
         {},
         "\xF0\x9F\x98\x80",
         {Encoding::Utf16Le, Lf, true},
         {}},
        {"UTF-16 lone surrogate",
         "\xFF\xFE\x3D\xD8h\0"s,
         {},
         "\xEF\xBF\xBDh",
         {Encoding::Utf16Le, Lf, true},
         LoadWarning::Replaced},
        {"UTF-16 odd last byte",
         "\xFF\xFEh\0i"s,
         {},
         "h\xEF\xBF\xBD",
         {Encoding::Utf16Le, Lf, true},
         LoadWarning::Replaced},
        {"forced UTF-16LE keeps a UTF-8 mark as text",
         "\xEF\xBB\xBF\0"s,
         Encoding::Utf16Le,
         "\xEB\xAF\xAF\xC2\xBF",
         {Encoding::Utf16Le, Lf, false},
         {}},
        {"forced UTF-8 reads a UTF-16 mark as malformed",
         "\xFF\xFEz",
         Encoding::Utf8,
         "\xEF\xBF\xBD\xEF\xBF\xBDz",
         {utf8, Lf, false},
         LoadWarning::Replaced},
        {"forced UTF-16LE skips its own mark",
         "\xFF\xFEh\0"s,
         Encoding::Utf16Le,
         "h",
         {Encoding::Utf16Le, Lf, true},
         {}},
        {"forced UTF-8 skips its own mark", "\xEF\xBB\xBFh", Encoding::Utf8, "h", {utf8, Lf, true}, {}},
        {"forced legacy encoding ignores a mark",
         "\xEF\xBB\xBF",
         Encoding::Windows1252,
         "\xC3\xAF\xC2\xBB\xC2\xBF",
         {Encoding::Windows1252, Lf, false},
         {}},
        {"forced windows-1252",
         "caf\xE9\r\n",
         Encoding::Windows1252,
         "caf\xC3\xA9\n",
         {Encoding::Windows1252, Crlf, false},
         {}},
        {"UTF-8 maximal subparts",
         "\xE0\x80|\xF0\x9F\x98|\xED\xA0\x80",
         Encoding::Utf8,
         "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         {utf8, Lf, false},
         LoadWarning::Replaced},
        {"duplicate Shift_JIS code is an unusual form",
         "\xEE\xEF",
         Encoding::ShiftJis,
         "\xE2\x85\xB0",
         {Encoding::ShiftJis, Lf, false},
         LoadWarning::UnusualForm},
        {"gb18030 reads 0x80 as the euro sign, written otherwise",
         "\x80",
         Encoding::Gb18030,
         "\xE2\x82\xAC",
         {Encoding::Gb18030, Lf, false},
         LoadWarning::UnusualForm},
        // NEC-selected IBM extension: the character is written back as its
        // IBM code FA 5C, so mixed endings must not hide the changed bytes.
        {"mixed endings with an unusual form say both",
         "\xED\x40\r\n\n",
         Encoding::ShiftJis,
         "\xE7\xBA\x8A\n\n",
         {Encoding::ShiftJis, Lf, false},
         LoadWarning::MixedLineEndingsAndUnusualForm},
        {"mixed endings alone in a multi-byte encoding",
         "\x93\xFA\r\n\n",
         Encoding::ShiftJis,
         "\xE6\x97\xA5\n\n",
         {Encoding::ShiftJis, Lf, false},
         LoadWarning::MixedLineEndings},
        {"GBK writes the euro sign back as 0x80",
         "a\x80",
         Encoding::Gbk,
         "a\xE2\x82\xAC",
         {Encoding::Gbk, Lf, false},
         {}},
    };
    for (const auto& c : cases) {
        // Puts the case's name into each failure message below, which would otherwise name only a
        // line shared by the whole table.
        SCOPED_TRACE(c.name);
        auto d = decode_text(c.bytes, c.forced);
        // Fatal, because the checks below read through `d`.
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(show(d->text), show(c.text));
        // Encodings and line endings are compared by name so that a failure prints words.
        EXPECT_EQ(encoding_name(d->format.encoding), encoding_name(c.format.encoding));
        EXPECT_EQ(line_ending_name(d->format.line_ending), line_ending_name(c.format.line_ending));
        EXPECT_EQ(d->format.bom, c.format.bom);
        EXPECT_EQ(warning_name(d->warning), warning_name(c.warning));
    }
}

// The promise behind a missing warning: opening a file and saving it untouched leaves its bytes
// alone. The cases cover marks, lone CR breaks, both UTF-16 byte orders, and legacy text both
// guessed and forced.
TEST(Codec, TextWithoutWarningWritesBackTheSameBytes) {
    std::string cases[] = {
        "",
        "\xEF\xBB\xBF",
        "one\rtwo\r",
        "one\r\ntwo\r\n",
        "\xEF\xBB\xBFx\ny",
        "\xFF\xFEh\0\r\0"s,
        "\xFE\xFF\xD8\x3D\xDE\x00"s,
        "caf\xE9 na\xEFve\r\n",                                              // guessed windows-1252
        "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67",  // Shift_JIS, forced below
    };
    // Bound by reference on purpose: the test below finds the last case by its address, which a
    // copy would not share.
    for (const auto& bytes : cases) {
        SCOPED_TRACE(show(bytes));
        std::optional<Encoding> forced;
        // Picks out the last array element, the one case that is forced. A case added after it
        // would take over the forcing, so new ones belong before it.
        if (&bytes == &cases[std::size(cases) - 1]) forced = Encoding::ShiftJis;
        auto d = decode_text(bytes, forced);
        ASSERT_TRUE(d.has_value());
        // Checked before the round trip, because equal bytes are promised only when there is no
        // warning.
        EXPECT_EQ(warning_name(d->warning), "none");
        // The format that decoding returned is handed straight back, as it alone still knows the
        // mark and the kind of break that the text has lost.
        auto again = encode_text(d->text, d->format);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(show(*again), show(bytes));
    }
}

// What counts is a NUL character after decoding, not a zero byte. In UTF-16LE the bytes 68 00 are
// the letter h and fine, while the unit 00 00 makes the file binary. The refusal holds for guessed
// and forced encodings, and wins even when a malformed byte comes first.
TEST(Codec, NulCharacterRefusesTheFileAsBinary) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Encoding> forced;
    } cases[] = {
        {"NUL byte in UTF-8", "abc\0def"s, {}},
        {"NUL at the very start", "\0"s, {}},
        {"NUL code unit in UTF-16LE", "\xFF\xFEh\0\0\0"s, {}},
        {"NUL code unit in UTF-16BE", "\xFE\xFF\0\0"s, {}},
        {"NUL in a guessed legacy file", "caf\xE9\0"s, {}},
        {"NUL in a forced legacy encoding", "a\0"s, Encoding::ShiftJis},
        {"NUL after a malformed byte", "\xFF\0"s, Encoding::Utf8},
    };
    for (const auto& c : cases) {
        auto d = decode_text(c.bytes, c.forced);
        // Fatal, since error() may be asked for only when there is no value.
        ASSERT_FALSE(d.has_value()) << c.name;
        EXPECT_EQ(d.error(), DecodeError::Binary);
    }
    EXPECT_EQ(debug_text(DecodeError::Binary), "Binary");
    EXPECT_EQ(display_text(DecodeError::Binary),
              "This appears to be a binary file, not text, so Tessarin cannot open it without damaging it.");
    // The three ways to the message must agree, so a change of wording has to reach them all.
    EXPECT_EQ(binary_file_error(), display_text(DecodeError::Binary));
    EXPECT_EQ(to_error(DecodeError::Binary).message, binary_file_error());
}

TEST(Codec, GuessReadsOnlyTheFirstFourMebibytes) {
    // UTF-8-looking text for the whole of the guess window, then a byte that
    // is not UTF-8: the detector sees only UTF-8, which is not a choice it may
    // give, so windows-1252 decodes every byte and writes them back unchanged.
    std::string bytes;
    // The loop below overshoots by less than one 22-byte unit and the tail adds a few bytes, so 64
    // spare bytes avoid a second allocation.
    bytes.reserve(4 * MIB + 64);
    // The literal is split before its last "e" because a hex escape takes in every hex digit that
    // follows, so \xA9e would be read as one number.
    while (bytes.size() < 4 * MIB)
        bytes +=
            "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
            "e\n";
    // The unit is 22 bytes and 4 MiB is 190650 units and 4 bytes, so the first 4 MiB end with
    // "caf" and C3. The one byte kept past the limit is A9, the second half of that character.
    bytes.resize(4 * MIB + 1);  // cuts a sequence in two exactly at the limit
    // FF can occur nowhere in UTF-8, so the file as a whole is not valid UTF-8 although what the
    // detector reads looks like it.
    bytes += "\xFF tail\n";
    auto d = decode_text(bytes);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->format.encoding, Encoding::Windows1252);
    EXPECT_EQ(warning_name(d->warning), "none");
}

// Runs the real detector on short samples that have no mark and are not valid UTF-8, so that the
// guess decides. KOI8-R text is expected as KOI8-U, and its Russian letters still come out right.
// The last sample consists of ASCII bytes alone, which are well-formed UTF-8, so it is given to
// guess_encoding directly. The expected texts are typed as characters, so this source must be
// stored and compiled as UTF-8.
TEST(Codec, RealDetections) {
    struct Case {
        const char* name;
        std::string bytes;
        Encoding expected;
        std::string text;
    } cases[] = {
        {"Shift_JIS",
         "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5\x82\xB7\x81\x42"
         "\x82\xB1\x82\xEA\x82\xCD\x83\x65\x83\x58\x83\x67\x82\xCC\x95\xB6\x8F\xCD\x82\xC5\x82\xB7\x81\x42",
         Encoding::ShiftJis, "日本語のテキストです。これはテストの文章です。"},
        {"KOI8-R is read as KOI8-U",
         "\xF0\xD2\xC9\xD7\xC5\xD4, \xCB\xC1\xCB \xC4\xC5\xCC\xC1? \xFC\xD4\xCF "
         "\xD0\xD2\xCF\xD7\xC5\xD2\xCB\xC1 "
         "\xCF\xD0\xD2\xC5\xC4\xC5\xCC\xC5\xCE\xC9\xD1 \xCB\xCF\xC4\xC9\xD2\xCF\xD7\xCB\xC9 \xC4\xCC\xD1 "
         "\xD2\xD5\xD3\xD3\xCB\xCF\xC7\xCF \xD4\xC5\xCB\xD3\xD4\xC1.",
         Encoding::Koi8U, "Привет, как дела? Это проверка определения кодировки для русского текста."},
        {"plain Latin-1 bytes",
         "Le caf\xE9 est tr\xE8s bon, la cr\xE8me br\xFBl\xE9"
         "e aussi.",
         Encoding::Windows1252, "Le café est très bon, la crème brûlée aussi."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = decode_text(c.bytes);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(encoding_name(d->format.encoding), encoding_name(c.expected));
        // Checks the text as well, since a name that matches proves little if the characters come
        // out wrong.
        EXPECT_EQ(d->text, c.text);
    }
    // Escape sequences alone, as the detector sees them.
    EXPECT_EQ(guess_encoding("\x1B$B$3$s$K$A$O\x1B(B world"), Encoding::Iso2022Jp);
}

// Tests the mapping without running the detector, so that answers which are hard to provoke with
// real text are covered too. An empty answer, ASCII, the Unicode names and names without a
// mapping, such as MAC-CYRILLIC, end at windows-1252. Related names are folded together: GB18030,
// GB2312 and HZ-GB-2312 all give GBK.
TEST(Codec, DetectorAnswersMapOntoTheRowsTheGuessMayGive) {
    struct Case {
        std::string_view answer;
        Encoding encoding;
    } cases[] = {
        {"", Encoding::Windows1252},
        {"ASCII", Encoding::Windows1252},
        {"UTF-8", Encoding::Windows1252},
        {"UTF-16", Encoding::Windows1252},
        {"ISO-8859-1", Encoding::Windows1252},
        {"WINDOWS-1252", Encoding::Windows1252},
        {"ISO-8859-15", Encoding::Windows1252},
        {"MAC-CYRILLIC", Encoding::Windows1252},
        {"ISO-2022-KR", Encoding::Windows1252},
        {"WINDOWS-1250", Encoding::Windows1250},
        {"ISO-8859-2", Encoding::Iso8859_2},
        {"WINDOWS-1257", Encoding::Windows1257},
        {"ISO-8859-4", Encoding::Iso8859_4},
        {"ISO-8859-13", Encoding::Iso8859_13},
        {"WINDOWS-1251", Encoding::Windows1251},
        {"KOI8-R", Encoding::Koi8U},
        {"ISO-8859-5", Encoding::Iso8859_5},
        {"IBM866", Encoding::Ibm866},
        {"WINDOWS-1253", Encoding::Windows1253},
        {"ISO-8859-7", Encoding::Iso8859_7},
        {"WINDOWS-1254", Encoding::Windows1254},
        {"ISO-8859-9", Encoding::Windows1254},
        {"WINDOWS-1255", Encoding::Windows1255},
        {"ISO-8859-8", Encoding::Iso8859_8},
        {"WINDOWS-1256", Encoding::Windows1256},
        {"ISO-8859-6", Encoding::Iso8859_6},
        {"TIS-620", Encoding::Windows874},
        {"ISO-8859-11", Encoding::Windows874},
        {"WINDOWS-1258", Encoding::Windows1258},
        {"SHIFT_JIS", Encoding::ShiftJis},
        {"Shift_JIS", Encoding::ShiftJis},
        {"EUC-JP", Encoding::EucJp},
        {"ISO-2022-JP", Encoding::Iso2022Jp},
        {"GB18030", Encoding::Gbk},
        {"GB2312", Encoding::Gbk},
        {"HZ-GB-2312", Encoding::Gbk},
        {"BIG5", Encoding::Big5},
        {"EUC-TW", Encoding::Big5},
        {"EUC-KR", Encoding::EucKr},
        {"UHC", Encoding::EucKr},
        {"CP949", Encoding::EucKr},
    };
    // Rows 5, 7 to 12, 14 to 29, 31 and 32.
    std::set<Encoding> allowed;
    for (std::size_t i = 0; i < ENCODING_CHOICES.size(); ++i) {
        // Rows are counted from 1 while the array starts at 0: index 4 is row 5, the windows-1252
        // row.
        std::size_t row = i + 1;
        // Leaves out rows 1 to 4, 6, 13 and 30. The condition goes by position, so inserting or
        // moving a row in the table means working out these numbers again.
        if (row == 5 || (row >= 7 && row <= 12) || (row >= 14 && row <= 29) || row >= 31) {
            allowed.insert(ENCODING_CHOICES[i].encoding);
        }
    }
    for (const auto& c : cases) {
        Encoding e = encoding_for_detector_answer(c.answer);
        EXPECT_EQ(encoding_name(e), encoding_name(c.encoding)) << c.answer;
        // A second check besides the expected value: it also catches a case above that names an
        // encoding the guess may not give.
        EXPECT_TRUE(allowed.contains(e)) << c.answer;
    }
}

// Files longer than the part of them the detector reads whole: each is
// guessed as it was when the detector read all of the first 4 MiB.
TEST(Codec, LargeFilesAreGuessedAsBefore) {
    // Appends whole units until `size` bytes are reached. The result may run over by part of a
    // unit, but never ends inside a character.
    auto repeated = [](std::string_view unit, std::size_t size) {
        std::string out;
        while (out.size() < size) out += unit;
        return out;
    };
    // Writes the sample in the encoding under test. The result is dereferenced at once, so the
    // text may contain only characters that `e` can write.
    auto in = [](std::string_view text, Encoding e) {
        return *encode_text(text, {e, LineEnding::Lf, false});
    };
    const std::string french =
        "Le caf\u00e9 est tr\u00e8s bon, la cr\u00e8me br\u00fbl\u00e9e aussi. O\u00f9 \u00eates-vous? "
        "\u00c0 bient\u00f4t!\n";
    const std::string russian =
        "\u041f\u0440\u0438\u0432\u0435\u0442, \u043a\u0430\u043a \u0434\u0435\u043b\u0430? "
        "\u042d\u0442\u043e "
        "\u043f\u0440\u043e\u0432\u0435\u0440\u043a\u0430 "
        "\u043e\u043f\u0440\u0435\u0434\u0435\u043b\u0435\u043d"
        "\u0438\u044f \u043a\u043e\u0434\u0438\u0440\u043e\u0432\u043a\u0438 \u0434\u043b\u044f "
        "\u0440\u0443\u0441"
        "\u0441\u043a\u043e\u0433\u043e \u0442\u0435\u043a\u0441\u0442\u0430.\n";
    const std::string greek =
        "\u0391\u03c5\u03c4\u03cc \u03b5\u03af\u03bd\u03b1\u03b9 \u03ad\u03bd\u03b1 "
        "\u03ba\u03b5\u03af\u03bc\u03b5"
        "\u03bd\u03bf \u03b3\u03b9\u03b1 \u03c4\u03b7\u03bd "
        "\u03b1\u03bd\u03af\u03c7\u03bd\u03b5\u03c5\u03c3\u03b7 "
        "\u03c4\u03b7\u03c2 "
        "\u03ba\u03c9\u03b4\u03b9\u03ba\u03bf\u03c0\u03bf\u03af\u03b7\u03c3\u03b7\u03c2.\n";
    const std::string japanese =
        "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3067\u3059\u3002\u3053\u308c\u306f\u30c6\u30b9"
        "\u30c8"
        "\u306e\u6587\u7ae0\u3067\u3059\u3002\n";
    const std::string korean =
        "\uc548\ub155\ud558\uc138\uc694. \uc774\uac83\uc740 \ubb38\uc790 \uc778\ucf54\ub529 "
        "\uac10\uc9c0\ub97c "
        "\uc704\ud55c \uc2dc\ud5d8 \ubb38\uc7a5\uc785\ub2c8\ub2e4.\n";
    const std::string chinese =
        "\u8fd9\u662f\u4e00\u4e2a\u7528\u4e8e\u6d4b\u8bd5\u5b57\u7b26\u7f16\u7801\u68c0\u6d4b\u7684\u53e5"
        "\u5b50"
        "\u3002\n";
    const std::string code = "int function(int a, int b) { return a * b + 42; }\n";
    // Each round adds 1311 lines of 50 bytes, 65550 in all, and then a single French line. Sixteen
    // rounds pass 1 MiB, so only sixteen lines in the whole file hold anything that tells the
    // encoding.
    std::string sparse;
    while (sparse.size() < MIB) sparse += repeated(code, 64 * 1024) + "// " + french;
    std::string one_line = repeated(french, MIB);
    // Leaves more than a mebibyte without any line break, so a guess that works from line to line
    // finds nowhere to stop.
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');

    struct Case {
        const char* name;
        std::string bytes;
        // The encoding the guess gives, which is not always the one the bytes were written in:
        // KOI8-R comes back as KOI8-U, and the windows-1253 Greek as ISO-8859-7.
        Encoding expected;
    } cases[] = {
        {"French", in(repeated(french, MIB), Encoding::Windows1252), Encoding::Windows1252},
        {"Russian in KOI8-R", in(repeated(russian, MIB), Encoding::Koi8R), Encoding::Koi8U},
        {"Russian in windows-1251", in(repeated(russian, MIB), Encoding::Windows1251), Encoding::Windows1251},
        {"Russian just longer than read whole", in(repeated(russian, 500 * 1024), Encoding::Windows1251),
         Encoding::Windows1251},
        {"Greek in windows-1253", in(repeated(greek, MIB), Encoding::Windows1253), Encoding::Iso8859_7},
        {"Japanese in Shift_JIS", in(repeated(japanese, MIB), Encoding::ShiftJis), Encoding::ShiftJis},
        {"Japanese in EUC-JP", in(repeated(japanese, MIB), Encoding::EucJp), Encoding::EucJp},
        {"Korean", in(repeated(korean, MIB), Encoding::EucKr), Encoding::EucKr},
        {"Chinese", in(repeated(chinese, MIB), Encoding::Gbk), Encoding::Gbk},
        {"a MiB of ASCII, then French",
         in(repeated(code, MIB) + repeated(french, MIB), Encoding::Windows1252), Encoding::Windows1252},
        {"a French comment every 64 KiB", in(sparse, Encoding::Windows1252), Encoding::Windows1252},
        {"one long line", in(one_line, Encoding::Windows1252), Encoding::Windows1252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes above were counted in UTF-8, and legacy encodings make the text shorter. The
        // smallest Russian case is 3793 lines of 135 bytes in UTF-8 but 74 in windows-1251, which
        // leaves 280682 bytes. The assertion stops a case from shrinking below the size this test
        // is about.
        ASSERT_GT(c.bytes.size(), 256u * 1024);
        auto d = decode_text(c.bytes);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(encoding_name(d->format.encoding), encoding_name(c.expected));
    }
}

// --- Encoding ---------------------------------------------------------------

TEST(Codec, EncodeCases) {
    // The text may hold any mixture of breaks, and each becomes the one the format names. In
    // "d\r\re" the two CRs are two breaks and give two CR LF, while an existing CR LF counts as
    // one and is not doubled. The surrogate pair worked out: U+1F600 less 10000 is F600, whose
    // upper ten bits are 3D and lower ten 200, hence D83D DE00, or 3D D8 00 DE in little-endian
    // order.
    struct Case {
        const char* name;
        std::string text;
        // The `bom` flag has no effect for windows-1252: the case that sets it still expects no
        // mark.
        TextFormat format;
        std::string bytes;
    } cases[] = {
        {"UTF-8 plain", "a\nb", {Encoding::Utf8, LineEnding::Lf, false}, "a\nb"},
        {"UTF-8 with mark",
         "a",
         {Encoding::Utf8, LineEnding::Lf, true},
         "\xEF\xBB\xBF"
         "a"},
        {"empty with mark", "", {Encoding::Utf8, LineEnding::Lf, true}, "\xEF\xBB\xBF"},
        {"any mixture of breaks becomes CR LF",
         "a\nb\r\nc\rd\r\re",
         {Encoding::Utf8, LineEnding::Crlf, false},
         "a\r\nb\r\nc\r\nd\r\n\r\ne"},
        {"any mixture of breaks becomes CR", "a\nb\r\nc", {Encoding::Utf8, LineEnding::Cr, false}, "a\rb\rc"},
        {"any mixture of breaks becomes LF", "a\r\nb\rc", {Encoding::Utf8, LineEnding::Lf, false}, "a\nb\nc"},
        {"UTF-16LE with mark and a pair",
         "a\xF0\x9F\x98\x80",
         {Encoding::Utf16Le, LineEnding::Lf, true},
         "\xFF\xFE"
         "a\0\x3D\xD8\x00\xDE"s},
        {"UTF-16BE swaps every unit",
         "a\xF0\x9F\x98\x80",
         {Encoding::Utf16Be, LineEnding::Lf, true},
         "\xFE\xFF\0a\xD8\x3D\xDE\x00"s},
        {"UTF-16LE without mark, CR LF",
         "\xC3\xA9\n",
         {Encoding::Utf16Le, LineEnding::Crlf, false},
         "\xE9\0\r\0\n\0"s},
        {"windows-1252 writes no mark",
         "caf\xC3\xA9",
         {Encoding::Windows1252, LineEnding::Lf, true},
         "caf\xE9"},
        {"windows-1252 with CR LF", "a\nb", {Encoding::Windows1252, LineEnding::Crlf, false}, "a\r\nb"},
        {"Shift_JIS",
         "\xE6\x97\xA5\xE6\x9C\xAC",
         {Encoding::ShiftJis, LineEnding::Lf, false},
         "\x93\xFA\x96\x7B"},
        {"ISO-2022-JP returns to ASCII",
         "a\xE3\x81\x82"
         "b",
         {Encoding::Iso2022Jp, LineEnding::Lf, false},
         "a\x1B$B$\"\x1B(Bb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = encode_text(c.text, c.format);
        // The streamed part is evaluated only when the assertion fails, which is just when error()
        // may be called.
        ASSERT_TRUE(bytes.has_value()) << display_text(bytes.error());
        EXPECT_EQ(show(*bytes), show(c.bytes));
    }
}

TEST(Codec, EveryRowWritesAndReadsPlainText) {
    // ASCII alone, so any row can write it. It includes the backslash and the tilde, the two
    // places where Japanese character sets have differed from ASCII.
    const std::string text = "Hello, world!\n0123456789 ~[]{}\\|\n";
    for (const auto& row : ENCODING_CHOICES) {
        SCOPED_TRACE(row.id);
        TextFormat format{row.encoding, LineEnding::Lf, row.bom};
        auto bytes = encode_text(text, format);
        ASSERT_TRUE(bytes.has_value());
        // The encoding is forced so that the guess plays no part and each row is tested for
        // itself.
        auto d = decode_text(*bytes, row.encoding);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->text, text);
        EXPECT_EQ(warning_name(d->warning), "none");
        // A mark that was written must be found again when reading. Legacy rows expect false
        // whatever their flag says, as they have no mark to read.
        EXPECT_EQ(d->format.bom, row.bom && !is_legacy_encoding(row.encoding));
    }
}

TEST(Codec, UnmappableCharacterIsNamedWithItsPosition) {
    struct Case {
        const char* name;
        std::string text;
        TextFormat format;
        EncodeError error;
    } cases[] = {
        {"arrow on line 2",
         "ab\nc\xE2\x86\x92",
         {Encoding::Windows1252, LineEnding::Lf, false},
         {U'\u2192', 2, 2, "Windows-1252"}},
        {"same with CR format",
         "ab\nc\xE2\x86\x92",
         {Encoding::Windows1252, LineEnding::Cr, false},
         {U'\u2192', 2, 2, "Windows-1252"}},
        {"same with CR LF format",
         "ab\nc\xE2\x86\x92",
         {Encoding::Windows1252, LineEnding::Crlf, true},
         {U'\u2192', 2, 2, "Windows-1252"}},
        {"document CR LF breaks count once",
         "ab\r\nc\xE2\x86\x92",
         {Encoding::Windows1252, LineEnding::Lf, false},
         {U'\u2192', 2, 2, "Windows-1252"}},
        {"columns count characters, not bytes",
         "\xC3\xA9\xC3\xA9\xE2\x82\xAC\n\rx\xC3\xA9\xF0\x9F\x98\x80",
         {Encoding::Iso8859_15, LineEnding::Lf, false},
         {U'\U0001F600', 3, 3, "ISO-8859-15"}},
        {"first of several",
         "\xE2\x86\x92\xE2\x86\x90",
         {Encoding::Windows1252, LineEnding::Lf, false},
         {U'\u2192', 1, 1, "Windows-1252"}},
        {"GBK has no four-byte sequences",
         "a\xC2\x80",
         {Encoding::Gbk, LineEnding::Lf, false},
         {U'\u0080', 1, 2, "GBK"}},
        {"Big5 writes no HKSCS-only lead byte",
         "\xF0\xAA\x8E\xA9",
         {Encoding::Big5, LineEnding::Lf, false},
         {U'\U0002A3A9', 1, 1, "Big5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = encode_text(c.text, c.format);
        ASSERT_FALSE(bytes.has_value());
        // The debug text holds all four fields of the error, so one comparison covers character,
        // line, column and encoding.
        EXPECT_EQ(debug_text(bytes.error()), debug_text(c.error));
    }
}

TEST(Codec, EncodeErrorTexts) {
    // One error is put through its three forms: the sentence for the user, the debug form with its
    // field names, and the general error, which must carry the user's sentence unchanged.
    EncodeError e{U'\u2192', 2, 2, "Windows-1252"};
    EXPECT_EQ(
        display_text(e),
        "The character \u201c\u2192\u201d (line 2, column 2) cannot be written in Windows-1252. Choose an "
        "encoding that includes it, such as Unicode (UTF-8), from Document \u25b8 Encoding.");
    EXPECT_EQ(debug_text(e),
              "EncodeError { character: '\u2192', line: 2, column: 2, encoding: \"Windows-1252\" }");
    EXPECT_EQ(to_error(e).message, display_text(e));
}

// Where ICU's converters differ from the WHATWG Encoding Standard. Each row
// records what we do and what the Standard does, so a change in either shows.
TEST(Codec, KnownDifferencesFromTheEncodingStandard) {
    struct DecodeDifference {
        Encoding encoding;
        std::string bytes;
        std::string ours;      // UTF-8
        std::string standard;  // UTF-8, for the record
    } decodes[] = {
        {Encoding::Big5, "\x88\x62", "\xEF\x8C\xA5", "\xC3\x8A\xCC\x84"},  // U+F325 vs U+00CA U+0304
        {Encoding::Koi8U, "\xAE", "\xE2\x95\x9D", "\xD1\x9E"},             // U+255D vs U+045E (KOI8-RU)
        {Encoding::Windows1255, "\xCA", "\xEF\xBF\xBD", "\xD6\xBA"},       // unmapped vs U+05BA
        {Encoding::ShiftJis, "\x80", "\xEF\xBF\xBD", "\xC2\x80"},          // unmapped vs U+0080
    };
    for (const auto& d : decodes) {
        SCOPED_TRACE(encoding_name(d.encoding));
        // Forced, because one or two bytes are far too little to guess from.
        auto got = decode_text(d.bytes, d.encoding);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(show(got->text), show(d.ours));
        // Guards the table, not the codec: a row whose two columns are equal would no longer
        // record a difference.
        EXPECT_NE(d.ours, d.standard);
    }
    struct EncodeDifference {
        Encoding encoding;
        std::string text;
        std::string standard;  // what the Standard writes; we refuse the character
    } encodes[] = {
        {Encoding::ShiftJis, "\xC2\xA5", "\x5C"},                  // U+00A5
        {Encoding::EucJp, "\xC2\xA5", "\x5C"},                     // U+00A5
        {Encoding::Iso2022Jp, "\xEF\xBD\xB1", "\x1B$B%\"\x1B(B"},  // half-width U+FF71
    };
    for (const auto& e : encodes) {
        SCOPED_TRACE(encoding_name(e.encoding));
        // The character must be refused as a whole and not replaced by the bytes in the third
        // column, which serve only as a record here.
        EXPECT_FALSE(encode_text(e.text, {e.encoding, LineEnding::Lf, false}).has_value());
    }
}

// The single-byte encodings decide UnusualForm byte by byte; that must agree
// with encoding the decoded text again.
TEST(Codec, SingleByteRoundTripAgreesWithEncoding) {
    // Counts the bytes that do not come back unchanged. The number is only reported at the end; no
    // particular value is required.
    int unusual = 0;
    for (const auto& row : ENCODING_CHOICES) {
        // Depends on the order of the Encoding enum: the single-byte encodings are taken to run
        // from Windows1252 up to, but not including, ShiftJis. An encoding added to the enum
        // outside that range is not tested here.
        if (row.encoding < Encoding::Windows1252 || row.encoding >= Encoding::ShiftJis) continue;
        for (int b = 0; b < 256; ++b) {
            std::string bytes(1, static_cast<char>(b));
            // A zero byte decodes to NUL, which refuses the input as binary, so the assertion
            // below would fail on it.
            if (b == 0) continue;
            auto d = decode_text(bytes, row.encoding);
            ASSERT_TRUE(d.has_value());
            // Replaced hides what the byte was, so there is no character left whose round trip
            // could be compared.
            if (d->warning == LoadWarning::Replaced) continue;
            // Using the returned format matters for the byte 0D: its text is "\n", and only the CR
            // line ending in the format turns it back into 0D.
            auto again = encode_text(d->text, d->format);
            // A refusal to encode counts as a difference too, just like other bytes.
            bool same = again && *again == bytes;
            EXPECT_EQ(d->warning == LoadWarning::UnusualForm, !same) << row.id << " byte " << b;
            // The bool adds 0 or 1.
            unusual += !same;
        }
    }
    RecordProperty("unusual_single_bytes", unusual);
}

TEST(Codec, LargeMultiByteFilesRoundTripAcrossLines) {
    // Longer than the slices the round trip is checked in, with a stateful
    // encoding, CR LF breaks and an unusual form only at the very end.
    std::string line = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text \xE3\x81\x82\n";
    std::string text;
    while (text.size() < 3 * MIB) text += line;
    for (Encoding e : {Encoding::Iso2022Jp, Encoding::ShiftJis, Encoding::EucJp, Encoding::Gb18030}) {
        SCOPED_TRACE(encoding_name(e));
        // CR LF makes the bytes differ from the text at each break, so the check also has to undo
        // the break conversion over the whole length.
        TextFormat format{e, LineEnding::Crlf, false};
        auto bytes = encode_text(text, format);
        ASSERT_TRUE(bytes.has_value());
        auto d = decode_text(*bytes, e);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(warning_name(d->warning), "none");
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing more than 3 MiB of
        // text.
        EXPECT_TRUE(d->text == text);
    }
    // Written again with LF breaks so that the two bytes added below are the only thing that can
    // cause a warning. EE EF is read as a character whose standard form is other bytes, so a check
    // that stopped before the end of the file would report nothing.
    auto bytes = encode_text(text, {Encoding::ShiftJis, LineEnding::Lf, false});
    ASSERT_TRUE(bytes.has_value());
    *bytes += "\xEE\xEF";
    auto d = decode_text(*bytes, Encoding::ShiftJis);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(warning_name(d->warning), "UnusualForm");
}

// A ¥ before a line break leaves the ISO-2022-JP encoder in JIS-Roman across
// the break, so only the whole stream says where the escape back to ASCII
// goes; the round trip must not judge pieces of a large file each on its own.
TEST(Codec, LargeIso2022JpFileWithYenBeforeLineBreaks) {
    // The first literal ends after the yen sign because "100" would otherwise be read as more
    // digits of the hex escape. The second yen sign stands right before the break, which is the
    // position this test needs.
    std::string line =
        "price \xC2\xA5"
        "100 \xE6\x97\xA5\xE6\x9C\xAC \xC2\xA5\n";
    std::string text;
    while (text.size() < MIB + MIB / 2) text += line;
    const TextFormat format{Encoding::Iso2022Jp, LineEnding::Lf, false};
    auto whole = encode_text(text, format);
    ASSERT_TRUE(whole.has_value());

    // What the program writes opens without a warning and saves the same bytes.
    auto d = decode_text(*whole, Encoding::Iso2022Jp);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(warning_name(d->warning), "none");
    EXPECT_TRUE(d->text == text);
    // Saves what was just opened and expects the first output again, escapes included.
    auto again = encode_text(d->text, d->format);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == *whole);

    // A file that returns to ASCII at a line break past the first mebibyte
    // reads as the same text, but saving writes the escape elsewhere.
    std::size_t cut = text.find('\n', MIB) + 1;
    // The cut falls just after a line break. Each call writes a complete stream that starts in
    // ASCII and returns to it at its end, so the joined bytes have an escape at the seam that the
    // single stream does not have there.
    auto head = encode_text(text.substr(0, cut), format);
    auto tail = encode_text(text.substr(cut), format);
    ASSERT_TRUE(head && tail);
    std::string pieced = *head + *tail;
    // Makes sure that the two forms really differ; if they were equal, the warning expected below
    // would have no cause.
    ASSERT_NE(pieced, *whole);
    d = decode_text(pieced, Encoding::Iso2022Jp);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->text == text);
    // The same text with no malformed byte, yet saving it would move an escape, so the warning has
    // to come from comparing bytes and not characters.
    EXPECT_EQ(warning_name(d->warning), "UnusualForm");
}

// The encoder fed in pieces writes what it writes for the whole text, for
// every legacy row and pieces cut anywhere between characters.
TEST(Codec, LegacyEncoderInPiecesMatchesTheWhole) {
    // Mixes ASCII with a yen sign, a kanji, a half-width katakana, the tilde, the backslash, the
    // euro sign and breaks, so that a stateful encoding has to switch character sets several
    // times.
    const std::string text = "a\xC2\xA5\nb\xE6\x97\xA5\xEF\xBD\xB1~\\\n\xE2\x82\xAC x\n";
    for (const auto& row : ENCODING_CHOICES) {
        // Lets through only legacy rows from ShiftJis onwards in the enum, which leaves out the
        // single-byte encodings.
        if (!is_legacy_encoding(row.encoding) || row.encoding < Encoding::ShiftJis) continue;
        SCOPED_TRACE(row.id);
        // Only the characters the encoding holds.
        std::string fits;
        // There is no step in the loop header; `i` moves on by the length of the character at the
        // end of the body.
        for (std::size_t i = 0; i < text.size();) {
            // Grows over continuation bytes, those whose top two bits are 10. For E6 97 A5 both 97
            // and A5 match, so the length becomes 3 and the character stays whole.
            std::size_t len = 1;
            while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
            std::string c = text.substr(i, len), out;
            // Characters the encoding refuses are dropped instead of failing the test. The yen
            // sign goes for Shift_JIS and EUC-JP, and the half-width katakana for ISO-2022-JP.
            if (encode_legacy(row.encoding, c, out)) fits += c;
            i += len;
        }
        std::string whole;
        // The reference: the whole text encoded in one call.
        ASSERT_TRUE(encode_legacy(row.encoding, fits, whole));
        // Both ends are included, so an empty first piece and an empty last piece are tried as
        // well.
        for (std::size_t cut = 0; cut <= fits.size(); ++cut) {
            // Skips cuts inside a character. The bounds test comes first because at the very end
            // there is no byte to look at.
            if (cut < fits.size() && (static_cast<unsigned char>(fits[cut]) & 0xC0) == 0x80) continue;
            // A new encoder for each cut, as it carries its state from one write to the next and
            // must not begin with that of the cut before.
            LegacyEncoder encoder(row.encoding);
            std::string pieced;
            // The flag is false while more text follows and true for the last piece. Both calls
            // add to the same output, which must equal the reference byte for byte.
            ASSERT_TRUE(encoder.write(std::string_view(fits).substr(0, cut), false, pieced));
            ASSERT_TRUE(encoder.write(std::string_view(fits).substr(cut), true, pieced));
            EXPECT_EQ(show(pieced), show(whole)) << "cut at " << cut;
        }
    }
}

// --- Decoding large texts -----------------------------------------------------

// The text, line ending and warning of well-formed UTF-8 without NUL, from
// the definitions: breaks counted one by one, CR LF before a lone CR.
void expect_plain_utf8_decoding(std::string_view input) {
    // An independent, slow count to hold the codec against. The input must meet the conditions
    // above, since any other would be refused, replaced or guessed.
    std::size_t lf = 0, crlf = 0, cr = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // CR LF is tested first and skips both bytes, so its LF is not counted again. In "\r\r\n"
        // the first CR has no LF behind it and counts alone, then the pair counts as one CR LF.
        if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') {
            ++crlf;
            ++i;
        } else if (input[i] == '\r') {
            ++cr;
        } else if (input[i] == '\n') {
            ++lf;
        }
    }
    // LF wins any tie it is part of and is also the answer when there are no breaks. CR LF needs
    // more than LF and at least as many as CR; CR needs more than both. So 10000 LF and 9999 CR LF
    // give LF, 10001 CR LF give CR LF, and equal numbers of CR and CR LF give CR LF.
    LineEnding ending = crlf > lf && crlf >= cr ? LineEnding::Crlf
                        : cr > lf && cr > crlf  ? LineEnding::Cr
                                                : LineEnding::Lf;
    // Each comparison adds 0 or 1, so the sum is the number of kinds present; two or more make the
    // file mixed.
    bool mixed = (lf > 0) + (crlf > 0) + (cr > 0) >= 2;
    auto d = decode_text(input);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->format.encoding, Encoding::Utf8);
    // The expected text comes from another function of the codec, which NormalizeLineEndings
    // checks with its own cases.
    EXPECT_TRUE(d->text == normalize_line_endings(std::string(input)));
    EXPECT_EQ(line_ending_name(d->format.line_ending), line_ending_name(ending));
    EXPECT_EQ(warning_name(d->warning), mixed ? "MixedLineEndings" : "none");
}

// Line breaks, characters, malformed bytes and NUL just before, at and after
// the boundaries of the blocks UTF-8 is checked and copied in.
TEST(Codec, Utf8DecodesTheSameAcrossBlockBoundaries) {
    // Breaks of one to three bytes, characters of two, three and four bytes, two malformed
    // sequences and a NUL. The NUL is built with a count, because a "\0" literal would turn into
    // an empty string.
    const std::string tokens[] = {"\r\n",
                                  "\r",
                                  "\n",
                                  "\r\r\n",
                                  "\xC3\xA9",
                                  "\xE6\x97\xA5",
                                  "\xF0\x9F\x98\x80",
                                  "\xFF",
                                  "\xE6\x97",
                                  std::string(1, '\0')};
    const std::string line = "plain ASCII line of text\n";
    // Lines of 25 bytes up to 40975 bytes, so there is plain text on both sides of either
    // boundary.
    std::string base;
    while (base.size() < 40 * 1024) base += line;
    for (std::size_t boundary : {std::size_t{16 * 1024}, std::size_t{32 * 1024}}) {
        // The token starts between three bytes before the boundary and two bytes after it. With
        // the boundary at 16384 and offset 2, a CR LF has its CR at 16383 and its LF at 16384; the
        // four-byte character at offset 0 has only its last byte past the boundary.
        for (std::size_t offset = 0; offset < 6; ++offset) {
            for (const auto& token : tokens) {
                std::string bytes = base;
                // Works on a fresh copy, so the tokens do not pile up from round to round.
                bytes.insert(boundary - 3 + offset, token);
                // A CR early on too, so that the counts begun at the first
                // CR must carry across blocks.
                std::string with_cr = "x\r\n" + bytes;
                // The prefix of `with_cr` moves the token three bytes further, so it starts
                // between the boundary and five bytes past it. The trace gives the position in the
                // input without the prefix.
                for (const std::string* input : {&bytes, &with_cr}) {
                    SCOPED_TRACE(show(token) + " at " + std::to_string(boundary - 3 + offset));
                    // Has to be decided before the other branches, since a NUL refuses the file
                    // and there is no decoded text to compare.
                    if (token == std::string(1, '\0')) {
                        EXPECT_FALSE(decode_text(*input).has_value());
                    } else if (token == "\xFF" || token == "\xE6\x97") {
                        // Not UTF-8: guessed, and decoded in the guessed encoding.
                        auto d = decode_text(*input);
                        ASSERT_TRUE(d.has_value());
                        // The test does not say which encoding must be guessed, only that decoding
                        // after a guess gives the same text as decoding with that encoding forced.
                        auto forced = decode_text(*input, d->format.encoding);
                        ASSERT_TRUE(forced.has_value());
                        EXPECT_TRUE(d->text == forced->text);
                    } else {
                        expect_plain_utf8_decoding(*input);
                    }
                }
            }
        }
    }
}

// Large texts whose line ending is decided by a few breaks, counted on both
// sides of the first CR and within the words of eight bytes the text is
// copied in.
TEST(Codec, Utf8CountsEveryBreakOfALargeText) {
    // `count` is a number of repetitions here, not a size in bytes, so the number of breaks in
    // each case can be read off directly.
    auto repeated = [](std::string_view unit, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += unit;
        return out;
    };
    // The fifth case looks like 20000 CR against 20000 LF, but where the halves meet one CR and
    // one LF join into a CR LF. That leaves 19999 of each and one CR LF, a tie that LF wins. In
    // the last case 5000 CR beat 4999 LF by one, so a single break lost or counted twice changes
    // the answer.
    const std::string cases[] = {
        repeated("ab\n", 10000) + repeated("ab\r\n", 9999),     // LF by one, the first CR past 16 KiB
        repeated("ab\n", 10000) + repeated("ab\r\n", 10001),    // CR LF by one
        repeated("a\nb\r\n", 10000),                            // a tie, LF and CR LF in one word
        repeated("a\rb\r\n", 10000),                            // a tie, CR LF over CR
        repeated("\r", 20000) + repeated("\n", 20000),          // CRs, one CR LF, LFs
        repeated("x\xC3\xA9\r", 5000) + repeated("y\n", 4999),  // CR with characters between
    };
    for (const auto& input : cases) {
        // The first twelve bytes are enough to recognise an input without filling the log.
        SCOPED_TRACE(show(input.substr(0, 12)));
        expect_plain_utf8_decoding(input);
    }
}

// Malformed and rare sequences where the tables hand over to the converter.
// Each result is the converter's, as before the tables.
TEST(Codec, LegacyEdgeCases) {
    const auto Lf = LineEnding::Lf, Crlf = LineEnding::Crlf, Cr = LineEnding::Cr;
    // U+FFFD in UTF-8, the replacement character. How many of them appear is part of each
    // expectation.
    const std::string fffd = "\xEF\xBF\xBD";
    // All cases are forced. A sequence cut short at the end gives one replacement however many
    // bytes it had, as with 8F B0 in EUC-JP and 81 30 81 in gb18030, while 80 A0 FD in Shift_JIS
    // gives three, one for each byte. A bad lead byte must not swallow a break: 82 0D 0A gives a
    // replacement and still counts as CR LF.
    DecodeCase cases[] = {
        {"Shift_JIS lead byte at the very end",
         "a\x82",
         Encoding::ShiftJis,
         "a" + fffd,
         {Encoding::ShiftJis, Lf, false},
         LoadWarning::Replaced},
        {"Shift_JIS lead byte before CR LF",
         "\x82\r\n\x82\xA0",
         Encoding::ShiftJis,
         fffd + "\n\xE3\x81\x82",
         {Encoding::ShiftJis, Crlf, false},
         LoadWarning::Replaced},
        // IBM's Shift_JIS swaps three control characters.
        {"half-width katakana and swapped controls",
         "\xB1\x1A\x1C\x7F\xDF",
         Encoding::ShiftJis,
         "\xEF\xBD\xB1\x1C\x7F\x1A\xEF\xBE\x9F",
         {Encoding::ShiftJis, Lf, false},
         {}},
        {"Shift_JIS unassigned pair",
         "\x85\x40x",
         Encoding::ShiftJis,
         fffd + "x",
         {Encoding::ShiftJis, Lf, false},
         LoadWarning::Replaced},
        {"Shift_JIS bytes that start nothing",
         "\x80\xA0\xFD",
         Encoding::ShiftJis,
         fffd + fffd + fffd,
         {Encoding::ShiftJis, Lf, false},
         LoadWarning::Replaced},
        {"EUC-JP three-byte character",
         "\x8F\xB0\xA1\xA4\xA2",
         Encoding::EucJp,
         "\xE4\xB8\x82\xE3\x81\x82",
         {Encoding::EucJp, Lf, false},
         {}},
        {"EUC-JP three-byte character cut short",
         "\x8F\xB0",
         Encoding::EucJp,
         fffd,
         {Encoding::EucJp, Lf, false},
         LoadWarning::Replaced},
        {"EUC-JP half-width katakana",
         "\x8E\xB1",
         Encoding::EucJp,
         "\xEF\xBD\xB1",
         {Encoding::EucJp, Lf, false},
         {}},
        {"gb18030 four-byte character",
         "\x81\x30\x81\x30\xB0\xA1",
         Encoding::Gb18030,
         "\xC2\x80\xE5\x95\x8A",
         {Encoding::Gb18030, Lf, false},
         {}},
        {"gb18030 four-byte character cut short",
         "\x81\x30\x81",
         Encoding::Gb18030,
         fffd,
         {Encoding::Gb18030, Lf, false},
         LoadWarning::Replaced},
        {"GBK reads but does not write four bytes",
         "\x81\x30\x81\x30",
         Encoding::Gbk,
         "\xC2\x80",
         {Encoding::Gbk, Lf, false},
         LoadWarning::UnusualForm},
        {"GBK euro sign before a lone CR",
         "\x80\r",
         Encoding::Gbk,
         "\xE2\x82\xAC\n",
         {Encoding::Gbk, Cr, false},
         {}},
        {"Big5 character beyond the BMP",
         "\x88\x45",
         Encoding::Big5,
         "\xF0\xA0\x84\x8C",
         {Encoding::Big5, Lf, false},
         LoadWarning::UnusualForm},
        {"Big5 trail bytes in the ASCII range",
         "\xA4x\xA4\x40",
         Encoding::Big5,
         "\xE5\xB7\xB3\xE4\xB8\x80",
         {Encoding::Big5, Lf, false},
         {}},
        {"EUC-KR extension and standard pair",
         "\x81\x41\xB0\xA1",
         Encoding::EucKr,
         "\xEA\xB0\x82\xEA\xB0\x80",
         {Encoding::EucKr, Lf, false},
         {}},
        {"EUC-KR lead byte at the very end",
         "\xB0",
         Encoding::EucKr,
         fffd,
         {Encoding::EucKr, Lf, false},
         LoadWarning::Replaced},
        {"windows-1252 bytes without a letter",
         "\x81\x8D\x8F\x90\x9D",
         Encoding::Windows1252,
         "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
         {Encoding::Windows1252, Lf, false},
         {}},
        {"windows-1253 unassigned bytes",
         "\xAA\xD2\xFF",
         Encoding::Windows1253,
         "\xC2\xAA" + fffd + fffd,
         {Encoding::Windows1253, Lf, false},
         LoadWarning::Replaced},
        {"windows-874 private use",
         "\xDB\xFC",
         Encoding::Windows874,
         "\xEF\xA3\x81\xEF\xA3\x85",
         {Encoding::Windows874, Lf, false},
         {}},
        {"KOI8-U with CR breaks",
         "\xF0\r\xD2\r",
         Encoding::Koi8U,
         "\xD0\x9F\n\xD1\x80\n",
         {Encoding::Koi8U, Cr, false},
         {}},
        {"ISO-2022-JP escape cut short",
         "\x1B$B$\"\x1B(",
         Encoding::Iso2022Jp,
         "\xE3\x81\x82" + fffd,
         {Encoding::Iso2022Jp, Lf, false},
         LoadWarning::Replaced},
        {"ISO-2022-JP high byte",
         "a\x80",
         Encoding::Iso2022Jp,
         "a" + fffd,
         {Encoding::Iso2022Jp, Lf, false},
         LoadWarning::Replaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = decode_text(c.bytes, c.forced);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(show(d->text), show(c.text));
        EXPECT_EQ(encoding_name(d->format.encoding), encoding_name(c.format.encoding));
        EXPECT_EQ(line_ending_name(d->format.line_ending), line_ending_name(c.format.line_ending));
        EXPECT_EQ(warning_name(d->warning), warning_name(c.warning));
    }
    // A NUL must be noticed in awkward places as well: here a lead byte is still waiting for its
    // second byte when the NUL arrives.
    EXPECT_FALSE(decode_text("\x82\0"s, Encoding::ShiftJis).has_value()) << "NUL after a lead byte";
    EXPECT_FALSE(decode_text("\xE0\r\n\0"s, Encoding::Iso8859_8).has_value()) << "NUL after CR LF";
}

// Bytes that reach every entry of the tables and every way out of them:
// each pair of bytes alone on a line and all pairs run together, EUC-JP's
// and gb18030's longer sequences, and a seeded stream of ASCII, bytes above
// it and line breaks. NUL is left out, as it makes a file binary whole.
std::vector<std::pair<std::string, std::string>> table_inputs() {
    // Five separate inputs, so that a mismatch says which kind of sequence caused it.
    std::string lines, run, three, four, stream;
    // Both loops start at 1 to keep NUL out, which gives 255 times 255, or 65025 pairs.
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            // The array has no terminating NUL, so it must be appended with its length.
            char pair[2] = {static_cast<char>(a), static_cast<char>(b)};
            lines.append(pair, 2);
            lines += '\n';
            // Without a break between them, a byte left over from one pair can join with the start
            // of the next, which the version on lines does not bring about.
            run.append(pair, 2);
        }
    }
    // All 16384 pairs of bytes from 80 up after the lead byte 8F, valid or not. The space gives a
    // sequence that was cut short an ASCII byte to recover on.
    for (int a = 0x80; a < 256; ++a) {
        for (int b = 0x80; b < 256; ++b) {
            three += '\x8F';
            three += static_cast<char>(a);
            three += static_cast<char>(b);
            three += ' ';
        }
    }
    // The second and fourth bytes of a gb18030 sequence are digits. Trying every combination would
    // take far too many, so the third byte goes in steps of 9 and the digits are samples: 126 × 14
    // × 2 × 3, or 10584 sequences.
    for (int a = 0x81; a < 0xFF; ++a) {
        for (int c = 0x81; c < 0xFF; c += 9) {
            for (char b : {'0', '9'}) {
                for (char d : {'0', '5', '9'}) {
                    four += static_cast<char>(a);
                    four += b;
                    four += static_cast<char>(c);
                    four += d;
                    four += ' ';
                }
            }
        }
    }
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(20240607);
    while (stream.size() < 256 * 1024) {
        // One round in five adds words, one adds a break, and three add a single high byte, so
        // runs of high bytes of many lengths begin and end next to ASCII and breaks.
        switch (random() % 5) {
            case 0: stream += "some ASCII words "; break;
            case 1: stream += random() % 2 ? "\r\n" : "\r"; break;
            // 80 plus 0 to 127 stays between 80 and FF, so the stream never gets a NUL.
            default: stream += static_cast<char>(0x80 + random() % 128); break;
        }
    }
    return {{"pairs on lines", lines},
            {"pairs run together", run},
            {"three-byte", three},
            {"four-byte", four},
            {"random stream", stream}};
}

TEST(Codec, TablesDecodeAsTheConverterDoes) {
    // Built once, because the same inputs serve for each legacy row.
    const auto inputs = table_inputs();
    for (const auto& row : ENCODING_CHOICES) {
        if (!is_legacy_encoding(row.encoding)) continue;
        for (const auto& [name, bytes] : inputs) {
            SCOPED_TRACE(std::string(row.id) + ", " + name);
            auto fast = decode_legacy(row.encoding, bytes);
            // The slower path through the converter is the reference, so any difference counts
            // against the tables.
            auto reference = decode_legacy_with_converter(row.encoding, bytes);
            // EXPECT_TRUE keeps a mismatch from printing hundreds of kilobytes; the trace names
            // the row and the input.
            EXPECT_TRUE(fast.text == reference.text);
            EXPECT_EQ(fast.replaced, reference.replaced);
            EXPECT_EQ(fast.nul, reference.nul);
            EXPECT_EQ(fast.cr, reference.cr);
            // `writes_back` is optional and is judged only when it holds an answer. Input with
            // replacements is left out, as its original bytes are no longer in the text.
            if (fast.writes_back && !fast.replaced) {
                std::string again;
                // The decoded text is encoded as it stands, with no line ending format involved,
                // and a refused character counts as not the same.
                bool same = encode_legacy(row.encoding, fast.text, again) && again == bytes;
                EXPECT_EQ(*fast.writes_back, same);
            }
        }
    }
}

// The round trip is decided character by character for the multi-byte
// encodings too; for every pair of a lead and a trail byte it must agree
// with encoding the decoded text again.
TEST(Codec, MultiByteRoundTripAgreesWithEncoding) {
    // ISO-2022-JP is not in the list: it has no two-byte characters with a high lead byte.
    for (Encoding e : {Encoding::ShiftJis, Encoding::EucJp, Encoding::Gbk, Encoding::Gb18030, Encoding::Big5,
                       Encoding::EucKr}) {
        int unusual = 0;
        // 126 lead bytes and 191 trail bytes give 24066 pairs for each encoding. Trail bytes begin
        // at 40, so no break or NUL can turn up in a pair.
        for (int lead = 0x81; lead < 0xFF; ++lead) {
            for (int trail = 0x40; trail < 0xFF; ++trail) {
                std::string bytes = {static_cast<char>(lead), static_cast<char>(trail)};
                auto d = decode_text(bytes, e);
                ASSERT_TRUE(d.has_value());
                // As with the single bytes, a replaced pair has lost its original and cannot be
                // compared.
                if (d->warning == LoadWarning::Replaced) continue;
                auto again = encode_text(d->text, d->format);
                bool same = again && *again == bytes;
                EXPECT_EQ(d->warning == LoadWarning::UnusualForm, !same)
                    << encoding_name(e) << " " << show(bytes);
                unusual += !same;
            }
        }
        // The encoding's name is part of the key, because a property recorded again under the same
        // key would overwrite the earlier count.
        RecordProperty(std::string("unusual_pairs_") + std::string(encoding_name(e)), unusual);
    }
}

// --- Line endings and warnings ------------------------------------------------

TEST(Codec, NormalizeLineEndings) {
    // CR LF is taken as one break wherever it occurs, and anything else counts alone: "a\r\r\nb"
    // gives two LF, and so does "\n\r", as that order is no pair.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},         {"a\nb", "a\nb"},       {"a\r\nb", "a\nb"},
        {"a\rb", "a\nb"}, {"a\r\r\nb", "a\n\nb"}, {"\r\n\r\n", "\n\n"},
        {"\r", "\n"},     {"\n\r", "\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(normalize_line_endings(c.in)), show(c.out));

    // Long enough to live on the heap. A short string is stored inside the string object itself,
    // and its address would change even with a proper move.
    std::string long_text(1000, 'x');
    long_text += "\nend";
    // The address has to be taken before the move, since the string gives up its buffer there.
    const char* before = long_text.data();
    std::string same = normalize_line_endings(std::move(long_text));
    EXPECT_EQ(same.data(), before) << "a text without CR must not be copied";
}

TEST(Codec, WarningTexts) {
    struct Case {
        TextFormat format;
        std::optional<LoadWarning> warning;
        // Empty when the user is to be told nothing, as for mixed line endings alone.
        std::optional<std::string> text;
    } cases[] = {
        {{Encoding::Utf8, LineEnding::Lf, true},
         LoadWarning::Replaced,
         "Parts of this file could not be read as UTF-8 with BOM and are shown as \uFFFD. Saving writes that "
         "character in place of the original bytes."},
        {{Encoding::ShiftJis, LineEnding::Lf, false},
         LoadWarning::UnusualForm,
         "Some characters in this file are stored in an unusual form of Shift_JIS, and saving writes them in "
         "the "
         "standard form."},
        {{Encoding::ShiftJis, LineEnding::Crlf, false},
         LoadWarning::MixedLineEndingsAndUnusualForm,
         "Some characters in this file are stored in an unusual form of Shift_JIS, and saving writes them in "
         "the standard form."},
        {{Encoding::Windows1252, LineEnding::Lf, false}, LoadWarning::MixedLineEndings, std::nullopt},
        {{Encoding::Windows1252, LineEnding::Lf, false}, std::nullopt, std::nullopt},
    };
    // The texts name the encoding by its label, mark included, as in "UTF-8 with BOM". With mixed
    // endings and an unusual form together the sentence is the same as for the unusual form alone,
    // so the line endings are not mentioned.
    for (const auto& c : cases) EXPECT_EQ(decode_warning_text(c.format, c.warning), c.text);
}

}  // namespace
}  // namespace tessarin::text
