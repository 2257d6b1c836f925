// Searching files for lines: the pattern built from the window's choices,
// the File pattern, and the streaming reader's lines, numbers and refusals.

#include "text/file_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace tessarin;
using text::FileScanResult;
using text::SearchChoices;

namespace {

// Rows are kept as plain line and text pairs, so a test can compare a whole scan with a braced
// list. The cost counter starts at zero because the searcher gets it by reference, and the
// last-but-one test reads it back.
struct Scan {
    FileScanResult result;
    std::vector<std::pair<uint32_t, std::string>> hits;
    uint64_t costly = 0;
};

// Scans `bytes` as one file, handed over `piece` bytes per read.
Scan scan(text::FileSearcher& searcher, std::string_view bytes, size_t piece = 7, size_t max_hits = 1000) {
    size_t at = 0;
    // Stands in for read(2): it hands over the next bytes and returns how many, and zero once the
    // text is used up. With ten bytes and a piece of 7, the calls give 7, 3 and then 0. The offset
    // is captured by reference, so each call goes on where the last one stopped.
    auto read = [&](char* data, size_t size) -> ssize_t {
        // The smallest of three limits: the room in the reader's buffer, the piece size under
        // test, and the bytes left. The last one brings the count down to zero at the end, which
        // is what ends the scan.
        const size_t n = std::min({size, piece, bytes.size() - at});
        std::memcpy(data, bytes.data() + at, n);
        at += n;
        return ssize_t(n);
    };
    std::vector<text::LineHit> hits;
    Scan out;
    out.result = searcher.scan(read, nullptr, max_hits, hits, out.costly);
    for (auto& hit : hits) out.hits.emplace_back(hit.line, hit.text);
    return out;
}

Scan scan(std::string_view typed, SearchChoices choices, std::string_view bytes, size_t piece = 7) {
    auto pattern = text::SearchPattern::compile(typed, choices);
    EXPECT_TRUE(pattern) << typed;
    // The pattern is moved into the searcher, so each call of this overload starts with a fresh
    // one. Tests about reusing a searcher from file to file build their own and call the other
    // overload.
    text::FileSearcher searcher(std::move(*pattern));
    return scan(searcher, bytes, piece);
}

// Keeps the order and any repeats, so a line reported twice, or lines out of order, fail the
// comparison with the expected list.
std::vector<uint32_t> lines_of(const Scan& s) {
    std::vector<uint32_t> lines;
    for (const auto& hit : s.hits) lines.push_back(hit.first);
    return lines;
}

constexpr SearchChoices PLAIN{};
constexpr SearchChoices CASE{.case_sensitive = true};
// Case sensitivity is set here too, so the typed pattern goes through unchanged. Without it the
// text would get "(?i)" in front, as the fourth row of the first table shows.
constexpr SearchChoices REGEX{.case_sensitive = true, .regex = true};
constexpr SearchChoices WORD{.case_sensitive = true, .whole_word = true};

}  // namespace

