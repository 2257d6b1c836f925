#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/drafts.h"
#include "editor/view.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class DraftsTest : public test::HomeTest {
protected:
    fs::path dir() const { return home_.config_dir() / "drafts"; }

    // Every draft the folder's listing yields, ordered by id.
    std::vector<editor::Draft> listed() const {
        std::vector<editor::Draft> out;
        fs::directory_iterator listing(dir());
        while (auto draft = editor::next_draft(listing)) out.push_back(std::move(*draft));
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return out;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

editor::Draft sample(std::string id = "1700000000-42-0") {
    editor::Draft d;
    d.id = std::move(id);
    d.path = "/home/u/é \"q\".txt";
    d.language = "cpp";
    d.text = "line\n\ttab \\ \x01 ünï\r\n";
    d.cursor = 7;
    d.written = 1700000123;
    d.base = 0xbd60acb658c79e45ULL;
    return d;
}

}  // namespace

TEST_F(DraftsTest, WriteThenReadGivesTheSameDraftAndNoPartFile) {
    ASSERT_TRUE(editor::write_draft(sample()));
    EXPECT_EQ(files(), std::vector<std::string>{"1700000000-42-0.json"});
    EXPECT_EQ(editor::draft_path("1700000000-42-0"), dir() / "1700000000-42-0.json");
    ASSERT_EQ(listed(), std::vector<editor::Draft>{sample()});

    struct stat st {};
    ASSERT_EQ(::stat(editor::draft_path(sample().id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DraftsTest, RewriteReplacesTheDraftOfTheSameId) {
    ASSERT_TRUE(editor::write_draft(sample()));
    auto later = sample();
    later.text = "newer";
    later.path.reset();
    later.base.reset();
    ASSERT_TRUE(editor::write_draft(later));
    EXPECT_EQ(files(), std::vector<std::string>{"1700000000-42-0.json"});
    EXPECT_EQ(listed(), std::vector<editor::Draft>{later});
}

TEST_F(DraftsTest, FileIsCompactJsonWithFieldsInOrder) {
    auto text = editor::render_draft(sample());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\"id\":\"1700000000-42-0\",\"path\":\"/home/u/é \\\"q\\\".txt\",\"language\":\"cpp\","
              "\"text\":\"line\\n\\ttab \\\\ \\u0001 ünï\\r\\n\",\"cursor\":7,\"written\":1700000123,"
              "\"base\":13646096770106105413}");

    editor::Draft untitled;
    untitled.id = "x";
    EXPECT_EQ(*editor::render_draft(untitled),
              "{\"id\":\"x\",\"path\":null,\"language\":null,\"text\":\"\",\"cursor\":0,\"written\":0,"
              "\"base\":null}");
}

TEST_F(DraftsTest, ReaderAcceptsWhiteSpaceUnknownAndAbsentOptionalKeys) {
    auto draft = editor::parse_draft(
        " {\n \"extra\": [1, 2], \"id\" : \"a\", \"text\": \"t\", \"cursor\": -1, \"written\": 5 }\n");
    ASSERT_TRUE(draft) << draft.error().message;
    EXPECT_EQ(draft->id, "a");
    EXPECT_EQ(draft->cursor, -1);
    EXPECT_EQ(draft->written, 5u);
    EXPECT_FALSE(draft->path);
    EXPECT_FALSE(draft->language);
    EXPECT_FALSE(draft->base);
}

TEST_F(DraftsTest, ReaderRejectsMalformedDrafts) {
    const std::string good_tail = R"("text": "t", "cursor": 1, "written": 5})";
    const std::vector<std::string> texts = {
        R"({"id": "a", "text": "t", "written": 5})",                        // no cursor
        R"({"id": "a", "cursor": 1, "written": 5})",                        // no text
        R"({"text": "t", "cursor": 1, "written": 5})",                      // no id
        R"({"id": "a", "text": "t", "cursor": 1})",                         // no written
        R"({"id": "a", "id": "b", )" + good_tail,                           // duplicate
        R"({"id": "a", "path": 3, )" + good_tail,                           // wrong type
        R"({"id": "a", "base": -1, )" + good_tail,                          // negative hash
        R"({"id": "a", "text": "t", "cursor": 2147483648, "written": 5})",  // beyond i32
        R"({"id": "a", "text": "t", "cursor": 1.0, "written": 5})",
        R"({"id": "a", "text": "t", "cursor": 1, "written": -5})",
        R"({"id": "a", )" + good_tail + " {}",  // trailing content
        R"(["a"])",
    };
    for (const auto& text : texts) EXPECT_FALSE(editor::parse_draft(text)) << text;
    auto duplicate = editor::parse_draft(R"({"id": "a", "id": "b", )" + good_tail);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, "duplicate field `id`");
}

TEST_F(DraftsTest, ListingSkipsWhatIsNotAReadableDraftAndLeavesIt) {
    ASSERT_TRUE(editor::write_draft(sample("good")));
    const std::string valid = *editor::render_draft(sample("x"));
    test::write_file(dir() / "x.json.part", valid);
    test::write_file(dir() / "x.JSON", valid);
    test::write_file(dir() / "x.txt", valid);
    test::write_file(dir() / "nocursor.json", R"({"id": "nocursor", "text": "t", "written": 5})");
    test::write_file(dir() / "garbage.json", "{not json");
    test::write_file(dir() / "latin.json",
                     "{\"id\": \"latin\", \"text\": \"\xe9\", \"cursor\": 0, \"written\": 1}");
    test::write_file(dir() / "other.json", *editor::render_draft(sample("../../escape")));
    fs::create_directory(dir() / "folder.json");

    const auto drafts = listed();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].id, "good");
    EXPECT_EQ(files().size(), 9u);  // nothing deleted

    fs::remove_all(dir());
    fs::create_directories(dir());
    EXPECT_TRUE(listed().empty());
}

