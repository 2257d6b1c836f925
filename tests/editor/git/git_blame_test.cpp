#include "editor/git/git_blame.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace tessarin;
using editor::BlameCommit;

namespace {

const std::string A = "0123456789abcdef0123456789abcdef01234567";
const std::string B(40, 'b');
const std::string ZERO(40, '0');

// Sets TZ for one scope (a POSIX rule, so no zone files are needed).
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// 2020-02-03 20:00:00 UTC.
constexpr std::int64_t EVENING = 1580760000;

}  // namespace

TEST(BlameLineText, ShortIdAuthorAndLocalDate) {
    const struct {
        const char* zone;
        BlameCommit commit;
        std::string expected;
    } cases[] = {
        {"UTC0", {A, "Ann", "S", EVENING}, "0123456 Ann 2020-02-03"},
        // The reader's zone, not the author's: nine hours east it is the
        // next day already, five hours west the same one.
        {"XST-9", {A, "Ann", "S", EVENING}, "0123456 Ann 2020-02-04"},
        {"YST5", {A, "Ann", "S", EVENING}, "0123456 Ann 2020-02-03"},
        {"UTC0", {A, "Twenty Characters!!!", "S", EVENING}, "0123456 Twenty Character 2020-02-03"},
        // Characters, not bytes.
        {"UTC0",
         {A, "\u00c5sa \u00d6sterl\u00f6f-Lindqvist", "S", EVENING},
         "0123456 \u00c5sa \u00d6sterl\u00f6f-Lin 2020-02-03"},
        {"UTC0", {A, "", "S", EVENING}, "0123456  2020-02-03"},
        // A time that was not a number is the epoch, in the local zone.
        {"UTC0", {A, "Ann", "S", 0}, "0123456 Ann 1970-01-01"},
        {"YST5", {A, "Ann", "S", 0}, "0123456 Ann 1969-12-31"},
        // Beyond the calendar: no date, the blank stays.
        {"UTC0", {A, "Ann", "S", std::numeric_limits<std::int64_t>::max()}, "0123456 Ann "},
        {"UTC0", {ZERO, "Not Committed Yet", "Version of f", EVENING}, "Not committed yet"},
        {"UTC0", {"", "Ann", "S", EVENING}, "Not committed yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedZone zone(c.zone);
        EXPECT_EQ(editor::blame_line_text(c.commit), c.expected);
    }
}

TEST(BlameLineText, TooltipRunsAndAlpha) {
    ScopedZone zone("UTC0");
    const BlameCommit a{A, "Ann", "Fix <b>the</b> & bug", EVENING};
    const BlameCommit none{ZERO, "Not Committed Yet", "Version", EVENING};
    EXPECT_EQ(editor::blame_tooltip_text(a),
              "Fix <b>the</b> & bug\n0123456 Ann 2020-02-03\n" + A + "  (click to see the commit)");
    EXPECT_EQ(editor::blame_tooltip_text(none), "Not committed yet");
    EXPECT_FLOAT_EQ(editor::blame_text_alpha(a), 0.65f);
    EXPECT_FLOAT_EQ(editor::blame_text_alpha(none), 0.4f);

    // Text on the first line of every run, uncommitted runs included.
    const BlameCommit b{B, "Bo", "S", EVENING};
    const std::vector<BlameCommit> lines = {a, a, a, a, a, none, none, b, a};
    std::vector<bool> drawn;
    for (std::size_t line = 0; line <= lines.size(); ++line)
        drawn.push_back(editor::draws_blame_text(lines, line));
    EXPECT_EQ(drawn, (std::vector<bool>{true, false, false, false, false, true, false, true, true, false}));
}

TEST(BlameLineText, AColumnHoldsEachCommitOnceAndGivesBackTheLines) {
    ScopedZone zone("UTC0");
    const BlameCommit a{A, "Ann", "First", EVENING};
    const BlameCommit b{B, "Bo", "Second", EVENING + 86400};
    const BlameCommit none{ZERO, "Not Committed Yet", "Version", EVENING};
    // A commit coming back after another's run is the same commit, not a
    // new one; its runs still draw apart.
    const std::vector<BlameCommit> lines = {a, a, b, a, none, none, b};
    const editor::BlameColumn column = editor::make_blame_column(lines, base::TextMeasure());
    EXPECT_EQ(column.commits, (std::vector<BlameCommit>{a, b, none}));
    EXPECT_EQ(column.line_commit, (std::vector<std::uint32_t>{0, 0, 1, 0, 2, 2, 1}));
    EXPECT_EQ(column.texts, (std::vector<std::string>{"0123456 Ann 2020-02-03", "bbbbbbb Bo 2020-02-04",
                                                      "Not committed yet"}));
    EXPECT_EQ(column.widest, 0);

    const editor::BlameColumn empty = editor::make_blame_column({}, base::TextMeasure());
    EXPECT_TRUE(empty.commits.empty());
    EXPECT_TRUE(empty.line_commit.empty());
}
