#include "text/git/line_diff.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tessarin::text {
namespace {

using L = LineChange;

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// Puts every hunk's committed lines back, last hunk first so the earlier
// starts still hold.
std::string rebuild_base(std::string text, const std::vector<ChangeHunk>& hunks) {
    for (auto it = hunks.rbegin(); it != hunks.rend(); ++it) text = revert_hunk(text, *it);
    return text;
}

struct MarksCase {
    const char* name;
    std::string base;
    std::string text;
    std::vector<ChangeHunk> hunks;
    std::vector<LineChange> kinds;
    std::set<std::uint32_t> ticks;
};

TEST(ChangeHunks, ExamplesGiveTheirHunksKindsAndTicks) {
    const MarksCase cases[] = {
        {"added at the end",
         "a\nb\n",
         "a\nb\nc\n",
         {{{}, 2, 1}},
         {L::Unchanged, L::Unchanged, L::Added, L::Unchanged},
         {}},
        {"deleted in the middle",
         "a\nb\nc\n",
         "a\nc\n",
         {{{"b"}, 1, 0}},
         {L::Unchanged, L::Unchanged, L::Unchanged},
         {1}},
        {"deleted at the end without a final line feed: the tick is clamped",
         "a\nb",
         "a",
         {{{"b"}, 1, 0}},
         {L::Unchanged},
         {0}},
        {"one line changed", "x\n", "y\n", {{{"x"}, 0, 1}}, {L::Modified, L::Unchanged}, {}},
        {"identical", "a\nb\n", "a\nb\n", {}, {L::Unchanged, L::Unchanged, L::Unchanged}, {}},
        {"a tie steps right: a delete, then an insert",
         "a\nb\n",
         "b\na\n",
         {{{"a"}, 0, 0}, {{}, 1, 1}},
         {L::Unchanged, L::Added, L::Unchanged},
         {0}},
        {"a carriage return and line feed stay with their line",
         "a\r\nb\n",
         "a\nb\n",
         {{{"a\r\n"}, 0, 1}},
         {L::Modified, L::Unchanged, L::Unchanged},
         {}},
        {"an empty committed text", "", "a\n", {{{}, 0, 1}}, {L::Added, L::Unchanged}, {}},
    };
    for (const MarksCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ChangeHunk> hunks = change_hunks(c.base, c.text);
        EXPECT_EQ(hunks, c.hunks);
        const ChangeMarks marks = change_marks(hunks, std::int64_t(split_buffer_lines(c.text).size()));
        EXPECT_EQ(marks.kinds, c.kinds);
        EXPECT_EQ(marks.ticks, c.ticks);
        EXPECT_EQ(rebuild_base(c.text, hunks), c.base);
    }
}

// The line a text buffer holding `text` puts `needle` on.
int buffer_line_of(const std::string& text, const char* needle) {
    GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
    gtk_text_buffer_set_text(buffer, text.data(), int(text.size()));
    GtkTextIter start, found;
    gtk_text_buffer_get_start_iter(buffer, &start);
    const bool ok =
        gtk_text_iter_forward_search(&start, needle, GtkTextSearchFlags(0), &found, nullptr, nullptr);
    const int line = ok ? gtk_text_iter_get_line(&found) : -1;
    g_object_unref(buffer);
    return line;
}

int buffer_line_count(const std::string& text) {
    GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
    gtk_text_buffer_set_text(buffer, text.data(), int(text.size()));
    const int count = gtk_text_buffer_get_line_count(buffer);
    g_object_unref(buffer);
    return count;
}

TEST(ChangeHunks, MarksLandOnTheLinesTheBufferCountsWhateverEndsALineAbove) {
    // A change below a line ending in each way, and a deletion below it:
    // the marks must sit where the buffer shows the changed line.
    const struct {
        const char* name;
        const char* end;
    } ends[] = {
        {"line feed", "\n"},
        {"carriage return and line feed", "\r\n"},
        {"carriage return", "\r"},
        {"line separator (ends no line)", "\u2028"},
        {"paragraph separator", "\u2029"},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        const std::string base = std::string("p") + e.end + "q\nr\nold\ngone\nlast\n";
        const std::string text = std::string("p") + e.end + "q\nr\nCHANGED\nlast\n";
        const auto hunks = change_hunks(base, text);
        ASSERT_EQ(hunks.size(), 1u);
        EXPECT_EQ(hunks[0].old_lines, (std::vector<std::string>{"old", "gone"}));
        const int line_count = buffer_line_count(text);
        EXPECT_EQ(split_buffer_lines(text).size(), std::size_t(line_count));
        const ChangeMarks marks = change_marks(hunks, line_count);
        const int changed = buffer_line_of(text, "CHANGED");
        ASSERT_GE(changed, 0);
        EXPECT_EQ(hunks[0].start, std::uint32_t(changed));
        EXPECT_EQ(marks.kinds[std::size_t(changed)], L::Modified);
        EXPECT_EQ(std::count(marks.kinds.begin(), marks.kinds.end(), L::Modified), 1);
        EXPECT_EQ(rebuild_base(text, hunks), base);

        // A deletion right after such an end ticks the line the buffer shows there.
        const std::string shortened = std::string("p") + e.end + "q\nold\ngone\nlast\n";
        const auto deleted = change_hunks(base, shortened);
        ASSERT_EQ(deleted.size(), 1u);
        EXPECT_EQ(change_marks(deleted, buffer_line_count(shortened)).ticks,
                  std::set<std::uint32_t>{std::uint32_t(buffer_line_of(shortened, "old"))});
        EXPECT_EQ(rebuild_base(shortened, deleted), base);
    }
}

TEST(ChangeHunks, MarksOfAnEmptyBufferPutATickOnLineZero) {
    const ChangeMarks marks = change_marks({{{"gone"}, 3, 0}}, 0);
    EXPECT_TRUE(marks.kinds.empty());
    EXPECT_EQ(marks.ticks, std::set<std::uint32_t>{0});
}

// Pairs of a changed line and an equal one: each pair needs two edits.
std::vector<std::string> interleaved(const char* changed, int pairs) {
    std::vector<std::string> lines;
    for (int i = 0; i < pairs; ++i) {
        lines.push_back(changed + std::to_string(i));
        lines.push_back("same" + std::to_string(i));
    }
    return lines;
}

TEST(ChangeHunks, MoreThanTheBoundOfEditsGivesOneHunkForTheWholeMiddle) {
    // 2,000 edits: found, one hunk per changed line.
    auto few_old = interleaved("x", 1000);
    auto few_new = interleaved("y", 1000);
    EXPECT_EQ(change_hunks(join(few_old), join(few_new)).size(), 1000u);

    // 6,000 edits: past the bound, so the whole middle (everything but the
    // equal last line) is one hunk holding all its committed lines.
    auto old_lines = interleaved("x", 3000);
    auto new_lines = interleaved("y", 3000);
    const auto hunks = change_hunks(join(old_lines), join(new_lines));
    ASSERT_EQ(hunks.size(), 1u);
    EXPECT_EQ(hunks[0].start, 0u);
    EXPECT_EQ(hunks[0].count, 5999u);
    EXPECT_EQ(hunks[0].old_lines, std::vector<std::string>(old_lines.begin(), old_lines.end() - 1));
    EXPECT_EQ(rebuild_base(join(new_lines), hunks), join(old_lines));
}

TEST(ChangeHunks, ACancelledComparisonStopsAndGivesNone) {
    // Past the bound of passes: the longest comparison there is.
    const std::string old_text = join(interleaved("x", 3000));
    const std::string new_text = join(interleaved("y", 3000));
    base::Cancellable token;
    EXPECT_EQ(change_hunks(old_text, new_text, token), change_hunks(old_text, new_text));
    token.cancel();
    EXPECT_EQ(change_hunks(old_text, new_text, token), std::nullopt);

    // Cancelled by another thread while it runs.
    base::Cancellable running;
    std::optional<std::vector<ChangeHunk>> result{std::vector<ChangeHunk>{}};
    std::thread worker([&] { result = change_hunks(old_text, new_text, running); });
    running.cancel();
    worker.join();
    EXPECT_EQ(result, std::nullopt);
}

TEST(ChangeHunks, RandomEditsAlwaysRebuildTheCommittedText) {
    std::mt19937 random(45);
    for (int round = 0; round < 300; ++round) {
        // A small alphabet makes many equal lines, and so many ways to align.
        auto make = [&](int lines) {
            std::string text;
            // Lines end in each way a buffer ends one, mostly in a line feed.
            const char* ends[] = {"\n", "\n", "\n", "\r\n", "\r", "\u2029"};
            for (int i = 0; i < lines; ++i) {
                text += char('a' + random() % 4);
                if (random() % 7 == 0) text += '\r';
                if (i + 1 < lines || random() % 2) text += ends[random() % 6];
            }
            return text;
        };
        const std::string base = make(int(random() % 30));
        const std::string text = make(int(random() % 30));
        SCOPED_TRACE(testing::Message()
                     << "base " << testing::PrintToString(base) << " text " << testing::PrintToString(text));
        const auto hunks = change_hunks(base, text);
        EXPECT_EQ(rebuild_base(text, hunks), base);
        EXPECT_EQ(split_buffer_lines(text).size(), std::size_t(buffer_line_count(text)));
        for (std::size_t i = 1; i < hunks.size(); ++i) {
            // In order, with an equal line between two hunks.
            EXPECT_GT(hunks[i].start, hunks[i - 1].start + hunks[i - 1].count);
        }
        EXPECT_EQ(line_diff(text, text, "a", "b"), "");
        EXPECT_EQ(line_diff(base, text, "a", "b").empty(), base == text);
    }
}

TEST(ChangeHunks, ALoneCarriageReturnMeetingALineFeedPutBackTakesOneMoreRevert) {
    // "\r" then an empty last line; the committed "p" goes back after it, the
    // carriage return and the line feed before "p" read as one line end, and
    // taking out the added "\r" line takes both.
    const std::string base = "\np";
    std::string text = rebuild_base("\r", change_hunks(base, "\r"));
    EXPECT_EQ(text, "p");
    text = rebuild_base(text, change_hunks(base, text));
    EXPECT_EQ(text, base);
}

struct DiffCase {
    const char* name;
    std::string old_text;
    std::string new_text;
    std::string expected;
};

TEST(LineDiff, UnifiedTextOfExamples) {
    const DiffCase cases[] = {
        {"identical", "a\nb\n", "a\nb\n", ""},
        {"one line of each: counts of 1 are written", "x", "y",
         "--- old\n+++ new\n@@ -1,1 +1,1 @@\n-x\n+y\n"},
        {"a tie deletes first", "a\nb\n", "a\nc\n", "--- old\n+++ new\n@@ -1,3 +1,3 @@\n a\n-b\n+c\n \n"},
        {"a final line feed added shows as an empty line", "a", "a\n",
         "--- old\n+++ new\n@@ -1,1 +1,2 @@\n a\n+\n"},
        {"CRLF against LF: every line but the last differs", "a\r\nb\r\n", "a\nb\n",
         "--- old\n+++ new\n@@ -1,3 +1,3 @@\n-a\r\n-b\r\n+a\n+b\n \n"},
        {"six equal lines between changes: one hunk", "X\ne1\ne2\ne3\ne4\ne5\ne6\nY",
         "x\ne1\ne2\ne3\ne4\ne5\ne6\ny",
         "--- old\n+++ new\n@@ -1,8 +1,8 @@\n-X\n+x\n e1\n e2\n e3\n e4\n e5\n e6\n-Y\n+y\n"},
        {"seven equal lines between changes: two hunks", "X\ne1\ne2\ne3\ne4\ne5\ne6\ne7\nY",
         "x\ne1\ne2\ne3\ne4\ne5\ne6\ne7\ny",
         "--- old\n+++ new\n@@ -1,4 +1,4 @@\n-X\n+x\n e1\n e2\n e3\n@@ -6,4 +6,4 @@\n e5\n e6\n "
         "e7\n-Y\n+y\n"},
        {"context stops at the texts' ends", "a\nb\nc\nd\ne\nf\ng\nh\n", "a\nb\nc\nd\ne\nf\ng\nH\n",
         "--- old\n+++ new\n@@ -5,5 +5,5 @@\n e\n f\n g\n-h\n+H\n \n"},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_diff(c.old_text, c.new_text, "old", "new"), c.expected);
    }
}

