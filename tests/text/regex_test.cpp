// The regular-expression wrapper: its dialect, its compile errors, and the
// limits that stop a costly search without passing for "no match".

#include "text/regex.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessarin;
using text::MatchOutcome;

namespace {

// A pattern that fails to compile is reported here and then counted as NotFound, so the calling
// test goes on to its next case. The recorded failure keeps such a case from passing where
// NotFound is expected.
MatchOutcome search(std::string_view pattern, std::string_view subject, bool caseless = false) {
    text::RegexOptions options;
    options.case_insensitive = caseless;
    auto regex = text::Regex::compile(pattern, options);
    EXPECT_TRUE(regex) << pattern;
    return regex ? regex->search(subject) : MatchOutcome::NotFound;
}

}  // namespace

TEST(Regex, SearchesWithUnicodePropertiesLookAroundAndBackReferences) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool caseless;
        MatchOutcome expected;
    } cases[] = {
        {"a.c", "xabcx", false, MatchOutcome::Found},
        {"^b", "ab", false, MatchOutcome::NotFound},
        {"\\w+", "éü", false, MatchOutcome::Found},  // UCP: letters beyond ASCII are word characters
        {"^.$", "é", false, MatchOutcome::Found},    // UTF: one character, not two bytes
        {"ÉCOLE", "école", true, MatchOutcome::Found},
        {"ÉCOLE", "école", false, MatchOutcome::NotFound},
        {"foo(?=bar)", "foobar", false, MatchOutcome::Found},
        {"(?<!x)y", "xy", false, MatchOutcome::NotFound},
        {"(a)\\1", "aa", false, MatchOutcome::Found},
        {"", "", false, MatchOutcome::Found},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(c.pattern, c.subject, c.caseless), c.expected) << c.pattern << " on " << c.subject;
}

TEST(Regex, GivesTheMatchedBytesFromAStartingPoint) {
    auto regex = text::Regex::compile("b+");
    ASSERT_TRUE(regex);
    text::MatchSpan span;
    // The search starts at byte 3, past the first "bb", and matches bytes 5 to 7; end is the
    // offset after the last matched byte, hence 8.
    ASSERT_EQ(regex->search("abba bbb", 3, &span), MatchOutcome::Found);
    EXPECT_EQ(span.start, 5u);
    EXPECT_EQ(span.end, 8u);
    // Starting beyond the end of the three-byte subject is an ordinary miss.
    EXPECT_EQ(regex->search("abc", 4), MatchOutcome::NotFound);
}

TEST(Regex, APatternThatDoesNotCompileSaysWhyAndWhere) {
    // An open group, an open class, a repeat count with its bounds reversed, and a group name used
    // twice.
    for (const char* pattern : {"(", "[a-", "a{2,1}", "(?<n>a)(?<n>b)"}) {
        auto regex = text::Regex::compile(pattern);
        ASSERT_FALSE(regex) << pattern;
        EXPECT_NE(regex.error().message.find(" at offset "), std::string::npos) << regex.error().message;
    }
    // Offset 1 is the end of the pattern, just after the unclosed parenthesis.
    EXPECT_EQ(text::Regex::compile("(").error().message, "missing closing parenthesis at offset 1");
}

