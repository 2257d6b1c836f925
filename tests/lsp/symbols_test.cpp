/*
 * Checks the path from a language server's symbol answer, or from a document's text, to the rows
 * of an outline, and how such rows are labelled and matched. lsp::read_document_symbols takes both
 * the nested and the flat JSON form and gives one list, which brief cuts down to name, depth and
 * container for comparison. lsp::symbol_kind_look turns the numeric kind into a label with an icon
 * or a letter. lsp::symbol_outline_regexes builds rows from the text alone, and the text::
 * matchers rank names against a query.
 */
#include "lsp/symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/ranking.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

// Lines and characters are zero-based, as LSP has them. The end character defaults to 0 because
// these tests care about where a symbol starts.
json range(uint32_t line, uint32_t character, uint32_t end_line, uint32_t end_character = 0) {
    return {{"start", {{"line", line}, {"character", character}}},
            {"end", {{"line", end_line}, {"character", end_character}}}};
}

// Holds just the fields that show the order and nesting of the list. The defaulted comparison lets
// whole vectors be compared in one expectation.
struct Brief {
    std::string name;
    uint32_t depth;
    std::optional<std::string> container;
    bool operator==(const Brief&) const = default;
};

std::vector<Brief> brief(const std::vector<lsp::OutlineSymbol>& symbols) {
    std::vector<Brief> out;
    for (const auto& s : symbols) out.push_back({s.name, s.depth, s.container});
    return out;
}

TEST(DocumentSymbols, NestedFormIsReadInPreOrderWithSiblingsByPosition) {
    // Struct S holding b and a sent out of order; then a top-level f before S.
    const json answer = json::array({
        {{"name", "S"},
         {"kind", 23},
         {"detail", "  struct S  "},
         {"range", range(5, 0, 20)},
         {"selectionRange", range(5, 7, 5, 8)},
         {"children",
          json::array({{{"name", "b"}, {"kind", 6}, {"range", range(12, 4, 14)}},
                       {{"name", "a"}, {"kind", 6}, {"range", range(7, 4, 9)}, {"detail", " "}}})}},
        {{"name", "f"}, {"kind", 12}, {"range", range(1, 0, 3)}},
    });
    const auto symbols = lsp::read_document_symbols(answer);
    EXPECT_EQ(
        brief(symbols),
        (std::vector<Brief>{{"f", 0, std::nullopt}, {"S", 0, std::nullopt}, {"a", 1, "S"}, {"b", 1, "S"}}));
    // Details are trimmed, and one that is blank after trimming, like a's, becomes absent.
    EXPECT_EQ(symbols[1].detail, "struct S");
    EXPECT_EQ(symbols[1].selection_start, (lsp::LspPosition{5, 7}));
    EXPECT_EQ(symbols[2].detail, std::nullopt);
    EXPECT_EQ(symbols[2].selection_start, (lsp::LspPosition{7, 4}));
    EXPECT_EQ(symbols[2].kind, 6u);

    // Containers join every enclosing name.
    const json deep = json::array(
        {{{"name", "m"},
          {"range", range(0, 0, 9)},
          {"children",
           json::array({{{"name", "C"},
                         {"range", range(1, 0, 8)},
                         {"children", json::array({{{"name", "x"}, {"range", range(2, 0, 2)}}})}}})}}});
    // The last row is x, the innermost symbol. Its container is the whole path from the outside
    // in, not just its direct parent C.
    EXPECT_EQ(lsp::read_document_symbols(deep).back().container, "m \u203a C");
}

