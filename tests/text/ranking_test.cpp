#include "text/ranking.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace tessarin;

namespace {

std::vector<std::string> ranked(std::string_view query, const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (size_t i : text::rank_paths(query, paths)) out.push_back(paths[i]);
    return out;
}

TEST(ScorePath, WorkedScores) {
    struct Case {
        std::string query;
        std::string path;
        std::optional<int64_t> score;
    };
    const std::vector<Case> cases = {
        {"ab", "ab", 64},
        {"ab", "x/ab", 64},
        {"ab", "docs/very/long/folder/ab", 62},
        {"mr", "main.rs", 40},
        {"mr", "src/main.rs", 39},
        {"mr", "src/ui/main_window.rs", 38},
        {"mr", "README.md", std::nullopt},
        // A case change, a separator, the start of the name after a folder.
        {"fb", "fooBar", 13 + 7 + 20},
        {"fb", "foo_bar", 13 + 7 + 20},
        {"fb", "foo/bar", 9 + 13},
        {"fb", "foobar", 13 + 1 + 20},
        // Case, blanks and "/" of the query do not count.
        {"MR", "src/main.rs", 39},
        {" m / r ", "src/main.rs", 39},
        // Nothing left of the query: every path, no length penalty.
        {"/", "docs/very/long/folder/ab", 0},
        {" / ", "", 0},
        // A target character lowers to its mapping's first character, beyond ASCII too.
        {"\u00e9t\u00e9", "\u00c9T\u00c9.txt", 25 + 20 + 25},
        {"k", "\u212a", 13 + 20 + 25},
        // Bytes that are not UTF-8 are characters that match nothing.
        {"ab", "\xff/ab", 64},
        {"a", "\xff", std::nullopt},
        {"x", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::score_path(c.query, c.path), c.score) << c.query << " " << c.path;
}

TEST(FuzzyScore, BonusesOfPositions) {
    struct Case {
        std::u32string query;
        std::u32string target;
        size_t name_start;
        std::optional<int64_t> score;
    };
    const std::vector<Case> cases = {
        // Start of the target: 13 when it is the name's start, else 9.
        {U"a", U"ab", 0, 13},
        {U"a", U"a/b", 2, 9},
        // Start of the name.
        {U"b", U"a/b", 2, 13},
        // After a space, "-", "." or "_"; at a lower-to-upper change; after "/".
        {U"b", U"a b", 0, 7},
        {U"b", U"a-b", 0, 7},
        {U"b", U"a.b", 0, 7},
        {U"b", U"a_b", 0, 7},
        {U"b", U"aB", 0, 7},
        {U"b", U"AB", 0, 1},
        {U"b", U"\u00e0\u00c9b", 0, 1},
        {U"\u00e9", U"\u00e0\u00c9", 0, 7},
        {U"b", U"x/a/b", 4, 13},
        {U"a", U"x/a/b", 4, 9},
        {U"b", U"ab", 0, 1},
        // Adjacent characters earn 5 more than a gap would.
        {U"ab", U"ab", 0, 13 + 1 + 5},
        {U"ab", U"a_b", 0, 13 + 7},
        {U"ab", U"axb", 0, 13 + 1},
        // The best of several placements.
        {U"ab", U"xa_ab", 0, 7 + 5 + 1},
        // Position 0 only for the first character; order matters.
        {U"aa", U"a", 0, std::nullopt},
        {U"ba", U"ab", 0, std::nullopt},
        {U"", U"ab", 0, std::nullopt},
        {U"a", U"", 0, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(text::fuzzy_score(c.query, c.target, c.name_start), c.score) << "case " << i;
    }
}

// The rule as stated, over every position of every row: what the scoring,
// which skips positions no placement can use, must agree with.
std::optional<int64_t> reference_score(const std::u32string& q, const std::u32string& t, size_t s) {
    constexpr int64_t NONE = -(int64_t{1} << 61);
    if (q.empty() || t.empty()) return std::nullopt;
    auto bonus = [&](size_t p) -> int64_t {
        if (p == 0) return s == 0 ? 13 : 9;
        if (p == s) return 13;
        char32_t b = t[p - 1];
        if (b == U' ' || b == U'-' || b == U'.' || b == U'_') return 7;
        if (t[p] >= U'A' && t[p] <= U'Z' && b >= U'a' && b <= U'z') return 7;
        if (b == U'/') return 9;
        return 1;
    };
    auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; };
    std::vector<int64_t> row(t.size(), NONE);
    for (size_t p = 0; p < t.size(); ++p)
        if (lower(t[p]) == q[0]) row[p] = bonus(p);
    for (size_t j = 1; j < q.size(); ++j) {
        std::vector<int64_t> next(t.size(), NONE);
        for (size_t p = 1; p < t.size(); ++p) {
            if (lower(t[p]) != q[j]) continue;
            int64_t best = NONE;
            for (size_t i = 0; i < p; ++i) best = std::max(best, row[i]);
            if (row[p - 1] > NONE) best = std::max(best, row[p - 1] + 5);
            if (best > NONE) next[p] = bonus(p) + best;
        }
        row = next;
    }
    int64_t best = *std::max_element(row.begin(), row.end());
    if (best <= NONE) return std::nullopt;
    return best;
}

TEST(FuzzyScore, AgreesWithTheRuleOnRandomTargets) {
    std::mt19937 random(20);
    const std::u32string alphabet = U"abAB/._ -";
    auto text = [&](size_t max) {
        std::u32string out(random() % (max + 1), U'a');
        for (auto& c : out) c = alphabet[random() % alphabet.size()];
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        std::u32string q = text(4);
        for (auto& c : q) c = c >= U'A' && c <= U'Z' ? c + 32 : c;
        const std::u32string t = text(14);
        const size_t s = t.empty() ? 0 : random() % (t.size() + 1);
        ASSERT_EQ(text::fuzzy_score(q, t, s), reference_score(q, t, s))
            << "query " << std::string(q.begin(), q.end()) << ", target " << std::string(t.begin(), t.end())
            << ", name at " << s;
    }
}

TEST(QueryChars, SkipsBlanksAndSlashesAndLowersFully) {
    EXPECT_EQ(text::query_chars("Ma In"), U"main");
    EXPECT_EQ(text::query_chars("ui/pick"), U"uipick");
    EXPECT_EQ(text::query_chars("\u00a0a\u3000b\tc\n"), U"abc");
    // Full mappings may give more than one character.
    EXPECT_EQ(text::query_chars("\u0130"), U"i\u0307");
    EXPECT_EQ(text::query_chars("\u00c9\u03a3"), U"\u00e9\u03c3");
    EXPECT_EQ(text::query_chars(" / "), U"");
}

TEST(RankPaths, BestFirstThenByBytes) {
    // Equal scores: byte order, a prefix first.
    EXPECT_EQ(ranked("ab", {"x/ab", "abc", "ab"}), (std::vector<std::string>{"ab", "abc", "x/ab"}));
    EXPECT_EQ(ranked("mr", {"src/ui/main_window.rs", "README.md", "src/main.rs", "main.rs"}),
              (std::vector<std::string>{"main.rs", "src/main.rs", "src/ui/main_window.rs"}));
    // The query MAIN finds main.rs; "ma in" is the query main.
    EXPECT_EQ(ranked("MAIN", {"a.txt", "main.rs"}), (std::vector<std::string>{"main.rs"}));
    EXPECT_EQ(ranked("ma in", {"a.txt", "main.rs"}), (std::vector<std::string>{"main.rs"}));
    // Through the whole path.
    EXPECT_EQ(ranked("ui/pick", {"src/ui/picker.rs", "src/picker.rs"}),
              (std::vector<std::string>{"src/ui/picker.rs"}));
    EXPECT_TRUE(ranked("zz", {"a", "b"}).empty());
    EXPECT_TRUE(ranked("a", {}).empty());
}

TEST(RankPaths, AtMostTwoHundredAndAQueryOfSlashesTakesTheFirstInByteOrder) {
    std::vector<std::string> paths;
    for (int i = 299; i >= 0; --i) paths.push_back("file" + std::to_string(1000 + i));
    EXPECT_EQ(text::rank_paths("file", paths).size(), 200u);
    const auto all = ranked("/", paths);
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.front(), "file1000");
    EXPECT_EQ(all.back(), "file1199");
}

TEST(PathRanker, GivesWhatRankPathsGivesWhileTheQueryGrowsShrinksAndChanges) {
    // Paths over a small alphabet with separators, case changes and
    // characters whose lower-case mapping is longer than one character, so
    // that many share a score and the tie order counts; enough of them that
    // the ranker scores in slices on several threads.
    const std::u32string alphabet = U"abAB/_.-\u0130\u00c9\u00e9k\u212a";
    std::mt19937 random(7);
    std::vector<std::string> paths;
    for (int i = 0; i < 24000; ++i) {
        std::u32string path(1 + random() % 14, U'a');
        for (auto& c : path) c = alphabet[random() % alphabet.size()];
        std::string bytes;
        for (char32_t c : path) {
            char buffer[8];
            bytes.append(buffer, size_t(g_unichar_to_utf8(c, buffer)));
        }
        paths.push_back(bytes);
    }
    paths.push_back("\xff/ab");
    text::PathRanker ranker(paths);
    for (std::string_view query : {"a", "ab", "ab_", "ab_b", "a", "", "/", "b a", "\u00e9", "\u00e9k",
                                   "i\u0307", "bA", "bAk", "zz", "zza", "k", "kk"})
        EXPECT_EQ(ranker.rank(query), text::rank_paths(query, paths)) << query;
}

}  // namespace
