/*
 * Turns git's short status codes into marks on files and folders, first from fixed strings and
 * then from real checkouts. The string tests follow one path: a two-character code gets a status,
 * NUL-ended records become a table of files and a table of folders, and a lookup consults both for
 * a given path. The fixture tests build repositories under the test's work folder and call
 * `read_git_status`, whose first argument selects the checkout for the marks and whose second
 * selects the one for the branch. With no second argument, the branch comes from the first.
 */
#include "git/status.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/git_repo.h"
#include "support/home.h"

using namespace tessarin;
using namespace std::string_literals;
namespace fs = std::filesystem;
using git::GitStatus;

namespace {

// Base of the tests that run a real git. The string tests use plain `TEST` and need neither git
// nor a home folder.
class GitStatusTest : public test::HomeTest {
protected:
    // A fatal failure here makes gtest skip the test body, so a machine without git reports one
    // clear message instead of a string of failed queries.
    void SetUp() override {
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
    }
};

using Ordered = std::map<std::string, GitStatus>;

// Copies the entries into a `std::map`, so that a whole table can be compared with a literal one
// and a failure prints the paths in sorted order.
Ordered ordered(const git::StatusMap& map) {
    return Ordered(map.begin(), map.end());
}

// An empty result means that the path has no mark, which the tests below check as often as a real
// status.
std::optional<GitStatus> status_at(const git::Statuses& statuses, const fs::path& path) {
    return git::git_status_for_path(statuses, path);
}

}  // namespace

