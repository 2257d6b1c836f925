/*
 * Checks the listing of a folder's files, which is asked of git inside a checkout and made by
 * walking the disk elsewhere. Both ways report relative paths in byte order and obey the leave-out
 * rules, but they differ on hidden names and links: git's way offers them, the walk does not. The
 * answer arrives through a callback on the main loop, so a test must turn that loop to receive it,
 * and after a cancel no answer may arrive.
 */
#include "git/file_listing.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellable.h"
#include "config/leave_out.h"
#include "support/git_repo.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

using Paths = std::vector<std::string>;

// The listing as it arrives on the main loop.
git::FileListing list(const fs::path& folder, const config::LeaveOutRegistry* leave_out) {
    // Stays empty until the callback has run, which tells an empty listing apart from no answer
    // yet.
    std::optional<git::FileListing> listed;
    // The registry outlives the listing: no ownership is handed over.
    std::shared_ptr<const config::LeaveOutRegistry> rules(leave_out, [](const config::LeaveOutRegistry*) {});
    git::list_git_files(folder, rules, [&](git::FileListing listing) { listed = std::move(listing); });
    // Turns the main loop until the answer is in. If it never comes, the check fails and an empty
    // listing is returned, so the test can go on.
    EXPECT_TRUE(test::run_until([&] { return listed.has_value(); })) << folder;
    return listed.value_or(git::FileListing{});
}

class FileListingTest : public test::HomeTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
    }
    static void write(const fs::path& path, std::string_view content = "x") {
        // Parent folders are made first, because opening a stream does not create them.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    // The same small tree in a checkout and in a plain folder.
    static void fill(const fs::path& folder) {
        write(folder / "src/main.rs");
        write(folder / "src/lib.rs");
        write(folder / "README.md");
        write(folder / ".editorconfig");
        write(folder / ".cache/state");
        write(folder / "build/out.o");
        write(folder / "vendor/dep/x.c");
        // A link to a file, the one entry that separates the two ways without being hidden.
        fs::create_symlink("README.md", folder / "link.md");
    }
};

TEST_F(FileListingTest, ACheckoutListsTrackedAndUntrackedFilesButNotIgnoredOrDeletedOnes) {
    test::GitRepo repo(home_.work() / "repo");
    fill(repo.folder());
    // The ignored folders already exist when everything is committed, so they stay untracked and
    // must be missing from the list.
    repo.write(".gitignore", "build/\n.cache/\n");
    repo.write("gone.txt", "x");
    repo.commit_all();
    // Deleted on disk but still in git's index, so an answer taken from the index alone would name
    // it.
    fs::remove(repo.folder() / "gone.txt");
    repo.write("new.txt", "untracked");
    // A tracked hidden file and a link to a file are offered in the git way.
    EXPECT_EQ(list(repo.folder(), nullptr).paths,
              (Paths{".editorconfig", ".gitignore", "README.md", "link.md", "new.txt", "src/lib.rs",
                     "src/main.rs", "vendor/dep/x.c"}));
    // A subfolder lists its own files, relative to it.
    EXPECT_EQ(list(repo.folder() / "src", nullptr).paths, (Paths{"lib.rs", "main.rs"}));
}

TEST_F(FileListingTest, AFolderOutsideACheckoutIsWalkedWithoutHiddenNamesOrLinks) {
    const fs::path folder = home_.work() / "plain";
    fill(folder);
    // A lone HEAD does not make a repository for git, so the folder is still walked, and .git is
    // skipped as a hidden name.
    write(folder / ".git/HEAD");
    EXPECT_EQ(list(folder, nullptr).paths,
              (Paths{"README.md", "build/out.o", "src/lib.rs", "src/main.rs", "vendor/dep/x.c"}));
    // A missing folder must still produce an answer, an empty one, or the helper would report a
    // failure.
    EXPECT_TRUE(list(home_.work() / "missing", nullptr).paths.empty());
}

TEST_F(FileListingTest, LeaveOutRulesApplyEitherWay) {
    test::GitRepo repo(home_.work() / "repo");
    fill(repo.folder());
    repo.commit_all();
    const fs::path plain = home_.work() / "plain";
    fill(plain);
    config::LeaveOutRegistry registry;
    // There is no .gitignore here, so build and .cache are tracked and listed. "vendor" removes
    // the whole folder, and "*.md" removes both README.md and link.md.
    registry.register_leave_out(repo.folder(), {"vendor", "*.md"});
    registry.register_leave_out(plain, {"vendor/dep"});
    EXPECT_EQ(list(repo.folder(), &registry).paths,
              (Paths{".cache/state", ".editorconfig", "build/out.o", "src/lib.rs", "src/main.rs"}));
    // README.md stays, because the patterns registered for the repository do not reach this
    // folder.
    EXPECT_EQ(list(plain, &registry).paths, (Paths{"README.md", "build/out.o", "src/lib.rs", "src/main.rs"}));
    // Rules of the checkout's top folder reach a listing of its subfolder.
    registry.register_leave_out(repo.folder(), {"src/lib.rs"});
    // The rule is written from the top, src/lib.rs, while the listing names the file lib.rs, so
    // paths must be matched from the folder the rule was registered for.
    EXPECT_EQ(list(repo.folder() / "src", &registry).paths, (Paths{"main.rs"}));
}

TEST_F(FileListingTest, ANameThatIsNotUtf8KeepsItsRealBytes) {
    for (const bool in_checkout : {true, false}) {
        const fs::path folder = home_.work() / (in_checkout ? "repo" : "plain");
        if (in_checkout) test::GitRepo repo(folder);
        write(folder / "a\xff.txt");
        write(folder / "b.txt");
        const auto listing = list(folder, nullptr);
        // The FF byte is shown as the replacement character, so this text cannot be used to open
        // the file. Fatal, because the next lines index into the list.
        ASSERT_EQ(listing.paths, (Paths{"a\ufffd.txt", "b.txt"})) << in_checkout;
        EXPECT_EQ(listing.real_path(0), fs::path("a\xff.txt"));
        EXPECT_EQ(listing.real_path(1), fs::path("b.txt"));
        // The real bytes lead back to the file on disk.
        EXPECT_TRUE(fs::is_regular_file(folder / listing.real_path(0)));
    }
}

TEST_F(FileListingTest, ACancelledListingStopsAndNeverAnswersAfterwards) {
    test::GitRepo repo(home_.work() / "repo");
    fill(repo.folder());
    repo.commit_all();
    // Cancelled before git starts, while it runs, or while the disk is read.
    for (int turns : {0, 1, 3, 10, 30}) {
        base::Cancellable token;
        bool cancelled = false;
        // Takes the value of cancelled at the moment of the answer: one that came before the
        // cancel leaves it false and is allowed.
        bool answered_after = false;
        git::list_git_files(
            repo.folder(), nullptr, [&](git::FileListing) { answered_after = cancelled; }, token);
        // Each turn handles only what is ready and never blocks, so the different counts cancel
        // the work at different stages.
        for (int i = 0; i < turns; ++i) g_main_context_iteration(nullptr, FALSE);
        token.cancel();
        cancelled = true;
        // Lets the remaining work run out while the variables the callback writes to still exist,
        // so a late answer would be noticed.
        EXPECT_TRUE(test::run_until_quiet()) << turns;
        EXPECT_FALSE(answered_after) << turns;
    }
}

}  // namespace