TEST(DocumentSymbols, FlatFormIsSortedAndReadWhenAnyElementHasALocation) {
    const json answer = json::array({
        {{"name", "late"}, {"kind", 12}, {"range", range(9, 0, 9)}},
        {{"name", "b"},
         {"kind", 12},
         {"containerName", "K"},
         {"location", {{"uri", "file:///x"}, {"range", range(4, 2, 4)}}}},
        {{"name", "a"}, {"containerName", ""}, {"location", {{"range", range(4, 1, 4)}}}},
    });
    // The first element has no location: skipped, the rest by position.
    const auto symbols = lsp::read_document_symbols(answer);
    EXPECT_EQ(brief(symbols), (std::vector<Brief>{{"a", 0, std::nullopt}, {"b", 0, "K"}}));
    EXPECT_EQ(symbols[1].detail, std::nullopt);
    EXPECT_EQ(symbols[0].kind, 0u);
}

TEST(DocumentSymbols, MalformedItemsAreSkippedOneByOne) {
    // The first four items each lack something a row cannot do without: being an object, a text
    // name, a range, or a range with valid numbers. The last has a good name and range, and its
    // bad optional fields must not cost it its row.
    const json nested = json::array({
        42,
        {{"name", 7}, {"range", range(0, 0, 0)}},
        {{"name", "no range"}},
        {{"name", "negative"},
         {"range", {{"start", {{"line", -1}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}},
        {{"name", "ok"},
         {"range", range(3, 0, 3)},
         {"kind", -4},
         {"selectionRange", "bad"},
         {"children", "none"}},
    });
    const auto symbols = lsp::read_document_symbols(nested);
    // Asserted, since the lines below read element 0 and an empty list would make that undefined.
    ASSERT_EQ(brief(symbols), (std::vector<Brief>{{"ok", 0, std::nullopt}}));
    EXPECT_EQ(symbols[0].kind, 0u);
    EXPECT_EQ(symbols[0].selection_start, (lsp::LspPosition{3, 0}));
    // In the flat form a symbol needs both a name and a location with a range; each of these two
    // has one and lacks the other.
    const json flat = json::array(
        {{{"name", "x"}, {"location", {{"uri", "file:///a"}}}}, {{"location", {{"range", range(0, 0, 0)}}}}});
    EXPECT_TRUE(lsp::read_document_symbols(flat).empty());
    EXPECT_TRUE(lsp::read_document_symbols(json(nullptr)).empty());
    EXPECT_TRUE(lsp::read_document_symbols(json::object()).empty());
}

TEST(SymbolKinds, LabelsAndIcons) {
    EXPECT_EQ(lsp::symbol_kind_look(5).label, "class");
    EXPECT_EQ(lsp::symbol_kind_look(5).letter, "c");
    EXPECT_EQ(lsp::symbol_kind_look(22).label, "enum member");
    EXPECT_EQ(lsp::symbol_kind_look(26).icon, "lang-typedef-symbolic");
    EXPECT_EQ(lsp::symbol_kind_look(24).label, "event");
    EXPECT_EQ(lsp::symbol_kind_look(24).icon, "");
    EXPECT_EQ(lsp::symbol_kind_look(1).icon, "");
    // The kinds of the protocol end at 26. Numbers on either side, even one beyond the signed
    // 32-bit range, must give the fallback look and not index past a table.
    for (uint32_t kind : {0u, 27u, 4000000000u}) {
        EXPECT_EQ(lsp::symbol_kind_look(kind).label, "symbol");
        EXPECT_EQ(lsp::symbol_kind_look(kind).icon, "");
        EXPECT_EQ(lsp::symbol_kind_look(kind).letter, "");
    }
}

// The toolkit's icons for these kinds draw a letter over a pair of braces:
// a row shows the letter alone, as completion rows do.
TEST(SymbolKinds, KindsWhoseIconIsALetterInBracesShowTheLetterAlone) {
    const std::vector<std::string_view> braced = {"lang-function-symbolic", "lang-method-symbolic",
                                                  "lang-class-symbolic", "lang-namespace-symbolic"};
    const struct {
        uint32_t kind;
        const char* letter;
    } cases[] = {{2, "n"},      {3, "n"},  {4, "n"},       {5, "c"},      {6, "m"},
                 {9, "\u0192"}, {11, "c"}, {12, "\u0192"}, {25, "\u0192"}};
    // The letter and the icon exclude each other for these kinds: where a letter is set, the icon
    // has to be empty.
    for (const auto& c : cases) {
        EXPECT_EQ(lsp::symbol_kind_look(c.kind).letter, c.letter) << c.kind;
        EXPECT_EQ(lsp::symbol_kind_look(c.kind).icon, "") << c.kind;
    }
    // Goes over the whole range, so a kind that is not in the table above cannot bring one of
    // these icons back. Kind 0 takes in the fallback look.
    for (uint32_t kind = 0; kind <= 26; ++kind)
        EXPECT_EQ(std::count(braced.begin(), braced.end(), lsp::symbol_kind_look(kind).icon), 0) << kind;
    // Rows found by patterns have a look of their own and follow the same rule, with a glyph in
    // place of the icon.
    for (auto kind : {text::PatternKind::Function, text::PatternKind::Class}) {
        EXPECT_EQ(std::count(braced.begin(), braced.end(), text::pattern_kind_look(kind).icon), 0);
        EXPECT_FALSE(text::pattern_kind_look(kind).glyph.empty());
    }
}

TEST(OutlineEntries, PatternRowsReachToTheEndOfTheDocument) {
    const auto entries = lsp::symbol_outline_regexes("Markdown", "# A\n\n## B\n");
    ASSERT_EQ(entries.size(), 2u);
    // The nesting of a heading is shown by indenting its name, two spaces for this second level.
    EXPECT_EQ(entries[1].name, "  B");
    EXPECT_EQ(entries[1].kind_label, "heading");
    EXPECT_EQ(entries[1].glyph, "\u00a7");
    EXPECT_EQ(entries[1].icon, std::nullopt);
    EXPECT_EQ(entries[1].line, 2u);
    EXPECT_EQ(entries[1].first_line, 2u);
    // A pattern finds where an entry starts but not where it ends, so the last line is the largest
    // 32-bit value, which no real document line exceeds.
    EXPECT_EQ(entries[1].last_line, 4294967295u);
    const auto code = lsp::symbol_outline_regexes("Python 3", "class A:\n    def f(self):\n");
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(code[0].icon, std::nullopt);
    EXPECT_EQ(code[0].glyph, "\u25c7");
    EXPECT_EQ(code[1].kind_label, "function");
    EXPECT_TRUE(lsp::symbol_outline_regexes("C", "").empty());
}

TEST(SymbolMatch, TiersOrderExactThenPrefixThenSubsequence) {
    struct Case {
        std::string name;
        std::optional<int> subsequence;
        int tier;
    };
    // A lower tier ranks higher: 0 for the whole name, 1 for a prefix, 2 for letters in order with
    // others between, 3 for no match. Letter case is ignored, so "Ab" is exact for "ab". "ba" has
    // both letters in the wrong order, and in the last name the accented À does not count as a
    // plain a.
    const Case cases[] = {
        {"Ab", 0, 0}, {"abc", 0, 1}, {"xaxb", 1, 2}, {"ba", std::nullopt, 3}, {"\u00c0b", std::nullopt, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::subsequence_match(c.name, "ab"), c.subsequence) << c.name;
        EXPECT_EQ(text::outline_match_tier(c.name, "ab"), c.tier) << c.name;
        EXPECT_EQ(text::workspace_symbol_tier(c.name, "ab"), c.tier) << c.name;
    }
    // An empty query matches any name with the best value. The comparison would fail for an empty
    // optional, so this also tells a match at 0 from no match.
    EXPECT_EQ(text::subsequence_match("anything", ""), 0);
    // Full lower-casing of the name: İ lowers to i and a combining dot.
    EXPECT_EQ(text::outline_match_tier("\u0130X", "i\u0307x"), 0);
}

}  // namespace
