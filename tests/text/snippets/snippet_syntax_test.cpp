/*
 * Checks the snippet syntax by turning parsed items into short strings that can be compared at a
 * glance. A body passes through up to three steps: variables are filled in as escaped text, the
 * result is parsed into items, and the items are shown as plain text. The order matters, because
 * filled-in text goes through the parser and must not turn into places there. Escaping, file base
 * names and the indentation of inserted text are tested on their own.
 */
#include "text/snippets/snippet_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin::text {
namespace {

// Items as one line: text as it is, a place as [focus:text], a mirror as
// <focus>, the final cursor as ^.
std::string shape(const std::vector<SnippetItem>& items) {
    std::string out;
    for (const SnippetItem& item : items) {
        // The branches try text, place and mirror in turn, and whatever is left is taken to be the
        // final cursor.
        if (const auto* text = std::get_if<SnippetText>(&item))
            out += text->text;
        else if (const auto* place = std::get_if<SnippetPlace>(&item))
            out += "[" + std::to_string(place->focus) + ":" + place->text + "]";
        else if (const auto* mirror = std::get_if<SnippetMirror>(&item))
            out += "<" + std::to_string(mirror->focus) + ">";
        else
            out += "^";
    }
    return out;
}

// Two levels give "${1:${1:x}}". Every level has the number 1, so only the outermost can become a
// place of its own.
std::string nested(int levels) {
    std::string body;
    for (int i = 0; i < levels; ++i) body += "${1:";
    body += "x";
    for (int i = 0; i < levels; ++i) body += "}";
    return body;
}

TEST(SnippetSyntax, ParsesBodiesIntoItems) {
    struct Case {
        std::string body;
        std::string items;
    };
    // Places are renumbered by rank, so $2 $5 $9 become 1, 2, 3, and a ${0:...} with text comes
    // after all the others. For a repeated number the first occurrence is the place and later ones
    // mirror it. The final cursor goes to the end unless a bare $0 sets it earlier. Anything
    // malformed or out of range stays as literal text: $4294967295 is still a number, $99999999999
    // is not.
    const Case cases[] = {
        {"", "^"},
        {"plain", "plain^"},
        {"${1:foo} and $1", "[1:foo] and <1>^"},
        {"$1 and ${1:foo}", "<1> and [1:foo]^"},
        {"${2:b} ${1:a}", "[2:b] [1:a]^"},
        {"$2 $5 $9", "[1:] [2:] [3:]^"},
        {"${1|one,two|}", "[1:one]^"},
        {"${1|a\\,b,c|}x", "[1:a,b]x^"},
        {"${1:outer ${2:inner}}", "[1:outer inner]^"},
        {"\\$1", "$1^"},
        {"a\\,b", "a\\,b^"},
        {"\\\\ \\} \\` \\q", "\\ } ` \\q^"},
        {"x\\", "x\\^"},
        {"${1:unclosed", "${1:unclosed^"},
        {"$99999999999", "$99999999999^"},
        {"$4294967295", "[1:]^"},
        {"$01", "[1:]^"},
        {"$FOO ${FOO}", "$FOO ${FOO}^"},
        {"${FOO:bar} ${SELECTION:bar}", "bar bar^"},
        {"${0:pass}", "[1:pass]^"},
        {"def ${1:name}(${2}):\n\t${0:pass}", "def [1:name]([2:]):\n\t[3:pass]^"},
        {"a$0b", "a^b"},
        {"a$0b${0:c}d$0", "a^bcd"},
        {"${0:}x", "^x"},
        {"$", "$^"},
        {"${", "${^"},
        {"$ ${x ${1x}", "$ ${x ${1x}^"},
        {"}", "}^"},
        {"${1|a,b|", "${1|a,b|^"},
        {"${1|a|b|}", "${1|a|b|}^"},
        {"${1:a\\}b}", "[1:a}b]^"},
    };
    for (const Case& c : cases) EXPECT_EQ(shape(parse_snippet(c.body)), c.items) << c.body;
}

TEST(SnippetSyntax, NestingStopsAtItsLimit) {
    // At the limit every level is read; one deeper, the innermost "${" is
    // literal text inside the deepest place, whose "}" then closes it.
    EXPECT_EQ(shape(parse_snippet(nested(MAX_SNIPPET_NESTING))), "[1:x]^");
    // There is one "}" more than there are places. The first closes the deepest place, the others
    // close the places around it, and the last one is left over as text behind them.
    EXPECT_EQ(shape(parse_snippet(nested(MAX_SNIPPET_NESTING + 1))), "[1:${1:x]}^");
    // Far deeper than the stack would allow without the limit.
    EXPECT_FALSE(parse_snippet(nested(200000)).empty());
}

TEST(SnippetSyntax, PlainTextShowsPlacesAndMirrors) {
    EXPECT_EQ(snippet_plain_text(parse_snippet("${1:foo} and $1")), "foo and foo");
    // Parsing alone does not fill variables, so $DATE stays as typed. The final cursor adds
    // nothing to the plain text.
    EXPECT_EQ(snippet_plain_text(parse_snippet("$DATE ${2:x}$0")), "$DATE x");
}

TEST(SnippetSyntax, EscapedTextParsesBackToItself) {
    for (std::string text : {"cost: $5", "a$b}", "\\$1 ${1:x} `q` \\", "${1|a,b|}", "", "plain"}) {
        auto items = parse_snippet(escape_snippet_text(text));
        EXPECT_EQ(snippet_plain_text(items), text) << text;
        // Text and final cursor make two items, and empty text leaves just the cursor. A higher
        // count would mean that some part of the text had been read as a place or mirror.
        EXPECT_EQ(items.size(), text.empty() ? 1u : 2u) << text;
    }
    EXPECT_EQ(escape_snippet_text("cost: $5"), "cost: \\$5");
}

TEST(SnippetSyntax, FillsVariablesBeforeParsing) {
    SnippetSources sources;
    // The selection holds a "$" and a "}" on purpose. Both have to come out unchanged after
    // parsing, which fails if the value is inserted without escapes.
    sources.selection = "a$b}";
    sources.file_name = "price$.tar.gz";
    sources.line_comment = "//";
    sources.user_name = "Ann";
    // A tm counts years from 1900, months from 0 and weekdays from Sunday as 0, so these values
    // mean Thursday, 5 March 2026. The weekday is set by hand because nothing here derives it from
    // the date.
    sources.now.tm_year = 2026 - 1900;
    sources.now.tm_mon = 2;
    sources.now.tm_mday = 5;
    sources.now.tm_wday = 4;
    sources.now.tm_hour = 7;
    sources.now.tm_min = 9;
    auto vars = snippet_variables(sources);

    struct Case {
        std::string body;
        std::string shown;  // plain text after filling and parsing
    };
    // A name is read to its end, so $DATEX is not $DATE with an X behind it. Escaped, unknown and
    // unclosed variables stay as typed, while the form with a default shows that default, even for
    // SELECTION.
    const Case cases[] = {
        {"$SELECTION", "a$b}"},
        {"${TM_SELECTED_TEXT}", "a$b}"},
        {"$FILENAME|$FILENAME_BASE", "price$.tar.gz|price$.tar"},
        {"$DATE $TIME", "2026-03-05 07:09"},
        {"$CURRENT_YEAR $CURRENT_YEAR_SHORT $CURRENT_MONTH $CURRENT_DATE", "2026 26 03 05"},
        {"$CURRENT_MONTH_NAME $CURRENT_DAY_NAME $CURRENT_HOUR:$CURRENT_MINUTE", "March Thursday 07:09"},
        {"$NAME $LINE_COMMENT", "Ann //"},
        {"$FOO ${FOO} ${SELECTION:bar} ${FOO:bar}", "$FOO ${FOO} bar bar"},
        {"\\$DATE", "$DATE"},
        {"$DATEX", "$DATEX"},
        {"${DATE", "${DATE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snippet_plain_text(parse_snippet(fill_snippet_variables(c.body, vars))), c.shown) << c.body;
}

TEST(SnippetSyntax, BaseNameKeepsLeadingDotNames) {
    // Only the last extension goes, and a dot at the very start does not begin one.
    const std::pair<std::string, std::string> cases[] = {
        {"archive.tar.gz", "archive.tar"}, {".bashrc", ".bashrc"}, {"Makefile", "Makefile"}, {"", ""}};
    for (const auto& [name, base] : cases) EXPECT_EQ(snippet_file_base_name(name), base) << name;
}

TEST(SnippetSyntax, IndentsLeadingTabsAndLaterLines) {
    struct Case {
        std::string text, unit, base, indented;
    };
    // Tabs at the start of a line become the unit, and each later line that is not empty also gets
    // the base in front. In the first case "\ty" turns into four spaces of base and four of unit,
    // while the empty line stays empty. Tabs after other text are kept.
    const Case cases[] = {
        {"\tx\n\n\ty", "    ", "    ", "    x\n\n        y"},
        {"a\n\tb\tc\n\t\td", "\t", "  ", "a\n  \tb\tc\n  \t\td"},
        {"one\ntwo", "  ", "\t", "one\n\ttwo"},
        {"x\t\n", "  ", "  ", "x\t\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(indent_snippet_text(c.text, c.unit, c.base), c.indented) << c.text;
}

}  // namespace
}  // namespace tessarin::text
