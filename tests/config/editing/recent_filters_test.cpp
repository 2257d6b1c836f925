// recent_filters.json: the ten commands run last, most recent first.

#include "config/editing/recent_filters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/home.h"

using namespace tessarin;
using List = std::vector<std::string>;

// Checks the recent commands first as a plain list, then as JSON text, then as a file.
// with_recent_filter takes a list and returns the updated one, so the caller has to keep the
// result. The parser reports bad text as a failure, which loading turns into an empty list.
TEST(RecentFilters, ARepeatMovesFirstAndTheListKeepsTen) {
    List list;
    // Eleven runs are one too many, so "cmd 1" drops off the end and "cmd 2" becomes the last.
    for (int i = 1; i <= 11; ++i) list = config::with_recent_filter(list, "cmd " + std::to_string(i));
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "cmd 11");
    EXPECT_EQ(list.back(), "cmd 2");
    list = config::with_recent_filter(list, "cmd 5");
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0], "cmd 5");
    EXPECT_EQ(list[1], "cmd 11");
    EXPECT_EQ(std::count(list.begin(), list.end(), "cmd 5"), 1);
    // A hand-written list of twelve is cut at the next run.
    EXPECT_EQ(config::with_recent_filter(List(12, "x"), "y").size(), 10u);
    // Both old copies of "a" go before the new one is put in front, so a list that already held
    // duplicates comes out without them.
    EXPECT_EQ(config::with_recent_filter(List{"a", "b", "a"}, "a"), (List{"a", "b"}));
}

TEST(RecentFilters, ReadsOnlyArraysOfCommands) {
    EXPECT_EQ(config::parse_recent_filters("[\"sort -u\", \"tr a-z A-Z\"]").value(),
              (List{"sort -u", "tr a-z A-Z"}));
    // One bad element refuses the whole text, and an empty command or one with a NUL counts as
    // bad.
    for (const char* text : {"{\"a\": 1}", "[1]", "[\"\"]", "[\"a\\u0000b\"]", "[", "\"sort\""})
        EXPECT_FALSE(config::parse_recent_filters(text)) << text;
}

class RecentFiltersFileTest : public test::HomeTest {};

TEST_F(RecentFiltersFileTest, AMissingOrMalformedFileIsAnEmptyListAndSavingWritesTheLayout) {
    EXPECT_TRUE(config::load_recent_filters().empty());
    // "sort" is not rescued from the list that the number spoils.
    test::write_file(home_.config_dir() / "recent_filters.json", "[\"sort\", 3]");
    EXPECT_TRUE(config::load_recent_filters().empty());
    test::write_file(home_.config_dir() / "recent_filters.json", "\xff\xfe[]");
    EXPECT_TRUE(config::load_recent_filters().empty());

    // With the folder gone, saving has to create it again before it can write.
    std::filesystem::remove_all(home_.config_dir());
    ASSERT_TRUE(config::save_recent_filters(List{"sort -u", "jq ."}));
    EXPECT_EQ(test::read_file(home_.config_dir() / "recent_filters.json"),
              "[\n  \"sort -u\",\n  \"jq .\"\n]");
    EXPECT_EQ(config::load_recent_filters(), (List{"sort -u", "jq ."}));
}
