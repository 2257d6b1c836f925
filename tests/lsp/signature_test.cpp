/*
 * Checks how signature help sent as LSP JSON becomes the values and the Pango markup of a hint.
 * Single signatures go through lsp::read_signature, mostly by way of the read helper, and are
 * checked for character ranges, documentation and the active parameter. One level up,
 * lsp::read_signature_help gathers the signatures of a whole reply and hands the reply's active
 * parameter down to them. The markup test builds its structures by hand, so it does not depend on
 * the JSON reading. Positions arrive in UTF-8 or UTF-16 units and come out as character offsets.
 */
#include "lsp/signature.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

using namespace tessarin;
using json = nlohmann::json;
using Range = std::optional<std::pair<uint32_t, uint32_t>>;

namespace {

// A failed read is reported with its JSON and the test goes on with an empty signature. An ASSERT
// macro cannot stand here, because it returns without a value.
lsp::SignatureInformation read(const json& value, std::optional<uint64_t> reply_active = std::nullopt,
                               lsp::PositionEncoding encoding = lsp::PositionEncoding::Utf16) {
    auto signature = lsp::read_signature(value, reply_active, encoding);
    EXPECT_TRUE(signature) << value.dump();
    return signature.value_or(lsp::SignatureInformation{});
}

json with_parameters(std::string label, json parameters) {
    return {{"label", std::move(label)}, {"parameters", std::move(parameters)}};
}

}  // namespace

TEST(Signatures, ParameterPlacesFromOffsetsOrText) {
    struct Case {
        const char* name;
        const char* label;
        json parameter_label;
        lsp::PositionEncoding encoding;
        Range range;
    };
    // Expected ranges count characters, with the end excluded. In "f(😀, b)" the emoji is one
    // character, two UTF-16 units or four UTF-8 bytes, so b is sent as 6 or as 8 and read as 5
    // both times. A text label is looked for after the parenthesis when there is one, which keeps
    // the "f" of "f(f, g)" from matching the function's own name at 0.
    const Case cases[] = {
        {"offsets", "f(a, b)", json::array({5, 6}), lsp::PositionEncoding::Utf16, std::pair{5u, 6u}},
        {"UTF-16 offsets after an emoji", "f(😀, b)", json::array({6, 7}), lsp::PositionEncoding::Utf16,
         std::pair{5u, 6u}},
        {"UTF-8 offsets after an emoji", "f(😀, b)", json::array({8, 9}), lsp::PositionEncoding::Utf8,
         std::pair{5u, 6u}},
        {"end before start", "f(a, b)", json::array({5, 2}), lsp::PositionEncoding::Utf16, std::nullopt},
        {"past the label", "f(a)", json::array({2, 90}), lsp::PositionEncoding::Utf16, std::pair{2u, 4u}},
        {"three numbers", "f(a)", json::array({1, 2, 3}), lsp::PositionEncoding::Utf16, std::nullopt},
        {"negative", "f(a)", json::array({-1, 2}), lsp::PositionEncoding::Utf16, std::nullopt},
        {"text after the parenthesis", "f(f, g)", "f", lsp::PositionEncoding::Utf16, std::pair{2u, 3u}},
        {"text counted in characters", "é(x, ü)", "ü", lsp::PositionEncoding::Utf16, std::pair{5u, 6u}},
        {"text not found", "f(a)", "b", lsp::PositionEncoding::Utf16, std::nullopt},
        {"only before the parenthesis", "ab(x)", "ab", lsp::PositionEncoding::Utf16, std::nullopt},
        {"no parenthesis", "a b", "b", lsp::PositionEncoding::Utf16, std::pair{2u, 3u}},
        {"empty text", "f(a)", "", lsp::PositionEncoding::Utf16, std::nullopt},
        {"absent", "f(a)", json(), lsp::PositionEncoding::Utf16, std::nullopt},
    };
    for (const Case& c : cases) {
        auto s = read(with_parameters(c.label, json::array({{{"label", c.parameter_label}}})), std::nullopt,
                      c.encoding);
        // A parameter that cannot be placed keeps its slot with an empty range, so one index
        // serves both ranges and documentation. The size is asserted because the next line reads
        // element 0.
        ASSERT_EQ(s.parameter_ranges.size(), 1u) << c.name;
        EXPECT_EQ(s.parameter_ranges[0], c.range) << c.name;
        EXPECT_EQ(s.parameter_docs.size(), 1u) << c.name;
    }
}

