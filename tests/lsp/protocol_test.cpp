/*
 * Checks, with hand-built JSON, how LSP records are read and written: ranges, text edits,
 * diagnostics, file URIs and request parameters. The two builders at the top nest, range calling
 * position, so a test can put one odd value into a range whose other numbers stay readable. Input
 * that cannot be read is expected to come back as an empty optional or an empty list. The tests
 * share no state and do not depend on their order.
 */
#include "lsp/protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tessarin;
using json = nlohmann::json;

namespace {

// Takes json for both numbers, not integers, so that a float, a string or null can be planted
// where a number belongs.
json position(json line, json character) {
    return {{"line", std::move(line)}, {"character", std::move(character)}};
}

json range(json start_character, uint32_t end_character = 9) {
    return {{"start", position(0, std::move(start_character))}, {"end", position(1, end_character)}};
}

}  // namespace

// nlohmann stores range(3) as a signed number and parsed text as an unsigned one, so the reader
// has to accept both kinds. A value too wide for 32 bits is wrapped, not refused: 0x100000005 is
// 2^32 + 5, which leaves 5.
TEST(LspRecords, RangesNeedNonNegativeIntegers) {
    EXPECT_EQ(lsp::read_range(range(3)), (lsp::LspRange{{0, 3}, {1, 9}}));
    // As the reader gives them: unsigned numbers from text.
    EXPECT_EQ(
        lsp::read_range(json::parse(R"({"start":{"line":2,"character":0},"end":{"line":2,"character":1}})")),
        (lsp::LspRange{{2, 0}, {2, 1}}));
    // Cut to the low 32 bits.
    EXPECT_EQ(lsp::read_range(range(uint64_t(0x100000005))), (lsp::LspRange{{0, 5}, {1, 9}}));
    // The JSON type decides, not the value: 1.0 and 1e3 are whole numbers, but a fraction or an
    // exponent in the text makes nlohmann store a float.
    for (const json& bad : {json::parse("1.0"), json(-1), json("1"), json(), json(true), json::parse("1e3")})
        EXPECT_EQ(lsp::read_range(range(bad)), std::nullopt) << bad.dump();
    // A start without an end makes the whole range unreadable; no end is made up from the start.
    EXPECT_EQ(lsp::read_range(json{{"start", position(0, 0)}}), std::nullopt);
    EXPECT_EQ(lsp::read_range(json::array()), std::nullopt);
}

TEST(LspRecords, TextEditsKeepTheReadableOnesInOrder) {
    // Only the first and the fourth survive: the second has a float in its range, the third no
    // newText, and the last is a string. One bad edit does not cost its neighbours.
    const json edits = json::array({
        {{"range", range(0)}, {"newText", "a"}},
        {{"range", range(json::parse("1.0"))}, {"newText", "unreadable range"}},
        {{"range", range(1)}},
        {{"range", range(2)}, {"newText", ""}},
        "not an object",
    });
    const std::vector<lsp::TextEdit> expected = {{{{0, 0}, {1, 9}}, "a"}, {{{0, 2}, {1, 9}}, ""}};
    EXPECT_EQ(lsp::read_text_edits(edits), expected);
    // A single edit outside an array is not taken as a list of one.
    EXPECT_TRUE(lsp::read_text_edits(json{{"range", range(0)}, {"newText", "a"}}).empty());
    EXPECT_TRUE(lsp::read_text_edits(json()).empty());
}

TEST(LspRecords, DiagnosticSeverityAndCode) {
    using S = lsp::DiagnosticSeverity;
    // Only the integers 1 to 4 choose a severity; whatever else is there falls back to Error and
    // still leaves a readable diagnostic. 2.0 is a float, so it gives Error and not Warning.
    const std::vector<std::pair<json, S>> severities = {
        {json(), S::Error},        {json(0), S::Error},   {json(1), S::Error}, {json(2), S::Warning},
        {json(3), S::Information}, {json(4), S::Hint},    {json(7), S::Error}, {json(-2), S::Error},
        {json(2.0), S::Error},     {json("2"), S::Error},
    };
    for (const auto& [severity, expected] : severities) {
        json value = {{"range", range(0)}, {"message", "m"}};
        // The null row leaves the key out, so it stands for a missing severity and not for an
        // explicit null.
        if (!severity.is_null()) value["severity"] = severity;
        auto d = lsp::read_diagnostic(value);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->severity, expected) << severity.dump();
    }
    // Codes are kept as text, whether they came as numbers or strings. 18446744073709551615 is
    // 2^64 - 1, which a signed 64-bit integer cannot hold, so it must be printed from the unsigned
    // value.
    const std::vector<std::pair<json, std::optional<std::string>>> codes = {
        {json(42), "42"},
        {json(-3), "-3"},
        {json::parse("18446744073709551615"), "18446744073709551615"},
        {json(1.5), "1.5"},
        {json("E12"), "E12"},
        {json(true), std::nullopt},
        {json(), std::nullopt},
        {json::array({1}), std::nullopt},
    };
    for (const auto& [code, expected] : codes) {
        json value = {{"range", range(0)}, {"message", "m"}, {"code", code}};
        // A code of an unusable type costs only the code; the diagnostic around it is still
        // returned.
        EXPECT_EQ(lsp::read_diagnostic(value)->code, expected) << code.dump();
    }
}

