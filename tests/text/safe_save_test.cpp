#include "text/safe_save.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <grp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "support/child.h"
#include "support/home.h"

namespace {

using namespace tessarin;
using test::read_file;
using test::write_file;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;
using test::run_in_child;
using test::UNPRIVILEGED_UID;

// Uses the effective user, the one the system checks for chown and file access. Root passes by
// permission bits, so tests about permissions have to switch to another user first.
bool is_root() {
    return ::geteuid() == 0;
}

// Gives a folder and what is below it to `uid`, with the same number as the group. The iterator
// does not yield `root` itself, hence the separate first call. lchown changes a link rather than
// the file it points to, so nothing outside the tree changes owner.
void chown_tree(const fs::path& root, uid_t uid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
}

// Reads the mode without following a link and keeps the set-ID and sticky bits beside the
// permissions. A path that cannot be read gives 0, so a missing file fails a comparison with a
// real mode.
mode_t mode_of(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Tells the two ways of saving apart: the number changes when a new file is renamed over the old
// one and stays when the old one is written in place. It is 0 when the path cannot be read.
ino_t inode_of(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Directory order is unspecified, so the names are sorted; some tests then pick entries by index.
// Hidden files are listed too, which is what makes a forgotten temporary file show up.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Moves a file's modification time `seconds` into the past.
void set_mtime_back(const fs::path& path, long seconds) {
    // The first entry is the access time, which is left alone; the second is the modification
    // time. A link would be changed itself, not its target.
    struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Fixture that adds the paths and helpers for saving to the home folder made by the base class. A
// save in this process and one in a child of another user keep their copies in different folders,
// so there are two accessors: backups() and shared_backups().
class SafeSaveTest : public test::HomeTest {
protected:
    fs::path work() const { return home_.work(); }
    fs::path backups() const { return home_.cache_dir() / "save-backups"; }
    // False when the folder does not exist. A true result therefore shows both that a save got as
    // far as making the folder and that it cleaned up after itself.
    bool backups_empty() const { return fs::is_directory(backups()) && fs::is_empty(backups()); }
    // Turns the result into a string so that one comparison covers both outcomes: "" means saved,
    // and a failed comparison prints the error message.
    std::string save_error(const fs::path& path, std::string_view bytes) {
        auto saved = text::safe_save(path, bytes);
        return saved ? std::string() : saved.error().message;
    }

    // Makes the work folder usable by the unprivileged user of the tests that
    // run as root; `run_unprivileged` then runs as that user with its own
    // cache folder in `work()/cache`.
    void share_work_folder() {
        // Without the execute bit the other user could not pass through the home folder to reach
        // the work folder below it.
        fs::permissions(home_.root(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
        fs::create_directories(work() / "cache");
        // Comes after the cache folder is made, so that it changes owner as well. What a test
        // creates later as root stays root's, which some tests rely on.
        if (is_root()) chown_tree(work(), UNPRIVILEGED_UID);
    }
    // The body reports through its returned string, "" for success, because a failed assertion in
    // a child process would not be counted in this one. Without root the body runs right here, and
    // the changed XDG_CACHE_HOME then stays set in this process.
    std::string run_unprivileged(const std::function<std::string()>& body) {
        auto with_cache = [&] {
            g_setenv("XDG_CACHE_HOME", (work() / "cache").c_str(), TRUE);
            return body();
        };
        return is_root() ? run_in_child(with_cache, UNPRIVILEGED_UID) : with_cache();
    }
    // Where a save puts its copies when XDG_CACHE_HOME is work()/cache, as run_unprivileged sets
    // it.
    fs::path shared_backups() const { return work() / "cache" / "tessarin" / "save-backups"; }
};

TEST_F(SafeSaveTest, ReplacesAFileKeepingItsModeWithoutACopy) {
    fs::path file = work() / "notes.txt";
    write_file(file, "old\n");
    // 0640 differs from the 0644 a new file gets under the common umask of 022, so a lost mode
    // would be noticed.
    fs::permissions(file, fs::perms(0640));
    const ino_t before = inode_of(file);

    // The length is given because the text holds a zero byte, at which a plain string literal
    // would end. 3 + 1 + 5 + 2 makes 11 bytes, and the line ending must come through unchanged.
    ASSERT_EQ(save_error(file, std::string("new\0bytes\r\n", 11)), "");
    EXPECT_EQ(read_file(file), std::string("new\0bytes\r\n", 11));
    EXPECT_EQ(mode_of(file), 0640u);
    // A new file took the old one's place, and nothing else was left beside it.
    EXPECT_NE(inode_of(file), before);
    EXPECT_EQ(names_in(work()), std::vector<std::string>{"notes.txt"});
    EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(SafeSaveTest, NewFileIsCreatedWithoutACopy) {
    fs::path file = work() / "fresh.txt";
    ASSERT_EQ(save_error(file, "hello"), "");
    EXPECT_EQ(read_file(file), "hello");
    EXPECT_FALSE(fs::exists(backups()));

    // The target's folder is not created; ".." is taken by name.
    EXPECT_NE(save_error(work() / "missing" / "x.txt", "x"), "");
    // The system would fail to walk through a folder that does not exist, so the path has to be
    // shortened to work()/y.txt before it is opened.
    EXPECT_EQ(save_error(work() / "missing" / ".." / "y.txt", "y"), "");
    EXPECT_EQ(read_file(work() / "y.txt"), "y");
    EXPECT_FALSE(fs::exists(work() / "missing"));
}

// One arrangement of links. Each case gets an empty folder of its own, so the names used inside it
// cannot clash with those of another case.
struct LinkCase {
    const char* name;
    // Builds the links in `dir` and returns the path to save to.
    std::function<fs::path(const fs::path& dir)> make;
    // The file that must hold the new content, relative to `dir`; null when
    // the save must fail and leave `target` as it was.
    const char* written;
};

// Makes exactly `links` links in front of `target` and returns the first. With 3 they are l0 to
// l1, l1 to l2 and l2 to target.
fs::path make_chain(const fs::path& dir, int links) {
    write_file(dir / "target", "old");
    for (int i = 0; i < links; ++i) {
        // The targets are relative, so each is looked up in the folder that holds the link.
        std::string next = i + 1 == links ? "target" : "l" + std::to_string(i + 1);
        fs::create_symlink(next, dir / ("l" + std::to_string(i)));
    }
    return dir / "l0";
}

TEST_F(SafeSaveTest, SymbolicLinksStayLinksAndTheirTargetIsWritten) {
    const LinkCase cases[] = {
        {"link to a file",
         [](const fs::path& dir) {
             write_file(dir / "target", "old");
             fs::create_symlink("target", dir / "link");
             return dir / "link";
         },
         "target"},
        {"link to a link",
         [](const fs::path& dir) {
             write_file(dir / "sub" / "target", "old");
             // An absolute target behind a relative one, so a single save has to resolve both
             // kinds.
             fs::create_symlink(dir / "sub" / "target", dir / "l2");
             fs::create_symlink("l2", dir / "l1");
             return dir / "l1";
         },
         "sub/target"},
        {"dangling link, absolute target",
         [](const fs::path& dir) {
             // Nothing exists at the target yet: the save must create the file there and not put
             // it in place of the link.
             fs::create_symlink(dir / "made", dir / "link");
             return dir / "link";
         },
         "made"},
        {"dangling link, relative target made in the link's folder",
         [](const fs::path& dir) {
             fs::create_directories(dir / "sub");
             fs::create_symlink("made.txt", dir / "sub" / "link");
             return dir / "sub" / "link";
         },
         "sub/made.txt"},
        {"dangling relative links in two folders",
         [](const fs::path& dir) {
             fs::create_directories(dir / "a");
             fs::create_directories(dir / "b");
             // Resolved step by step: a/l1 leads to b/l2, whose target `made` counts from b.
             // Taking it from the folder of the first link would wrongly create a/made.
             fs::create_symlink("../b/l2", dir / "a" / "l1");
             fs::create_symlink("made", dir / "b" / "l2");
             return dir / "a" / "l1";
         },
         "b/made"},
        // The kernel follows 40 links, so after 40 followed by hand the
        // other 40 still reach the target, and 41 do not.
        {"chain of 80 links", [](const fs::path& dir) { return make_chain(dir, 80); }, "target"},
        {"chain of 81 links", [](const fs::path& dir) { return make_chain(dir, 81); }, nullptr},
    };

    // Relative targets must not land in the current folder.
    fs::path elsewhere = work() / "elsewhere";
    // This folder stays empty unless a relative link target is resolved against the current
    // folder, so the check after the loop catches that mistake for the whole table.
    fs::create_directories(elsewhere);
    fs::path cwd = fs::current_path();
    fs::current_path(elsewhere);

    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = work() / ("case" + std::to_string(n++));
        fs::create_directories(dir);
        fs::path link = c.make(dir);

        std::string error = save_error(link, "new");
        // Holds for the failing case too: a save that gave up must not have replaced the link with
        // a file.
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.written) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(read_file(dir / c.written), "new");
        } else {
            // One link too many must give an error and leave the file at the end of the chain
            // alone.
            EXPECT_NE(error, "");
            EXPECT_EQ(read_file(dir / "target"), "old");
        }
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(backups()));
    // The current folder belongs to the whole process and would carry over into later tests. The
    // checks above use EXPECT, which goes on after a failure, so this line is still reached then.
    fs::current_path(cwd);
}

// A rename would give the new content to one name and leave the other with the old inode. The new
// text under both names and a link count still at 2 show that the shared inode was written.
TEST_F(SafeSaveTest, HardLinkedFileIsWrittenInPlaceAfterACopy) {
    fs::path a = work() / "a.txt", b = work() / "b.txt";
    write_file(a, "old");
    fs::create_hard_link(a, b);

    ASSERT_EQ(save_error(a, "new content"), "");
    EXPECT_EQ(read_file(a), "new content");
    EXPECT_EQ(read_file(b), "new content");
    EXPECT_EQ(fs::hard_link_count(a), 2u);
    EXPECT_TRUE(backups_empty());
    EXPECT_EQ(mode_of(backups()), 0700u);
}

TEST_F(SafeSaveTest, WritableFileInAReadOnlyFolderIsWrittenInPlaceAfterACopy) {
    share_work_folder();
    std::string failure = run_unprivileged([&]() -> std::string {
        fs::path dir = work() / "locked";
        fs::path file = dir / "notes.txt";
        fs::create_directories(dir);
        write_file(file, "old");
        // The file itself stays writable, but no entry can be added to or renamed in its folder,
        // so a new file beside it is impossible. Root would not be held back by this mode, hence
        // the unprivileged run.
        fs::permissions(dir, fs::perms(0555));
        auto saved = text::safe_save(file, "new");
        if (!saved) return saved.error().message;
        if (read_file(file) != "new") return "content not written";
        // Counts the entries; the one expected is notes.txt.
        if (std::distance(fs::directory_iterator(dir), {}) != 1) return "extra files in the folder";
        if (!fs::is_directory(shared_backups())) return "no copy was made";
        if (!fs::is_empty(shared_backups())) return "the copy was not deleted";
        return "";
    });
    EXPECT_EQ(failure, "");
}

// Covers both directions: root saving a user's file, where ownership can be given back, and a user
// saving root's file, where it cannot.
TEST_F(SafeSaveTest, FileOfAnotherOwner) {
    if (!is_root()) GTEST_SKIP() << "only root can make a file that another user owns";

    // As root GIO replaces the file and gives it its owner back: no copy.
    fs::path theirs = work() / "theirs.txt";
    write_file(theirs, "old");
    // The owner and group now differ from those of the saving process, so a new file without an
    // explicit owner change would end up as root's.
    ASSERT_EQ(::chown(theirs.c_str(), UNPRIVILEGED_UID, UNPRIVILEGED_UID), 0);
    ASSERT_EQ(save_error(theirs, "new"), "");
    EXPECT_EQ(read_file(theirs), "new");
    struct stat st;
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, UNPRIVILEGED_UID);
    EXPECT_FALSE(fs::exists(backups()));

    // Another user writing root's file: in place after a copy.
    share_work_folder();
    // Made after share_work_folder, which would otherwise have handed it to the unprivileged user.
    fs::path roots = work() / "roots.txt";
    write_file(roots, "old");
    // Anyone may write the content, but an ordinary user cannot give a new file to root, so
    // renaming one over it would change its owner.
    fs::permissions(roots, fs::perms(0666));
    std::string failure = run_unprivileged([&]() -> std::string {
        auto saved = text::safe_save(roots, "new");
        if (!saved) return saved.error().message;
        if (!fs::is_directory(shared_backups())) return "no copy was made";
        if (!fs::is_empty(shared_backups())) return "the copy was not deleted";
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(read_file(roots), "new");
    ASSERT_EQ(::stat(roots.c_str(), &st), 0);
    // Still root's, so the user's save wrote into the existing file.
    EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(SafeSaveTest, BackupFolderThatCannotBeMadeStopsTheSave) {
    fs::path a = work() / "a.txt", b = work() / "b.txt";
    write_file(a, "old");
    // The second name forces the in-place way, the one that depends on a copy. With a single name
    // the save would not need the backup folder, and this test would prove nothing.
    fs::create_hard_link(a, b);
    write_file(work() / "blocker", "");
    // The cache folder is set to a regular file, so making a folder below it fails with ENOTDIR.
    // That error has to come out both as text in the message and as the error kind.
    g_setenv("XDG_CACHE_HOME", (work() / "blocker").c_str(), TRUE);

    auto saved = text::safe_save(a, "new");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              fmt::format("a copy of the file could not be kept while saving it ({}), so nothing was written",
                          std::strerror(ENOTDIR)));
    EXPECT_EQ(saved.error().kind, base::ErrorKind::NotDirectory);
    // With no copy to fall back on, the file must not even be opened for truncation: the old text
    // has to be whole.
    EXPECT_EQ(read_file(a), "old");
}

// A folder has an error kind of its own, and it has to be noticed before any backup folder is
// made.
TEST_F(SafeSaveTest, FolderPathFailsWithoutACopy) {
    fs::path dir = work() / "folder";
    fs::create_directories(dir);
    auto saved = text::safe_save(dir, "x");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, base::ErrorKind::IsDirectory);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(SafeSaveTest, FailedWriteInPlacePutsTheOldContentBack) {
    fs::path a = work() / "a.txt", b = work() / "b.txt";
    write_file(a, "old content\n");
    fs::create_hard_link(a, b);

    // A file size limit makes the write fail part way, after the copy.
    std::string message = run_in_child([&]() -> std::string {
        // Going past the limit normally ends the process with this signal. With the signal
        // ignored, write returns EFBIG and safe_save gets the chance to undo its work.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 12 bytes of old text fit below 4096, so both the copy and putting it back succeed,
        // while the 65536 new bytes cannot fit. The limit is set in a child because it would
        // otherwise hold for the rest of the test process.
        struct rlimit limit = {4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
        auto saved = text::safe_save(a, std::string(64 * 1024, 'x'));
        return saved ? "saved" : saved.error().message;
    });
    EXPECT_THAT(message, HasSubstr(std::strerror(EFBIG)));
    EXPECT_THAT(message, EndsWith(" (the file is as it was)"));
    EXPECT_EQ(read_file(a), "old content\n");
    EXPECT_EQ(read_file(b), "old content\n");
    // Once the old text is back in the file the copy has no more use and must be gone.
    EXPECT_TRUE(backups_empty());
}

TEST_F(SafeSaveTest, CacheFolderAndItsParentsAreCreatedPrivate) {
    fs::path cache = work() / "c1" / "c2";
    // A given cache folder wins over the second argument, the temporary folder, which must not
    // even be created. Neither c1 nor c2 exists yet, so the check below covers parents made on the
    // way as well as the backup folder.
    auto dir = text::make_backup_dir(cache, work() / "unused");
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, cache / "save-backups");
    for (const fs::path& p : {work() / "c1", cache, cache / "save-backups"})
        EXPECT_EQ(mode_of(p), 0700u) << p;
    EXPECT_FALSE(fs::exists(work() / "unused"));
}

// One state in which a shared temporary folder may be found. Others can create entries there
// first, so what already exists at the expected path is accepted or refused by its type, owner and
// mode.
struct SharedTmpCase {
    const char* name;
    // Prepares `tmp`; returns false to skip the case for this user.
    std::function<bool(const fs::path& tmp)> prepare;
    bool accepted;
};

TEST_F(SafeSaveTest, BackupFolderInTheSharedTmpMustBePrivate) {
    // Sets the mode explicitly because create_directories goes by the umask. Just the last folder
    // of the path gets 0700; parents made along with it do not.
    auto private_dir = [](const fs::path& p) {
        fs::create_directories(p);
        fs::permissions(p, fs::perms(0700));
    };
    const SharedTmpCase cases[] = {
        {"missing folders are made", [](const fs::path&) { return true; }, true},
        {"own private folders",
         [&](const fs::path& tmp) {
             // The first call creates both folders but makes just the inner one private; the
             // second sets the mode of the outer one, which by then exists.
             private_dir(tmp / "tessarin" / "save-backups");
             private_dir(tmp / "tessarin");
             return true;
         },
         true},
        {"open to others",
         [&](const fs::path& tmp) {
             private_dir(tmp / "tessarin");
             // Others could read but not write here, and that alone is enough for a refusal.
             fs::permissions(tmp / "tessarin", fs::perms(0755));
             return true;
         },
         false},
        {"inner folder open to others",
         [&](const fs::path& tmp) {
             private_dir(tmp / "tessarin" / "save-backups");
             // The outer folder is private in this case, so the refusal has to come from checking
             // the inner one on its own.
             fs::permissions(tmp / "tessarin" / "save-backups", fs::perms(0777));
             private_dir(tmp / "tessarin");
             return true;
         },
         false},
        {"link to a private folder",
         [&](const fs::path& tmp) {
             private_dir(tmp / "elsewhere");
             // The folder behind the link would pass the checks; it is the link that must be
             // refused. A check that followed links would accept it.
             fs::create_directory_symlink(tmp / "elsewhere", tmp / "tessarin");
             return true;
         },
         false},
        {"a file",
         [&](const fs::path& tmp) {
             write_file(tmp / "tessarin", "");
             return true;
         },
         false},
        {"another user's folder",
         [&](const fs::path& tmp) {
             // Changing the owner takes root, so other users skip this case.
             if (!is_root()) return false;
             private_dir(tmp / "tessarin");
             return ::chown((tmp / "tessarin").c_str(), UNPRIVILEGED_UID, UNPRIVILEGED_UID) == 0;
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path tmp = work() / ("tmp" + std::to_string(n++));
        fs::create_directories(tmp);
        if (!c.prepare(tmp)) continue;
        // Without a cache folder the choice falls on `tmp`, with the same two levels below it:
        // tessarin, then save-backups.
        auto dir = text::make_backup_dir(std::nullopt, tmp);
        if (c.accepted) {
            ASSERT_TRUE(dir) << dir.error().message;
            EXPECT_EQ(*dir, tmp / "tessarin" / "save-backups");
            EXPECT_EQ(mode_of(tmp / "tessarin"), 0700u);
            EXPECT_EQ(mode_of(*dir), 0700u);
        } else {
            ASSERT_FALSE(dir);
            EXPECT_THAT(dir.error().message, HasSubstr("is not a private folder of this user"));
            // Matters for the link case: refusing must come before anything is created through the
            // link. In the other refused cases `elsewhere` does not exist and the check passes
            // trivially.
            EXPECT_FALSE(fs::exists(tmp / "elsewhere" / "save-backups"));
        }
    }
}

// Takes the fallback to the temporary folder through a whole save rather than by calling
// make_backup_dir directly. The same save is refused while a link sits in the way and succeeds
// once it is gone.
TEST_F(SafeSaveTest, WithoutAHomeTheCopyGoesToTheSharedTmp) {
    if (!is_root()) GTEST_SKIP() << "needs root to run as a user without a home folder";
    // A user without an account entry has no home folder to look up, so unsetting HOME really
    // leaves the save without one.
    uid_t uid = test::uid_without_account();
    fs::path tmp = work() / "tmp";
    fs::path a = work() / "a.txt", b = work() / "b.txt";
    fs::create_directories(tmp);
    write_file(a, "old");
    fs::create_hard_link(a, b);
    fs::create_directories(work() / "elsewhere");
    fs::permissions(work() / "elsewhere", fs::perms(0700));
    fs::create_directory_symlink(work() / "elsewhere", tmp / "tessarin");
    fs::permissions(home_.root(), fs::perms::others_exec, fs::perm_options::add);
    // The link and its private target now belong to the saving user, so being a link is the one
    // thing left to refuse it for.
    chown_tree(work(), uid);

    auto save_as_homeless = [&] {
        // Runs in a new child each time, so the environment changes stay out of this process and
        // the second try starts from a clean state.
        return run_in_child(
            [&]() -> std::string {
                g_unsetenv("HOME");
                g_unsetenv("XDG_CACHE_HOME");
                g_setenv("TMPDIR", tmp.c_str(), TRUE);
                auto saved = text::safe_save(a, "new");
                return saved ? "" : saved.error().message;
            },
            uid);
    };

    std::string refused = save_as_homeless();
    EXPECT_THAT(refused, StartsWith("a copy of the file could not be kept while saving it (the folder “" +
                                    (tmp / "tessarin").string() + "” is not a private folder"));
    EXPECT_EQ(read_file(a), "old");
    EXPECT_TRUE(fs::is_empty(work() / "elsewhere"));

    // Removes the link itself; the folder it points to stays.
    fs::remove(tmp / "tessarin");
    EXPECT_EQ(save_as_homeless(), "");
    // Read through the other name, which shows the save went in place and so did need the copy.
    EXPECT_EQ(read_file(b), "new");
    EXPECT_EQ(mode_of(tmp / "tessarin" / "save-backups"), 0700u);
    EXPECT_TRUE(fs::is_empty(tmp / "tessarin" / "save-backups"));
}

// Checks names of the form time-pid-name, where the last part gives way when the whole would pass
// the 255 bytes a file name may have.
TEST(BackupFileName, IsTimePidAndNameCutToFitAFileName) {
    const std::string pid = std::to_string(::getpid());
    std::string two_byte, four_byte;
    // 127 characters of 2 bytes make 254 bytes, and 63 of 4 bytes make 252. Both are valid file
    // names by themselves but no longer fit once the time and process id go in front.
    for (int i = 0; i < 127; ++i) two_byte += "é";
    for (int i = 0; i < 63; ++i) four_byte += "𝄞";
    const struct {
        const char* name;
        fs::path path;
        // The last part before any cutting. It must be valid UTF-8, so the stray byte 0xff is
        // expected as the three bytes of U+FFFD. The literals are split before the b because the
        // compiler would otherwise read it as one more hex digit.
        std::string full_name;
    } cases[] = {
        {"plain", "/x/notes.txt", "notes.txt"},
        {"invalid UTF-8",
         "/x/a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"no name", "/x/", ""},
        {"two-byte characters", fs::path("/x") / two_byte, two_byte},
        {"four-byte characters", fs::path("/x") / four_byte, four_byte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = text::backup_file_name(c.path);
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr));
        auto first = name.find('-');
        ASSERT_NE(first, std::string::npos);
        // What stands before the first dash consists of digits.
        EXPECT_EQ(name.find_first_not_of("0123456789"), first);
        ASSERT_EQ(name.substr(first + 1, pid.size() + 1), pid + "-");
        std::string part = name.substr(first + pid.size() + 2);
        // first + pid.size() + 2 is the length of the prefix with its two dashes. With a 19-digit
        // time and a 4-digit pid it is 25, so 230 bytes remain for the name.
        if (c.full_name.size() + first + pid.size() + 2 <= 255) {
            EXPECT_EQ(part, c.full_name);
        } else {
            // Cut on a character boundary, losing less than one character.
            EXPECT_EQ(c.full_name.substr(0, part.size()), part);
            // A character has at most 4 bytes, so cutting at a boundary wastes at most 3 and the
            // name has at least 252. With 230 bytes left, 57 characters of 4 bytes take 228, which
            // gives 253.
            EXPECT_GT(name.size(), 255u - 4);
        }
    }
}

// The name of 254 bytes is near the limit for the target itself. Putting time and pid in front
// without cutting would make the copy impossible to create, and the save would then refuse to
// write.
TEST_F(SafeSaveTest, LongNameStillGetsACopy) {
    std::string long_name;
    for (int i = 0; i < 127; ++i) long_name += "é";
    fs::path a = work() / long_name, b = work() / "b.txt";
    write_file(a, "old");
    fs::create_hard_link(a, b);
    ASSERT_EQ(save_error(a, "new"), "");
    EXPECT_EQ(read_file(b), "new");
    EXPECT_TRUE(backups_empty());
}

// set_owner stand-in: the system refuses the target's owner or group, as it
// does for a group this user is not in.
int refuse_owner(int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
}

// One reason why a new file could not take over the old one's owner, group or mode. The save has
// to notice it and fall back to writing in place.
struct InPlaceCase {
    const char* name;
    bool needs_root;
    // Makes the folder and the file in it, as root when the case needs it;
    // returns the file.
    std::function<fs::path(const fs::path& dir)> make;
    // Handed to safe_save as it is. The cases with {} depend on real ownership and need root to
    // set it up; refuse_owner brings about the refusal for any user.
    text::SaveCalls calls;
};

TEST_F(SafeSaveTest, FileTheNewFileCannotStandInForIsWrittenInPlaceAfterACopy) {
    // The unprivileged user owns the folders and files; the group (root's)
    // is not one of its groups.
    auto owned_by_user = [](const fs::path& path, mode_t mode) {
        if (is_root()) {
            ASSERT_EQ(::chown(path.c_str(), UNPRIVILEGED_UID, 0), 0);
        }
        // Comes after chown, which can clear the set-ID bits and so undo a mode set earlier.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    const InPlaceCase cases[] = {
        {"group this user is not in",
         true,
         [&](const fs::path& dir) {
             // The folder has no set-group-ID bit, so a new file gets the writer's own group, and
             // the writer may not change it to root's.
             owned_by_user(dir, 0755);
             write_file(dir / "f", "old content\n");
             owned_by_user(dir / "f", 0664);
             return dir / "f";
         },
         {}},
        {"set-group-ID bit the system would drop",
         true,
         [&](const fs::path& dir) {
             // New files in the folder get its group, so the owner change
             // passes and only the mode shows the difference.
             owned_by_user(dir, 02775);
             write_file(dir / "f", "old content\n");
             owned_by_user(dir / "f", 02664);
             return dir / "f";
         },
         {}},
        {"owner or group refused",
         false,
         [&](const fs::path& dir) {
             owned_by_user(dir, 0755);
             write_file(dir / "f", "old content\n");
             owned_by_user(dir / "f", 0644);
             return dir / "f";
         },
         {refuse_owner, {}}},
    };
    // Must come before the cases are built: it gives everything in the work folder to the user's
    // own group and would wipe out the groups that `make` sets.
    share_work_folder();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !is_root()) continue;
        fs::path dir = work() / ("case" + std::to_string(n++));
        fs::create_directories(dir);
        const fs::path file = c.make(dir);
        struct stat before;
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        // Runs as the user without root's group; as root the owner change would succeed and the
        // in-place way would not be needed.
        std::string failure = run_unprivileged([&]() -> std::string {
            auto saved = text::safe_save(file, "new\n", c.calls);
            if (!saved) return saved.error().message;
            if (!fs::is_directory(shared_backups())) return "no copy was made";
            if (!fs::is_empty(shared_backups())) return "the copy was not deleted";
            return "";
        });
        EXPECT_EQ(failure, "");
        EXPECT_EQ(read_file(file), "new\n");
        struct stat after;
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // The same inode is the proof of writing in place; content and mode alone could also come
        // from a renamed new file.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_gid, before.st_gid);
        // Writing takes the set-group-ID bit away from a file whose group
        // the writer is not in, however it is written.
        EXPECT_EQ(after.st_mode & ~S_ISGID, before.st_mode & ~S_ISGID);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"f"});
    }
}

// Write permission alone would let the in-place way go ahead, but making the copy needs to read
// the file. The save must stop there instead of writing without a copy.
TEST_F(SafeSaveTest, FileThatCanBeWrittenButNotReadIsNotWrittenInPlaceWithoutACopy) {
    share_work_folder();
    fs::path file = work() / "f.txt", other = work() / "other-name";
    write_file(file, "old");
    fs::create_hard_link(file, other);
    if (is_root()) {
        // The mode below grants something to the owner alone, so the unprivileged user has to be
        // the owner to be able to write.
        ASSERT_EQ(::chown(file.c_str(), UNPRIVILEGED_UID, UNPRIVILEGED_UID), 0);
    }
    fs::permissions(file, fs::perms(0200));
    std::string message = run_unprivileged([&] { return save_error(file, "new"); });
    EXPECT_EQ(message, fmt::format("a copy of the file could not be kept while saving it ({}), so nothing "
                                   "was written",
                                   std::strerror(EACCES)));
    EXPECT_EQ(read_file(other), "old");
}

// A write stand-in that takes `budget` bytes in all, then fails with ENOSPC
// like a disk that is full; after that first failure it takes `after` bytes.
struct FullDisk {
    // Bytes that can still be written. The count runs across calls, so each save under test needs
    // a fresh object.
    std::size_t budget;
    // Becomes the new budget at the first failure; 0 keeps the disk full for good.
    std::size_t after;
    // Makes sure `after` is handed out just once.
    bool failed = false;

    ssize_t operator()(int fd, const void* data, std::size_t size) {
        if (budget == 0) {
            if (!failed) {
                failed = true;
                budget = after;
            }
            errno = ENOSPC;
            return -1;
        }
        // Writes short when the budget runs out, as a real disk may. With a budget of 10, a
        // request for 25 writes 10 and returns 10, and the error comes with the next call.
        ssize_t n = ::write(fd, data, std::min(size, budget));
        if (n > 0) budget -= static_cast<std::size_t>(n);
        return n;
    }
};

// The disk fills up after the target has already been overwritten in part. What happens next
// depends on whether the old text can still be written back.
TEST_F(SafeSaveTest, FullDiskWhileWritingInPlace) {
    const std::string old_text(100 * 1000, 'o');
    const std::string new_text(300 * 1000, 'n');
    const std::string no_space = std::strerror(ENOSPC);
    const struct {
        const char* name;
        std::size_t after;  // bytes the disk takes once full
        bool restored;
    } cases[] = {
        {"the old content fits back", std::size_t(-1), true},
        {"nothing more can be written", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = work() / "f.txt";
        // Clears what an earlier case kept, so that the names listed below belong to this save.
        fs::remove_all(backups());
        write_file(file, old_text);
        // The refused owner change forces the in-place way. The 300,000 new bytes exceed the
        // budget of 262,144, so writing them must fail after the file has lost its old content.
        text::SaveCalls calls{refuse_owner, FullDisk{262144, c.after}};

        auto saved = text::safe_save(file, new_text, calls);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, base::ErrorKind::NoSpace);
        std::vector<std::string> kept = names_in(backups());
        if (c.restored) {
            EXPECT_EQ(saved.error().message, no_space + " (the file is as it was)");
            EXPECT_EQ(read_file(file), old_text);
            EXPECT_TRUE(kept.empty());
        } else {
            // The copy, and its record for the next run to offer it back.
            ASSERT_EQ(kept.size(), 2u);
            // Both names start with the same time and pid. A dash follows in the copy's name and a
            // dot in the record's, and the dash sorts first, so kept[0] is the copy.
            const fs::path backup = backups() / kept[0];
            // The record holds the full path of the target and nothing else, not even a line
            // ending.
            EXPECT_EQ(read_file(backups() / kept[1]), file.string());
            EXPECT_THAT(kept[1], EndsWith(".target"));
            EXPECT_EQ(
                saved.error().message,
                no_space + ". The file may be incomplete: what it held before is kept in " + backup.string());
            EXPECT_EQ(read_file(backup), old_text);
        }
    }
}

TEST_F(SafeSaveTest, FullDiskWhileWritingTheNewFileLeavesTheTargetAndNoTemporaryFile) {
    fs::path file = work() / "f.txt";
    write_file(file, "old content\n");
    // Here the owner change is not replaced, so the save takes the way with a new file, and it is
    // that file which runs out of space.
    auto saved = text::safe_save(file, std::string(300 * 1000, 'n'), {{}, FullDisk{262144, 0}});
    ASSERT_FALSE(saved);
    // The plain system error, with no remark about the file: the target was not touched, so there
    // was nothing to put back.
    EXPECT_EQ(saved.error().message, std::strerror(ENOSPC));
    EXPECT_EQ(read_file(file), "old content\n");
    EXPECT_EQ(names_in(work()), std::vector<std::string>{"f.txt"});
    EXPECT_FALSE(fs::exists(backups()));
}

// Ends the process in the middle of a save, where no cleanup code can run, and then checks that
// the old text can still be found and that a later run can tidy up.
TEST_F(SafeSaveTest, KillDuringASaveLeavesTheOldContentInTheFileOrItsCopy) {
    const std::string old_text = "old content\n";
    const struct {
        const char* name;
        bool hard_linked;  // written in place
    } cases[] = {{"new file renamed over the target", false}, {"written in place", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = work() / ("case" + std::to_string(n++));
        fs::path file = dir / "f.txt";
        write_file(file, old_text);
        // The second name is what sends this case the in-place way.
        if (c.hard_linked) fs::create_hard_link(file, dir / "other-name");
        fs::remove_all(backups());

        // Past the file size limit the system ends the process, as a kill
        // in the middle of writing would.
        std::string outcome = run_in_child([&]() -> std::string {
            // Set explicitly because an ignored signal is inherited by child processes, and write
            // would then return an error instead of ending the process.
            std::signal(SIGXFSZ, SIG_DFL);
            // The signal's default action also dumps core, and a limit of 0 keeps such a file from
            // being written. The 4096 bytes leave room for the copy of the old text but not for
            // the 65536 new ones.
            struct rlimit no_core = {0, 0}, limit = {4096, 4096};
            if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return "setrlimit failed";
            auto saved = text::safe_save(file, std::string(64 * 1024, 'x'));
            return saved ? "saved" : saved.error().message;
        });
        // Makes sure the process really died; a save that returned an error would have cleaned up
        // and left nothing to test.
        ASSERT_EQ(outcome, "the child process ended abnormally");
        if (c.hard_linked) {
            // The copy, and the record of which file it is a copy of.
            std::vector<std::string> kept = names_in(backups());
            ASSERT_EQ(kept.size(), 2u);
            const auto unfinished = text::find_unfinished_saves(backups());
            ASSERT_EQ(unfinished.size(), 1u);
            EXPECT_EQ(unfinished[0].target, file);
            EXPECT_EQ(read_file(unfinished[0].backup), old_text);
            // The file was cut off part way, so the copy is now the one place with the old text.
            EXPECT_NE(read_file(file), old_text);
            EXPECT_EQ(text::backup_dir(), backups());

            // Writes the old text back into the same inode, as the second name shows, and
            // afterwards deletes both the copy and its record.
            ASSERT_TRUE(text::restore_unfinished_save(unfinished[0]));
            EXPECT_EQ(read_file(file), old_text);
            EXPECT_EQ(read_file(dir / "other-name"), old_text);
            EXPECT_TRUE(backups_empty());
        } else {
            EXPECT_EQ(read_file(file), old_text);
            // The half-written new file stays until the folder is saved
            // into again, once its process has ended and it has been quiet
            // a while.
            std::vector<std::string> names = names_in(dir);
            ASSERT_EQ(names.size(), 2u);
            // The temporary file's name starts with a dot, which sorts before the f of f.txt.
            const fs::path temporary = dir / names[0];
            ASSERT_TRUE(text::parse_leftover_name(names[0]));
            // Its process has ended, but the file was written a moment ago, and both conditions
            // must hold before it is removed.
            EXPECT_EQ(text::remove_stale_temporaries(dir), 0u) << "written to just now";
            set_mtime_back(temporary, 2 * text::TEMPORARY_QUIET_SECONDS);
            // Saving a different file in the folder is enough to clear the leftover away.
            ASSERT_EQ(save_error(dir / "g.txt", "g"), "");
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"f.txt", "g.txt"}));
        }
    }
}

// Cleaning up deletes files in the user's own folders, so each near miss of a name, a process
// still running or a link must be left alone.
TEST_F(SafeSaveTest, OnlyLeftoversOfThisUsersEndedRunsAreTouched) {
    // A process that has ended, for the names of leftovers.
    pid_t ended = ::fork();
    // _exit skips the exit handlers and buffered output copied from the test process, which would
    // otherwise run or be printed twice.
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    // Until it is waited for, an ended child still holds its process id and would look alive.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string gone = std::to_string(ended), alive = std::to_string(::getpid());

    const fs::path dir = work() / "folder";
    // Each name with whether it must be removed. The first alone fits: an ended process and eight
    // lowercase hex digits. The others have a live process, capitals, seven digits, a suffix, or
    // no leading dot, among other things.
    const std::vector<std::pair<std::string, bool>> temporaries = {
        {".tessarin-save-" + gone + "-0123abcd", true},
        {".tessarin-save-0123abcd", false},  // without a process id: not quiet for a day yet
        {".tessarin-save-" + alive + "-0123abcd", false},
        {".tessarin-save-" + gone + "-0123ABCD", false},
        {".tessarin-save-" + gone + "-0123abc", false},
        {".tessarin-save-" + gone + "-0123abcd.txt", false},
        {".tessarin-save-x", false},
        {"tessarin-save-" + gone + "-0123abcd", false},
    };
    for (const auto& [name, _] : temporaries) {
        write_file(dir / name, "half");
        // Makes the files old enough, so that those with a proper name are kept for another reason
        // than having just been written.
        set_mtime_back(dir / name, 2 * text::TEMPORARY_QUIET_SECONDS);
    }
    // A link by that name, to a file elsewhere, is not ours to remove.
    write_file(work() / "elsewhere", "keep");
    const std::string link = ".tessarin-save-" + gone + "-00000001";
    fs::create_symlink(work() / "elsewhere", dir / link);
    EXPECT_EQ(text::remove_stale_temporaries(dir), 1u);
    for (const auto& [name, removed] : temporaries) EXPECT_EQ(fs::exists(dir / name), !removed) << name;
    EXPECT_TRUE(fs::is_symlink(dir / link));

    // Records: of an ended run with its copy (offered), of a running one
    // (left), of an ended run without a copy (removed), and a copy without
    // a record (left alone).
    fs::create_directories(backups());
    // Sets 0700, the mode a save gives this folder itself.
    fs::permissions(backups(), fs::perms::owner_all);
    const fs::path target = work() / "t.txt";
    auto put = [&](const std::string& name, const std::string& content) {
        write_file(backups() / name, content);
    };
    // A record and its copy belong together by time and pid: 100-<pid>.target goes with
    // 100-<pid>-t.txt.
    put("100-" + gone + ".target", target.string());
    put("100-" + gone + "-t.txt", "old");
    put("200-" + alive + ".target", target.string());
    put("200-" + alive + "-t.txt", "old");
    put("300-" + gone + ".target", target.string());
    put("400-" + gone + "-t.txt", "old");
    // This record has its copy and an ended process, but it names a relative path, which would
    // depend on the current folder. It must not be offered.
    put("500-" + gone + ".target", "relative/t.txt");
    put("500-" + gone + "-t.txt", "old");
    const auto found = text::find_unfinished_saves(backups());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].target, target);
    EXPECT_EQ(found[0].backup, backups() / ("100-" + gone + "-t.txt"));
    EXPECT_EQ(found[0].record, backups() / ("100-" + gone + ".target"));
    // A record without a copy has nothing to offer, so the search itself removes it.
    EXPECT_FALSE(fs::exists(backups() / ("300-" + gone + ".target")));
    EXPECT_TRUE(fs::exists(backups() / ("400-" + gone + "-t.txt")));
    EXPECT_TRUE(fs::exists(backups() / ("200-" + alive + ".target")));

    // Drops the copy and the record without restoring anything: the target did not exist before
    // and must not appear now.
    text::discard_unfinished_save(found[0]);
    EXPECT_FALSE(fs::exists(found[0].backup));
    EXPECT_FALSE(fs::exists(found[0].record));
    EXPECT_FALSE(fs::exists(target));
}

