/*
 * Checks how an editor session is turned into JSON and back, and how the files that hold it are
 * named. Text-level tests call render_session and parse_session directly, while write_session and
 * read_session add the file handling and the log warnings. A parse error rejects the whole text,
 * and read_session turns it into an empty session with a warning. Paths that are not UTF-8 are
 * dropped on writing instead, and split views are renumbered to match. The last tests pin the file
 * name derived from a project's name and path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/session.h"
#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

constexpr const char* TARGET = "tessarin::config::session";

class SessionTest : public test::HomeTest {
protected:
    std::vector<std::string> warnings() const { return logs_.messages(spdlog::level::warn, TARGET); }
    test::LogCapture logs_;
};

// A session with every optional part filled in, so a round trip that loses one shows up. It
// includes a path with quotes and a non-ASCII letter, a negative split position, and a nested
// split whose views run in reverse order, 1 then 0.
config::Session sample() {
    config::Session s;
    s.files.push_back({"/src/a.cpp", 12, 4, 0, false});
    s.files.push_back({"/src/é \"b\".md", 1, 1, 0, true});
    s.current_directory = "/src";
    config::SplitState inner{config::SplitOrientation::Vertical, -3, {}};
    inner.children = {config::SplitChild::view(1), config::SplitChild::view(0)};
    s.split_state = config::SplitState{config::SplitOrientation::Horizontal, 250, {}};
    s.split_state->children = {config::SplitChild::view(0), config::SplitChild::nested(inner)};
    s.project = "/src/app.project";
    return s;
}

// A minimal valid file entry, for texts built around one faulty key.
std::string file_entry(std::string_view extra = {}) {
    // The extra text goes in just before the closing brace, so it has to bring its own leading
    // comma.
    return std::string(
               R"({"path": "/a", "cursor_line": 1, "cursor_column": 2, "scroll_position": 0, "active": true)") +
           std::string(extra) + "}";
}

}  // namespace

TEST_F(SessionTest, RoundTripKeepsEveryFieldAndSplitState) {
    // Neither deep nor er exists, so writing must create more than one level of folders.
    fs::path path = home_.config_dir() / "deep" / "er" / "session.json";
    ASSERT_TRUE(config::write_session(sample(), path));
    EXPECT_EQ(config::read_session(path), sample());
    EXPECT_TRUE(warnings().empty());
}

TEST_F(SessionTest, WritesKeysInTheirOrderPrettyPrinted) {
    config::Session s;
    // The scroll position is given as 0 but must be written as 0.0, the form of a floating-point
    // number.
    s.files.push_back({"/a", 3, 7, 0, true});
    auto text = config::render_session(s);
    ASSERT_TRUE(text);
    // Optional parts that are unset are written as null and not left out, so the four top-level
    // keys are there even in a session without folder, split or project.
    EXPECT_EQ(*text,
              "{\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"path\": \"/a\",\n"
              "      \"cursor_line\": 3,\n"
              "      \"cursor_column\": 7,\n"
              "      \"scroll_position\": 0.0,\n"
              "      \"active\": true\n"
              "    }\n"
              "  ],\n"
              "  \"current_directory\": null,\n"
              "  \"split_state\": null,\n"
              "  \"project\": null\n"
              "}");

    auto with_split = config::render_session(sample());
    ASSERT_TRUE(with_split);
    // Each child of a split is an object with a single key, View or Split, that tells its kind. A
    // fragment is enough here because the exact layout of the rest is covered above.
    EXPECT_NE(
        with_split->find("\"split_state\": {\n    \"orientation\": \"Horizontal\",\n    \"position\": 250,\n"
                         "    \"children\": [\n      {\n        \"View\": {\n          \"file_index\": 0\n"),
        std::string::npos)
        << *with_split;
    EXPECT_NE(with_split->find("\"Split\": {\n          \"orientation\": \"Vertical\""), std::string::npos);
}

TEST_F(SessionTest, APathThatIsNotUtf8IsLeftOutAndTheRestIsWritten) {
    const fs::path path = home_.config_dir() / "session.json";
    const fs::path bad = "/bad\xff";
    struct Case {
        const char* where;
        // Puts the one bad path into a session that already holds the good file /ok.
        std::function<void(config::Session&)> put;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"file",
         [&](config::Session& s) {
             // The bad entry goes first and is the active one. Dropping it must keep /ok, and must
             // not make /ok active: the expected entry still has false.
             s.files.insert(s.files.begin(), {bad, 1, 1, 0, true});
         },
         "The session leaves out /bad\uFFFD: its path is not valid UTF-8"},
        {"current directory", [&](config::Session& s) { s.current_directory = bad; },
         "The session leaves out its folder /bad\uFFFD: its path is not valid UTF-8"},
        {"project", [&](config::Session& s) { s.project = bad; },
         "The session leaves out its project /bad\uFFFD: its path is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        test::LogCapture logs;
        config::Session s;
        s.files.push_back({"/ok", 2, 3, 0, false});
        c.put(s);
        // A path that cannot be written costs a warning, not the save, so the result is still a
        // success.
        ASSERT_TRUE(config::write_session(s, path));
        const config::Session read = config::read_session(path);
        EXPECT_EQ(read.files, (std::vector<config::SessionFile>{{"/ok", 2, 3, 0, false}}));
        EXPECT_EQ(read.current_directory, std::nullopt);
        EXPECT_EQ(read.project, std::nullopt);
        EXPECT_EQ(logs.messages(spdlog::level::warn, TARGET), std::vector<std::string>{c.warning});
    }
}

// Files 0 and 2 survive and become 0 and 1. The outer views 0 and 3 shrink to 0, since 3 named a
// dropped file. The inner views 2, 1 and 9 become 1 and 9: 2 is renumbered, 1 goes, and 9 was out
// of range from the start.
TEST_F(SessionTest, SplitViewsOfALeftOutFileGoAndTheOthersAreRenumbered) {
    config::Session s;
    for (const char* name : {"/a", "/b\xff", "/c", "/d\xfe"}) s.files.push_back({name, 1, 1, 0, false});
    config::SplitState inner{config::SplitOrientation::Vertical, 7, {}};
    inner.children = {config::SplitChild::view(2), config::SplitChild::view(1), config::SplitChild::view(9)};
    s.split_state = config::SplitState{config::SplitOrientation::Horizontal, 250, {}};
    s.split_state->children = {config::SplitChild::view(0), config::SplitChild::view(3),
                               config::SplitChild::nested(inner)};
    // No file is involved: rendering alone must leave the paths out and renumber the views, so
    // that the text it gives is consistent in itself.
    auto text = config::render_session(s);
    ASSERT_TRUE(text);
    auto read = config::parse_session(*text);
    ASSERT_TRUE(read) << read.error().message;

    config::SplitState kept_inner{config::SplitOrientation::Vertical, 7, {}};
    // An index that named no file stays as it was.
    kept_inner.children = {config::SplitChild::view(1), config::SplitChild::view(9)};
    config::SplitState kept{config::SplitOrientation::Horizontal, 250, {}};
    kept.children = {config::SplitChild::view(0), config::SplitChild::nested(kept_inner)};
    EXPECT_EQ(read->files.size(), 2u);
    EXPECT_EQ(read->split_state, kept);
    // One warning for each dropped file; the views that go with it add none.
    EXPECT_EQ(warnings().size(), 2u);
}

TEST_F(SessionTest, MissingFileIsTheEmptySessionSilently) {
    // A first start has no session file, so its absence is normal and must not reach the log.
    EXPECT_EQ(config::read_session(home_.config_dir() / "session.json"), config::Session{});
    EXPECT_TRUE(warnings().empty());
}

TEST_F(SessionTest, ReaderAcceptsUnknownKeysAndAbsentOptionalKeys) {
    // One unknown key sits inside the file entry and one at the top level, so skipping is checked
    // at both depths. The three optional keys are absent.
    auto parsed =
        config::parse_session(R"({"files": [)" + file_entry(R"(, "zoom": 3)") + R"(], "other": {}})");
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->files.size(), 1u);
    EXPECT_EQ(parsed->files[0].cursor_column, 2);
    EXPECT_FALSE(parsed->current_directory);
    EXPECT_FALSE(parsed->split_state);
    EXPECT_FALSE(parsed->project);

    // An explicit null means the same as an absent key. This matters because the writer puts null
    // for unset parts.
    auto nulls = config::parse_session(
        R"({"files": [], "current_directory": null, "split_state": null, "project": null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, config::Session{});
}

TEST_F(SessionTest, MalformedTextsRejectTheWholeFile) {
    struct Case {
        std::string text;
        std::string message;  // empty: any message
    };
    // Most cases carry one fault in otherwise valid text. In the replaced entries, the first "0,"
    // is the scroll position, which becomes null. The line number 4294967296 is 2 to the power 32,
    // one more than 32 unsigned bits can hold. A child with both View and Split is rejected even
    // though Split is null, because a child must be of exactly one kind.
    const std::vector<Case> cases = {
        {R"({"current_directory": "/x"})", "missing field `files`"},
        {R"({"files": [], "files": []})", "duplicate field `files`"},
        {R"({"files": [)" + file_entry(R"(, "active": false)") + "]}", "duplicate field `active`"},
        {R"({"files": [{"path": "/a", "cursor_line": 1, "scroll_position": 0, "active": true}]})",
         "missing field `cursor_column`"},
        {R"({"files": [)" + file_entry().replace(file_entry().find("0,"), 2, "null,") + "]}", ""},
        {R"({"files": [)" + file_entry().replace(file_entry().find("true"), 4, "1") + "]}", ""},
        {R"({"files": [{"path": "/a", "cursor_line": 4294967296, "cursor_column": 1, "scroll_position": 0,
             "active": true}]})",
         ""},
        {R"({"files": [{"path": "/a", "cursor_line": 1.5, "cursor_column": 1, "scroll_position": 0,
             "active": true}]})",
         ""},
        {R"({"files": {}})", ""},
        {R"({"files": [], "project": 3})", ""},
        {R"({"files": [], "split_state": {"orientation": "Diagonal", "position": 1, "children": []}})", ""},
        {R"({"files": [], "split_state": {"orientation": "Vertical", "children": []}})",
         "missing field `position`"},
        {R"({"files": [], "split_state": {"orientation": "Vertical", "position": 1,
             "children": [{"View": {"file_index": 0}, "Split": null}]}})",
         ""},
        {R"({"files": [], "split_state": {"orientation": "Vertical", "position": 1,
             "children": [{"View": {"file_index": -1}}]}})",
         ""},
        {R"({"files": [{"path": "/a\u0000b", "cursor_line": 1, "cursor_column": 1, "scroll_position": 0,
             "active": true}]})",
         "invalid value: a NUL character in `path`"},
        {R"({"files": [], "current_directory": "/\u0000"})",
         "invalid value: a NUL character in `current_directory`"},
        {R"({"files": []} x)", ""},
        {R"([])", ""},
    };
    for (const auto& c : cases) {
        auto parsed = config::parse_session(c.text);
        ASSERT_FALSE(parsed) << c.text;
        // Where the message is left empty, just the rejection is checked.
        if (!c.message.empty()) {
            EXPECT_EQ(parsed.error().message, c.message) << c.text;
        }
    }
}

TEST_F(SessionTest, MalformedOrUnreadableFileGivesEmptySessionAndWarning) {
    fs::path path = home_.config_dir() / "session.json";
    test::write_file(path, R"({"files": [], "files": []})");
    // The fixture's capture is never reset, so the warning counts rise from one to three, and each
    // step looks at the newest entry.
    EXPECT_EQ(config::read_session(path), config::Session{});
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "Failed to parse session file " + path.native() + ": duplicate field `files`");

    // Bytes that are not UTF-8 fail while the file is read, before parsing, so the warning has the
    // other prefix.
    test::write_file(path, "{\"files\": [\"\xff\"]}");
    EXPECT_EQ(config::read_session(path), config::Session{});
    ASSERT_EQ(warnings().size(), 2u);
    EXPECT_TRUE(warnings()[1].starts_with("Failed to read session file " + path.native() + ": "))
        << warnings()[1];

    fs::remove(path);
    fs::create_directories(path);  // a folder cannot be read as a file
    EXPECT_EQ(config::read_session(path), config::Session{});
    ASSERT_EQ(warnings().size(), 3u);
    EXPECT_TRUE(warnings()[2].starts_with("Failed to read session file ")) << warnings()[2];
}

TEST_F(SessionTest, DefaultSessionLivesInTheConfigurationFolder) {
    EXPECT_EQ(*config::default_session_path(), home_.config_dir() / "session.json");
}

TEST_F(SessionTest, ProjectSessionFileNameFromSlugAndPathHash) {
    const fs::path projects = home_.config_dir() / "projects";
    // Gives the bare file name, without the projects folder, to keep the comparisons short.
    auto name = [&](std::string_view project, const fs::path& file) {
        return config::project_session_path(project, file)->filename().native();
    };
    const fs::path file = "/p/x.project";
    EXPECT_EQ(config::project_session_path("My Project 2.0", file)->parent_path(), projects);
    // An empty project name leaves a hyphen, the hash and the extension, so the 16 characters
    // after the hyphen are the hash. The checks below reuse it because the hash depends on the
    // path and not on the name.
    const std::string hash = name("", file).substr(1, 16);
    EXPECT_EQ(hash.size(), 16u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Spaces and the dot are dropped, not replaced, so the words run together.
    EXPECT_EQ(name("My Project 2.0", file), "MyProject20-" + hash + ".json");
    // A name with no usable character gives an empty slug; the hyphen stays and the hash still
    // tells projects apart.
    EXPECT_EQ(name("#!@ ()", file), "-" + hash + ".json");
    // Letters and numerals of other scripts and the hyphen are kept, while the underscore is
    // dropped.
    EXPECT_EQ(name("größe-Ⅻ_日本²", file), "größe-Ⅻ日本²-" + hash + ".json");
    EXPECT_EQ(name(std::string(40, 'a'), file), std::string(30, 'a') + "-" + hash + ".json");
    // The slug is cut at 30 characters, not bytes: 29 letters and one é make 31 bytes of UTF-8,
    // and the é is kept whole.
    EXPECT_EQ(name(std::string(29, 'a') + "éé", file), std::string(29, 'a') + "é-" + hash + ".json");
}

TEST_F(SessionTest, ProjectSessionHashIsStandardFnv1aOfTheAbsolutePath) {
    // Fixed values pin the hash, since a different one would change the file name and an existing
    // project session would no longer be found. The leading zero shows that the hash is padded to
    // 16 digits.
    EXPECT_EQ(config::project_session_path("", "/a")->filename(), "-07d66707b49cd92d.json");
    EXPECT_EQ(config::project_session_path("x", "/p/x.project")->filename(), "x-14384b7da33386da.json");
    // Bytes that are not UTF-8 count as U+FFFD.
    EXPECT_EQ(config::project_session_path("", "/b\xff")->filename(), "-205f573159cfc985.json");

    const fs::path real = home_.work() / "proj" / "x.project";
    test::write_file(real, "");
    // The folder sub is never created, so the dots must come out of the path without needing it to
    // exist.
    const fs::path dotted = home_.work() / "proj" / "." / "sub" / ".." / "x.project";
    EXPECT_EQ(*config::project_session_path("P", real), *config::project_session_path("P", dotted));

    // Links are not resolved: the same project opened through a link has a session of its own.
    fs::create_directory_symlink(home_.work() / "proj", home_.work() / "link");
    EXPECT_NE(*config::project_session_path("P", real),
              *config::project_session_path("P", home_.work() / "link" / "x.project"));
    EXPECT_NE(*config::project_session_path("P", real),
              *config::project_session_path("P", home_.work() / "proj" / "y.project"));

    // A relative project file is taken against the current folder.
    const fs::path saved = fs::current_path();
    fs::current_path(home_.work());
    EXPECT_EQ(*config::project_session_path("P", "proj/x.project"), *config::project_session_path("P", real));
    // The current folder belongs to the whole process, so it is put back for later tests. The
    // check above uses EXPECT, which does not return on failure, so this line still runs.
    fs::current_path(saved);
}
