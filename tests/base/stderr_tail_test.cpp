/*
 * Checks how bytes from standard error become lines and which lines are kept. The splitter takes
 * pieces of varying size and calls back once for each line, and finish hands over a last line that
 * has no line feed. The tail is tested apart from it, with lines pushed by hand.
 */
#include "base/stderr_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessarin;

namespace {

// The lines of `bytes` fed in pieces of `piece` bytes.
std::vector<std::string> split(const std::string& bytes, std::size_t piece) {
    base::StderrLineSplitter splitter;
    std::vector<std::string> lines;
    const auto on_line = [&](std::string_view line) { lines.emplace_back(line); };
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        splitter.feed(std::string_view(bytes).substr(at, piece), on_line);
    splitter.finish(on_line);
    return lines;
}

}  // namespace

TEST(StderrTail, KeepsTheLastTwentyLinesOldestFirst) {
    base::StderrTail tail;
    EXPECT_EQ(tail.newest(), std::nullopt);
    for (int i = 1; i <= 21; ++i) tail.push("line " + std::to_string(i));
    const auto lines = tail.lines();
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line 21");
    tail.push("  E: crashed \t");
    EXPECT_EQ(tail.newest(), "E: crashed");
}

TEST(StderrTail, LinesThatAreNotUtf8AreKeptWithReplacements) {
    base::StderrTail tail;
    tail.push("caf\xe9 cr\xe8me");
    EXPECT_EQ(tail.newest(), "caf\uFFFD cr\uFFFDme");
}

TEST(StderrTail, SplitsLinesAcrossPieces) {
    const std::string bytes = "one\r\ntwo\n\nthree\rx\nlast";
    const std::vector<std::string> expected = {"one", "two", "", "three\rx", "last"};
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(4096)})
        EXPECT_EQ(split(bytes, piece), expected) << piece;
    EXPECT_EQ(split("a\n", 1), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(split("", 1).empty());
}

TEST(StderrTail, AnOverlongLineIsCutAndTheNextLineIsWhole) {
    const std::size_t max = base::StderrLineSplitter::MAX_LINE;
    // The first line is ten bytes over the limit and ends in a line feed; the last is three times
    // the limit and ends only at finish. Both must come out at exactly max bytes, with the excess
    // not turning up as further lines.
    const std::string bytes = std::string(max + 10, 'x') + "\r\nnext\n" + std::string(3 * max, 'y');
    for (std::size_t piece : {std::size_t(1000), std::size_t(1) << 20}) {
        const auto lines = split(bytes, piece);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], std::string(max, 'x'));
        EXPECT_EQ(lines[1], "next");
        EXPECT_EQ(lines[2], std::string(max, 'y'));
    }
}