// The kind comes from the shape of the name. A dash after the pid makes it a copy whatever
// follows, so 1-42-a.target is a copy of a file called a.target, while 1-42.target is a record.
TEST(SaveLeftoverName, NamesOfTemporariesBackupsAndRecords) {
    using Kind = text::SaveLeftoverName::Kind;
    struct Case {
        const char* name;
        // Empty when the name must be refused.
        std::optional<Kind> kind;
        // Has to fit in 64 bits: the case with 23 digits must be refused and not wrapped around. A
        // single 0 is a valid stamp, but a leading zero as in 01 is not.
        std::uint64_t stamp;
        // 0 stands for a temporary name without a process id. Written out as a number, 0 is
        // refused, and so is 4294967296, which is 2 to the power 32 and would turn into 0 if cut
        // to 32 bits.
        pid_t pid;
    } cases[] = {
        {".tessarin-save-42-0123abcd", Kind::Temporary, 0, 42},
        {".tessarin-save-0123abcd", Kind::Temporary, 0, 0},
        {"1700000000000000000-42-notes.txt", Kind::Backup, 1700000000000000000u, 42},
        {"1-42-", Kind::Backup, 1, 42},
        {"1-42-a.target", Kind::Backup, 1, 42},
        {"1-42.target", Kind::Record, 1, 42},
        {"1-42.targets", std::nullopt, 0, 0},
        {"1-0.target", std::nullopt, 0, 0},
        {"1-4294967296-x", std::nullopt, 0, 0},
        {"99999999999999999999999-1-x", std::nullopt, 0, 0},
        {"-42-x", std::nullopt, 0, 0},
        {"1--x", std::nullopt, 0, 0},
        {"0-42-x", Kind::Backup, 0, 42},
        {"01-42.target", std::nullopt, 0, 0},
        {".tessarin-save-042-0123abcd", std::nullopt, 0, 0},
        {".tessarin-save--0123abcd", std::nullopt, 0, 0},
        {"notes.txt", std::nullopt, 0, 0},
        {"", std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = text::parse_leftover_name(c.name);
        ASSERT_EQ(parsed.has_value(), c.kind.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, *c.kind);
        EXPECT_EQ(parsed->stamp, c.stamp);
        EXPECT_EQ(parsed->pid, c.pid);
    }
}

TEST_F(SafeSaveTest, NewFileTakesTheModeOfAnyNewFile) {
    fs::path file = work() / "fresh.txt";
    // The umask belongs to the whole process, so it is changed in a child. 0666 without the bits
    // of 027 gives the 0640 expected below; a temporary file's stricter private mode must not
    // remain.
    std::string failure = run_in_child([&]() -> std::string {
        ::umask(027);
        auto saved = text::safe_save(file, "x");
        return saved ? "" : saved.error().message;
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(names_in(work()), std::vector<std::string>{"fresh.txt"});
}

// Opening a pipe for writing waits until somebody reads from it, so a save that opened it without
// care would hang the test.
TEST_F(SafeSaveTest, SomethingElseThanAFileIsRefusedWithoutWaitingOnIt) {
    fs::path fifo = work() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("pipe", work() / "link-to-pipe");
    const struct {
        fs::path path;
        const char* name;
    } cases[] = {
        {fifo, "pipe"},
        {work() / "link-to-pipe", "link-to-pipe"},
        {"/dev/null", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto saved = text::safe_save(c.path, "new");
        ASSERT_FALSE(saved);
        // The message names the path as the caller gave it: for the link it says link-to-pipe, not
        // the pipe it leads to.
        EXPECT_EQ(saved.error().message, fmt::format("\u201c{}\u201d is not a regular file", c.name));
    }
    // A rename would have put a regular file in the place of the pipe.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(names_in(work()), (std::vector<std::string>{"link-to-pipe", "pipe"}));
    EXPECT_FALSE(fs::exists(backups()));
}

// A POSIX access control list as the system stores it in an extended
// attribute: the owner, `user` and the others may read, the group not.
std::string acl_granting_read_to(uid_t user) {
    // One entry takes 8 bytes: 2 for the tag, 2 for the permissions and 4 for the user or group
    // id, without padding. Copying field by field avoids relying on a struct layout.
    auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
        std::string out(8, '\0');
        std::memcpy(out.data(), &tag, 2);
        std::memcpy(out.data() + 2, &perm, 2);
        std::memcpy(out.data() + 4, &id, 4);
        return out;
    };
    // `none` fills the id of entries that name no particular user. The whole list is 4 bytes of
    // version and 5 entries of 8, 44 bytes in all.
    const uint32_t version = 2, none = 0xffffffff;
    std::string acl(reinterpret_cast<const char*>(&version), 4);
    acl += entry(0x01, 6, none);  // owner
    acl += entry(0x02, 4, user);  // named user
    acl += entry(0x04, 0, none);  // group
    acl += entry(0x10, 4, none);  // mask
    acl += entry(0x20, 4, none);  // others
    return acl;
}

// With flags 0 the attribute is created or replaced. False also covers a file system that does not
// support the attribute, which the caller uses to skip its test.
bool set_xattr(const fs::path& path, const char* name, const std::string& value) {
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// Returns the sorted attribute names. An error, such as a list longer than the buffer, gives an
// empty result.
std::vector<std::string> xattrs_of(const fs::path& path) {
    std::string list(4096, '\0');
    ssize_t n = ::listxattr(path.c_str(), list.data(), list.size());
    std::vector<std::string> names;
    // The names come one after another, each ended by a zero byte. For user.a and user.b, 14 bytes
    // in all, `at` goes from 0 to 7 and then to 14, where the loop stops.
    for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n); at = list.find('\0', at) + 1)
        names.emplace_back(list.c_str() + at);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SafeSaveTest, ReplacedFileKeepsItsExtendedAttributesAndAccessList) {
    const std::string acl = acl_granting_read_to(UNPRIVILEGED_UID);
    fs::path file = work() / "f.txt";
    write_file(file, "old");
    if (!set_xattr(file, "user.origin", "kept") || !set_xattr(file, "system.posix_acl_access", acl))
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes or access lists";
    // With an access list the group bits of the mode show the mask, so this reads 0644 although
    // the group's own entry grants nothing. Keeping the mode without the list would let the group
    // read the file.
    const mode_t mode = mode_of(file);
    const ino_t before = inode_of(file);

    ASSERT_EQ(save_error(file, "new"), "");
    EXPECT_NE(inode_of(file), before);
    EXPECT_EQ(xattrs_of(file), (std::vector<std::string>{"system.posix_acl_access", "user.origin"}));
    // Zeroed and longer than the value, so the 4 bytes read back form a terminated string.
    char value[16] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    // The 16 spare bytes let a list that has grown be read and compared, instead of failing for
    // lack of room.
    std::string got(acl.size() + 16, '\0');
    // An error of -1 becomes length 0, so the comparison fails on an empty string instead of
    // resizing to a huge length.
    got.resize(static_cast<std::size_t>(
        std::max<ssize_t>(0, ::getxattr(file.c_str(), "system.posix_acl_access", got.data(), got.size()))));
    EXPECT_EQ(got, acl);
    EXPECT_EQ(mode_of(file), mode);

    // A folder's default list reaches new files, not the file that was
    // replaced, which had none.
    fs::path dir = work() / "inherits";
    fs::create_directories(dir);
    // Written before the folder gets its default list, so this file has none. The new file that
    // replaces it is created afterwards and would inherit one unless the save takes it off.
    write_file(dir / "plain.txt", "old");
    ASSERT_TRUE(set_xattr(dir, "system.posix_acl_default", acl));
    ASSERT_EQ(save_error(dir / "plain.txt", "new"), "");
    EXPECT_EQ(xattrs_of(dir / "plain.txt"), std::vector<std::string>{});
}

}  // namespace
