/*
 * Checks reading a file's content as of the last commit, and the reason given when there is none.
 * The outcome is either bytes or one of three reasons: not committed, outside a repository, or
 * refused by git, the last with git's own message. The tests set a German language before reading,
 * because the reason must not depend on the language git speaks.
 */
#include "git/committed_text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "git/command.h"
#include "support/git_repo.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Real git is needed throughout, as these tests depend on its actual exit codes and messages.
class CommittedText : public test::HomeTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
    }
};

}  // namespace

TEST_F(CommittedText, GivesHeadsContentOrWhyNone) {
    // git looks for repositories no higher than the test's own folder, and
    // speaks German, which does not change how its words are read.
    g_setenv("GIT_CEILING_DIRECTORIES", home_.root().c_str(), TRUE);
    g_setenv("LANGUAGE", "de", TRUE);
    g_setenv("LC_ALL", "C.UTF-8", TRUE);
    test::GitRepo repo(home_.work() / "repo");
    // Mixed line ends are committed on purpose: the bytes must come back exactly, with no
    // conversion.
    repo.write("top.txt", "top\r\nline\n");
    repo.write("deep/sub/file.txt", "deep\n");
    repo.write("docs/README.md", "the real text\n");
    // A tracked link: git keeps the target's name as the link's content.
    fs::create_symlink("docs/README.md", repo.folder() / "README.md");
    repo.commit_all();
    // Written after the commit, so content read from disk instead of from HEAD would show up as
    // "changed since".
    repo.write("top.txt", "changed since\n");
    repo.write("fresh.txt", "never committed\n");
    test::write_file(home_.work() / "outside" / "plain.txt", "no checkout\n");

    using Missing = git::NoCommittedText;
    const struct {
        fs::path path;
        std::optional<std::string> expected;
        // Compared only in rows that expect no bytes; in the others the value is a filler.
        Missing missing;
    } cases[] = {
        {repo.folder() / "top.txt", "top\r\nline\n", Missing::NotCommitted},
        {repo.folder() / "deep" / "sub" / "file.txt", "deep\n", Missing::NotCommitted},
        // Opened through the link, the text is the target's.
        {repo.folder() / "README.md", "the real text\n", Missing::NotCommitted},
        {repo.folder() / "fresh.txt", std::nullopt, Missing::NotCommitted},
        {repo.folder() / "missing.txt", std::nullopt, Missing::NotCommitted},
        {home_.work() / "outside" / "plain.txt", std::nullopt, Missing::OutsideRepository},
        {home_.work() / "gone" / "plain.txt", std::nullopt, Missing::NotCommitted},
        {repo.folder(), std::nullopt, Missing::NotCommitted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const git::CommittedText committed = git::read_committed_text(c.path);
        EXPECT_EQ(committed.bytes, c.expected);
        if (!c.expected) {
            EXPECT_EQ(committed.missing, c.missing);
        }
        // Holds for every row: a message is present only when git refused.
        EXPECT_EQ(committed.refusal, "");
    }
    EXPECT_EQ(git::real_file_path(repo.folder() / "README.md"), repo.folder() / "docs" / "README.md");
    // A path that cannot be resolved comes back unchanged.
    EXPECT_EQ(git::real_file_path(repo.folder() / "missing.txt"), repo.folder() / "missing.txt");
}

TEST_F(CommittedText, AnUnbornBranchHasNone) {
    test::GitRepo repo(home_.work() / "unborn");
    repo.write("a.txt", "a\n");
    // Staged but never committed: HEAD names no commit yet, and content in the index does not
    // count.
    repo.git({"add", "a.txt"});
    const git::CommittedText committed = git::read_committed_text(repo.folder() / "a.txt");
    EXPECT_EQ(committed.bytes, std::nullopt);
    EXPECT_EQ(committed.missing, git::NoCommittedText::NotCommitted);
}

TEST_F(CommittedText, ARepositoryGitRefusesIsToldInGitsWords) {
    test::GitRepo repo(home_.work() / "theirs");
    repo.write("a.txt", "a\n");
    // The commit comes before the owner switch below, since git would refuse this command as well
    // once it is set.
    repo.commit_all();
    // As when the repository belongs to another user.
    g_setenv("GIT_TEST_ASSUME_DIFFERENT_OWNER", "1", TRUE);
    // git speaks the user's language elsewhere; its words are read in one.
    g_setenv("LANGUAGE", "de", TRUE);
    g_setenv("LC_ALL", "C.UTF-8", TRUE);
    const git::CommittedText committed = git::read_committed_text(repo.folder() / "a.txt");
    EXPECT_EQ(committed.bytes, std::nullopt);
    EXPECT_EQ(committed.missing, git::NoCommittedText::Refused);
    // Only the core of the message is kept, without git's leading "fatal:" or the advice it prints
    // after it.
    EXPECT_EQ(committed.refusal,
              "detected dubious ownership in repository at '" + repo.folder().string() + "'");
    EXPECT_FALSE(git::git_toplevel(repo.folder()));
}
