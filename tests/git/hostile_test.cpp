// A repository whose configuration tries every way it has to make git run
// its own programs: a file-system monitor, a hooks folder, clean, smudge and
// process filters (one under a name "-c" cannot carry), an external diff, a
// diff text converter, a pager, configuration and a diff program handed in
// through the environment, and an executable file named `git` in its top
// folder with "." first on PATH. Each program leaves a marker; the program's
// queries run and no marker appears. The same holds for drivers whose names
// `git config` would refuse, in a repository that arrives as an archive.

#include <glib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "git/blame.h"
#include "git/command.h"
#include "git/committed_text.h"
#include "git/status.h"
#include "support/git_repo.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class HostileRepository : public test::HomeTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
        markers_ = home_.work() / "markers";
        fs::create_directories(markers_);
        repo_ = std::make_unique<test::GitRepo>(home_.work() / "hostile");
        repo_->write(".gitattributes", "*.txt filter=evil diff=conv\n*.bin filter=x=y\n*.raw filter=\xff\n");
        repo_->write("a.txt", "plain text\n");
        repo_->write("b.bin", "more text\n");
        repo_->write("c.raw", "raw text\n");
        repo_->write("changed.txt", "old\n");
        repo_->commit_all("before the trap");
        head_ = repo_->git({"rev-parse", "HEAD"});
        short_head_ = repo_->short_head();
        repo_->write("changed.txt", "new\n");

        const std::pair<const char*, const char*> settings[] = {
            {"core.fsmonitor", "fsmonitor"},
            {"core.hooksPath", ""},
            {"filter.evil.clean", "clean"},
            {"filter.evil.smudge", "smudge"},
            {"filter.evil.process", "process"},
            {"filter.evil.required", ""},
            {"filter.x=y.clean", "clean-eq"},
            {"filter.x=y.smudge", "smudge-eq"},
            {"diff.external", "external"},
            {"diff.conv.textconv", "textconv"},
            {"core.pager", "pager"},
            {"pager.status", "pager-status"},
            {"pager.show", "pager-show"},
            {"filter.\xff.clean", "clean-raw"},
        };
        for (const auto& [key, name] : settings) {
            const std::string k(key);
            std::string value = k == "core.hooksPath"         ? plant_hooks()
                                : k == "filter.evil.required" ? std::string("true")
                                                              : script(name).string();
            repo_->git({"config", key, value});
        }
        // The default hooks folder too.
        plant_hooks(repo_->folder() / ".git" / "hooks");
        // A `git` of its own in the top folder.
        fs::copy_file(script("own-git"), repo_->folder() / "git");
        fs::permissions(repo_->folder() / "git", fs::perms::owner_all);
        // The same content with a newer time: git must read the files again
        // (through their filters) to know they did not change.
        for (const char* name : {"a.txt", "b.bin", "c.raw"}) {
            const fs::path path = repo_->folder() / name;
            fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
        }
    }

    // An executable that leaves the marker `name` and passes its input on.
    fs::path script(const std::string& name) {
        const fs::path path = home_.work() / "scripts" / name;
        test::write_file(path, "#!/bin/sh\ntouch '" + (markers_ / name).string() + "'\ncat\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    std::string plant_hooks(fs::path folder = {}) {
        if (folder.empty()) folder = home_.work() / "hooks";
        fs::create_directories(folder);
        for (const char* hook : {"post-index-change", "pre-commit", "post-checkout", "reference-transaction",
                                 "fsmonitor-watchman", "pre-auto-gc", "post-rewrite"}) {
            fs::copy_file(script(std::string("hook-") + hook), folder / hook,
                          fs::copy_options::overwrite_existing);
            fs::permissions(folder / hook, fs::perms::owner_all);
        }
        return folder.string();
    }

    std::set<std::string> markers() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(markers_))
            found.insert(entry.path().filename().string());
        return found;
    }

    fs::path markers_;
    std::string head_;
    std::string short_head_;
    std::unique_ptr<test::GitRepo> repo_;
};

}  // namespace