TEST(FileSearch, ThePatternTextFollowsTheChoices) {
    // Typed text is escaped unless it is a regex: the dot in "a.b" and the hyphen in "-x" get a
    // backslash, while the bytes of a non-ASCII character stay as they are. Whole word puts "\b"
    // on both sides.
    struct Case {
        const char* typed;
        SearchChoices choices;
        const char* expected;
    } cases[] = {
        {"a.b", PLAIN, "(?i)a\\.b"},
        {"a.b", CASE, "a\\.b"},
        {"a.b", REGEX, "a.b"},
        {"a.b", {.regex = true}, "(?i)a.b"},
        {"a.b", {.case_sensitive = true, .regex = true, .whole_word = true}, "a.b"},  // no effect with regex
        {"-x", WORD, "\\b\\-x\\b"},
        {"\xC3\xA9t\xC3\xA9", CASE, "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::search_pattern_text(c.typed, c.choices), c.expected) << c.typed;

    auto invalid = text::SearchPattern::compile("(", REGEX);
    // Has to stop the test, since the error below may be read only when there is no pattern.
    // Offset 1 is the end of the one-byte pattern, where the closing parenthesis was expected.
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, "missing closing parenthesis at offset 1");
}

TEST(FileSearch, WhichLinesMatch) {
    const std::string text = "Foo bar\nfoo-bar\nx-y\n a-b \nfoobar\n -q\n";
    // Line numbers start at 1. With whole word, "-y" is found in "x-y" because "\b" holds between
    // "x" and the hyphen, but "-q" is not found in " -q", since neither a space nor a hyphen is a
    // word character. "o*" matches the empty string and so hits all six lines.
    struct Case {
        const char* typed;
        SearchChoices choices;
        std::vector<uint32_t> lines;
    } cases[] = {
        {"foo", PLAIN, {1, 2, 5}},
        {"foo", CASE, {2, 5}},
        {"foo", WORD, {2}},
        {"FOO", {.whole_word = true}, {1, 2}},
        // Whole word around a hyphen needs a word character just outside it.
        {"-y", WORD, {3}},
        {"x-", WORD, {3}},
        {"a-b", WORD, {4}},
        {"-q", WORD, {}},
        {"\\bbar$", REGEX, {1, 2}},
        {"^foo", REGEX, {2, 5}},
        {"o\\nf", REGEX, {}},  // never across lines
        {"bar\\s+foo", REGEX, {}},
        {"(?<=-)bar", REGEX, {2}},  // look-behind stays in its line
        {"\\Afoo", REGEX, {2, 5}},
        {"bar\\z", REGEX, {1, 2, 5}},
        {"(?-m)^x", REGEX, {3}},
        {"o*", REGEX, {1, 2, 3, 4, 5, 6}},
        // Patterns whose required text finds the candidate lines.
        {"\\w+-bar", REGEX, {2}},
        {"o{2}b", REGEX, {5}},
        {"\\x62ar", REGEX, {1, 2, 5}},
        {"[[:alpha:]]oo", REGEX, {1, 2, 5}},
        {"FOO\\s+bar", {.regex = true}, {1}},
        {"(fo)+obar", REGEX, {5}},
    };
    for (const Case& c : cases) {
        // Three bytes at a time cuts lines and matches across reads, while the large piece gives
        // the reader as much as it asks for. Both must find the same lines.
        for (size_t piece : {size_t(3), size_t(1) << 20}) {
            const Scan s = scan(c.typed, c.choices, text, piece);
            EXPECT_EQ(s.result, FileScanResult::Text);
            EXPECT_EQ(lines_of(s), c.lines) << c.typed << " in pieces of " << piece;
        }
    }
}

TEST(FileSearch, ManyLinesAgreeWithEachLineTestedAlone) {
    // Random lines of ASCII, two- and three-byte characters, CRs, and the
    // searched words, against each line's own test: the reader finds the
    // candidate lines sixteen bytes at a time, so hits at block edges, two
    // on one line, and line numbers across reads are where it would slip.
    const char* pieces[] = {
        "x",  "y ",     "static", "inline", "Static",         "INLINE", "\xC3\xA9", "\xE2\x82\xAC", "\r",
        "\t", "_init(", "_INIT(", "ask",    "AS\xE2\x84\xAA", "in",     "e",        "\xC5\xBFtatic"};
    // The caseless rows also meet two odd words among the pieces: "AS" with the Kelvin sign, and
    // "tatic" after a long s. Unicode case folding takes these to "k" and "s", so a match can
    // differ from the typed text in its bytes and even in its length.
    struct Case {
        const char* typed;
        SearchChoices choices;
    } cases[] = {
        {"static inline", CASE},
        {"inline", CASE},
        {"e", CASE},
        {"\\w+_init\\(", REGEX},
        {"_init\\(", {.regex = true}},
        {"Static", PLAIN},
        {"ask", PLAIN},
        {"in\\b", REGEX},
        {"Inline", PLAIN},
    };
    // A fixed seed gives the same files on every run, so a failure can be repeated. Reducing with
    // "%" keeps that true across standard libraries, which may differ in their distributions.
    std::mt19937 random(20261215);
    for (int round = 0; round < 40; ++round) {
        std::string file;
        const int lines = 1 + int(random() % 60);
        for (int l = 0; l < lines; ++l) {
            const int words = int(random() % 12);
            for (int w = 0; w < words; ++w) file += pieces[random() % std::size(pieces)];
            // Every line but the last gets its line feed, and the last gets one about half the
            // time, so both endings of a file come up. A line may have no words at all, which
            // gives empty lines too.
            if (l + 1 < lines || random() % 2) file += '\n';
        }
        for (const Case& c : cases) {
            auto whole = text::Regex::compile(text::search_pattern_text(c.typed, c.choices));
            ASSERT_TRUE(whole);
            std::vector<uint32_t> expected;
            size_t start = 0;
            for (uint32_t number = 1; start < file.size(); ++number) {
                const size_t nl = file.find('\n', start);
                std::string_view line(file.data() + start,
                                      (nl == std::string::npos ? file.size() : nl) - start);
                // A carriage return goes only when a line feed follows it. One that ends the file
                // stays part of its line and can be matched.
                if (nl != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
                if (whole->search(line) == text::MatchOutcome::Found) expected.push_back(number);
                // Needed before the step below: npos plus one wraps to zero, and the loop would
                // start over from the top of the file.
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
            // Five bytes is less than one sixteen-byte block, 64 is exactly four, and the last
            // takes the file in as few reads as the reader's buffer allows.
            for (size_t piece : {size_t(5), size_t(64), size_t(1) << 20}) {
                const Scan s = scan(c.typed, c.choices, file, piece);
                ASSERT_EQ(s.result, FileScanResult::Text);
                EXPECT_EQ(lines_of(s), expected) << c.typed << " in pieces of " << piece << " of\n" << file;
            }
        }
    }
}

TEST(FileSearch, AnchorsMatchAtEveryLineOfARegionSearchedAtOnce) {
    // Patterns without a long literal are searched over many lines in one
    // call; "^" and "$" must still hold at each line's ends.
    const std::string text = "a;\nb1\n// c\n  // d\nfoo x\nbar;\nb 22\n";
    // "^$" has no hits although the text ends in a line feed: the empty place after it is not a
    // line. "^b" hits 2, 6 and 7, so it holds at line starts well inside the region.
    struct Case {
        const char* typed;
        std::vector<uint32_t> lines;
    } cases[] = {
        {";$", {1, 6}},      {"^b", {2, 6, 7}},      {"\\d+$", {2, 7}},
        {"^\\s*//", {3, 4}}, {"^(foo|bar)", {5, 6}}, {"^$", {}},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(2), size_t(1) << 20}) {
            const Scan s = scan(c.typed, REGEX, text, piece);
            EXPECT_EQ(lines_of(s), c.lines) << c.typed << " in pieces of " << piece;
        }
    }
}

TEST(FileSearch, TheTextEveryMatchHoldsIsToldOnlyWhereItIsSure) {
    // An optional or repeated item breaks the run: "ab?cdef" gives "cdef", as the "b" may be
    // absent. "ab+cd" gives "ab", as more "b"s may come before the "c". An empty answer means no
    // text is promised, which is right for "abc|def" and merely cautious for "\x41bcd". A wrong
    // promise would be worse, since lines without that text could be passed over.
    struct Case {
        const char* pattern;
        const char* required;
    } cases[] = {
        {"\\w+_init\\(", "_init("},
        {"static\\ inline", "static inline"},
        {"ab?cdef", "cdef"},
        {"ab*cd", "cd"},
        {"ab+cd", "ab"},
        {"x{2}yz", "yz"},
        {"x{0,2}yz", "yz"},
        {"(abc)?defg", "defg"},
        {"[abc]def[x]", "def"},
        {"a.bcd", "bcd"},
        {"\xC3\xA9t\xC3\xA9+", "\xC3\xA9t\xC3\xA9"},
        {"abc|def", ""},
        {"(?i)abcd", ""},
        {"\\x41bcd", ""},
        {"[[:alpha:]]]xyz", ""},
        {"\\Qa.b\\E", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text::required_literal(c.pattern), c.required) << c.pattern;
}

TEST(FileSearch, LinesAreSplitAtLfWithCrlfBomAndLastLineRules) {
    struct Case {
        const char* bytes;
        const char* typed;
        std::vector<std::pair<uint32_t, std::string>> hits;
    } cases[] = {
        {"a x\r\nb x\r\n", "x$", {{1, "a x"}, {2, "b x"}}},
        {"a\r\nb x\r", "x\r", {{2, "b x"}}},  // a CR ending the file stays in its line (the row is trimmed)
        {"mid\rline x\n", "d.l", {{1, "mid\rline x"}}},
        {"\xEF\xBB\xBFhead\nhead\n", "^head", {{1, "head"}, {2, "head"}}},
        {"\n\n\nz", "z", {{4, "z"}}},
        {"", "^", {}},
        {"a\n", "^", {{1, "a"}}},                          // a final LF makes no empty last line
        {"  \t pad \xE2\x80\x83\n", "pad", {{1, "pad"}}},  // Unicode white space trimmed
    };
    for (const Case& c : cases) {
        // One byte per read splits the byte order mark and the CR LF pair between reads, so the
        // reader must carry them over.
        for (size_t piece : {size_t(1), size_t(4096)}) {
            const Scan s = scan(c.typed, REGEX, c.bytes, piece);
            EXPECT_EQ(s.result, FileScanResult::Text) << c.bytes;
            EXPECT_EQ(s.hits, c.hits) << c.typed << " in " << c.bytes;
        }
    }
}

TEST(FileSearch, FilesThatAreNotUtf8TextAreRefusedWithoutRows) {
    for (const std::string& bytes : {std::string("match\n\xE9t\xE9\n"), std::string("match\nnul\0here\n", 15),
                                     std::string("match\n\xC3"), std::string("\xFF\xFEm\0a\0")}) {
        // "a" is in "match" on the first line, so for the files that begin with it a row has been
        // found before the bad bytes turn up, and it must be dropped again.
        const Scan s = scan("a", PLAIN, bytes);
        EXPECT_EQ(s.result, FileScanResult::NotText) << bytes;
        EXPECT_TRUE(s.hits.empty());
    }
    // The same when the bad bytes come after the last row wanted but in
    // the same read.
    for (const std::string& bytes : {std::string("key\nkey\n\xE9\n"), std::string("key\nkey\n\0", 9),
                                     std::string("key\nkey\nx\0y", 11), std::string("key\xC3\nkey\n")}) {
        auto key = text::SearchPattern::compile("key", CASE);
        text::FileSearcher searcher(std::move(*key));
        // A limit of one row is reached on the first line, while the large piece brings the bad
        // bytes in with it. Refusal must win over stopping early.
        const Scan s = scan(searcher, bytes, size_t(1) << 20, 1);
        EXPECT_EQ(s.result, FileScanResult::NotText) << bytes;
        EXPECT_TRUE(s.hits.empty());
    }
    // A line longer than the limit, though every byte is fine.
    auto pattern = text::SearchPattern::compile("a", PLAIN);
    text::FileSearcher searcher(std::move(*pattern));
    const std::string huge = "a\n" + std::string(text::MAX_LINE_BYTES + 1, 'x') + "\n";
    EXPECT_EQ(scan(searcher, huge, size_t(1) << 20).result, FileScanResult::NotText);
    // The searcher goes on to the next file as if nothing happened.
    const Scan after = scan(searcher, std::string(300'000, 'y') + "\nab\n", 100'000);
    EXPECT_EQ(after.result, FileScanResult::Text);
    EXPECT_EQ(lines_of(after), (std::vector<uint32_t>{2}));
}

TEST(FileSearch, ZerosEndTheFileAtTheirFirstRead) {
    // A sparse file: zeros without end and no line break in them.
    auto pattern = text::SearchPattern::compile("a", PLAIN);
    text::FileSearcher searcher(std::move(*pattern));
    size_t given = 0;
    // Never returns zero, so the scan can end only by the reader's own refusal. A reader that
    // waited for a line break or the end of the file would go on filling its buffer.
    auto zeros = [&](char* data, size_t size) -> ssize_t {
        std::memset(data, 0, size);
        given += size;
        return ssize_t(size);
    };
    std::vector<text::LineHit> hits;
    uint64_t costly = 0;
    EXPECT_EQ(searcher.scan(zeros, nullptr, 10, hits, costly), FileScanResult::NotText);
    EXPECT_LE(given, size_t(1) << 20);
}

TEST(FileSearch, RowsAreCutAndTheHitLimitStopsTheFile) {
    const std::string long_line = std::string(1200, 'w') + "\xC3\xA9";
    Scan s = scan("w", CASE, long_line);
    ASSERT_EQ(s.hits.size(), 1u);
    // The line holds 1200 matches but gives one row, cut to its first 1000 characters.
    EXPECT_EQ(s.hits[0].second, std::string(1000, 'w'));

    auto pattern = text::SearchPattern::compile("k", CASE);
    text::FileSearcher searcher(std::move(*pattern));
    std::string many;
    for (int i = 0; i < 50; ++i) many += "k\n";
    // Each read holds 32 two-byte lines, so the limit of three is met in the middle of the first
    // read. Stopping there still counts as a text file.
    s = scan(searcher, many, 64, 3);
    EXPECT_EQ(s.result, FileScanResult::Text);
    EXPECT_EQ(lines_of(s), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(FileSearch, ALineTooCostlyToSearchIsCountedNotPassedOver) {
    // "(a|a)*b" takes exponential time on a long run of "a"s with a "b"
    // somewhere after it, so the engine gives up on that line.
    const std::string text = "ab\n" + std::string(9'998, 'a') + "!b\nab\n";
    // The long line does hold a match, the lone "b" after the "!". But from the first "a" each
    // further "a" can be taken by either branch, doubling the ways to fail, so the engine gives up
    // before it gets there. The line is missing from the hits and shows up in the count instead.
    const Scan s = scan("(a|a)*b", REGEX, text, 1 << 20);
    EXPECT_EQ(s.result, FileScanResult::Text);
    EXPECT_EQ(lines_of(s), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(s.costly, 1u);
}

TEST(FileSearch, FilePatternsMatchNamesCaseSensitively) {
    // A name passes if any one piece matches all of it, and a list of nothing but commas and
    // spaces lets every name through. Only "*" and "?" are special, so brackets and parentheses
    // stand for themselves. "?" takes one character, not one byte, and "a.c\n" fails because the
    // match must reach the very end of the name.
    struct Case {
        const char* patterns;
        const char* name;
        bool admitted;
    } cases[] = {
        {"*.rs, *.py, *.js", "main.rs", true},
        {"*.rs, *.py, *.js", "main.py", true},
        {"*.rs, *.py, *.js", "main.c", false},
        {"*.RS", "main.rs", false},
        {" , ,, ", "anything", true},
        {"", "anything", true},
        {"*", "", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a*", "a.b.c", true},
        {"[x].c", "[x].c", true},
        {"[x].c", "x.c", false},
        {"(.c", "(.c", true},
        {"*.c", "a.c\n", false},
        {"\xC3\xA9?.txt", "\xC3\xA9\xC3\xA9.txt", true},
    };
    for (const Case& c : cases) {
        text::FilePatterns patterns = text::file_pattern_regex(c.patterns);
        EXPECT_EQ(patterns.admits(c.name), c.admitted) << c.patterns << " for " << c.name;
    }
    text::FilePatterns counted = text::file_pattern_regex(" *.c ,, *.h,");
    EXPECT_TRUE(counted.any_piece);
    // Splitting at the commas gives four pieces, two of them empty. The empty ones are dropped,
    // leaving "*.c" and "*.h".
    EXPECT_EQ(counted.patterns.size(), 2u);
}
