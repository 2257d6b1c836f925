/*
 * Checks editor::centered_margin on a table: half the width left beside the column, rounded down,
 * but at least 24, so 601 and 500 give 50 while 100 and 600 give 24.
 */
#include "editor/focus/focus_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace tessarin;

namespace {

TEST(CenteredMargin, CentresTheColumnButNeverNarrowerThanTwentyFour) {
    struct Case {
        int32_t width;
        int32_t column;
        int32_t margin;
    };
    const std::vector<Case> cases = {
        {1000, 600, 200}, {600, 600, 24}, {601, 500, 50}, {100, 600, 24}, {1049, 1000, 24}, {1050, 1000, 25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editor::centered_margin(c.width, c.column), c.margin) << c.width << " " << c.column;
    }
}

}  // namespace
