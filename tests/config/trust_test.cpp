/*
 * Checks the list of folders kept in trusted-folders.json: its strict format, loading and saving,
 * the question whether a folder is covered, and the pure functions that add or remove an entry.
 * Saving refuses a path it cannot write as UTF-8 and copies a malformed file aside before
 * replacing it. Coverage is decided on resolved paths, component by component. The editing
 * functions only compute a new list, and return nothing when there is no change to save.
 */
#include "config/trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;
using Folders = std::vector<fs::path>;

namespace {

constexpr const char* TARGET = "tessarin::config::trust";

class TrustedFoldersTest : public test::HomeTest {
protected:
    fs::path file() const { return home_.config_dir() / "trusted-folders.json"; }
    fs::path backup() const { return home_.config_dir() / "trusted-folders.json.bak"; }
    std::vector<std::string> warnings() const { return logs_.messages(spdlog::level::warn, TARGET); }

    // Captures from the start of a test to its end, so warnings add up over several calls and a
    // count must be taken before the next failing one.
    test::LogCapture logs_;
};

}  // namespace

TEST(TrustedFolders, ParseAcceptsOnlyAnArrayOfStrings) {
    struct Case {
        const char* text;
        std::optional<Folders> folders;
    };
    // One element that is not a string, text after the array, or a byte that is not UTF-8 refuses
    // the entire text. An empty array is a valid empty list, which differs from nullopt.
    const Case cases[] = {
        {"[]", Folders{}},
        {"[\"/a\", \"/b c\"]\n", Folders{"/a", "/b c"}},
        {"{}", std::nullopt},
        {"{\"/a\": true}", std::nullopt},
        {"[\"/a\"", std::nullopt},
        {"[\"/a\", 1]", std::nullopt},
        {"[\"/a\"] []", std::nullopt},
        {"\"/a\"", std::nullopt},
        {"", std::nullopt},
        {"[\"/caf\xe9\"]", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(config::parse_trusted_folders(c.text), c.folders) << c.text;
}

TEST_F(TrustedFoldersTest, MissingOrMalformedFileReadsAsEmpty) {
    EXPECT_TRUE(config::load_trusted_folders().empty());
    test::write_file(file(), "[\"/a\",");
    EXPECT_TRUE(config::load_trusted_folders().empty());
    // Loading a malformed file is silent; the warning is left to the save that replaces it.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(TrustedFoldersTest, SavedWithTwoSpacesAndNoFinalLineFeed) {
    // With the config folder gone, the save has to create it.
    fs::remove_all(home_.config_dir());
    ASSERT_TRUE(config::save_trusted_folders({"/home/ann/web", "/srv/caf\xc3\xa9"}));
    EXPECT_EQ(test::read_file(file()), "[\n  \"/home/ann/web\",\n  \"/srv/caf\xc3\xa9\"\n]");
    EXPECT_EQ(config::load_trusted_folders(), (Folders{"/home/ann/web", "/srv/caf\xc3\xa9"}));
    ASSERT_TRUE(config::save_trusted_folders({}));
    EXPECT_EQ(test::read_file(file()), "[]");
}

TEST_F(TrustedFoldersTest, FolderThatIsNotUtf8LeavesTheFileAsItWas) {
    ASSERT_TRUE(config::save_trusted_folders({"/a"}));
    // One path that is not UTF-8 refuses the whole list. Writing just "/a" would drop a folder
    // without the caller knowing.
    auto saved = config::save_trusted_folders({"/a", "/b\xff"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(config::load_trusted_folders(), Folders{"/a"});
    EXPECT_EQ(warnings(), std::vector<std::string>{"Could not save " + file().string() +
                                                   ": path contains invalid UTF-8 characters"});
}

TEST_F(TrustedFoldersTest, MalformedFileIsKeptBeforeItIsReplaced) {
    // An object is valid JSON but not a list of folders, so it counts as malformed and must be
    // copied first.
    test::write_file(file(), "{\"/a\": 1}");
    ASSERT_TRUE(config::save_trusted_folders({"/b"}));
    EXPECT_EQ(test::read_file(backup()), "{\"/a\": 1}");
    EXPECT_EQ(config::load_trusted_folders(), Folders{"/b"});
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find(backup().string()), std::string::npos);

    // A copy that cannot be made stops the write.
    fs::remove(backup());
    // A folder with something in it now occupies the backup path, so the copy cannot be put there.
    fs::create_directories(backup() / "in-the-way");
    test::write_file(file(), "[");
    EXPECT_FALSE(config::save_trusted_folders({"/c"}));
    // The old text must still be in place, as it exists nowhere else.
    EXPECT_EQ(test::read_file(file()), "[");
}

TEST_F(TrustedFoldersTest, TrustCoversTheFolderAndWhatLiesInsideByComponents) {
    // Links are resolved before folders are compared, so the root is resolved first; otherwise a
    // link in the home's own path could make the expected paths differ.
    const fs::path root = fs::canonical(home_.root());
    const fs::path trusted = root / "src" / "a";
    fs::create_directories(trusted / "deep");
    // "ab" begins with the letters of "a" but is its neighbour, so a comparison of plain text
    // would wrongly count it as inside.
    fs::create_directories(root / "src" / "ab");
    fs::create_directories(root / "outside");
    ASSERT_TRUE(config::save_trusted_folders({trusted}));

    struct Case {
        fs::path folder;
        bool trusted;
    };
    // A folder that does not exist yet is still judged by where it would lie: "not-made-yet" is
    // inside, while "a/../missing" comes out as src/missing and is outside, although its text
    // starts with the listed path.
    const Case cases[] = {
        {trusted, true},
        {trusted / "deep", true},
        {trusted / "deep" / "..", true},
        {trusted / "not-made-yet", true},
        {root / "src" / "ab", false},
        {root / "src", false},
        {root / "outside", false},
        // Not there, so not canonical: ".." must still climb out of it.
        {trusted / ".." / "missing", false},
        {trusted / ".." / ".." / "etc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(config::is_trusted_folder(c.folder), c.trusted) << c.folder;
}

TEST_F(TrustedFoldersTest, LinksAreFollowedBeforeTheTest) {
    const fs::path root = fs::canonical(home_.root());
    fs::create_directories(root / "trusted" / "inner");
    fs::create_directories(root / "elsewhere");
    // One link sits inside the listed folder and leads out, the other sits outside and leads in.
    // The target decides in both cases, not the place of the link.
    fs::create_directory_symlink(root / "elsewhere", root / "trusted" / "way-out");
    fs::create_directory_symlink(root / "trusted" / "inner", root / "way-in");
    ASSERT_TRUE(config::save_trusted_folders({root / "trusted"}));
    EXPECT_FALSE(config::is_trusted_folder(root / "trusted" / "way-out"));
    EXPECT_TRUE(config::is_trusted_folder(root / "way-in"));
}

TEST(TrustedFolders, ForgettingRemovesEveryEqualEntry) {
    // "/a/b" and "/a/b/" are unequal as std::filesystem paths because of the trailing slash, so
    // removal cannot rely on plain path equality. "/a/bc" is a different folder and stays.
    const Folders listed = {"/a/b", "/c", "/a/b/", "/a/bc"};
    EXPECT_EQ(config::without_trusted_folder(listed, "/a//b"), (Folders{"/c", "/a/bc"}));
    // "/a" only contains a listed folder and is not listed itself, so nothing is removed and the
    // result is nullopt, not an unchanged list.
    EXPECT_EQ(config::without_trusted_folder(listed, "/a"), std::nullopt);
    EXPECT_EQ(config::without_trusted_folder({}, "/a"), std::nullopt);
}

TEST(TrustedFolders, TrustingAFolderKeepsTheListFlatAndInPathOrder) {
    struct Case {
        Folders listed;
        const char* folder;
        std::optional<Folders> after;
    };
    // nullopt means the list already covers the folder and needs no save. Otherwise the result
    // holds no folder inside another, as with "/a/x" and "/a/y", which give way to "/a".
    const Case cases[] = {
        {{}, "/a", Folders{"/a"}},
        {{"/a", "/c"}, "/b", Folders{"/a", "/b", "/c"}},
        // Already held: by itself, or by a folder that holds it.
        {{"/a", "/c"}, "/a/", std::nullopt},
        {{"/a", "/c"}, "/a/deep/er", std::nullopt},
        // It takes the place of the folders inside it.
        {{"/a/x", "/a/y", "/b"}, "/a", Folders{"/a", "/b"}},
        // By components: "/a" sorts before "/a-b" although "-" < "/".
        {{"/a-b", "/a/x"}, "/a", Folders{"/a", "/a-b"}},
        {{"/a-b"}, "/a", Folders{"/a", "/a-b"}},
        {{"/src/ab"}, "/src/a", Folders{"/src/a", "/src/ab"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(config::with_trusted_folder(c.listed, c.folder), c.after) << c.folder;
}
