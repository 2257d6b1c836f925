/*
 * Checks the conversions between Markdown, Pango markup, HTML and plain text, along with two
 * scanners that report links and open tags by reading the source. Most tests compare exact output
 * from a table of small inputs. Markup for the preview is also passed through parses_as_pango,
 * because a single malformed element would make Pango reject the whole string. The last test feeds
 * large or broken input, where well-formed output and running time matter more than the exact
 * text.
 */
#include "editor/markup/markup.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <string>

using namespace tessarin;
using editor::MarkdownLink;

namespace {

bool parses_as_pango(const std::string& markup) {
    // The link element is the writer's own, not Pango's: read it as a span.
    std::string spans = markup;
    // Only the two characters "<a" are replaced, so the href attribute survives for the loop
    // further down. Each replacement removes its own match, which is what ends the loop.
    for (size_t at; (at = spans.find("<a href=")) != std::string::npos;) spans.replace(at, 2, "<span");
    for (size_t at; (at = spans.find("</a>")) != std::string::npos;) spans.replace(at, 4, "</span>");
    // Pango rejects a span with an unknown attribute. The names font and lang stand in for href
    // and title because they accept a string value, so the quoting and escaping of the address are
    // still put to the test.
    for (size_t at; (at = spans.find(" href=")) != std::string::npos;) spans.replace(at, 6, " font=");
    for (size_t at; (at = spans.find(" title=")) != std::string::npos;) spans.replace(at, 7, " lang=");
    // The results are not asked for; the return value alone tells whether the markup is well
    // formed.
    return pango_parse_markup(spans.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// An ordered list takes its first number from the source and counts on from there, so 3, 7, 1 are
// drawn as 3, 4, 5. Continuation lines are indented by the width of the marker: "  • " is four
// characters, hence four blanks before a second paragraph and before a nested bullet's own marker.
// A quote puts "│ " before its lines but a bare "│" on an empty one, and ends with its line break
// inside the closing tag.
TEST(Markup, MarkdownBecomesPangoMarkupByTheEventTable) {
    struct Case {
        const char* name;
        const char* markdown;
        const char* expected;
    } cases[] = {
        {"empty", "", ""},
        {"heading 1", "# Title", "<span size=\"xx-large\" weight=\"bold\">Title</span>"},
        {"heading 5", "##### Small", "<span size=\"small\" weight=\"bold\">Small</span>"},
        {"paragraphs", "one\ntwo\n\nthree", "one two\n\nthree"},
        {"tight bullets then paragraph", "- a\n- b\n\nafter", "  • a\n  • b\n\nafter"},
        {"ordered from 3", "3. a\n7. b\n1. c", "  3. a\n  4. b\n  5. c"},
        {"all ones", "1. a\n1. b\n1. c", "  1. a\n  2. b\n  3. c"},
        {"nested bullet", "- a\n  - b", "  • a\n      • b"},
        {"loose list", "- a\n\n- b", "  • a\n  • b"},
        {"item of two paragraphs", "- a\n\n  b", "  • a\n\n    b"},
        {"empty item", "- \n- b", "  • b"},
        {"quote", "> q", "<i>│ q\n</i>"},
        {"quote of two paragraphs", "> a\n>\n> b", "<i>│ a\n│\n│ b\n</i>"},
        {"list in a quote", "> - a\n> - b", "<i>│   • a\n│   • b\n</i>"},
        // Code wraps without Pango's inserted hyphens.
        {"fenced code", "```\na < b\nc\n```",
         "<tt><span insert_hyphens=\"false\">a &lt; b</span></tt>\n<tt><span "
         "insert_hyphens=\"false\">c</span></tt>"},
        {"inline code", "x `a<b` y", "x <tt><span insert_hyphens=\"false\">a&lt;b</span></tt> y"},
        {"link with & and quote", "[t](http://a?b=1&c=\"d\")",
         "<a href=\"http://a?b=1&amp;c=&quot;d&quot;\" title=\"http://a?b=1&amp;c=&quot;d&quot;\">t</a>"},
        {"two-line link", "[a\nb](u)", "<a href=\"u\" title=\"u\">a b</a>"},
        {"image", "![logo](l.png)", "<i>[logo]</i>"},
        {"inline html shown", "a <b>x</b>", "a &lt;b&gt;x&lt;/b&gt;"},
        {"html block shown", "<div>\nx\n</div>", "&lt;div&gt;\nx\n&lt;/div&gt;"},
        {"ticked task", "- [x] done", "  • ☑ done"},
        {"open task", "- [ ] todo", "  • ☐ todo"},
        {"table", "| a | b |\n|---|---|\n| 1 | 2 |", "<b>a</b> │ <b>b</b>\n1 │ 2"},
        {"strikethrough", "~~gone~~", "<s>gone</s>"},
        {"emphasis", "*i* **b**", "<i>i</i> <b>b</b>"},
        {"hard break", "a  \nb", "a\nb"},
        {"rule", "a\n\n---\n\nb", "a\n\n────────\n\nb"},
        {"footnote", "x[^n]\n\n[^n]: note", "x<sup>[n]</sup>\n\n<small>[n]: \nnote\n</small>"},
        {"escaped text", "a & b < c", "a &amp; b &lt; c"},
        {"invisible at line start", "\u200b# T", "<span size=\"xx-large\" weight=\"bold\">T</span>"},
    };
    for (const auto& c : cases) {
        const std::string markup = editor::markdown_to_pango(c.markdown);
        EXPECT_EQ(markup, c.expected) << c.name;
        EXPECT_TRUE(parses_as_pango(markup)) << c.name;
    }
}

// The marker "  10. " is six characters wide, one more than for a single digit, so the indent must
// come from the number actually drawn. The indented "more" cannot start a code block in the middle
// of a paragraph; it continues the tenth item and its line break becomes a blank.
TEST(Markup, TenthItemIndentsItsContinuationBySix) {
    std::string markdown;
    for (int i = 1; i <= 10; ++i) markdown += std::to_string(i) + ". item\n";
    markdown += "    more\n";
    const std::string markup = editor::markdown_to_pango(markdown);
    EXPECT_NE(markup.find("  10. item more"), std::string::npos) << markup;
    EXPECT_EQ(editor::markdown_to_pango("10. a\n\n    b"), "  10. a\n\n      b");
}

// Nine quotes open nine <i> elements but draw eight bars: the limit applies to the prefix, while
// the tags must still pair up.
TEST(Markup, OnlyEightLevelsOfPrefixAreDrawn) {
    EXPECT_EQ(editor::markdown_to_pango(">>>>>>>>> deep"),
              "<i><i><i><i><i><i><i><i><i>│ │ │ │ │ │ │ │ deep\n</i></i></i></i></i></i></i></i></i>");
    editor::PreviewWriter writer;
    // Nine items of width 2 would give 18 blanks; eight levels give the 16 expected below.
    for (int i = 0; i < 9; ++i) writer.prefix_stack.push_back(editor::ListItem{2});
    // Levels count from 0, so 8 names the ninth, the first one that is not drawn. The marker must
    // be cleared all the same, or it would still be waiting when a later line is written.
    writer.pending_marker = editor::PreviewWriter::PendingMarker{"* ", 8};
    EXPECT_EQ(writer.line_prefix(true), std::string(16, ' '));
    EXPECT_FALSE(writer.pending_marker) << "a marker beyond the eighth level is used up unprinted";
}

// Each top-level block becomes one piece that parses by itself, so no element may stretch across
// two of them. The line breaks between blocks are divided between neighbours: the heading ends
// with one and the paragraph begins with one, which makes the empty line when the pieces are
// joined.
TEST(Markup, PiecesFollowTopLevelBlocks) {
    const auto pieces = editor::markdown_to_pango_pieces("# T\n\npara\n\n> q\n\n- a\n- b\n");
    // Has to stop the test on failure, because the lines below index the vector.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], "<span size=\"xx-large\" weight=\"bold\">T</span>\n");
    EXPECT_EQ(pieces[1], "\npara\n");
    EXPECT_EQ(pieces[2], "\n<i>│ q\n</i>");
    EXPECT_EQ(pieces[3], "\n  • a\n  • b");
    for (const auto& piece : pieces) EXPECT_TRUE(parses_as_pango(piece)) << piece;
}

// Entities are decoded once, so "&amp;lt;" gives "&lt;" and not "<". Three or more line breaks in
// a row shrink to two, but a line holding a blank interrupts the run and is kept. A plain <br>
// becomes a line break, whereas one with attributes is dropped like other tags. A "<" that opens
// no tag stays in the text.
TEST(Markup, HtmlBecomesText) {
    struct Case {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<p>one</p><p>two</p>", "one\ntwo"},
        {"a<br/>b<BR >c", "a\nb\nc"},
        {"a<br class=\"x\">b", "ab"},
        {"&copy; &lt;x&gt; &quot;q&quot; &#39;s&apos; &mdash;&ndash;&hellip;&trade;&reg;",
         "© <x> \"q\" 's' —–…™®"},
        {"&amp;lt;", "&lt;"},
        {"a&nbsp;b", "a b"},
        {"a\n\n\n\n\nb", "a\n\nb"},
        {"a\n\n \n\nb", "a\n\n \n\nb"},
        {"<div\nclass=\"x\">t</div >", "t"},
        {"  <h1>T</h1>  ", "T"},
        {"a <> b", "a <> b"},
        {"x < y", "x < y"},
        {"<</p>", "<"},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::html_to_text(c.html), c.expected) << c.html;
}

// The escape for Pango leaves quotes alone, while the HTML paragraph turns double quotes into
// entities. Lines of nothing but blanks separate paragraphs just as empty ones do, and several in
// a row make no empty paragraph.
TEST(Markup, EscapeAndParagraphs) {
    EXPECT_EQ(editor::markup_escape("a&<>\"'"), "a&amp;&lt;&gt;\"'");
    EXPECT_EQ(editor::paragraph_to_html("a \"q\" & <b>\nline"),
              "<p>a &quot;q&quot; &amp; &lt;b&gt;<br>\nline</p>\n");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"one\ntwo", "<p>one<br>\ntwo</p>\n"},
        {"one\n\n\n\ntwo", "<p>one</p>\n<p>two</p>\n"},
        {"one\r\n\r\ntwo", "<p>one</p>\n<p>two</p>\n"},
        {"a\n\n  \n\nb", "<p>a</p>\n<p>b</p>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::paragraphs_to_html(c.text), c.expected) << c.text;
}

// Looks for fragments instead of comparing the whole output, so the renderer's layout may vary.
// The table, strikethrough and task box show that the extensions are switched on; the raw tag and
// both link schemes must not appear anywhere in the result.
TEST(Markup, MarkdownHtmlIsTheSafeStandardRendering) {
    const std::string html = editor::markdown_to_html(
        "| a |\n|---|\n| 1 |\n\n~~s~~\n\n- [x] t\n\n<script>x</script>\n\n[j](javascript:alert(1)) "
        "[f](file:///etc/passwd)");
    EXPECT_NE(html.find("<table>"), std::string::npos);
    EXPECT_NE(html.find("<del>s</del>"), std::string::npos);
    EXPECT_NE(html.find("type=\"checkbox\""), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("javascript:"), std::string::npos);
    EXPECT_EQ(html.find("file:"), std::string::npos);
}

// The four numbers are byte offsets, each end one past the last byte: first the whole link, then
// its text. In "a [t](u) b" the link covers 2 to 8 and the text 3 to 4. Offsets refer to the
// source as written, so in the list case the text runs from 7 to 12 and includes the line break
// and the indent. A reference link covers only its use, not the definition that supplies the
// address.
TEST(Markup, LinksCarryTheirSourceRanges) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<MarkdownLink> expected;
    } cases[] = {
        {"inline", "a [t](u) b", {{2, 8, 3, 4, "u"}}},
        {"two lines", "x [a\nb](u) y", {{2, 10, 3, 6, "u"}}},
        {"empty text", "[](u)", {{0, 5, 0, 0, "u"}}},
        {"title with paren", "[t](u \"a)\")", {{0, 11, 1, 2, "u"}}},
        {"nested parens", "[t](a(b)c)", {{0, 10, 1, 2, "a(b)c"}}},
        {"angle destination", "[t](<a b>)", {{0, 10, 1, 2, "a b"}}},
        {"autolink", "<http://x.y>", {{0, 12, 1, 11, "http://x.y"}}},
        {"reference", "[t][r]\n\n[r]: http://r", {{0, 6, 1, 2, "http://r"}}},
        {"image is no link", "![i](u)", {}},
        {"in a quote", "> a\n> [b](u)", {{6, 12, 7, 8, "u"}}},
        {"in a list", "- a\n- [b\n  c](u)", {{6, 16, 7, 12, "u"}}},
        {"code in text", "[`]`](u)", {{0, 8, 1, 4, "u"}}},
        {"two", "[a](1) [b](2)", {{0, 6, 1, 2, "1"}, {7, 13, 8, 9, "2"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::find_markdown_links(c.text), c.expected) << c.name;
}

// Open tags behave like a stack. A closing tag also closes whatever was opened inside its match,
// so "</p>" takes the unclosed span along and leaves div; one without a match is ignored. Elements
// such as br and img, and tags ending in "/>", are not counted as open. Names come back in lower
// case, and a tag that never reaches its ">" does not count.
TEST(Markup, InnermostOpenTag) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"<div><p>text", "p"},
        {"<div><p>text</p>", "div"},
        {"<div><br><img src=x>", "div"},
        {"<div/>", std::nullopt},
        {"</p>", std::nullopt},
        {"<DIV>", "div"},
        {"<div><p><span></p>", "div"},
        {"<div></span>", "div"},
        {"< / div >", std::nullopt},
        {"<a href=\"x\">", "a"},
        {"<a <b>", "a"},
        {"<1><b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::innermost_open_tag(c.text), c.expected) << c.text;
}

TEST(Markup, HostileInputStaysWellFormedAndLinear) {
    // Regression inputs of the fuzz target; each finishes quickly and gives
    // markup that parses.
    const std::string many_quotes(10'000, '>');
    // About a million "<" without a single ">". A scanner that searched to the end again from each
    // of them would need some 5 * 10^11 steps, so one that is not linear would be noticed by its
    // running time.
    const std::string many_angles(1 << 20, '<');
    std::string wide_table = "|";
    for (int i = 0; i < 2000; ++i) wide_table += " a |";
    wide_table += "\n|";
    for (int i = 0; i < 2000; ++i) wide_table += "---|";
    // The length is passed explicitly because the text contains NUL bytes; built from the pointer
    // alone, the string would end after "a".
    const std::string controls = std::string("a\0b\x01\x1f\x7f[x](\0)", 12);
    // Bytes that are not UTF-8, one a lead byte before a NUL that the parser
    // turns into a replacement character.
    const std::string not_utf8 = std::string("<div$\xCB\0\0@>a\n\ncaf\xC3 *\xFF*", 21);
    // A NUL inside an unfinished footnote label: the parser cuts its
    // replacement character short.
    const std::string footnote_nul = std::string("[^\n\0`]", 6);
    for (const std::string* text : std::initializer_list<const std::string*>{
             &many_quotes, &wide_table, &controls, &not_utf8, &footnote_nul})
        EXPECT_TRUE(parses_as_pango(editor::markdown_to_pango(*text)));
    EXPECT_EQ(editor::html_to_text(many_angles), many_angles);
    EXPECT_EQ(editor::innermost_open_tag(many_angles), std::nullopt);
}