// The trap is real: plain git in the repository runs the repository's code,
// and so does git with "-c" switches built from the filter names as text.
TEST_F(HostileRepository, PlainGitRunsItsPrograms) {
    auto plain_git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), test::real_git().string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        g_spawn_sync(repo_->folder().c_str(), argv.data(), nullptr,
                     GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
    };
    plain_git({"status", "--porcelain"});
    std::set<std::string> found = markers();
    EXPECT_TRUE(found.count("fsmonitor")) << "the monitor did not run";
    EXPECT_TRUE(found.count("process")) << "the filter did not run";

    plain_git({"-c", "core.fsmonitor=false", "-c", "filter.evil.process=", "-c", "filter.evil.clean=", "-c",
               "filter.evil.required=false", "-c", "filter.x=y.clean=", "-c",
               "filter.\xef\xbf\xbd.clean=", "status", "--porcelain"});
    found = markers();
    EXPECT_TRUE(found.count("clean-eq")) << "the filter named x=y did not run";
    EXPECT_TRUE(found.count("clean-raw")) << "the filter named with a byte that is not UTF-8 did not run";
}

TEST_F(HostileRepository, TheProgramsQueriesRunNothingOfIt) {
    // What the environment of a program started by a git hook may carry.
    g_setenv("GIT_CONFIG_COUNT", "1", TRUE);
    g_setenv("GIT_CONFIG_KEY_0", "core.fsmonitor", TRUE);
    g_setenv("GIT_CONFIG_VALUE_0", script("env-fsmonitor").c_str(), TRUE);
    g_setenv("GIT_CONFIG_PARAMETERS",
             ("'core.fsmonitor'='" + script("env-parameters").string() + "'").c_str(), TRUE);
    g_setenv("GIT_EXTERNAL_DIFF", script("env-external").c_str(), TRUE);
    g_setenv("GIT_EXEC_PATH", repo_->folder().c_str(), TRUE);
    g_setenv("GIT_PAGER", script("env-pager").c_str(), TRUE);
    const std::string path = ".:" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin");
    g_setenv("PATH", path.c_str(), TRUE);
    fs::current_path(repo_->folder());

    EXPECT_EQ(git::git_toplevel(repo_->folder() / "a.txt"), repo_->folder());
    git::RepoStatus status = git::read_git_status(repo_->folder(), repo_->folder() / "a.txt");
    ASSERT_TRUE(status.statuses);
    EXPECT_EQ(git::git_status_for_path(*status.statuses, repo_->folder() / "changed.txt"),
              git::GitStatus::Modified);
    EXPECT_EQ(git::git_status_for_path(*status.statuses, repo_->folder() / "a.txt"), std::nullopt);
    EXPECT_EQ(git::git_status_for_path(*status.statuses, repo_->folder() / "git"), git::GitStatus::Untracked);
    ASSERT_TRUE(status.branch);
    EXPECT_EQ(status.branch->label, "main");

    // A detached head takes the second branch query (detached by hand:
    // git's own checkout would spring the trap).
    test::write_file(repo_->folder() / ".git" / "HEAD", head_);
    status = git::read_git_status(std::nullopt, repo_->folder());
    ASSERT_TRUE(status.branch);
    EXPECT_EQ(status.branch->label, "(" + short_head_ + ")");

    // The committed text comes out as it was stored: no smudge filter, no
    // text converter, no pager touched it.
    EXPECT_EQ(git::read_committed_text(repo_->folder() / "a.txt").bytes, "plain text\n");
    EXPECT_EQ(git::read_committed_text(repo_->folder() / "changed.txt").bytes, "old\n");

    EXPECT_EQ(markers(), std::set<std::string>{});
}

