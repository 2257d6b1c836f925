// The suggested commands of a folder and a document, and the saved commands
// of build_commands.toml: read, refused, written back and kept when broken.

#include "config/build_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Checks which build commands are suggested for a folder and how saved ones pass through
// build_commands.toml. The suggestion tests put marker files in a folder under home_ and compare
// what default_build_commands returns. The storage tests write the file by hand, load it, save
// over it and load it again. The fixture supplies both paths, so one step hands its result to the
// next through the disk.
class BuildCommandsTest : public test::HomeTest {
protected:
    fs::path folder(const std::string& name) {
        fs::path dir = home_.work() / name;
        fs::create_directories(dir);
        return dir;
    }
    fs::path file() { return home_.config_dir() / "build_commands.toml"; }
};

// Looks at the start of the message alone, so whatever follows the prefix may vary. Level and
// logger name must match as well, and a message that begins differently gives false.
bool warned_unreadable(const test::LogCapture& log) {
    for (const std::string& message : log.messages(spdlog::level::warn, "tessarin::config::build_commands"))
        if (message.starts_with("Ignoring unreadable ")) return true;
    return false;
}

}  // namespace

TEST_F(BuildCommandsTest, SuggestionsComeFromTheFoldersMarkerFirstThenTheExtension) {
    struct Case {
        const char* label;
        std::vector<std::string> markers;
        const char* document;
        config::Saved expected;
    };
    // Each expectation holds the build command, then a second one. "main.C" must give the same
    // pair as "main.c", so the extension's case is ignored. ".bashrc" has no extension by the
    // rules of fs::path, and in "Makefile.d/README" the dot belongs to the folder, so neither
    // suggests anything.
    const Case cases[] = {
        {"C without markers", {}, "main.c", {"cc -Wall -g -o %e %f", "./%e"}},
        {"upper-case extension", {}, "main.C", {"cc -Wall -g -o %e %f", "./%e"}},
        {"shell script", {}, "script.BASH", {"bash -n %f", "bash %f"}},
        {"page", {}, "page.htm", {"", "xdg-open %f"}},
        {"dot file", {}, ".bashrc", {"", ""}},
        {"no extension", {}, "Makefile.d/README", {"", ""}},
        {"name ending in a dot", {}, "notes.", {"", ""}},
        {"Makefile beats the extension", {"Makefile"}, "main.c", {"make", ""}},
        {"table order, not name order", {"Makefile", "Cargo.toml"}, "main.rs", {"cargo build", "cargo run"}},
        {"meson without a build folder",
         {"meson.build"},
         "x.c",
         {"meson setup build && meson compile -C build", ""}},
        {"meson set up", {"meson.build", "build/build.ninja"}, "x.c", {"meson compile -C build", ""}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder per case keeps the markers apart: a Makefile left from an earlier case would
        // otherwise decide the later ones. The document itself is not created, so its name has to
        // be enough.
        const fs::path dir = folder("case" + std::to_string(n++));
        for (const std::string& marker : c.markers) test::write_file(dir / marker, "");
        EXPECT_EQ(config::default_build_commands(dir, dir / c.document), c.expected) << c.label;
    }
    // Without a document only markers can suggest anything.
    EXPECT_EQ(config::default_build_commands(folder("none"), std::nullopt), config::Saved{});
}

TEST_F(BuildCommandsTest, AMarkerMustBeARegularFile) {
    const fs::path dir = folder("p");
    // A directory and a dangling link carry marker names here. If mere existence of the name
    // counted, one of them would win over the extension of x.c.
    fs::create_directory(dir / "Cargo.toml");
    fs::create_symlink(dir / "missing", dir / "go.mod");
    // This link dangles until real-make is written below. The same call then changes from the cc
    // line to "make", so links are followed and the folder is looked at anew.
    fs::create_symlink(dir / "real-make", dir / "Makefile");
    EXPECT_EQ(config::default_build_commands(dir, dir / "x.c").build, "cc -Wall -g -o %e %f");
    test::write_file(dir / "real-make", "all:\n");
    EXPECT_EQ(config::default_build_commands(dir, dir / "x.c").build, "make");
}

TEST_F(BuildCommandsTest, SavedFoldersReadInBothShapesAndWriteBackTheSame) {
    test::write_file(file(), R"([projects]
"/p" = { build = "make", comment = "ignored" }
"/q" = ["cargo build", "cargo run", "extra"]
"/r" = []
[other]
x = 1
)");
    const config::BuildCommands read = config::load_build_commands();
    // The table form takes build and leaves the other command empty, and the array form takes its
    // first two strings and drops "extra". An empty array still keeps "/r" as a saved folder with
    // two empty commands.
    const config::BuildCommands expected{
        {{"/p", {"make", ""}}, {"/q", {"cargo build", "cargo run"}}, {"/r", {}}}};
    EXPECT_EQ(read, expected);

    // Folder texts with quotes, backslashes and line breaks read back as written.
    config::BuildCommands odd = expected;
    // The key holds a real line break, while the command holds a backslash followed by the letter
    // n. The writer has to escape the two differently for both to come back unchanged.
    odd.projects["/a \"b\"\\c\nd é"] = {"echo \"x\"", "printf '%s\\n' %f"};
    ASSERT_TRUE(config::write_build_commands(odd));
    EXPECT_EQ(config::load_build_commands(), odd);
    const std::string text = test::read_file(file());
    // "/a" was added last but stands before "/p" in the text, so the order is by key and not by
    // insertion.
    EXPECT_LT(text.find("\"/a"), text.find("\"/p\"")) << text;
}

TEST_F(BuildCommandsTest, UnusableFilesReadAsEmptyWithAWarningAndSaveKeepsThemOnce) {
    struct Case {
        const char* label;
        std::string content;
        bool unreadable = true;
    };
    // The binary case passes its length of 4, because a string built from the bare literal would
    // end at the leading NUL and be empty.
    const Case cases[] = {
        {"binary", std::string("\0\x01\x02[", 4)},
        {"not UTF-8", "[projects]\n\"/p\" = { build = \"\xff\" }\n"},
        {"duplicate key", "[projects]\n\"/p\" = [\"a\"]\n\"/p\" = [\"b\"]\n"},
        {"projects a string", "projects = \"x\"\n"},
        // An entry that cannot be used costs only itself, and is named as
        // passed over rather than warned of as an unreadable file.
        {"entry a number", "[projects]\n\"/p\" = 5\n", false},
        {"build a number", "[projects]\n\"/p\" = { build = 5 }\n", false},
    };
    for (const Case& c : cases) {
        test::write_file(file(), c.content);
        // Clears the backup left by the previous case, so the content compared below can't come
        // from there. In the first round nothing exists, which fs::remove accepts.
        fs::remove(file().string() + ".bak");
        test::LogCapture log;
        EXPECT_EQ(config::load_build_commands(), config::BuildCommands{}) << c.label;
        EXPECT_EQ(warned_unreadable(log), c.unreadable) << c.label;

        const config::BuildCommands one{{{"/p", {"make", ""}}}};
        // The result has two layers: the outer one says whether the write succeeded, the inner one
        // whether the old file was kept and where. The cases with one bad entry need the copy too,
        // since saving drops that entry.
        auto kept = config::write_build_commands(one);
        ASSERT_TRUE(kept) << c.label;
        ASSERT_TRUE(*kept) << c.label;
        EXPECT_EQ(test::read_file(**kept), c.content) << c.label;
        EXPECT_EQ(config::load_build_commands(), one) << c.label;
    }
    // An empty file is simply empty.
    test::write_file(file(), "");
    test::LogCapture log;
    EXPECT_EQ(config::load_build_commands(), config::BuildCommands{});
    EXPECT_FALSE(warned_unreadable(log));
}

TEST_F(BuildCommandsTest, AFolderInPlaceOfTheFileIsIgnoredAndNotOverwritten) {
    fs::create_directories(file());
    EXPECT_EQ(config::load_build_commands(), config::BuildCommands{});
    // The write has to report failure here, and the check below makes sure the folder was not
    // replaced on the way.
    EXPECT_FALSE(config::write_build_commands(config::BuildCommands{{{"/p", {"make", ""}}}}));
    EXPECT_TRUE(fs::is_directory(file()));
}
