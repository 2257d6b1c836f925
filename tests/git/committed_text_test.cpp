#include "git/committed_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/git_repo.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class CommittedText : public test::HomeTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
    }
};

}  // namespace

TEST_F(CommittedText, GivesHeadsContentOrNone) {
    test::GitRepo repo(home_.work() / "repo");
    repo.write("top.txt", "top\r\nline\n");
    repo.write("deep/sub/file.txt", "deep\n");
    repo.write("docs/README.md", "the real text\n");
    // A tracked link: git keeps the target's name as the link's content.
    fs::create_symlink("docs/README.md", repo.folder() / "README.md");
    repo.commit_all();
    repo.write("top.txt", "changed since\n");
    repo.write("fresh.txt", "never committed\n");
    test::write_file(home_.work() / "outside" / "plain.txt", "no checkout\n");

    const struct {
        fs::path path;
        std::optional<std::string> expected;
    } cases[] = {
        {repo.folder() / "top.txt", "top\r\nline\n"},
        {repo.folder() / "deep" / "sub" / "file.txt", "deep\n"},
        // Opened through the link, the text is the target's.
        {repo.folder() / "README.md", "the real text\n"},
        {repo.folder() / "fresh.txt", std::nullopt},
        {repo.folder() / "missing.txt", std::nullopt},
        {home_.work() / "outside" / "plain.txt", std::nullopt},
        {repo.folder(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(git::read_committed_text(c.path), c.expected);
    }
    EXPECT_EQ(git::real_file_path(repo.folder() / "README.md"), repo.folder() / "docs" / "README.md");
    EXPECT_EQ(git::real_file_path(repo.folder() / "missing.txt"), repo.folder() / "missing.txt");
}

TEST_F(CommittedText, AnUnbornBranchHasNone) {
    test::GitRepo repo(home_.work() / "unborn");
    repo.write("a.txt", "a\n");
    repo.git({"add", "a.txt"});
    EXPECT_EQ(git::read_committed_text(repo.folder() / "a.txt"), std::nullopt);
}
