/*
 * Checks the stored list of recent projects at three levels: parsing JSON text, saving and loading
 * under the test home, and working out the next list in memory. The fixture tests share one path,
 * recent_projects.json in the configuration folder. They compare raw file bytes as well as
 * reloaded lists, so a format change made alike in the writer and the reader still fails.
 */
#include "config/projects/recent_projects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

namespace {

class RecentProjectsTest : public test::HomeTest {
protected:
    fs::path file() const { return home_.config_dir() / "recent_projects.json"; }
};

}  // namespace

// An empty array gives an engaged optional holding no paths, while rejected text gives nullopt, so
// the comparison keeps "no projects" apart from "not a valid list".
TEST(RecentProjects, ParseNeedsOneProjectsArrayOfStrings) {
    struct Case {
        const char* text;
        std::optional<Paths> projects;
    };
    const Case cases[] = {
        {"{\"projects\": [\"/a\", \"/b\"]}", Paths{"/a", "/b"}},
        {"{\"projects\": []}", Paths{}},
        // Other members are skipped, repeated or not, and so is a nested "projects".
        {"{\"v\": 1, \"v\": 2, \"projects\": [\"/a\"], \"x\": {\"projects\": 3}}", Paths{"/a"}},
        {"{}", std::nullopt},
        {"[\"/a\"]", std::nullopt},
        {"{\"projects\": [\"/a\"]", std::nullopt},
        {"{\"projects\": [\"/a\"], \"projects\": [\"/b\"]}", std::nullopt},
        {"{\"projects\": [], \"projects\": []}", std::nullopt},
        {"{\"projects\": \"/a\"}", std::nullopt},
        {"{\"projects\": [\"/a\", 2]}", std::nullopt},
        {"{\"projects\": [\"/a\\u0000b\"]}", std::nullopt},
        {"{\"projects\": []} {}", std::nullopt},
        {"", std::nullopt},
        {"{\"projects\": [\"/caf\xe9\"]}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(config::parse_recent_projects(c.text), c.projects) << c.text;
}

TEST_F(RecentProjectsTest, SavedWithTwoSpacesInListOrderAndNoFinalLineFeed) {
    // With the folder gone, the save has to create it before it can write the file.
    fs::remove_all(home_.config_dir());
    ASSERT_TRUE(config::save_recent_projects({"/z/b.tessarin-project", "/a/caf\xc3\xa9.tessarin-project"}));
    EXPECT_EQ(test::read_file(file()),
              "{\n  \"projects\": [\n    \"/z/b.tessarin-project\",\n    "
              "\"/a/caf\xc3\xa9.tessarin-project\"\n  ]\n}");
    EXPECT_EQ(config::load_recent_projects(),
              (Paths{"/z/b.tessarin-project", "/a/caf\xc3\xa9.tessarin-project"}));
    ASSERT_TRUE(config::save_recent_projects({}));
    EXPECT_EQ(test::read_file(file()), "{\n  \"projects\": []\n}");
}

TEST_F(RecentProjectsTest, PathThatIsNotUtf8IsRefused) {
    ASSERT_TRUE(config::save_recent_projects({"/a"}));
    // The byte 0xFF cannot occur in UTF-8, so the save fails as a whole. The list saved before it
    // must survive, which the load at the end checks.
    auto saved = config::save_recent_projects({"/b\xff"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(config::load_recent_projects(), Paths{"/a"});
}

TEST_F(RecentProjectsTest, InvalidFileReadsEmptyAndIsKeptBeforeItIsReplaced) {
    test::write_file(file(), "{\"projects\": 1}");
    EXPECT_TRUE(config::load_recent_projects().empty());
    // Capturing starts after the load above, so a warning from that load is not in the count of
    // one below.
    test::LogCapture logs;
    ASSERT_TRUE(config::save_recent_projects({"/p.tessarin-project"}));
    EXPECT_EQ(test::read_file(home_.config_dir() / "recent_projects.json.bak"), "{\"projects\": 1}");
    EXPECT_EQ(config::load_recent_projects(), Paths{"/p.tessarin-project"});
    EXPECT_EQ(logs.messages(spdlog::level::warn, "tessarin::config::projects::recent_projects").size(), 1u);
}

TEST(RecentProjects, NewestFirstWithoutRepeatsAndAtMostTen) {
    Paths list;
    // Eleven additions, /p0 to /p10, overflow the limit of ten by one, so /p0 drops off the end
    // and /p1 becomes the oldest.
    for (int i = 0; i < 11; ++i) list = config::with_recent_project(list, "/p" + std::to_string(i));
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "/p10");
    EXPECT_EQ(list.back(), "/p1");

    // fs::path treats /p5/ and /p5 as unequal because the trailing slash adds an empty last
    // element. The list must still see one project, replace the old spelling with the new one and
    // stay at ten without losing /p1.
    list = config::with_recent_project(list, "/p5/");
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "/p5/");
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const fs::path& p) { return p == "/p5"; }), 0);
    EXPECT_EQ(list[1], "/p10");
    EXPECT_EQ(list.back(), "/p1");
}
