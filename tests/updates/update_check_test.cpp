/*
 * Checks the parts of the update check that need no network: reading and comparing version
 * numbers, the small JSON state file, and the rule for when a check is due. The first tests call
 * pure functions with tables of input and expected result. The tests that touch the disk work
 * under a ScopedHome and follow the state through saving and loading, including a save that cannot
 * succeed.
 */
#include "updates/update_check.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
using updates::State;

namespace {

using Parts = std::vector<std::uint64_t>;

}  // namespace

// White space at the ends goes first, Unicode spaces included, then any leading v, then everything
// from the first + or -. What is left must be ASCII digits parted by single dots. So "1.2-3.4"
// gives 1 and 2, while "-1" leaves nothing and is refused.
TEST(Versions, ReadTheNumbersAfterTrimmingPrefixesAndSuffixes) {
    // The largest number a part can hold. One more, 18446744073709551616, makes the whole version
    // unreadable instead of wrapping round to 0.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* text;
        std::optional<Parts> parts;
    } cases[] = {
        {" V0.7 ", Parts{0, 7}},    {"\u00a01.2\u2003", Parts{1, 2}},
        {"vv1.2", Parts{1, 2}},     {"1.2.3+4.5", Parts{1, 2, 3}},
        {"1.2-3.4", Parts{1, 2}},   {"1.2.3-beta.1", Parts{1, 2, 3}},
        {"007", Parts{7}},          {"18446744073709551615", Parts{max}},
        {"1..2", std::nullopt},     {"1.2.", std::nullopt},
        {".1", std::nullopt},       {"", std::nullopt},
        {"v", std::nullopt},        {"-1", std::nullopt},
        {"+1", std::nullopt},       {"1.x", std::nullopt},
        {"1.2 beta", std::nullopt}, {"18446744073709551616", std::nullopt},
        {"١.٢", std::nullopt},  // digits, but not ASCII ones
    };
    for (const auto& c : cases) EXPECT_EQ(updates::parse_version(c.text), c.parts) << c.text;
}

TEST(Versions, NewerOnlyWhenAPartIsGreaterAfterZeroExtension) {
    const struct {
        const char* offered;
        bool newer;
    } against_program[] = {
        {" V0.7 ", true},  {"0.6.10", true},   {"0.7", true},        {"1", true},
        {"v0.6.4", false}, {"0.6.4.0", false}, {"0.6.4-rc1", false}, {"0.6.3.9", false},
        {"0.6", false},    {"1..2", false},    {"beta", false},      {"", false},
    };
    // The table above is worked out against this number, so a new program version needs new rows.
    EXPECT_EQ(updates::program_version(), "0.6.4");
    for (const auto& c : against_program)
        EXPECT_EQ(updates::is_newer_version(c.offered), c.newer) << c.offered;
    EXPECT_TRUE(updates::is_newer_version("1.2.0.1", "1.2"));
    EXPECT_FALSE(updates::is_newer_version("1.2", "1.2.0"));
    EXPECT_FALSE(updates::is_newer_version("2", "x"));
}

// Unknown keys are ignored and null counts as absent. Any fault drops both values, even a good
// one: with "skipped": 7 the valid last_check of 5 is lost too.
TEST(UpdateState, ReadsOnlyTheStrictObject) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* text;
        State state;
    } cases[] = {
        {R"({"last_check": 1234, "skipped": "0.7.0"})", {1234, "0.7.0"}},
        {R"({"last_check": 42, "other": [1, {"a": 1}]})", {42, std::nullopt}},
        {R"({"last_check": null, "skipped": null})", {}},
        {"{\"skipped\": \"v1\"}\n  \n", {std::nullopt, "v1"}},
        {R"({"last_check": 18446744073709551615})", {max, std::nullopt}},
        // Each of these makes the whole file invalid.
        {R"({"last_check": -1, "skipped": "0.7.0"})", {}},
        {R"({"last_check": 1.5, "skipped": "0.7.0"})", {}},
        {R"({"last_check": 18446744073709551616})", {}},
        {R"({"last_check": "5"})", {}},
        {R"({"skipped": "a", "skipped": "b"})", {}},
        {R"({"skipped": 7, "last_check": 5})", {}},
        {R"({"last_check": 5} x)", {}},
        {R"({"last_check": 5}{})", {}},
        {"[1]", {}},
        {"{not json", {}},
        {"", {}},
        {"{\"skipped\": \"\xff\"}", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(updates::read_update_state(c.text), c.state) << c.text;
}

// The text is compared byte for byte: last_check comes first, absent values are written as null, β
// stays as it is, and no newline follows the closing brace.
TEST(UpdateState, WritesFourLinesWithBothKeys) {
    EXPECT_EQ(updates::render_update_state({5, std::nullopt}),
              "{\n  \"last_check\": 5,\n  \"skipped\": null\n}");
    EXPECT_EQ(updates::render_update_state({}), "{\n  \"last_check\": null,\n  \"skipped\": null\n}");
    EXPECT_EQ(updates::render_update_state({std::nullopt, "1.0 \"β\"\n"}),
              "{\n  \"last_check\": null,\n  \"skipped\": \"1.0 \\\"β\\\"\\n\"\n}");
}

TEST(UpdateState, SavesIntoANewFolderAndLoadsBack) {
    test::ScopedHome home;
    EXPECT_EQ(updates::load_update_state(), State{});
    // Loading without a file gives an empty state and must not create the folder. Saving does
    // that.
    ASSERT_FALSE(std::filesystem::exists(home.config_dir()));
    const State state{1'700'000'000, "0.7.0"};
    updates::save_update_state(state);
    EXPECT_EQ(test::read_file(home.config_dir() / "update-check.json"),
              "{\n  \"last_check\": 1700000000,\n  \"skipped\": \"0.7.0\"\n}");
    EXPECT_EQ(updates::load_update_state(), state);
}

TEST(UpdateState, AFailedSaveIsOnlyLogged) {
    test::ScopedHome home;
    // The configuration folder is a file: neither folder nor file can be made.
    test::write_file(home.config_dir(), "in the way");
    // The capture has to exist before the save, or the warning would be missed.
    test::LogCapture log;
    updates::save_update_state({5, std::nullopt});
    const auto messages = log.messages(spdlog::level::warn, "tessarin::updates");
    // ASSERT, because messages[0] is read next.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Could not save " +
                                        (home.config_dir() / "update-check.json").string() + ": "))
        << messages[0];
    EXPECT_EQ(test::read_file(home.config_dir()), "in the way");
}

// A day is 86,400 seconds, so a check at 100 is due again at 86,500 and not at 86,499. A time
// before the last check is due at once. A stored 0 is a real time, unlike nullopt.
TEST(UpdateState, DueWhenNeverCheckedSetBackOrADayOld) {
    const struct {
        std::optional<std::uint64_t> last;
        std::uint64_t now;
        bool due;
    } cases[] = {
        {std::nullopt, 0, true}, {100, 86'499, false}, {100, 86'500, true},
        {100, 99, true},         {100, 100, false},    {0, 0, false},
    };
    // In a failure message a missing time shows as 18446744073709551615, since −1 is converted to
    // the unsigned type.
    for (const auto& c : cases)
        EXPECT_EQ(updates::update_check_due({c.last, std::nullopt}, c.now), c.due)
            << c.last.value_or(-1) << " at " << c.now;
}
