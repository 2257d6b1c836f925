/*
 * Checks find_pattern_symbols, which turns a language key and a text into a list of symbols with
 * name, line number and kind. The tests compare whole lists, so an extra or missing symbol fails
 * as much as a wrong name. They go from Markdown headings through single declarations in several
 * languages to line numbering and a line too costly to match.
 */
#include "text/lsp/symbol_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessarin::text;

namespace {

using K = PatternKind;

std::vector<PatternSymbol> found(std::string_view key, std::string_view text) {
    return find_pattern_symbols(key, text);
}

TEST(SymbolPatterns, MarkdownHeadingsAreIndentedByLevelWithoutClosingSigns) {
    EXPECT_EQ(found("markdown", "# Intro\ntext\n## Setup\n### Notes ###\n"),
              (std::vector<PatternSymbol>{
                  {"Intro", 1, K::Heading}, {"  Setup", 3, K::Heading}, {"    Notes", 4, K::Heading}}));
    EXPECT_EQ(pattern_kind_look(K::Heading).label, "heading");
    EXPECT_EQ(pattern_kind_look(K::Heading).glyph, "\u00a7");
}

TEST(SymbolPatterns, MarkdownLinesThatAreNoHeadings) {
    // Too many signs, no blank after the sign, and a sign with nothing but blanks behind it each
    // rule a heading out.
    EXPECT_TRUE(found("markdown", "####### Seven\n#NoBlank\n#\n#   \n").empty());
    // Inside a fenced block a heading line is listed all the same.
    EXPECT_EQ(found("markdown", "```\n# Fenced\n```\n"),
              (std::vector<PatternSymbol>{{"Fenced", 2, K::Heading}}));
}

TEST(SymbolPatterns, OneLineOfEachLanguage) {
    struct Case {
        std::string_view key, line;
        std::optional<PatternSymbol> symbol;
    };
    // The impl line keeps everything between the generic parameters and the brace as its name,
    // while an impl with no name there gives no symbol.
    const Case cases[] = {
        {"c", "int main(void) {", PatternSymbol{"main", 1, K::Function}},
        {"c", "else if (ready) {", PatternSymbol{"if", 1, K::Function}},
        {"c", "    return f(x);", std::nullopt},
        {"c++", "class Widget : public Base {", PatternSymbol{"Widget", 1, K::Class}},
        {"c++", "struct Point {", PatternSymbol{"Point", 1, K::Class}},
        {"java", "public static final class Inner {", PatternSymbol{"Inner", 1, K::Class}},
        {"go", "func (s *Server) Serve(l net.Listener) error {", PatternSymbol{"Serve", 1, K::Function}},
        {"go", "type Handler interface {", PatternSymbol{"Handler", 1, K::Class}},
        {"rust", "pub(crate) async fn load(", PatternSymbol{"load", 1, K::Function}},
        {"rust", "impl<T> Display for Wrapper<T> {", PatternSymbol{"Display for Wrapper<T>", 1, K::Symbol}},
        {"rust", "impl  {", std::nullopt},
        {"rust", "pub enum Mode {", PatternSymbol{"Mode", 1, K::Class}},
        {"javascript", "export const handler = async (req) => {", PatternSymbol{"handler", 1, K::Function}},
        {"typescript", "export default async function* items() {", PatternSymbol{"items", 1, K::Function}},
        // A long declaration stays well inside the match limit.
        {"c++",
         "static inline const std::unordered_map<std::string, std::vector<int>> & build_lookup_table(const "
         "Options& options, int count) const {",
         PatternSymbol{"build_lookup_table", 1, K::Function}},
        {"js", "export default async function go() {", PatternSymbol{"go", 1, K::Function}},
        {"ruby", "def valid?", PatternSymbol{"valid?", 1, K::Function}},
        {"ruby", "class Foo::Bar", PatternSymbol{"Foo::Bar", 1, K::Class}},
        {"python 3", "    def run(self):", PatternSymbol{"run", 1, K::Function}},
        {"python", "class Tree(Node):", PatternSymbol{"Tree", 1, K::Class}},
        {"plain text", "def run", PatternSymbol{"run", 1, K::Function}},
        {"plain text", "fn main() {", PatternSymbol{"main", 1, K::Function}},
        {"", "struct S", PatternSymbol{"S", 1, K::Class}},
        // Only the generic set lists fn in an unknown language; Python's does not.
        {"python 3", "fn main() {", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto symbols = found(c.key, c.line);
        // Comparing with a list of one also rejects a second symbol from the same line. In the
        // other branch front() is reached only when the check has failed, so the list has an
        // element to name.
        if (c.symbol)
            EXPECT_EQ(symbols, std::vector<PatternSymbol>{*c.symbol}) << c.key << ": " << c.line;
        else
            EXPECT_TRUE(symbols.empty()) << c.key << ": " << c.line << " gave " << symbols.front().name;
    }
}

TEST(SymbolPatterns, LinesAreNumberedFromOneAndCarriageReturnsStay) {
    EXPECT_EQ(found("python", "x = 1\r\ndef a():\r\n\r\nclass B:\r\n"),
              (std::vector<PatternSymbol>{{"a", 2, K::Function}, {"B", 4, K::Class}}));
    EXPECT_TRUE(found("python", "").empty());
}

TEST(SymbolPatterns, ALineThatHitsTheMatchLimitCountsAsNoMatch) {
    // Forty words and no parenthesis send the C function pattern's nested
    // repetition into exponential backtracking.
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word ";
    const std::string text = words + "\nint next(void) {\nf(a) x\n";
    EXPECT_EQ(found("c", text), (std::vector<PatternSymbol>{{"next", 2, K::Function}}));
}

}  // namespace
