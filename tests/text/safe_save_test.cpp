#include "text/safe_save.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <grp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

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

bool is_root() {
    return ::geteuid() == 0;
}

uid_t uid_without_account() {
    uid_t uid = 54321;
    while (::getpwuid(uid)) ++uid;
    return uid;
}

void chown_tree(const fs::path& root, uid_t uid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
}

mode_t mode_of(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SafeSaveTest : public test::HomeTest {
protected:
    fs::path work() const { return home_.work(); }
    fs::path backups() const { return home_.cache_dir() / "save-backups"; }
    bool backups_empty() const { return fs::is_directory(backups()) && fs::is_empty(backups()); }
    std::string save_error(const fs::path& path, std::string_view bytes) {
        auto saved = text::safe_save(path, bytes);
        return saved ? std::string() : saved.error().message;
    }

    // Makes the work folder usable by the unprivileged user of the tests that
    // run as root; `run_unprivileged` then runs as that user with its own
    // cache folder in `work()/cache`.
    void share_work_folder() {
        fs::permissions(home_.root(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
        fs::create_directories(work() / "cache");
        if (is_root()) chown_tree(work(), UNPRIVILEGED_UID);
    }
    std::string run_unprivileged(const std::function<std::string()>& body) {
        auto with_cache = [&] {
            g_setenv("XDG_CACHE_HOME", (work() / "cache").c_str(), TRUE);
            return body();
        };
        return is_root() ? run_in_child(with_cache, UNPRIVILEGED_UID) : with_cache();
    }
    fs::path shared_backups() const { return work() / "cache" / "tessarin" / "save-backups"; }
};

TEST_F(SafeSaveTest, ReplacesAFileKeepingItsModeWithoutACopy) {
    fs::path file = work() / "notes.txt";
    write_file(file, "old\n");
    fs::permissions(file, fs::perms(0640));

    ASSERT_EQ(save_error(file, std::string("new\0bytes\r\n", 11)), "");
    EXPECT_EQ(read_file(file), std::string("new\0bytes\r\n", 11));
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(SafeSaveTest, NewFileIsCreatedWithoutACopy) {
    fs::path file = work() / "fresh.txt";
    ASSERT_EQ(save_error(file, "hello"), "");
    EXPECT_EQ(read_file(file), "hello");
    EXPECT_FALSE(fs::exists(backups()));

    // The target's folder is not created.
    EXPECT_NE(save_error(work() / "missing" / "x.txt", "x"), "");
    EXPECT_FALSE(fs::exists(work() / "missing"));
}

struct LinkCase {
    const char* name;
    // Builds the links in `dir` and returns the path to save to.
    std::function<fs::path(const fs::path& dir)> make;
    // The file that must hold the new content, relative to `dir`; null when
    // the save must fail and leave `target` as it was.
    const char* written;
};

fs::path make_chain(const fs::path& dir, int links) {
    write_file(dir / "target", "old");
    for (int i = 0; i < links; ++i) {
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
             fs::create_symlink(dir / "sub" / "target", dir / "l2");
             fs::create_symlink("l2", dir / "l1");
             return dir / "l1";
         },
         "sub/target"},
        {"dangling link, absolute target",
         [](const fs::path& dir) {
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
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.written) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(read_file(dir / c.written), "new");
        } else {
            EXPECT_NE(error, "");
            EXPECT_EQ(read_file(dir / "target"), "old");
        }
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(backups()));
    fs::current_path(cwd);
}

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
        fs::permissions(dir, fs::perms(0555));
        auto saved = text::safe_save(file, "new");
        if (!saved) return saved.error().message;
        if (read_file(file) != "new") return "content not written";
        if (fs::exists(dir / ".goutputstream") || std::distance(fs::directory_iterator(dir), {}) != 1)
            return "extra files in the folder";
        if (!fs::is_directory(shared_backups())) return "no copy was made";
        if (!fs::is_empty(shared_backups())) return "the copy was not deleted";
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST_F(SafeSaveTest, FileOfAnotherOwner) {
    if (!is_root()) GTEST_SKIP() << "only root can make a file that another user owns";

    // As root GIO replaces the file and gives it its owner back: no copy.
    fs::path theirs = work() / "theirs.txt";
    write_file(theirs, "old");
    ASSERT_EQ(::chown(theirs.c_str(), UNPRIVILEGED_UID, UNPRIVILEGED_UID), 0);
    ASSERT_EQ(save_error(theirs, "new"), "");
    EXPECT_EQ(read_file(theirs), "new");
    struct stat st;
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, UNPRIVILEGED_UID);
    EXPECT_FALSE(fs::exists(backups()));

    // Another user writing root's file: in place after a copy.
    share_work_folder();
    fs::path roots = work() / "roots.txt";
    write_file(roots, "old");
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
    EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(SafeSaveTest, BackupFolderThatCannotBeMadeStopsTheSave) {
    fs::path a = work() / "a.txt", b = work() / "b.txt";
    write_file(a, "old");
    fs::create_hard_link(a, b);
    write_file(work() / "blocker", "");
    g_setenv("XDG_CACHE_HOME", (work() / "blocker").c_str(), TRUE);

    auto saved = text::safe_save(a, "new");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              fmt::format("a copy of the file could not be kept while saving it ({}), so nothing was written",
                          std::strerror(ENOTDIR)));
    EXPECT_EQ(saved.error().kind, base::ErrorKind::NotDirectory);
    EXPECT_EQ(read_file(a), "old");
}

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
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
        auto saved = text::safe_save(a, std::string(64 * 1024, 'x'));
        return saved ? "saved" : saved.error().message;
    });
    EXPECT_THAT(message, HasSubstr(std::strerror(EFBIG)));
    EXPECT_THAT(message, EndsWith(" (the file is as it was)"));
    EXPECT_EQ(read_file(a), "old content\n");
    EXPECT_EQ(read_file(b), "old content\n");
    EXPECT_TRUE(backups_empty());
}