TEST_F(DraftsTest, UntitledDraftRoundTripsWithNulls) {
    editor::Draft d;
    d.id = editor::new_draft_id();
    d.text = "x";
    ASSERT_TRUE(editor::write_draft(d));
    EXPECT_EQ(listed(), std::vector<editor::Draft>{d});
}

TEST_F(DraftsTest, FailedWriteKeepsTheOldDraftAndLeavesNoPartFile) {
    ASSERT_TRUE(editor::write_draft(sample()));
    auto bad = sample();
    bad.path = "/bad\xff";
    auto written = editor::write_draft(bad);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(files(), std::vector<std::string>{"1700000000-42-0.json"});
    EXPECT_EQ(listed(), std::vector<editor::Draft>{sample()});

    // An id that is not a plain file name never becomes a path.
    for (std::string id : {"", ".", "..", "../x", "a/b"}) EXPECT_FALSE(editor::write_draft(sample(id))) << id;
    EXPECT_FALSE(fs::exists(home_.config_dir() / "x.json"));
}

TEST_F(DraftsTest, UnusableFolderIsAnError) {
    test::write_file(dir(), "a file where the folder should be");
    EXPECT_FALSE(editor::write_draft(sample()));
    EXPECT_EQ(test::read_file(dir()), "a file where the folder should be");
}

TEST_F(DraftsTest, DeleteRemovesTheFileAndIgnoresMissingOnes) {
    ASSERT_TRUE(editor::write_draft(sample()));
    editor::delete_draft(sample().id);
    EXPECT_TRUE(files().empty());
    editor::delete_draft(sample().id);
    editor::delete_draft("never-written");
}

TEST(DraftIds, AreTimePidCounterAndDistinct) {
    const std::string a = editor::new_draft_id();
    const std::string b = editor::new_draft_id();
    EXPECT_NE(a, b);
    const std::string pid = "-" + std::to_string(::getpid()) + "-";
    ASSERT_NE(a.find(pid), std::string::npos) << a;
    const auto seconds = std::stoull(a.substr(0, a.find(pid)));
    EXPECT_GT(seconds, 1600000000u);
    const auto counter_a = std::stoul(a.substr(a.find(pid) + pid.size()));
    const auto counter_b = std::stoul(b.substr(b.find(pid) + pid.size()));
    EXPECT_EQ(counter_b, counter_a + 1);
}
