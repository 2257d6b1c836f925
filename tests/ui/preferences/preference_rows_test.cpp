/*
 * Checks how rows_in_order arranges preference rows that each name the row they come after. A
 * helper builds rows from name and after pairs and returns the names in the resulting order, which
 * a table compares with the expected one.
 */
#include "ui/preferences/preference_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessarin;

namespace {

// Rows given as name:after, in the order the features added them.
std::vector<std::string> order_of(const std::vector<std::pair<std::string, std::string>>& given) {
    std::vector<ui::PreferenceRow> rows;
    for (const auto& [name, after] : given) {
        ui::PreferenceRow row;
        row.name = name;
        row.after = after;
        rows.push_back(row);
    }
    // Pointers are taken only once rows is full, as a push_back that reallocates would leave
    // earlier ones dangling.
    std::vector<const ui::PreferenceRow*> pointers;
    for (const auto& row : rows) pointers.push_back(&row);
    std::vector<std::string> out;
    for (const ui::PreferenceRow* row : ui::rows_in_order(pointers)) out.push_back(row->name);
    return out;
}

}  // namespace

// In the second case "a" follows "core_row", which is not among the rows, so it counts as
// following none: a, its follower a2, then b and b2.
TEST(PreferenceRows, OrderComesFromThePlacesNotFromWhenRowsWereAdded) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> rows;
        std::vector<std::string> shown;
    } cases[] = {
        {"a chain added backwards",
         {{"vim", "git"}, {"git", "spell"}, {"spell", "words"}, {"words", ""}},
         {"words", "spell", "git", "vim"}},
        {"rows that follow none come first, by name, each with its followers",
         {{"b", ""}, {"a2", "a"}, {"a", "core_row"}, {"b2", "b"}},
         {"a", "a2", "b", "b2"}},
        {"two rows after one row: by name", {{"z", "a"}, {"y", "a"}, {"a", ""}}, {"a", "y", "z"}},
        {"rows that only follow each other still show, last",
         {{"r1", "r2"}, {"r2", "r1"}, {"a", ""}},
         {"a", "r1", "r2"}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(order_of(c.rows), c.shown) << c.what;
}