TEST_F(SafeSaveTest, CacheFolderAndItsParentsAreCreatedPrivate) {
    fs::path cache = work() / "c1" / "c2";
    auto dir = text::make_backup_dir(cache, work() / "unused");
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, cache / "save-backups");
    for (const fs::path& p : {work() / "c1", cache, cache / "save-backups"})
        EXPECT_EQ(mode_of(p), 0700u) << p;
    EXPECT_FALSE(fs::exists(work() / "unused"));
}

struct SharedTmpCase {
    const char* name;
    // Prepares `tmp`; returns false to skip the case for this user.
    std::function<bool(const fs::path& tmp)> prepare;
    bool accepted;
};

TEST_F(SafeSaveTest, BackupFolderInTheSharedTmpMustBePrivate) {
    auto private_dir = [](const fs::path& p) {
        fs::create_directories(p);
        fs::permissions(p, fs::perms(0700));
    };
    const SharedTmpCase cases[] = {
        {"missing folders are made", [](const fs::path&) { return true; }, true},
        {"own private folders",
         [&](const fs::path& tmp) {
             private_dir(tmp / "tessarin" / "save-backups");
             private_dir(tmp / "tessarin");
             return true;
         },
         true},
        {"open to others",
         [&](const fs::path& tmp) {
             private_dir(tmp / "tessarin");
             fs::permissions(tmp / "tessarin", fs::perms(0755));
             return true;
         },
         false},
        {"inner folder open to others",
         [&](const fs::path& tmp) {
             private_dir(tmp / "tessarin" / "save-backups");
             fs::permissions(tmp / "tessarin" / "save-backups", fs::perms(0777));
             private_dir(tmp / "tessarin");
             return true;
         },
         false},
        {"link to a private folder",
         [&](const fs::path& tmp) {
             private_dir(tmp / "elsewhere");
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
        auto dir = text::make_backup_dir(std::nullopt, tmp);
        if (c.accepted) {
            ASSERT_TRUE(dir) << dir.error().message;
            EXPECT_EQ(*dir, tmp / "tessarin" / "save-backups");
            EXPECT_EQ(mode_of(tmp / "tessarin"), 0700u);
            EXPECT_EQ(mode_of(*dir), 0700u);
        } else {
            ASSERT_FALSE(dir);
            EXPECT_THAT(dir.error().message, HasSubstr("is not a private folder of this user"));
            EXPECT_FALSE(fs::exists(tmp / "elsewhere" / "save-backups"));
        }
    }
}

TEST_F(SafeSaveTest, WithoutAHomeTheCopyGoesToTheSharedTmp) {
    if (!is_root()) GTEST_SKIP() << "needs root to run as a user without a home folder";
    uid_t uid = uid_without_account();
    fs::path tmp = work() / "tmp";
    fs::path a = work() / "a.txt", b = work() / "b.txt";
    fs::create_directories(tmp);
    write_file(a, "old");
    fs::create_hard_link(a, b);
    fs::create_directories(work() / "elsewhere");
    fs::permissions(work() / "elsewhere", fs::perms(0700));
    fs::create_directory_symlink(work() / "elsewhere", tmp / "tessarin");
    fs::permissions(home_.root(), fs::perms::others_exec, fs::perm_options::add);
    chown_tree(work(), uid);

    auto save_as_homeless = [&] {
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

    fs::remove(tmp / "tessarin");
    EXPECT_EQ(save_as_homeless(), "");
    EXPECT_EQ(read_file(b), "new");
    EXPECT_EQ(mode_of(tmp / "tessarin" / "save-backups"), 0700u);
    EXPECT_TRUE(fs::is_empty(tmp / "tessarin" / "save-backups"));
}

TEST(BackupFileName, IsTimePidAndNameCutToFitAFileName) {
    const std::string pid = std::to_string(::getpid());
    std::string two_byte, four_byte;
    for (int i = 0; i < 127; ++i) two_byte += "é";
    for (int i = 0; i < 63; ++i) four_byte += "𝄞";
    const struct {
        const char* name;
        fs::path path;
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
        EXPECT_EQ(name.find_first_not_of("0123456789"), first);
        ASSERT_EQ(name.substr(first + 1, pid.size() + 1), pid + "-");
        std::string part = name.substr(first + pid.size() + 2);
        if (c.full_name.size() + first + pid.size() + 2 <= 255) {
            EXPECT_EQ(part, c.full_name);
        } else {
            // Cut on a character boundary, losing less than one character.
            EXPECT_EQ(c.full_name.substr(0, part.size()), part);
            EXPECT_GT(name.size(), 255u - 4);
        }
    }
}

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

}  // namespace