// The numbers of deleted and inserted lines a unified diff shows.
std::pair<std::size_t, std::size_t> counted_changes(const std::string& diff) {
    std::size_t deleted = 0;
    std::size_t inserted = 0;
    const std::vector<std::string_view> lines = split_lines(diff);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].starts_with('-')) ++deleted;
        if (lines[i].starts_with('+')) ++inserted;
    }
    return {deleted, inserted};
}

// The length of the longest common subsequence of the lines, by the table.
std::size_t common_lines(std::string_view old_text, std::string_view new_text) {
    const auto a = split_lines(old_text);
    const auto b = split_lines(new_text);
    std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    return t[0][0];
}

TEST(LineDiff, TwoEditsFarApartInALongTextGiveTwoSmallHunks) {
    // Past a few thousand lines, where a full table no longer fits, each
    // change still shows alone with its context.
    for (std::size_t count : {2'000u, 3'003u, 60'000u}) {
        SCOPED_TRACE(count);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
        const std::string old_text = join(lines) + "\n";
        lines[10] = "changed near the start";
        lines[count - 10] = "changed near the end";
        const std::string diff = line_diff(old_text, join(lines) + "\n", "a", "b");
        const std::string first = fmt::format("@@ -8,7 +8,7 @@\n");
        const std::string second = fmt::format("@@ -{},7 +{},7 @@\n", count - 12, count - 12);
        EXPECT_EQ(diff.find("@@"), diff.find(first)) << diff.substr(0, 400);
        EXPECT_NE(diff.find(second), std::string::npos);
        EXPECT_EQ(counted_changes(diff), std::make_pair(std::size_t(2), std::size_t(2)));
    }
}

TEST(LineDiff, RandomEditsGiveAMinimalDiff) {
    // Few distinct lines make many equally short diffs and long matching
    // runs, where a search that is not minimal shows itself.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::size_t alphabet = 2 + random() % 5;
        auto text = [&](std::size_t lines) {
            std::string out;
            for (std::size_t i = 0; i < lines; ++i)
                out += std::string(1, char('a' + random() % alphabet)) + "\n";
            return out;
        };
        const std::string old_text = text(random() % 60);
        std::string new_text = random() % 2 ? text(random() % 60) : old_text;
        if (new_text == old_text && !old_text.empty())
            new_text.insert(random() % old_text.size() / 2 * 2, "z\n");
        const std::size_t common = common_lines(old_text, new_text);
        const auto [deleted, inserted] = counted_changes(line_diff(old_text, new_text, "a", "b"));
        EXPECT_EQ(deleted, split_lines(old_text).size() - common);
        EXPECT_EQ(inserted, split_lines(new_text).size() - common);
    }
}

}  // namespace
}  // namespace tessarin::text
