// The Text Factory's steps and the running of a chain.

#include "editor/editing/text_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editing/transforms.h"

using namespace tessarin::editor;

// Both the ids and their order are compared, so a step added to the table, or moved in it, has to
// be changed here as well.
TEST(TextFactory, OffersSixteenStepsInTheirOrder) {
    const std::vector<std::string> expected = {
        "uppercase",    "lowercase",    "title-case",        "toggle-case",    "sort",
        "sort-desc",    "dedup",        "reverse",           "trim-trailing",  "entab",
        "detab",        "zap-gremlins", "straighten-quotes", "educate-quotes", "remove-line-breaks",
        "hard-wrap-80",
    };
    std::vector<std::string> ids;
    for (const FactoryStep& step : text_factory_steps()) ids.emplace_back(step.id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(factory_step_label("sort-desc"), "Sort Lines (Descending)");
    EXPECT_EQ(factory_step_label("hard-wrap-80"), "Hard Wrap at 80");
    // An id outside the table shows as itself.
    EXPECT_EQ(factory_step_label("rot13"), "rot13");
}

// The first chain turns the text into B, A, B, passes over "rot13", sorts to A, B, B and drops the
// second B. With dedup first, "b" and "B" still differ, so both survive and become equal only
// afterwards.
TEST(TextFactory, RunsTheChainInOrderSkippingUnknownSteps) {
    const std::vector<std::string> chain = {"uppercase", "rot13", "sort", "dedup"};
    EXPECT_EQ(run_factory_chain(chain, "b\na\nB\n"), "A\nB\n");
    // Order matters: dedup before upper-casing keeps both.
    const std::vector<std::string> other = {"dedup", "uppercase", "sort"};
    EXPECT_EQ(run_factory_chain(other, "b\na\nB\n"), "A\nB\nB\n");
    EXPECT_EQ(run_factory_chain({}, "same"), "same");
}

// Tabs stand for four columns, so eight spaces become two tabs. The two words need 50 + 1 + 40 =
// 91 characters, more than 80, so the space between them becomes the line break.
TEST(TextFactory, TabAndWrapWidthsAreFixed) {
    EXPECT_EQ(run_factory_step("entab", "        x"), "\t\tx");
    EXPECT_EQ(run_factory_step("detab", "\tx"), "    x");
    const std::string words = std::string(50, 'a') + " " + std::string(40, 'b');
    EXPECT_EQ(run_factory_step("hard-wrap-80", words), hard_wrap(words, 80));
    EXPECT_EQ(run_factory_step("hard-wrap-80", words), std::string(50, 'a') + "\n" + std::string(40, 'b'));
}