TEST(Regex, ACatastrophicPatternEndsAtTheLimitInsteadOfHanging) {
    // The "b" it needs is there, so the engine has to try: exponentially
    // many ways at each start, until the limit stops it.
    const std::string line = std::string(9'998, 'a') + "!b";
    // The last "b" alone would match, with no repetition before it, but the attempts at earlier
    // starts use up the limit before the search gets there. The answer is therefore LimitHit and
    // not Found.
    EXPECT_EQ(search("(a|a)*b", line), MatchOutcome::LimitHit);
    // Without a "b" anywhere the engine knows the answer at once.
    EXPECT_EQ(search("(a|a)*b", std::string(10'000, 'a')), MatchOutcome::NotFound);
    // A small match limit stops an ordinary search too: the outcome is the
    // limit, never "not found".
    text::RegexOptions options;
    options.match_limit = 10;
    auto regex = text::Regex::compile("(x+x+)+y", options);
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->search(std::string(30, 'x') + "!y"), MatchOutcome::LimitHit);
}

TEST(Regex, IllFormedBytesInTheSubjectNeverMatchButTheRestDoes) {
    // The literal is split because a hex escape takes in all hex digits that follow it, and "b" is
    // one of them.
    EXPECT_EQ(search("b",
                     "a\xff"
                     "b"),
              MatchOutcome::Found);
    EXPECT_EQ(search("a.b",
                     "a\xff"
                     "b"),
              MatchOutcome::NotFound);
    // The pattern asks for the character U+00FF, which is the two bytes C3 BF in UTF-8; the lone
    // byte FF is no character.
    EXPECT_EQ(search("\\xff", "\xff"), MatchOutcome::NotFound);
}

TEST(Regex, EscapingMakesEveryAsciiSymbolLiteral) {
    const std::string text = "a.b*c?(d)[e]{f}|g^h$i\\j+k-l/m n#\"_\xC3\xA9";
    // The dot and the hyphen get a backslash, while the underscore and the bytes beyond ASCII stay
    // as they are.
    EXPECT_EQ(text::escape_regex("a.b-c_d\xC3\xA9"), "a\\.b\\-c_d\xC3\xA9");
    auto regex = text::Regex::compile(text::escape_regex(text));
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->search("x" + text + "y"), MatchOutcome::Found);
    // This subject lacks the two-byte letter at the end of text, so the literal must not be found.
    EXPECT_EQ(regex->search("a.b*c?(d)[e]{f}|g^h$i\\j+k-l/m n#\"_"), MatchOutcome::NotFound);
}

// An empty match may directly follow a non-empty one. In "baaac", a* matches empty before "b",
// then "aaa", then empty before "c" and at the end: four replacements, giving "-b--c-". With
// expansion on, references to groups that are missing or took no part become nothing, while a "$"
// that starts no complete reference stays.
TEST(Regex, ReplacingExpandsDollarReferencesAndFollowsPerlOnEmptyMatches) {
    struct Case {
        const char* pattern;
        const char* subject;
        const char* replacement;
        bool expand;
        const char* expected;
        size_t count;
    } cases[] = {
        {"a*", "baaac", "-", false, "-b--c-", 4},
        {"x*", "", "-", false, "-", 1},
        {"(\\w+)_old", "count_old + n_old", "${1}_new", true, "count_new + n_new", 2},
        {"(\\w+)_old", "count_old", "$1_new", true, "", 1},  // "1_new" is one (missing) name
        {"(\\w+)_old", "count_old", "$1", false, "$1", 1},   // without expansion: as typed
        {"(?<w>b)(c)?", "ab", "[$w|${w}|$2|$$|$|${w]", true, "a[b|b||$|$|${w]", 1},
        {"(a)", "a", "$9${10}$nope", true, "", 1},
        {"(a)", "a", "${1}$1x$", true, "a$", 1},  // "$1x" names no group; a final "$" stays
        {"\xC3\xA9?", "\xC3\xA9z", "-", false, "--z-", 3},
        {"q", "abc", "-", false, "abc", 0},
    };
    for (const Case& c : cases) {
        auto regex = text::Regex::compile(c.pattern);
        ASSERT_TRUE(regex) << c.pattern;
        const auto result = text::replace_all(*regex, c.subject, c.replacement, c.expand);
        EXPECT_EQ(result.text, c.expected) << c.pattern << " on " << c.subject << " with " << c.replacement;
        EXPECT_EQ(result.count, c.count) << c.pattern << " on " << c.subject;
        EXPECT_FALSE(result.limit_hit);
    }
}

TEST(Regex, ASharedCopySearchesAloneAndReplacingStopsAtTheLimit) {
    text::RegexOptions options;
    options.match_limit = 10;
    auto regex = text::Regex::compile("(x+x+)+y", options);
    ASSERT_TRUE(regex);
    text::Regex copy = regex->share();
    // Shows that a limit of 10 is enough for "xxy", so in the replacement below it is the long run
    // of "x" that stops the work.
    EXPECT_EQ(copy.search("xxy"), MatchOutcome::Found);
    const auto result = text::replace_all(copy, "xxy " + std::string(30, 'x') + "!y", "-", false);
    EXPECT_TRUE(result.limit_hit);
    // The replacement made before the limit stays and is counted; the rest of the subject is
    // copied unchanged.
    EXPECT_EQ(result.count, 1u);
    EXPECT_EQ(result.text, "- " + std::string(30, 'x') + "!y");
}

TEST(Regex, GivesCaptureGroupsAndASharedCopySearchesOnItsOwn) {
    auto regex = text::Regex::compile("(a)|(b)(c)?");
    ASSERT_TRUE(regex);
    ASSERT_EQ(regex->search("xb"), MatchOutcome::Found);
    // Only the second alternative matched, so groups 1 and 3 took no part and are empty, as is
    // group 9, which the pattern does not have.
    EXPECT_FALSE(regex->group(1));
    ASSERT_TRUE(regex->group(2));
    EXPECT_EQ(regex->group(2)->start, 1u);
    EXPECT_FALSE(regex->group(3));
    EXPECT_FALSE(regex->group(9));
    text::Regex copy = regex->share();
    ASSERT_EQ(copy.search("a"), MatchOutcome::Found);
    EXPECT_TRUE(copy.group(1));
    // The original keeps its own last match.
    EXPECT_FALSE(regex->group(1));
}
