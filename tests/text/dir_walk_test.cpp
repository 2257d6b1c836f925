// The directory walker: byte order, depth first, links never followed,
// pruning by the filter, and folders already on the walk path not entered.

#include "text/dir_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

char kind_letter(text::EntryKind kind) {
    switch (kind) {
        case text::EntryKind::Directory: return 'd';
        case text::EntryKind::Regular: return 'f';
        case text::EntryKind::Symlink: return 'l';
        case text::EntryKind::Other: return 'o';
    }
    return '?';
}

// Each entry as "<kind> <depth> <relative path>".
std::vector<std::string> walk(const fs::path& root, const text::WalkFilter& filter = {}) {
    std::vector<std::string> seen;
    text::walk_directory(root, filter, [&](const text::WalkEntry& entry) {
        seen.push_back(std::string(1, kind_letter(entry.kind)) + " " + std::to_string(entry.depth) + " " +
                       std::string(entry.relative()));
        return true;
    });
    return seen;
}

size_t open_descriptors() {
    return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class DirWalk : public test::HomeTest {
protected:
    fs::path root() const { return home_.work() / "tree"; }
};

}  // namespace

TEST_F(DirWalk, VisitsNamesInByteOrderDepthFirstWithLinksAndSpecialFilesUnfollowed) {
    touch(root() / "b.txt");
    touch(root() / "B.txt");
    touch(root() / "a" / "z.c");
    touch(root() / "a" / "y" / "deep.c");
    touch(root() / "_under");
    touch(root() / "\xC3\xA9t\xC3\xA9");  // "été": above every ASCII name
    fs::create_symlink(root() / "a", root() / "link-to-a");
    fs::create_symlink(root() / "b.txt", root() / "link-to-file");
    ASSERT_EQ(mkfifo((root() / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(walk(root()), (std::vector<std::string>{
                                "d 0 ",
                                "f 1 B.txt",
                                "f 1 _under",
                                "d 1 a",
                                "d 2 a/y",
                                "f 3 a/y/deep.c",
                                "f 2 a/z.c",
                                "f 1 b.txt",
                                "l 1 link-to-a",
                                "l 1 link-to-file",
                                "o 1 pipe",
                                "f 1 \xC3\xA9t\xC3\xA9",
                            }));
}

TEST_F(DirWalk, AFilteredFolderIsNotEnteredAndTheRootAlwaysPasses) {
    const fs::path dotted = home_.work() / ".dotted";
    touch(dotted / ".git" / "config");
    touch(dotted / "keep" / "one.c");
    touch(dotted / "keep" / ".hidden.c");
    touch(dotted / "build" / "out.o");
    std::vector<std::string> asked;
    auto filter = [&](const text::WalkEntry& entry) {
        asked.emplace_back(entry.relative());
        return !entry.name().starts_with(".") && entry.name() != "build";
    };
    EXPECT_EQ(walk(dotted, filter), (std::vector<std::string>{"d 0 ", "d 1 keep", "f 2 keep/one.c"}));
    // Nothing below a pruned folder is even offered to the filter.
    EXPECT_EQ(asked, (std::vector<std::string>{".git", "build", "keep", "keep/.hidden.c", "keep/one.c"}));
}

TEST_F(DirWalk, EntriesCarryTheirFullPathAndName) {
    touch(root() / "sub" / "f.c");
    std::vector<std::pair<std::string, std::string>> seen;
    for (const fs::path& given : {root(), fs::path(root().string() + "/")}) {
        seen.clear();
        text::walk_directory(given, {}, [&](const text::WalkEntry& entry) {
            seen.emplace_back(entry.path, std::string(entry.name()));
            return true;
        });
        ASSERT_EQ(seen.size(), 3u) << given;
        EXPECT_EQ(seen[1], (std::pair<std::string, std::string>{root().string() + "/sub", "sub"}));
        EXPECT_EQ(seen[2], (std::pair<std::string, std::string>{root().string() + "/sub/f.c", "f.c"}));
    }
}

TEST_F(DirWalk, AnEntryOpensByNameInItsFolderEvenAfterTheWalkMovedOn) {
    // More folders than the walk keeps open, each with one file: the folder
    // taken from the walker still opens its file once the walk closed it.
    for (int i = 0; i < int(text::MAX_OPEN_FOLDERS) + 4; ++i)
        touch(root() / ("d" + std::to_string(100 + i)) / "f.c");
    const size_t before = open_descriptors();
    {
        std::vector<std::pair<std::shared_ptr<const text::OpenFolder>, std::string>> kept;
        text::DirWalker walker(root());
        const text::WalkEntry* first = walker.next();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->folder_fd, -1);
        EXPECT_EQ(walker.folder(), nullptr);
        while (const text::WalkEntry* entry = walker.next()) {
            auto folder = walker.folder();
            ASSERT_NE(folder, nullptr) << entry->path;
            EXPECT_EQ(folder->fd(), entry->folder_fd);
            if (entry->kind == text::EntryKind::Regular) kept.emplace_back(folder, entry->path);
        }
        ASSERT_EQ(kept.size(), text::MAX_OPEN_FOLDERS + 4);
        for (const auto& [folder, path] : kept) {
            const int fd = openat(folder->fd(), "f.c", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            ASSERT_GE(fd, 0) << path;
            struct stat by_fd {
            }, by_path{};
            EXPECT_EQ(fstat(fd, &by_fd), 0);
            EXPECT_EQ(stat(path.c_str(), &by_path), 0);
            EXPECT_EQ(by_fd.st_ino, by_path.st_ino) << path;
            close(fd);
        }
    }
    // Nothing stays open once the walker and the folders taken are gone.
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(DirWalk, ALinkLoopEndsAndAVisitorCanStopEarly) {
    touch(root() / "a" / "f");
    fs::create_symlink("..", root() / "a" / "up");
    fs::create_symlink("loop", root() / "loop");
    EXPECT_EQ(walk(root()), (std::vector<std::string>{"d 0 ", "d 1 a", "f 2 a/f", "l 2 a/up", "l 1 loop"}));

    int visits = 0;
    text::walk_directory(root(), {}, [&](const text::WalkEntry&) { return ++visits < 2; });
    EXPECT_EQ(visits, 2);
}

TEST_F(DirWalk, ARootThatIsAFileOrMissingOrALink) {
    touch(root() / "only.txt");
    EXPECT_EQ(walk(root() / "only.txt"), (std::vector<std::string>{"f 0 "}));
    EXPECT_TRUE(walk(root() / "missing").empty());
    // The root may be a link the user chose; what lies below it is walked.
    fs::create_symlink(root(), home_.work() / "root-link");
    EXPECT_EQ(walk(home_.work() / "root-link"), (std::vector<std::string>{"d 0 ", "f 1 only.txt"}));
}

TEST_F(DirWalk, AFolderSwappedForALinkAfterListingIsNotEntered) {
    touch(root() / "a" / "inside");
    touch(home_.work() / "elsewhere" / "secret");
    text::DirWalker walker(root());
    ASSERT_NE(walker.next(), nullptr);  // the root
    const text::WalkEntry* a = walker.next();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->relative(), "a");
    fs::remove_all(root() / "a");
    fs::create_symlink(home_.work() / "elsewhere", root() / "a");
    EXPECT_EQ(walker.next(), nullptr);
}

TEST_F(DirWalk, ADeepTreeIsWalkedWithFewDescriptors) {
    // Every level holds the next folder "d" and, after it in byte order, a
    // file "x": the walk comes back to each folder after its whole subtree.
    constexpr int DEPTH = 1'100;
    fs::create_directories(root());
    int fd = open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < DEPTH; ++i) {
        close(openat(fd, "x", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(mkdirat(fd, "d", 0700), 0);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    close(fd);

    const size_t before = open_descriptors();
    size_t most_open = 0;
    size_t files = 0;
    size_t deepest = 0;
    text::DirWalker walker(root());
    while (const text::WalkEntry* entry = walker.next()) {
        if (entry->kind == text::EntryKind::Regular) ++files;
        deepest = std::max(deepest, entry->depth);
        most_open = std::max(most_open, open_descriptors());
    }
    EXPECT_EQ(files, size_t(DEPTH));
    EXPECT_EQ(deepest, size_t(DEPTH));
    EXPECT_EQ(walker.unreached(), 0u);
    EXPECT_LE(most_open, before + text::MAX_OPEN_FOLDERS);
}

TEST_F(DirWalk, EntriesWhosePathIsTooLongAreCountedNotYielded) {
    // Folders of 200-byte names with a file of as long a name in each, until
    // the paths pass PATH_MAX; the walk then goes on with "z" at the top.
    const std::string folder_name(200, 'n');
    const std::string file_name(200, 'm');
    fs::create_directories(root());
    touch(root() / "z");
    std::vector<int> chain{open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    size_t length = root().string().size();
    while (length < PATH_MAX + 500) {
        close(openat(chain.back(), file_name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(mkdirat(chain.back(), folder_name.c_str(), 0700), 0);
        chain.push_back(openat(chain.back(), folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(chain.back(), 0);
        length += 1 + folder_name.size();
    }

    std::vector<std::string> paths;
    text::DirWalker walker(root(), {}, 2);
    while (const text::WalkEntry* entry = walker.next()) paths.push_back(entry->path);
    for (const std::string& path : paths) EXPECT_LT(path.size(), size_t(PATH_MAX));
    EXPECT_EQ(paths.back(), (root() / "z").string());
    // The first level past the limit: its folder and its file, both at the
    // same length.
    EXPECT_EQ(walker.unreached(), 2u);

    // The test's own clean-up: no path names the deepest entries.
    for (size_t i = chain.size() - 1; i-- > 0;) {
        unlinkat(chain[i + 1], file_name.c_str(), 0);
        close(chain[i + 1]);
        ASSERT_EQ(unlinkat(chain[i], folder_name.c_str(), AT_REMOVEDIR), 0);
    }
    unlinkat(chain[0], file_name.c_str(), 0);
    close(chain[0]);
}

TEST_F(DirWalk, AFolderReopenedOnTheWayBackMustBeTheOneListed) {
    // With one folder open at a time, "a" is closed while its subtree is
    // walked; swapped for another folder meanwhile, the rest of it is not
    // taken from the newcomer, and the walk goes on after it.
    touch(root() / "a" / "b" / "c" / "f");
    touch(root() / "a" / "y");
    touch(root() / "k" / "inside");
    text::DirWalker walker(root(), {}, 1);
    std::vector<std::string> seen;
    while (const text::WalkEntry* entry = walker.next()) {
        seen.emplace_back(entry->relative());
        if (entry->relative() == "a/b/c/f") {
            fs::rename(root() / "a", home_.work() / "moved-a");
            touch(root() / "a" / "y2");
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "a/b", "a/b/c", "a/b/c/f", "k", "k/inside"}));
    EXPECT_EQ(walker.unreached(), 1u);
}
