/*
 * Exercises the recent-files list through its public calls: load, save, clear, add, and the writer
 * that batches changes. Most tests put text or entries into recent_files.json under the test home
 * and then read the list back. The fixture's log capture lets them tell a silent empty list from
 * one caused by a parse or read failure. The last test drives the asynchronous writer and waits
 * for it before comparing results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/recent_files.h"
#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

constexpr const char* TARGET = "tessarin::config::recent_files";

class RecentFilesTest : public test::HomeTest {
protected:
    fs::path file() const { return home_.config_dir() / "recent_files.json"; }
    void write(std::string_view text) { test::write_file(file(), text); }
    // Replaces the whole settings.toml with this one line, so the other settings fall back to
    // their defaults.
    void set_limit(int limit) {
        test::write_file(home_.config_dir() / "settings.toml",
                         "recent_files_limit = " + std::to_string(limit) + "\n");
    }
    std::vector<fs::path> listed() { return config::load_recent_files().files; }
    // A failed ASSERT returns from this helper and not from the calling test, which runs on with
    // the failure recorded.
    void add(const fs::path& path) { ASSERT_TRUE(config::add_recent_file(path)); }

    // Warnings of the recent-files target.
    std::vector<std::string> warnings() const { return logs_.messages(spdlog::level::warn, TARGET); }

    test::LogCapture logs_;
};

}  // namespace

TEST_F(RecentFilesTest, MissingFileGivesAnEmptyListSilently) {
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(warnings().empty());
}

TEST_F(RecentFilesTest, FileIsPrettyPrintedUtf8) {
    ASSERT_TRUE(config::save_recent_files({"/a/b.txt", "/é/\"q\".md"}));
    EXPECT_EQ(test::read_file(file()),
              "{\n  \"files\": [\n    \"/a/b.txt\",\n    \"/é/\\\"q\\\".md\"\n  ]\n}");
    EXPECT_EQ(listed(), (std::vector<fs::path>{"/a/b.txt", "/é/\"q\".md"}));

    ASSERT_TRUE(config::clear_recent_files());
    EXPECT_EQ(test::read_file(file()), "{\n  \"files\": []\n}");
}

TEST_F(RecentFilesTest, SaveCreatesTheConfigurationFolder) {
    // The list has to be saved even when the folder that holds it does not exist yet.
    fs::remove_all(home_.config_dir());
    ASSERT_TRUE(config::save_recent_files({"/a"}));
    EXPECT_EQ(listed(), std::vector<fs::path>{"/a"});
}

TEST_F(RecentFilesTest, OtherMembersAreSkipped) {
    write(R"({"version": 3, "files": ["/a", "/b"], "extra": {"x": [1]}} )");
    EXPECT_EQ(listed(), (std::vector<fs::path>{"/a", "/b"}));
    EXPECT_TRUE(warnings().empty());
}

TEST_F(RecentFilesTest, InvalidContentGivesAnEmptyListWithAParseWarning) {
    struct Case {
        const char* text;
        // Null where just the common prefix of the warning is checked; otherwise the full text
        // after that prefix must match.
        const char* reason;
    };
    const Case cases[] = {
        {R"({"other": []})", "missing field `files`"},
        {R"({"files": ["/a"], "files": ["/b"]})", "duplicate field `files`"},
        {R"({"files": "/a"})", nullptr},
        {R"({"files": ["/a", 3]})", nullptr},
        {R"({"files": [null]})", nullptr},
        {R"({"files": ["/a\u0000b"]})", "invalid value: a NUL character in `files`"},
        {R"(["/a"])", nullptr},
        {R"({"files": ["/a"]} trailing)", nullptr},
        {R"({"files": ["/a"])", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps the count at one; the fixture's own capture would
        // add up over the loop.
        test::LogCapture logs;
        write(c.text);
        EXPECT_TRUE(listed().empty()) << c.text;
        auto records = logs.at_least(spdlog::level::warn, TARGET);
        ASSERT_EQ(records.size(), 1u) << c.text;
        EXPECT_TRUE(records[0].message.starts_with("Failed to parse recent files: ")) << records[0].message;
        if (c.reason) {
            EXPECT_EQ(records[0].message, std::string("Failed to parse recent files: ") + c.reason);
        }
    }
}

TEST_F(RecentFilesTest, UnreadableFileGivesAnEmptyListWithAReadWarning) {
    // A raw 0xFF byte makes the text invalid UTF-8, which is reported as a read failure and not as
    // a parse failure, although the JSON around it is well formed.
    write("{\"files\": [\"/a\xff\"]}");
    EXPECT_TRUE(listed().empty());
    // A folder in the file's place exists but cannot be read as a file, so it must warn, unlike a
    // missing file.
    fs::remove(file());
    fs::create_directories(file());
    EXPECT_TRUE(listed().empty());

    auto w = warnings();
    ASSERT_EQ(w.size(), 2u);
    for (const auto& message : w)
        EXPECT_TRUE(message.starts_with("Failed to read recent files: ")) << message;
}

TEST_F(RecentFilesTest, AddingPutsThePathFirstOnce) {
    // After three additions the list is /c, /b, /a; adding /a again moves it to the front and
    // leaves the other two in order.
    add("/a");
    add("/b");
    add("/c");
    add("/a");
    EXPECT_EQ(listed(), (std::vector<fs::path>{"/a", "/c", "/b"}));

    // Even a list that held the path twice holds it once afterwards.
    write(R"({"files": ["/x", "/b", "/x"]})");
    add("/x");
    EXPECT_EQ(listed(), (std::vector<fs::path>{"/x", "/b"}));
}

TEST_F(RecentFilesTest, SpellingsOfOnePathCountOnceButALinkAndItsTargetTwice) {
    // A doubled slash, a dot element and a trailing slash do not make a new entry. The spelling
    // added last is the one kept.
    add("/dir//a.txt");
    add("/dir/./a.txt/");
    EXPECT_EQ(listed(), std::vector<fs::path>{"/dir/./a.txt/"});

    // Links are not followed when paths are compared, so link and target stay apart and, with the
    // /dir entry above, make three.
    test::write_file(home_.work() / "target.txt", "x");
    fs::create_symlink(home_.work() / "target.txt", home_.work() / "link.txt");
    add(home_.work() / "target.txt");
    add(home_.work() / "link.txt");
    EXPECT_EQ(listed().size(), 3u);
}

TEST_F(RecentFilesTest, LimitFromSettingsCutsTheOldest) {
    // No limit is set here, so the default of 20 applies: the 21st addition pushes out /f1.
    for (int i = 1; i <= 21; ++i) add("/f" + std::to_string(i));
    auto files = listed();
    ASSERT_EQ(files.size(), 20u);
    EXPECT_EQ(files.front(), "/f21");
    EXPECT_EQ(files.back(), "/f2");

    // The new limit takes effect at the next addition, which cuts the stored twenty entries down
    // to /g and the newest old one.
    set_limit(2);
    add("/g");
    EXPECT_EQ(listed(), (std::vector<fs::path>{"/g", "/f21"}));

    // With a limit of zero the addition still succeeds, and it empties the file's list instead of
    // leaving the old entries.
    set_limit(0);
    add("/h");
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(test::read_file(file()), "{\n  \"files\": []\n}");
}

TEST_F(RecentFilesTest, APathThatIsNotUtf8IsLeftOutAndTheRestIsSaved) {
    add("/a");
    add("/bad\xff");
    add("/b");
    EXPECT_EQ(listed(), (std::vector<fs::path>{"/b", "/a"}));
    // Left out of the file, it is not there to be left out again.
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"Recent files leave out /bad\uFFFD: its path is not valid UTF-8"});
}

TEST_F(RecentFilesTest, AddingAfterAParseErrorLeavesJustTheNewPath) {
    write("not json");
    add("/a");
    EXPECT_EQ(listed(), std::vector<fs::path>{"/a"});
}

// Changes asked for while a batch is written wait and go in together, in
// the order asked; each batch is one write of the whole list.
TEST_F(RecentFilesTest, TheWriterCoalescesChangesAndKeepsTheirOrder) {
    add("/old");
    // The callback below refers to batches, which is destroyed before writer, so the test must not
    // end while a write is pending.
    auto writer = std::make_shared<config::RecentFilesWriter>();
    std::vector<std::vector<fs::path>> batches;
    writer->on_written = [&](const config::RecentFiles* recent, const base::Status& saved) {
        EXPECT_TRUE(saved);
        ASSERT_TRUE(recent);
        batches.push_back(recent->files);
        // The file holds what the batch says it wrote.
        EXPECT_EQ(listed(), recent->files);
    };
    // The first addition starts a batch on top of /old and gives /a, /old. The other five wait for
    // it: clear drops everything before it, /b included, then /c, /d and /c again give /c, /d.
    // That makes two writes for six changes.
    writer->add("/a");
    writer->add("/b");
    writer->clear();
    writer->add("/c");
    writer->add("/d");
    writer->add("/c");
    EXPECT_TRUE(writer->busy());
    ASSERT_TRUE(test::run_until([&] { return !writer->busy(); }));
    EXPECT_EQ(batches, (std::vector<std::vector<fs::path>>{{"/a", "/old"}, {"/c", "/d"}}));
    EXPECT_EQ(listed(), (std::vector<fs::path>{"/c", "/d"}));
    EXPECT_TRUE(test::run_until_quiet());
}
