/*
 * Checks how Markdown, hover JSON and ready-made markup become Pango markup or plain text. Each
 * table row goes through both converters, and Pango's own parser judges the markup, so it has to
 * be well formed as well as equal to the expected text. The later tests pass JSON of several
 * shapes, then pin the length cut, the fallback to escaped text and the character counting. No
 * test changes shared state, so they can run in any order.
 */
#include "lsp/markup.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <string>

using namespace tessarin;
using json = nlohmann::json;

namespace {

// The length is passed explicitly so that bytes after an embedded NUL reach Pango too; the outputs
// are null because just the verdict matters.
bool parses(const std::string& markup) {
    return pango_parse_markup(markup.c_str(), int(markup.size()), 0, nullptr, nullptr, nullptr, nullptr);
}

struct ConverterCase {
    const char* name;
    const char* input;
    const char* markup;
    const char* plain;
};

// The two converters may differ on one input, so each row has separate expectations. For the link
// with nested parentheses the markup side matches the pairs and yields "text end", while the plain
// side ends the link at the first ')' and leaves "_d) end" behind.
const ConverterCase CASES[] = {
    {"emphasis and code", "a **bold** and `code` word", "a <b>bold</b> and <tt>code</tt> word",
     "a bold and code word"},
    {"entities", "a & b < c > d", "a &amp; b &lt; c &gt; d", "a & b < c > d"},
    {"fenced block", "```c\nint x;\n```", "<tt>int x;</tt>", "int x;"},
    {"heading", "## Title here", "<b>Title here</b>", "## Title here"},
    {"link with parentheses", "[text](http://a/b_(c)_d) end", "text end", "text_d) end"},
    {"escaped asterisk", "2 \\* 3", "2 * 3", "2 * 3"},
    {"blank lines collapse", "one\n\n\n\ntwo", "one\n\ntwo", "one\n\ntwo"},
    {"unclosed backquote", "a `b <c", "a <tt>b &lt;c</tt>", "a b <c"},
    {"unclosed bold stays on its line", "**a\nb", "<b>a</b>\nb", "a\nb"},
    {"rule and carriage returns", "a\r\n---\r\nb\r\n", "a\n\nb", "a\n\nb"},
    {"image leaves its mark", "![alt](x.png)", "!alt", "!alt"},
    {"underscores", "__init__ a_b", "__init__ a_b", "init a_b"},
    {"backslash before a letter", "a\\b \\", "a\\b \\", "a\\b \\"},
    {"code keeps its marks", "`**x**` \\`", "<tt>**x**</tt> `", "x `"},
    {"fenced code is escaped", "```\n  a<b  \n```", "<tt>  a&lt;b</tt>", "a<b"},
};

}  // namespace

TEST(DocumentationMarkup, ConvertersFollowTheTable) {
    for (const ConverterCase& c : CASES) {
        const std::string markup = lsp::markdown_to_markup(c.input);
        EXPECT_EQ(markup, c.markup) << c.name;
        EXPECT_TRUE(parses(markup)) << c.name;
        EXPECT_EQ(lsp::markdown_to_plain_text(c.input), c.plain) << c.name;
    }
}

TEST(DocumentationMarkup, BrokenInputStillGivesMarkupThatParses) {
    // The explicit length 3 keeps the NUL and the b after it; without it the string would end at
    // a.
    for (std::string input :
         {std::string("a\0b", 3), std::string("bad \xff byte **"), std::string("\x01 ctl")}) {
        EXPECT_TRUE(parses(lsp::markdown_to_markup(input))) << input;
        EXPECT_TRUE(parses(lsp::escape_markup(input))) << input;
    }
}

TEST(DocumentationMarkup, UnclosedLinksStayAsTheyAre) {
    // Thousands of openings without a close: no link, the text as it came.
    std::string line = "[a](" + std::string(20000, '(') + "x";
    const std::string plain = lsp::markdown_to_plain_text(line);
    EXPECT_EQ(plain, line);
}