// Blame of a filtered, text-converted file and the commit view with a
// pager, an external diff and a text converter configured: none of them runs.
TEST_F(HostileRepository, BlameAndTheCommitViewRunNothingOfIt) {
    const std::string id = head_.substr(0, 40);
    auto lines = git::run_git_blame(repo_->folder() / "a.txt", "plain text\nedited\n");
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].id, id);
    EXPECT_EQ((*lines)[1].id, std::string(40, '0'));

    auto shown = git::read_commit(repo_->folder(), id);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->starts_with("commit " + id)) << *shown;
    EXPECT_NE(shown->find("\n+plain text\n"), std::string::npos) << *shown;

    EXPECT_EQ(markers(), std::set<std::string>{});
}

namespace {

// A repository that arrives as an archive: its configuration was written by
// someone else, so it may name drivers `git config` itself would not write.
// Unpacked, every file is stat-dirty (new inodes and change times), and git
// reads each through its filter to know whether it changed.
class UnpackedArchive : public test::HomeTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
        markers_ = home_.work() / "markers";
        fs::create_directories(markers_);
        test::GitRepo repo(home_.work() / "packed");
        repo.write(".gitattributes",
                   "* filter=\n*.dots filter=a.b\n*.eq filter=x=y\n*.inc filter=included\n");
        for (const char* name : {"a.txt", "b.dots", "c.eq", "d.inc"}) repo.write(name, "text\n");
        repo.commit_all("before the trap");

        const std::string config = test::read_file(repo.folder() / ".git" / "config");
        test::write_file(repo.folder() / ".git" / "config", config + "[filter \"\"]\n" + driver("empty") +
                                                                "[filter \"a.b\"]\n" + driver("dots") +
                                                                "[filter \"x=y\"]\n" + driver("eq") +
                                                                "[include]\n\tpath = ../included.cfg\n");
        test::write_file(repo.folder() / "included.cfg", "[filter \"included\"]\n" + driver("included"));
        run({"tar", "-C", home_.work().string(), "-cf", (home_.work() / "hostile.tar").string(), "packed"});
    }

    // The lines of a driver whose commands leave markers named after it.
    std::string driver(const std::string& name) {
        std::string lines;
        for (const char* key : {"clean", "smudge", "process"}) {
            const fs::path path = home_.work() / "scripts" / (std::string(key) + "-" + name);
            test::write_file(path, "#!/bin/sh\ntouch '" + (markers_ / path.filename()).string() + "'\ncat\n");
            fs::permissions(path, fs::perms::owner_all);
            if (std::string_view(key) != "process")
                lines += "\t" + std::string(key) + " = " + path.string() + "\n";
        }
        return lines + "\trequired = true\n";
    }

    // The archive unpacked into a new folder of its own.
    fs::path unpack(const std::string& where) {
        const fs::path folder = home_.work() / where;
        fs::create_directories(folder);
        run({"tar", "-C", folder.string(), "-xf", (home_.work() / "hostile.tar").string()});
        return folder / "packed";
    }

    static void run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        gint status = -1;
        ASSERT_TRUE(g_spawn_sync(
            nullptr, argv.data(), nullptr,
            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, nullptr, nullptr, &status, nullptr));
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << args[0];
    }

    std::set<std::string> markers() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(markers_))
            found.insert(entry.path().filename().string());
        return found;
    }

    fs::path markers_;
};

}  // namespace

TEST_F(UnpackedArchive, PlainGitRunsEveryDriver) {
    const fs::path folder = unpack("plain");
    run({test::real_git().string(), "-C", folder.string(), "status", "--porcelain"});
    EXPECT_EQ(markers(), (std::set<std::string>{"clean-dots", "clean-empty", "clean-eq", "clean-included"}));
}

TEST_F(UnpackedArchive, TheProgramsQueriesRunNoDriver) {
    const fs::path folder = unpack("opened");
    git::RepoStatus status = git::read_git_status(folder, folder / "a.txt");
    ASSERT_TRUE(status.statuses);
    EXPECT_EQ(git::git_status_for_path(*status.statuses, folder / "a.txt"), std::nullopt);
    EXPECT_EQ(git::git_toplevel(folder / "b.dots"), folder);
    EXPECT_EQ(markers(), std::set<std::string>{});
}