TEST(Signatures, ActiveParameterAndDocumentation) {
    const json params = json::array(
        {{{"label", "a"}, {"documentation", {{"kind", "markdown"}, {"value", "**A**"}}}}, {{"label", "b"}}});
    // The signature's own activeParameter, 1, wins over the 0 given by the reply.
    auto own = read({{"label", "f(a, b)"}, {"parameters", params}, {"activeParameter", 1}}, 0);
    EXPECT_EQ(own.active_parameter, 1u);
    EXPECT_EQ(own.parameter_docs[0], "A");
    EXPECT_EQ(own.parameter_docs[1], std::nullopt);
    EXPECT_EQ(read(with_parameters("f(a, b)", params), 0).active_parameter, 0u);
    // With two parameters the valid indexes are 0 and 1, so 2 leaves no parameter active instead
    // of falling back to the last one.
    EXPECT_EQ(read(with_parameters("f(a, b)", params), 2).active_parameter, std::nullopt);
    EXPECT_EQ(read({{"label", "f(a, b)"}, {"parameters", params}, {"activeParameter", -1}}).active_parameter,
              std::nullopt);
    EXPECT_EQ(read({{"label", "f()"}, {"documentation", "Doc"}}).documentation, "Doc");
    EXPECT_EQ(lsp::read_signature(json{{"label", 3}}, std::nullopt, lsp::PositionEncoding::Utf16),
              std::nullopt);
}

TEST(Signatures, HelpPicksTheActiveSignature) {
    // The 7 is no signature and is dropped, which leaves two. An activeSignature of 5 is then
    // brought down to the last index, 1.
    const json two = json::array({{{"label", "f(int)"}}, 7, {{"label", "f(char)"}}});
    EXPECT_EQ(
        lsp::read_signature_help({{"signatures", two}, {"activeSignature", 5}}, lsp::PositionEncoding::Utf16)
            ->active_signature,
        1u);
    // An index of the wrong type, here a string, counts as absent and gives the first signature.
    EXPECT_EQ(lsp::read_signature_help({{"signatures", two}, {"activeSignature", "1"}},
                                       lsp::PositionEncoding::Utf16)
                  ->active_signature,
              0u);
    // Help without a single readable signature is no help at all, so callers never get an empty
    // list to index into.
    for (const json& none : {json(), json{{"signatures", json::array()}},
                             json{{"signatures", json::array({1})}}, json{{"signatures", "f()"}}})
        EXPECT_EQ(lsp::read_signature_help(none, lsp::PositionEncoding::Utf16), std::nullopt) << none.dump();
    // The reply's activeParameter stands in for each signature's own.
    auto help = lsp::read_signature_help(
        {{"signatures",
          json::array({with_parameters("g(a, b)", json::array({{{"label", "a"}}, {{"label", "b"}}}))})},
         {"activeParameter", 1}},
        lsp::PositionEncoding::Utf16);
    EXPECT_EQ(help->signatures[0].active_parameter, 1u);
}

TEST(Signatures, HintMarkup) {
    lsp::SignatureInformation f;
    f.label = "f(a, b)";
    f.parameter_ranges = {std::pair{2u, 3u}, std::pair{5u, 6u}};
    f.parameter_docs = {std::nullopt, "the b"};
    f.active_parameter = 1;
    lsp::SignatureInformation g;
    g.label = "g(x<y>)";
    g.documentation = "First paragraph\nstill.\n\nSecond.";
    // The end, 90, lies far past the seven characters of the label. The markup then shows the
    // label without emphasis.
    g.parameter_ranges = {std::pair{2u, 90u}};
    g.parameter_docs = {std::nullopt};
    g.active_parameter = 0;

    struct Case {
        const char* name;
        lsp::SignatureHelp help;
        const char* markup;
    };
    // The counter is one-based, so index 1 of two reads "2/2", and it is left out for a lone
    // signature. With no documentation on the active parameter, g falls back to its own, cut at
    // the first blank line but keeping the single line break before "still.". The angle brackets
    // of its label have to be escaped.
    const Case cases[] = {
        {"active parameter and its documentation", {{f}, 0}, "<tt>f(a, <b><u>b</u></b>)</tt>\nthe b"},
        {"counter", {{g, f}, 1}, "<span alpha=\"60%\">2/2</span>  <tt>f(a, <b><u>b</u></b>)</tt>\nthe b"},
        {"range past the label, first paragraph",
         {{g}, 0},
         "<tt>g(x&lt;y&gt;)</tt>\nFirst paragraph\nstill."},
    };
    for (const Case& c : cases) {
        const std::string markup = lsp::signature_markup(c.help);
        EXPECT_EQ(markup, c.markup) << c.name;
        // Comparing strings alone would accept an expected text that is itself bad markup, so
        // Pango has to parse it too. The -1 means the text ends at its NUL.
        EXPECT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr)) << c.name;
    }
}
