// Process Lines Containing: matching lines against a text or an expression,
// and removing, keeping or copying them.

#include "editor/editing/line_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using namespace tessarin;

namespace {

// For patterns known to compile. The matcher is moved out of the result; a test that expects a
// failure calls create itself, so that it can read the error.
editor::LineMatcher matcher(std::string_view pattern, bool regex, bool caseless) {
    auto made = editor::LineMatcher::create(pattern, regex, caseless);
    EXPECT_TRUE(made) << pattern;
    return std::move(*made);
}

// An outcome holds either the text or the line where matching gave up. In the second case the
// placeholder makes the caller's comparison fail with a readable value, where a bare std::get
// would throw.
std::string text_of(const editor::LinesOutcome& outcome) {
    EXPECT_TRUE(std::holds_alternative<std::string>(outcome));
    return std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "<limit>";
}

}  // namespace

TEST(LineMatcher, MatchesLiteralTextOrAnExpressionAnywhereInALine) {
    struct Case {
        const char* pattern;
        bool regex;
        bool caseless;
        const char* line;
        bool matches;
    } cases[] = {
        // Literal: the dot is a dot.
        {"a.c", false, false, "xa.cx", true},
        {"a.c", false, false, "abc", false},
        {"a.c", true, false, "abc", true},
        // Anchors hold at the line's own ends.
        {"^$", true, false, "", true},
        {"^$", true, false, " ", false},
        {"^a", true, false, "ba", false},
        {"a$", true, false, "ba", true},
        // Case.
        {"Error", false, false, "error here", false},
        {"Error", false, true, "AN ERROR", true},
        {"error", true, true, "AN ERROR", true},
        {"ÉTÉ", false, true, "un été", true},
        // Full lower-casing: İ lowers to i and a combining dot above, ẞ to ß.
        {"i\u0307s", false, true, "\u0130STANBUL", true},
        {"is", false, true, "\u0130STANBUL", false},
        {"stra\u00dfe", false, true, "STRA\u1e9eE", true},
        // The plain pattern itself is lowered too.
        {"\u0130", false, true, "i\u0307", true},
    };
    for (const Case& c : cases) {
        auto m = matcher(c.pattern, c.regex, c.caseless);
        EXPECT_EQ(m.matches(c.line), c.matches) << c.pattern << (c.regex ? " (regex)" : "")
                                                << (c.caseless ? " (caseless)" : "") << " on " << c.line;
    }
}

TEST(LineMatcher, AnExpressionThatDoesNotCompileGivesTheEnginesText) {
    auto made = editor::LineMatcher::create("(", true, false);
    // The error may be read only when there is no matcher, so the test has to stop here otherwise.
    // Offset 1 in the message is the end of the one-character pattern.
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message, "missing closing parenthesis at offset 1");
    // The same text is only a plain pattern without the tick.
    EXPECT_TRUE(editor::LineMatcher::create("(", false, false));
}

// A final line feed ends the last line and starts no further one, so "x\ny\n" has two lines to
// judge. It is put back whatever is left, which is why removing both lines gives "\n" here but ""
// for "x\ny".
TEST(LineMatcher, RemovesOrKeepsMatchingLinesKeepingTheFinalLineFeed) {
    struct Case {
        const char* pattern;
        bool regex;
        bool keep;
        const char* text;
        const char* expected;
    } cases[] = {
        {"x", false, false, "x\ny\n", "y\n"},
        {".", true, false, "x\ny\n", "\n"},  // every line removed: the final line feed stays
        {".", true, false, "x\ny", ""},
        {"^$", true, false, "a\n\nb\n\n\nc", "a\nb\nc"},
        {"b", false, true, "abc\nxyz\nb\n", "abc\nb\n"},
        {"q", false, true, "a\nb", ""},
        {"a", false, false, "", ""},
    };
    for (const Case& c : cases) {
        auto m = matcher(c.pattern, c.regex, false);
        // True keeps the lines that match, false removes them.
        EXPECT_EQ(text_of(editor::keep_lines(c.text, m, c.keep)), c.expected)
            << c.pattern << " on " << c.text;
    }
}

// The result ends the same way whether or not the source ends in a line feed. Without a match it
// is empty, not a lone line feed.
TEST(LineMatcher, CopiesMatchingLinesWithOneLineFeedAfterThemUnlessNoneMatch) {
    auto m = matcher("a", false, false);
    EXPECT_EQ(text_of(editor::copy_matching_lines("ab\nc\nxa", m)), "ab\nxa\n");
    EXPECT_EQ(text_of(editor::copy_matching_lines("ab\nc\nxa\n", m)), "ab\nxa\n");
    EXPECT_EQ(text_of(editor::copy_matching_lines("c\nd\n", m)), "");
}

// Each "a" can be taken by either branch of the group, so a run of n of them can be split up in
// 2^n ways before the "!" rules them all out. The matcher reaches its limit on that, although the
// last "b" alone would satisfy the expression.
TEST(LineMatcher, ALineThePatternGivesUpOnStopsTheWholeRunAndNamesTheLine) {
    auto m = matcher("(a|a)*b", true, false);
    const std::string costly = std::string(9'998, 'a') + "!b";
    const std::string text = "ab\n" + costly + "\nb\n";
    EXPECT_EQ(m.test(costly), text::MatchOutcome::LimitHit);
    // matches has only yes and no to offer and folds the limit into no. Code that must tell the
    // two apart has to call test.
    EXPECT_FALSE(m.matches(costly));
    for (bool keep : {false, true}) {
        auto outcome = editor::keep_lines(text, m, keep);
        ASSERT_TRUE(std::holds_alternative<editor::LimitHitOnLine>(outcome));
        // Lines count from 0 here, so the costly second line is 1. No partial text is returned,
        // though the line before it had already matched.
        EXPECT_EQ(std::get<editor::LimitHitOnLine>(outcome).line, 1u);
    }
    EXPECT_TRUE(std::holds_alternative<editor::LimitHitOnLine>(editor::copy_matching_lines(text, m)));
    // The number is printed as given, so a line index needs one added before it is passed in.
    EXPECT_EQ(editor::too_costly_detail(2), "The pattern is too costly to match on line 2.");
}