// Many codes fit more than one status, so the rows fix which one wins. DD and UD are conflicts
// although they contain a D, AD stays Added although the file is gone from the work tree, and MD
// and RD are Deleted although the index holds a change.
TEST(GitStatusCodes, ClassifiedInTheirOrder) {
    struct Case {
        const char* code;
        GitStatus status;
    };
    const Case cases[] = {
        {"!!", GitStatus::Ignored},    {"??", GitStatus::Untracked},  {"DD", GitStatus::Conflicted},
        {"AU", GitStatus::Conflicted}, {"UD", GitStatus::Conflicted}, {"UA", GitStatus::Conflicted},
        {"DU", GitStatus::Conflicted}, {"AA", GitStatus::Conflicted}, {"UU", GitStatus::Conflicted},
        {"A ", GitStatus::Added},      {"AM", GitStatus::Added},      {"AD", GitStatus::Added},
        {"D ", GitStatus::Deleted},    {" D", GitStatus::Deleted},    {"MD", GitStatus::Deleted},
        {"RD", GitStatus::Deleted},    {" M", GitStatus::Modified},   {"M ", GitStatus::Modified},
        {"MM", GitStatus::Modified},   {"R ", GitStatus::Modified},   {"C ", GitStatus::Modified},
        {" T", GitStatus::Modified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The first character is the state in the index and the second the state in the work tree,
        // so "D " and " D" are different inputs that must both give Deleted.
        EXPECT_EQ(git::classify_status_code(c.code[0], c.code[1]), c.status);
    }
}

// Letters and classes do not map one to one. Deleted shares its class with Modified, and Untracked
// shares one with Added, so only the letter tells them apart; Ignored has a class but an empty
// letter.
TEST(GitStatusCodes, LettersAndClassesOfEachStatus) {
    struct Case {
        GitStatus status;
        const char* letter;
        const char* css;
    };
    const Case cases[] = {
        {GitStatus::Ignored, "", "git-ignored"},   {GitStatus::Untracked, "U", "git-added"},
        {GitStatus::Added, "A", "git-added"},      {GitStatus::Modified, "M", "git-modified"},
        {GitStatus::Deleted, "D", "git-modified"}, {GitStatus::Conflicted, "!", "git-conflicted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(git::status_letter(c.status), c.letter);
        EXPECT_EQ(git::status_css_class(c.status), c.css);
    }
}

// Doubled slashes, "." components and a trailing slash vanish, so every spelling in a row meets in
// one key. ".." stays, because "/a/../b" need not be "/b" when "/a" is a symbolic link.
TEST(GitStatusPaths, KeysCompareByComponents) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b", "/a/b"}, {"/a//b/", "/a/b"},     {"/a/./b/.", "/a/b"}, {"//", "/"},
        {"/", "/"},       {"/a/../b", "/a/../b"}, {"a/b/", "a/b"},      {"./a", "a"},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(git::path_key(path), key) << path;
}

TEST(GitStatusParse, EntriesFoldersAndTheFolderRule) {
    const fs::path top = "/w/top";
    // The records end in NUL, and the `s` suffix keeps those bytes; a plain literal converted to a
    // string would end at the first one. An R or C record is followed by a second one with the
    // source name, so "old.txt" must be consumed together with "new.txt" and not be read as an
    // entry. "xy" is too short for a code and a path; it is skipped and the records after it still
    // count.
    const std::string output =
        " M src/a.c\0?? src/new/\0!! build/\0R  new.txt\0old.txt\0C  copy.txt\0orig.txt\0"
        "UU mix/conflict.c\0A  mix/added.c\0 D mix/sub/gone.c\0D  del/x.c\0 M del/y.c\0"
        "xy\0!! src/ignored.o\0?? lib/deep/er/file.c\0"s;
    git::Statuses s = git::parse_porcelain_status(top, output);
    EXPECT_EQ(s.top, top);

    // Keys are absolute paths under the top folder without a trailing slash: the record "src/new/"
    // is stored as "/w/top/src/new".
    const std::map<std::string, GitStatus> files = {
        {"/w/top/src/a.c", GitStatus::Modified},      {"/w/top/src/new", GitStatus::Untracked},
        {"/w/top/build", GitStatus::Ignored},         {"/w/top/new.txt", GitStatus::Modified},
        {"/w/top/copy.txt", GitStatus::Modified},     {"/w/top/mix/conflict.c", GitStatus::Conflicted},
        {"/w/top/mix/added.c", GitStatus::Added},     {"/w/top/mix/sub/gone.c", GitStatus::Deleted},
        {"/w/top/del/x.c", GitStatus::Deleted},       {"/w/top/del/y.c", GitStatus::Modified},
        {"/w/top/src/ignored.o", GitStatus::Ignored}, {"/w/top/lib/deep/er/file.c", GitStatus::Untracked},
    };
    EXPECT_EQ(ordered(s.files), files);
    // The source of a rename or copy is no entry; ignored paths mark no
    // folder; the top folder is never marked.
    const std::map<std::string, GitStatus> folders = {
        {"/w/top/src", GitStatus::Modified},          {"/w/top/mix", GitStatus::Conflicted},
        {"/w/top/mix/sub", GitStatus::Deleted},       {"/w/top/del", GitStatus::Deleted},
        {"/w/top/lib", GitStatus::Untracked},         {"/w/top/lib/deep", GitStatus::Untracked},
        {"/w/top/lib/deep/er", GitStatus::Untracked},
    };
    // A folder takes the most severe status found below it. `src` holds a modified and an
    // untracked path and becomes Modified, `del` holds a deleted and a modified one and becomes
    // Deleted, and in `mix` the conflict outweighs both the addition and the deletion. The mark
    // climbs through every level, so one file in "lib/deep/er" marks three folders.
    EXPECT_EQ(ordered(s.folders), folders);

    // A path listed twice keeps the later status; severity only rises.
    git::Statuses twice = git::parse_porcelain_status(top, "UU a/x\0 M a/x\0?? a/y\0"s);
    EXPECT_EQ(twice.files.at("/w/top/a/x"), GitStatus::Modified);
    // The first record raised `a` to Conflicted, and neither the later " M" for the same file nor
    // the untracked neighbour lowers it. After a repeated path, file and folder may therefore
    // disagree.
    EXPECT_EQ(twice.folders.at("/w/top/a"), GitStatus::Conflicted);
}

// Covers output that is cut short or odd: nothing at all, bare NULs, a rename without its source,
// an empty path, a path that climbs out, an absolute one and bytes that are not UTF-8.
TEST(GitStatusParse, AnyBytesAreTakenSafely) {
    const std::string inputs[] = {
        ""s, "\0\0\0"s, "R  only-new\0"s, "?? \0"s, "?? ../../etc\0"s, "!! /abs\0"s, " M \xff\xfe\0"s};
    for (const auto& input : inputs) {
        git::Statuses s = git::parse_porcelain_status("/w/top", input);
        // `rfind` with position 0 is a test for a prefix. The slash at its end matters: the top
        // folder itself, or a sibling such as "/w/topmost", would fail. An input that yields no
        // folders passes.
        for (const auto& [folder, status] : s.folders) EXPECT_TRUE(folder.rfind("/w/top/", 0) == 0) << folder;
    }
    git::Statuses raw = git::parse_porcelain_status("/w/top", " M caf\xe9.txt\0"s);
    // The name is Latin-1, so the lookup succeeds only if the byte 0xE9 went through parsing and
    // key building unchanged.
    EXPECT_EQ(status_at(raw, "/w/top/caf\xe9.txt"), GitStatus::Modified);
}

// A path's own entry is tried first, then a folder mark, then the ancestors, of which only ignored
// and untracked ones pass their status down.
TEST(GitStatusLookup, OwnEntryFolderEntryThenIgnoredOrUntrackedAncestor) {
    git::Statuses s = git::parse_porcelain_status(
        "/w/top", " M src/a.c\0?? src/new/\0!! build/\0!! src/gen.o\0UU mix/c.c\0A  mix/d.c\0"s);
    struct Case {
        const char* path;
        std::optional<GitStatus> status;
    };
    // "src/new/x/y.c" is Untracked because git listed "src/new/" as a whole. "src/b.c" gets
    // nothing although `src` is marked Modified: that mark sums up what lies below and says
    // nothing about the other files there. "/w/elsewhere/build/x" shows that a folder named
    // `build` counts only at its full path.
    const Case cases[] = {
        {"/w/top/src/a.c", GitStatus::Modified},
        {"/w/top/src//a.c", GitStatus::Modified},
        {"/w/top/src/", GitStatus::Modified},
        {"/w/top/src/new", GitStatus::Untracked},
        {"/w/top/src/new/x/y.c", GitStatus::Untracked},
        {"/w/top/build", GitStatus::Ignored},
        {"/w/top/build/obj/a.o", GitStatus::Ignored},
        {"/w/top/src/gen.o", GitStatus::Ignored},
        {"/w/top/src/b.c", std::nullopt},
        {"/w/top/mix", GitStatus::Conflicted},
        {"/w/top/mix/other.c", std::nullopt},
        {"/w/top", std::nullopt},
        {"/w/elsewhere/build/x", std::nullopt},
        {"/w", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(status_at(s, c.path), c.status);
    }
}

TEST(GitStatusLookup, PathsUnderAnAliasedRootAreLookedUpUnderItsResolvedSpelling) {
    git::Statuses s = git::parse_porcelain_status("/real/top", " M src/a.c\0?? new/\0"s);
    // Parsing is given the top folder alone, so the two spellings of the opened root are set by
    // hand. A lookup swaps the first for the second: "/link/sub/src/a.c" is searched as
    // "/real/top/src/a.c".
    s.root = "/link/sub";
    s.resolved_root = "/real/top";
    EXPECT_EQ(status_at(s, "/link/sub/src/a.c"), GitStatus::Modified);
    EXPECT_EQ(status_at(s, "/link/sub/src"), GitStatus::Modified);
    EXPECT_EQ(status_at(s, "/link/sub/new/x"), GitStatus::Untracked);
    // The alias resolves to the top folder, which carries no mark under either spelling.
    EXPECT_EQ(status_at(s, "/link/sub"), std::nullopt);
    // "/link/subway" begins with the text "/link/sub" but is a different folder, so the prefix
    // must end at a component boundary.
    EXPECT_EQ(status_at(s, "/link/subway/src/a.c"), std::nullopt);
    // A path that already has the resolved spelling is looked up as it stands.
    EXPECT_EQ(status_at(s, "/real/top/src/a.c"), GitStatus::Modified);
}

TEST_F(GitStatusTest, ACheckoutWithChangesIgnoredAndUntrackedPaths) {
    test::GitRepo repo(home_.work() / "repo");
    repo.write(".gitignore", "build/\n*.o\n");
    repo.write("src/a.c", "int a;\n");
    repo.write("src/keep.c", "int k;\n");
    repo.write("gone.txt", "bye\n");
    repo.write("old name.txt", "moving\n");
    repo.commit_all();
    // Everything from here on happens after the commit and leaves one kind of change each, while
    // "src/keep.c" stays untouched as the control.
    repo.write("src/a.c", "int a = 1;\n");
    repo.write("src/new/one.c", "1\n");
    repo.write("build/out.bin", "x\n");
    repo.write("src/keep.o", "x\n");
    repo.write("caf\xe9.txt", "latin-1 name\n");
    fs::remove(repo.folder() / "gone.txt");
    // The content is unchanged and the move is staged, so git reports a rename: the new name
    // becomes Modified and the old one gets no entry, unlike "gone.txt", which is Deleted.
    repo.git({"mv", "old name.txt", "new name.txt"});

    // The query starts in a subfolder, yet the marks cover the whole checkout; "gone.txt" and
    // `build` lie outside `src` and are still found.
    git::RepoStatus result = git::read_git_status(repo.folder() / "src", std::nullopt);
    ASSERT_TRUE(result.statuses);
    const git::Statuses& s = *result.statuses;
    EXPECT_EQ(s.top, repo.folder());
    const fs::path top = repo.folder();
    struct Case {
        fs::path path;
        std::optional<GitStatus> status;
    };
    const Case cases[] = {
        {top / "src" / "a.c", GitStatus::Modified},
        {top / "src", GitStatus::Modified},
        {top / "src" / "keep.c", std::nullopt},
        {top / "src" / "new", GitStatus::Untracked},
        {top / "src" / "new" / "one.c", GitStatus::Untracked},
        {top / "build", GitStatus::Ignored},
        {top / "build" / "out.bin", GitStatus::Ignored},
        {top / "src" / "keep.o", GitStatus::Ignored},
        {top / "gone.txt", GitStatus::Deleted},
        {top / "new name.txt", GitStatus::Modified},
        {top / "old name.txt", std::nullopt},
        {top / "caf\xe9.txt", GitStatus::Untracked},
        {top, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(status_at(s, c.path), c.status);
    }
    ASSERT_TRUE(result.branch);
    EXPECT_EQ(result.branch->label, "main");
    EXPECT_EQ(result.branch->top, repo.folder());
}

// Both branches rewrite the same line of one file, which git cannot merge by itself.
TEST_F(GitStatusTest, AConflictedMergeMarksTheFileAndItsFolders) {
    test::GitRepo repo(home_.work() / "repo");
    repo.write("dir/both.txt", "base\n");
    repo.commit_all();
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write("dir/both.txt", "theirs\n");
    repo.commit_all();
    repo.git({"checkout", "-q", "main"});
    repo.write("dir/both.txt", "ours\n");
    repo.write("dir/added.txt", "new\n");
    repo.commit_all();
    // Taken while the work tree is clean, so the missing mark on `dir` proves that the later one
    // comes from the merge.
    git::RepoStatus before = git::read_git_status(repo.folder(), std::nullopt);
    // The merge stops on the conflict.
    test::run_git(repo.folder(), {"merge", "-q", "other"}, true);
    // Adds a milder status to the same folder, which must not displace the conflict.
    repo.write("dir/untracked.txt", "u\n");
    git::RepoStatus result = git::read_git_status(repo.folder(), std::nullopt);
    ASSERT_TRUE(before.statuses && result.statuses);
    EXPECT_EQ(status_at(*before.statuses, repo.folder() / "dir"), std::nullopt);
    EXPECT_EQ(status_at(*result.statuses, repo.folder() / "dir" / "both.txt"), GitStatus::Conflicted);
    EXPECT_EQ(status_at(*result.statuses, repo.folder() / "dir"), GitStatus::Conflicted);
}

TEST_F(GitStatusTest, BranchOfADetachedHeadAndOfAnUnbornBranch) {
    test::GitRepo repo(home_.work() / "repo");
    // No commit yet: the symbolic reference still names the branch.
    git::RepoStatus unborn = git::read_git_status(std::nullopt, repo.folder());
    ASSERT_TRUE(unborn.branch);
    EXPECT_EQ(unborn.branch->label, "main");
    // The marks are missing because no sidebar folder was passed, not because the branch is
    // unborn.
    EXPECT_FALSE(unborn.statuses);

    repo.write("a.txt", "a\n");
    repo.commit_all();
    repo.git({"checkout", "-q", "--detach"});
    git::RepoStatus detached = git::read_git_status(std::nullopt, repo.folder() / "a.txt");
    ASSERT_TRUE(detached.branch);
    // A detached head has no branch name, so the label is the short commit id in parentheses.
    EXPECT_EQ(detached.branch->label, "(" + repo.short_head() + ")");
    EXPECT_EQ(detached.branch->top, repo.folder());
}

TEST_F(GitStatusTest, SidebarAndDocumentInDifferentPlaces) {
    test::GitRepo sidebar_repo(home_.work() / "one");
    sidebar_repo.write("changed.txt", "a\n");
    sidebar_repo.commit_all();
    sidebar_repo.write("changed.txt", "b\n");
    test::GitRepo document_repo(home_.work() / "two");
    document_repo.write("doc.txt", "d\n");
    document_repo.commit_all();
    // The second repository needs a branch name other than "main", or the test could not tell
    // whose branch was reported.
    document_repo.git({"checkout", "-q", "-b", "feature"});
    const fs::path outside = home_.work() / "outside";
    test::write_file(outside / "note.txt", "n\n");

    // Marks from the sidebar's checkout, the branch from the document's.
    git::RepoStatus both = git::read_git_status(sidebar_repo.folder(), document_repo.folder() / "doc.txt");
    ASSERT_TRUE(both.statuses && both.branch);
    EXPECT_EQ(both.statuses->top, sidebar_repo.folder());
    EXPECT_EQ(status_at(*both.statuses, sidebar_repo.folder() / "changed.txt"), GitStatus::Modified);
    EXPECT_EQ(both.branch->label, "feature");
    EXPECT_EQ(both.branch->top, document_repo.folder());

    // A document outside any checkout: marks but no branch.
    git::RepoStatus no_branch = git::read_git_status(sidebar_repo.folder(), outside / "note.txt");
    EXPECT_TRUE(no_branch.statuses);
    // The sidebar's checkout does have a branch, but it stands in only when no document is given,
    // not when the document lies outside any checkout.
    EXPECT_FALSE(no_branch.branch);

    // No sidebar folder: a branch but no marks.
    git::RepoStatus no_marks = git::read_git_status(std::nullopt, document_repo.folder() / "doc.txt");
    EXPECT_FALSE(no_marks.statuses);
    ASSERT_TRUE(no_marks.branch);
    EXPECT_EQ(no_marks.branch->label, "feature");

    // A sidebar folder outside any checkout, and nothing at all.
    git::RepoStatus nothing = git::read_git_status(outside, std::nullopt);
    EXPECT_FALSE(nothing.statuses);
    EXPECT_FALSE(nothing.branch);
    nothing = git::read_git_status(std::nullopt, std::nullopt);
    EXPECT_FALSE(nothing.statuses);
    EXPECT_FALSE(nothing.branch);
}

TEST_F(GitStatusTest, VariablesPointingAtAnotherRepositoryAreIgnored) {
    test::GitRepo asked(home_.work() / "asked");
    asked.write("mine.txt", "m\n");
    asked.commit_all();
    asked.write("mine.txt", "changed\n");
    test::GitRepo other(home_.work() / "other");
    other.write("theirs.txt", "t\n");
    other.commit_all();
    other.git({"checkout", "-q", "-b", "elsewhere"});
    // What a program started from a hook in the other repository inherits.
    g_setenv("GIT_DIR", (other.folder() / ".git").c_str(), TRUE);
    g_setenv("GIT_WORK_TREE", other.folder().c_str(), TRUE);
    g_setenv("GIT_INDEX_FILE", (other.folder() / ".git" / "index").c_str(), TRUE);
    g_setenv("GIT_COMMON_DIR", (other.folder() / ".git").c_str(), TRUE);

    git::RepoStatus result = git::read_git_status(asked.folder(), std::nullopt);
    ASSERT_TRUE(result.statuses && result.branch);
    // Had git obeyed the variables, the top folder would be the other checkout, "mine.txt" would
    // have no mark and the branch would read "elsewhere".
    EXPECT_EQ(result.statuses->top, asked.folder());
    EXPECT_EQ(status_at(*result.statuses, asked.folder() / "mine.txt"), GitStatus::Modified);
    EXPECT_EQ(result.branch->label, "main");
}

TEST_F(GitStatusTest, ARootOpenedThroughALinkGetsItsStatuses) {
    test::GitRepo repo(home_.work() / "repo");
    repo.write("src/a.c", "a\n");
    repo.commit_all();
    repo.write("src/a.c", "b\n");
    const fs::path link = home_.work() / "link";
    fs::create_directory_symlink(repo.folder(), link);
    git::RepoStatus result = git::read_git_status(link, std::nullopt);
    ASSERT_TRUE(result.statuses);
    // The top folder has the resolved spelling while the caller asks through the link, so the
    // lookups below work only if `read_git_status` recorded both spellings of the root.
    EXPECT_EQ(result.statuses->top, repo.folder());
    EXPECT_EQ(status_at(*result.statuses, link / "src" / "a.c"), GitStatus::Modified);
    EXPECT_EQ(status_at(*result.statuses, link / "src"), GitStatus::Modified);
}