TEST(DocumentationMarkup, MarkupContentText) {
    EXPECT_EQ(lsp::markup_content_text("**x**"), "**x**");
    EXPECT_EQ(lsp::markup_content_text(json{{"kind", "markdown"}, {"value", "**x**"}}), "x");
    EXPECT_EQ(lsp::markup_content_text(json{{"kind", "plaintext"}, {"value", "**x**"}}), "**x**");
    EXPECT_EQ(lsp::markup_content_text(json{{"value", "**x**"}}), "**x**");
    for (const json& none : {json(), json(3), json::array({"a"}), json{{"kind", "markdown"}}})
        EXPECT_EQ(lsp::markup_content_text(none), std::nullopt) << none.dump();
}

TEST(HoverText, ElementsOfEveryForm) {
    EXPECT_EQ(lsp::hover_markup("*a* **b**"), "*a* <b>b</b>");
    EXPECT_EQ(lsp::hover_markup(json{{"kind", "plaintext"}, {"value", " a<b "}}), "a&lt;b");
    EXPECT_EQ(lsp::hover_markup(json{{"language", "c"}, {"value", "int f(void) "}}), "<tt>int f(void)</tt>");
    EXPECT_EQ(lsp::hover_markup(json{{"kind", "markdown"}, {"value", "`x`"}}), "<tt>x</tt>");
    for (const json& none : {json(), json(1), json(true), json::array(), json{{"kind", "markdown"}}})
        EXPECT_EQ(lsp::hover_markup(none), std::nullopt) << none.dump();

    // The number 7 and the empty string drop out without leaving a gap, so one blank line
    // separates the two remaining parts.
    const json mixed = {{"contents", json::array({json{{"language", "c"}, {"value", "int printf()"}}, 7, "",
                                                  "Prints **text**."})}};
    EXPECT_EQ(lsp::hover_contents_markup(mixed), "<tt>int printf()</tt>\n\nPrints <b>text</b>.");
    EXPECT_EQ(lsp::hover_contents_markup(json{{"contents", "  "}}), "");
    EXPECT_EQ(lsp::hover_contents_markup(json::array({"x"})), "");
}

TEST(HoverText, LongTextIsCutWithoutFormatting) {
    const std::string bold = "<b>" + std::string(5000, 'a') + "</b>";
    // Tags do not count towards the limit: of 5000 letters 4000 stay, and the bold is lost with
    // the cut.
    EXPECT_EQ(lsp::cut_hover_markup(bold), std::string(4000, 'a') + "…");
    // Markup that does not parse is cut as it is, escaped, with no mark.
    const std::string broken = "<b>" + std::string(4100, 'a');
    // The limit counts characters before escaping: the 3 of the opening tag plus 3997 letters make
    // 4000, though the escaped text is longer.
    EXPECT_EQ(lsp::cut_hover_markup(broken), "&lt;b&gt;" + std::string(3997, 'a'));
    // Characters, not bytes, are counted.
    std::string accents;
    for (int i = 0; i < 4000; ++i) accents += "é";
    EXPECT_EQ(lsp::cut_hover_markup(accents), accents);
    // 4000 characters take 8000 bytes and still pass uncut; the 4001st brings the ellipsis.
    EXPECT_EQ(lsp::cut_hover_markup(accents + "é"), accents + "…");
    EXPECT_EQ(lsp::cut_hover_markup("<i>short</i>"), "<i>short</i>");
}

TEST(HoverText, MarkupThatDoesNotParseShowsEscaped) {
    EXPECT_EQ(lsp::showable_markup("<b>fine</b>"), "<b>fine</b>");
    EXPECT_EQ(lsp::showable_markup("a <unknown> b"), "a &lt;unknown&gt; b");
}

TEST(HoverText, EscapeCharRangeCountsCharacters) {
    // The end is exclusive, so characters 1 to 3 are picked. A byte offset of 1 would fall inside
    // the two-byte é.
    EXPECT_EQ(lsp::escape_char_range("é<ü>x", 1, 4), "&lt;ü&gt;");
    EXPECT_EQ(lsp::escape_char_range("abc", 3, 3), "");
    // An end past the text is clamped to its length, here 10 to 3.
    EXPECT_EQ(lsp::escape_char_range("abc", 1, 10), "bc");
}
