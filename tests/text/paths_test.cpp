/*
 * Checks the path helpers absolute_path, lies_within, same_components and same_file. The first
 * three are tested as work on the components of a path, where links on disk play no part;
 * same_file is also tested against real files and links. Tests that depend on the current folder
 * use InWorkFolder, which moves the process into a scratch folder and back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "text/paths.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Runs a test inside a scratch folder and goes back to the previous one.
class InWorkFolder : public test::HomeTest {
protected:
    void SetUp() override {
        // Taken before the switch, since TearDown has to return here. The current folder belongs
        // to the whole process, so later tests would otherwise start in the scratch folder.
        saved_ = fs::current_path();
        fs::create_directories(home_.work());
        // The folder as the kernel reports it, should the temp folder be a link.
        work_ = fs::canonical(home_.work());
        fs::current_path(work_);
    }
    void TearDown() override { fs::current_path(saved_); }

    fs::path saved_;
    fs::path work_;
};

}  // namespace

TEST(AbsolutePath, NormalisesAbsolutePathsLexically) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A ".." at the root is dropped: /a/../../b loses a, then has nothing left to remove, and ends
    // as /b. Names such as .b and ..c are ordinary components.
    const Case cases[] = {
        {"/x/./y/..", "/x"}, {"/", "/"},        {"/..", "/"},           {"/a/../../b", "/b"},
        {"/a//b/", "/a/b"},  {"//a/./.", "/a"}, {"/a/b/../../..", "/"}, {"/a/.b/..c", "/a/.b/..c"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::absolute_path(c.in), fs::path(c.out)) << c.in;
}

TEST_F(InWorkFolder, AbsolutePathJoinsRelativePathsToTheCurrentFolder) {
    EXPECT_EQ(text::absolute_path("a/../b"), work_ / "b");
    EXPECT_EQ(text::absolute_path("./c/"), work_ / "c");
    EXPECT_EQ(text::absolute_path(".."), work_.parent_path());
}

TEST_F(InWorkFolder, AbsolutePathDoesNotResolveLinks) {
    fs::create_directories(work_ / "real" / "sub");
    fs::create_directory_symlink(work_ / "real" / "sub", work_ / "link");
    // Resolving the link first would give real/other instead.
    EXPECT_EQ(text::absolute_path("link/../other"), work_ / "other");
}

TEST(LiesWithin, ComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    // /src/ab begins with the characters of /src/a but differs in its last component. A folder
    // lies within itself, and the relative src/a is not within /src.
    const Case cases[] = {
        {"/src/a", "/src/a", true},   {"/src/a/b/c", "/src/a", true}, {"/src/a/", "/src//a", true},
        {"/src/ab", "/src/a", false}, {"/src", "/src/a", false},      {"/anything", "/", true},
        {"src/a", "/src", false},     {"/t/../etc", "/t", true},  // textual: callers normalise first
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::lies_within(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(SameComponents, IgnoresSeparatorsAndInnerDotsButNotLeadingDotOrDotDot) {
    EXPECT_TRUE(text::same_components("/a//b/", "/a/b"));
    EXPECT_TRUE(text::same_components("/a/./b/.", "/a/b"));
    EXPECT_FALSE(text::same_components("./x", "x"));
    // Removing "a/.." could name a different file if a were a link, so the ".." is compared as it
    // stands.
    EXPECT_FALSE(text::same_components("/a/../b", "/b"));
    EXPECT_FALSE(text::same_components("/x", "x"));
}

TEST_F(InWorkFolder, SameFileTreatsLeadingDotAsTheCurrentFolderWithoutTheFileSystem) {
    // With no x on disk, the match below can come only from comparing names.
    ASSERT_FALSE(fs::exists("x"));
    EXPECT_TRUE(text::same_file("x", "./x"));
    EXPECT_TRUE(text::same_file("./a//b/", "a/b"));
}

TEST_F(InWorkFolder, SameFileResolvesLinksAndDotDotOfExistingFiles) {
    test::write_file(work_ / "dir" / "target.txt", "text");
    // Has the same content as target.txt, so comparing contents would wrongly call the two the
    // same file.
    test::write_file(work_ / "other.txt", "text");
    fs::create_symlink(work_ / "dir" / "target.txt", work_ / "link.txt");

    EXPECT_TRUE(text::same_file(work_ / "link.txt", work_ / "dir" / "target.txt"));
    EXPECT_TRUE(text::same_file("dir/../dir/target.txt", work_ / "dir/target.txt"));
    EXPECT_FALSE(text::same_file(work_ / "other.txt", work_ / "dir" / "target.txt"));
}

TEST_F(InWorkFolder, SameFileIsFalseForDifferentFormsOfAMissingFile) {
    fs::create_directories(work_ / "dir");
    // Both forms lead to the same place, but no file is there to identify, so the differing
    // components decide.
    EXPECT_FALSE(text::same_file(work_ / "missing", work_ / "dir" / ".." / "missing"));
    EXPECT_FALSE(text::same_file("missing", work_ / "missing"));
    // The same form is still the same name.
    EXPECT_TRUE(text::same_file(work_ / "missing", work_ / "missing"));
}