TEST(LspRecords, DiagnosticsNeedARangeAndAMessage) {
    const json whole = {{"range", range(0)}, {"message", "unused"}, {"source", ""}, {"data", {{"x", 1}}}};
    auto d = lsp::read_diagnostic(whole);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->message, "unused");
    EXPECT_EQ(d->source, "");
    EXPECT_EQ(d->code, std::nullopt);
    // The raw copy keeps fields the reader has no member for, such as data here.
    EXPECT_EQ(d->raw, whole);
    EXPECT_FALSE(lsp::read_diagnostic(json{{"range", range(0)}}));
    EXPECT_FALSE(lsp::read_diagnostic(json{{"range", range(0)}, {"message", 3}}));
    EXPECT_FALSE(lsp::read_diagnostic(json{{"range", range(-1)}, {"message", "m"}}));
    EXPECT_FALSE(lsp::read_diagnostic(json{{"message", "m"}, {"source", 5}}));
}

TEST(LspUris, PathsBecomeFileUris) {
    EXPECT_EQ(lsp::path_to_uri("/home/u/My Project/\u00e4.rs"), "file:///home/u/My%20Project/%C3%A4.rs");
    // The percent sign must itself be escaped, or the %b in this name could be mistaken for the
    // start of an escape on the way back.
    EXPECT_EQ(lsp::path_to_uri("/a%b:c+d~e_f-g.h"), "file:///a%25b%3Ac%2Bd~e_f-g.h");
    // Not UTF-8: the bytes stay what they are, escaped.
    EXPECT_EQ(lsp::path_to_uri("/caf\xe9"), "file:///caf%E9");
}

TEST(LspUris, FileUrisBecomePaths) {
    // The host may be missing or localhost, but not another one, and a path must follow it. Broken
    // escapes such as %2 and %zz stay as literal text, and hex digits count in either case. A NUL
    // is refused both escaped and raw; the raw row passes its length, 11, because a string built
    // from the bare literal would end at the NUL.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"file:///a%20b", "/a b"},
        {"file://localhost/a", "/a"},
        {"file://localhost", std::nullopt},
        {"file://", std::nullopt},
        {"file:/", std::nullopt},
        {"file://host/x", std::nullopt},
        {"http:///x", std::nullopt},
        {"file:///a%2", "/a%2"},
        {"file:///a%zz", "/a%zz"},
        {"file:///a%c3%A4", "/a\u00e4"},
        {"file:///caf%E9", "/caf\xe9"},
        {"file:///a%00b", std::nullopt},
        {std::string("file:///a\0b", 11), std::nullopt},
        {"file:///home/u/My%20Project/%C3%A4.rs", "/home/u/My Project/\u00e4.rs"},
    };
    for (const auto& [uri, expected] : cases) {
        auto path = lsp::uri_to_path(uri);
        EXPECT_EQ(path ? std::optional<std::string>(path->native()) : std::nullopt, expected) << uri;
    }
    // Both ways give back the same bytes.
    for (const char* path : {"/", "/a b/%", "/caf\xe9/\xff"})
        EXPECT_EQ(lsp::uri_to_path(lsp::path_to_uri(path))->native(), path);
}

TEST(LspParams, DocumentAndPositionObjects) {
    // The line is the first argument, yet character comes first in the text, because nlohmann
    // sorts object keys by default.
    EXPECT_EQ(lsp::position_json(4, 0).dump(), R"({"character":0,"line":4})");
    EXPECT_EQ(lsp::text_document_identifier("file:///a%20b").dump(), R"({"uri":"file:///a%20b"})");
    EXPECT_EQ(lsp::text_document_position_params("file:///x", {3, 7}).dump(),
              R"({"position":{"character":7,"line":3},"textDocument":{"uri":"file:///x"}})");
}
