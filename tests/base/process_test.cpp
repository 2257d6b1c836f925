#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/home.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

base::ProcessCommand shell(const std::string& script) {
    base::ProcessCommand command;
    command.program = "sh";
    command.args = {"-c", script};
    return command;
}

// The value of a "Name:\tvalue" line of /proc/<pid>/status as the child
// printed it.
std::string status_field(const std::string& status, const std::string& name) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 2);
    return "";
}

// Whether a process has ended (gone, or a zombie no one reaped yet).
bool process_ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in) return true;
    std::stringstream text;
    text << in.rdbuf();
    return status_field(text.str(), "State").rfind("Z", 0) == 0;
}

bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

using ProcessTest = test::HomeTest;

}  // namespace

TEST_F(ProcessTest, RunsInItsFolderWithItsEnvironmentAndGivesOutputAndStatus) {
    auto command = shell("pwd; echo \"$ONLY\"; cat; exit 3");
    command.folder = home_.work();
    command.environment = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
    auto done = base::run_process(command);
    ASSERT_TRUE(done) << done.error().message;
    // Standard input is the null device: cat ends at once.
    EXPECT_EQ(done->output, home_.work().string() + "\nthis\n");
    EXPECT_TRUE(exited_with(done->wait_status, 3));
}

TEST_F(ProcessTest, StartFailuresAreValues) {
    base::ProcessCommand missing;
    missing.program = "no-such-program-anywhere";
    auto run = base::run_process(missing);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, base::ErrorKind::NotFound);

    auto elsewhere = shell("true");
    elsewhere.folder = home_.work() / "gone";
    EXPECT_FALSE(base::run_process(elsewhere));
}

TEST_F(ProcessTest, AProgramStillOpenForWritingAMomentLongerStarts) {
    // As when another thread's child inherited the writer's descriptor and
    // has not reached its exec yet: the program file is busy, briefly.
    const fs::path program = home_.work() / "fresh.sh";
    test::write_file(program, "#!/bin/sh\necho started\n");
    ::chmod(program.c_str(), 0755);
    const int writer = ::open(program.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    std::thread closer([writer] {
        std::this_thread::sleep_for(20ms);
        ::close(writer);
    });
    base::ProcessCommand command;
    command.program = program.string();
    auto done = base::run_process(command);
    closer.join();
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->output, "started\n");
}

TEST_F(ProcessTest, ChildLeadsItsOwnGroupWithDefaultSignalsAndNothingBlocked) {
    // Ignored and blocked dispositions of the parent must not reach the child.
    struct sigaction ignore {
    }, old_pipe{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask);

    base::ProcessCommand command;
    command.program = "cat";
    command.args = {"/proc/self/status"};
    auto child = base::spawn_process(command);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    ASSERT_TRUE(child) << child.error().message;
    auto done = child->finish(std::nullopt);
    ASSERT_TRUE(done);
    // The C library keeps two real-time signals of its own; the standard
    // ones (SIGPIPE among them) are all back to their defaults.
    const unsigned long long standard = (1ull << 31) - 1;
    EXPECT_EQ(std::stoull(status_field(done->output, "SigIgn"), nullptr, 16) & standard, 0u) << done->output;
    EXPECT_EQ(std::stoull(status_field(done->output, "SigBlk"), nullptr, 16), 0u) << done->output;

    auto group = base::run_process(shell("cut -d' ' -f1,5 /proc/$$/stat"));
    ASSERT_TRUE(group);
    std::istringstream fields(group->output);
    long own = 0, pgrp = -1;
    fields >> own >> pgrp;
    EXPECT_EQ(own, pgrp);
}

TEST_F(ProcessTest, PipesOfOneChildDoNotLeakIntoAnother) {
    base::ProcessCommand reader;
    reader.program = "cat";
    reader.input = base::Stream::Pipe;
    auto first = base::spawn_process(reader);
    ASSERT_TRUE(first);
    ASSERT_GE(first->input_fd(), 0);
    auto listing = base::run_process(shell("ls /proc/$$/fd"));
    ASSERT_TRUE(listing);
    std::set<std::string> fds;
    std::istringstream names(listing->output);
    for (std::string n; names >> n;) fds.insert(n);
    EXPECT_FALSE(fds.count(std::to_string(first->input_fd()))) << listing->output;
    EXPECT_FALSE(fds.count(std::to_string(first->output_fd()))) << listing->output;
    // Ending its input lets the first child finish.
    first->close_input();
    auto done = first->finish(std::nullopt);
    ASSERT_TRUE(done);
    EXPECT_TRUE(exited_with(done->wait_status, 0));
}

TEST_F(ProcessTest, ErrorsGoToTheNullDeviceSoAFloodNeverBlocks) {
    auto done = base::run_process(shell("head -c 4000000 /dev/zero >&2; echo done"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->output, "done\n");
    EXPECT_EQ(done->errors, "");
}

TEST_F(ProcessTest, PipedErrorsKeepTheirStartAndAFloodNeverBlocks) {
    auto command = shell("echo first >&2; head -c 4000000 /dev/zero >&2; echo done");
    command.errors = base::Stream::Pipe;
    auto done = base::run_process(command);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->output, "done\n");
    ASSERT_EQ(done->errors.size(), base::Child::MAX_ERRORS);
    EXPECT_TRUE(done->errors.starts_with("first\n")) << done->errors.substr(0, 20);
}

TEST_F(ProcessTest, AChildPastItsTimeLimitIsKilledWithItsGroup) {
    const fs::path pid_file = home_.work() / "helper.pid";
    auto command = shell("sleep 300 & echo $! > '" + pid_file.string() + "'; wait");
    // The limit must pass after the shell has started its helper and written
    // its number; a loaded machine may not get the shell that far in 200 ms,
    // so the limit doubles until it does.
    std::string written;
    for (auto limit = 200ms; !written.ends_with('\n'); limit *= 2) {
        ASSERT_LT(limit, test::HANG_GUARD) << "the shell never started its helper";
        fs::remove(pid_file);
        command.time_limit = limit;
        auto done = base::run_process(command);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind, base::ErrorKind::Interrupted);
        if (fs::exists(pid_file)) written = test::read_file(pid_file);
    }
    pid_t helper = std::stoi(written);
    EXPECT_TRUE(test::run_until([&] { return process_ended(helper); }));
}

TEST_F(ProcessTest, DroppingARunningChildKillsItsGroup) {
    const fs::path pid_file = home_.work() / "helper.pid";
    pid_t leader = -1;
    {
        auto child = base::spawn_process(shell("sleep 300 & echo $! > '" + pid_file.string() + "'; wait"));
        ASSERT_TRUE(child);
        leader = child->pid();
        ASSERT_TRUE(test::run_until([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
    }
    EXPECT_TRUE(process_ended(leader));
    pid_t helper = std::stoi(test::read_file(pid_file));
    EXPECT_TRUE(test::run_until([&] { return process_ended(helper); }));
}

TEST_F(ProcessTest, ProgramsAreFoundInAbsolutePathEntriesOnly) {
    const fs::path here = home_.work();
    auto make_tool = [](const fs::path& path, bool executable) {
        test::write_file(path, "#!/bin/sh\n");
        fs::permissions(path,
                        executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    };
    make_tool(here / "tool", true);
    make_tool(here / "rel" / "tool", true);
    make_tool(here / "plain" / "tool", false);
    fs::create_directories(here / "dir" / "tool");
    make_tool(here / "abs" / "tool", true);
    fs::current_path(here);

    struct Case {
        std::string search_path;
        std::optional<fs::path> found;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {".", std::nullopt},
        {":", std::nullopt},
        {"rel", std::nullopt},
        {"./rel", std::nullopt},
        {(here / "plain").string(), std::nullopt},
        {(here / "dir").string(), std::nullopt},
        {".::rel:" + (here / "abs").string(), here / "abs" / "tool"},
        {(here / "abs").string() + "/", here / "abs" / "tool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("PATH=" + c.search_path);
        EXPECT_EQ(base::find_program("tool", c.search_path), c.found);
    }
    EXPECT_EQ(base::find_program("abs/tool", (here).string()), std::nullopt);
}

// A leader that exits leaving a member of its group behind: the owner sees
// the exit without reaping, ends the leftover while the group's id is
// still its own, and from then on nothing signals the id, which another
// group may take.
TEST_F(ProcessTest, AGroupIsEndedBeforeItsLeaderIsReapedAndNeverSignalledAfter) {
    const fs::path pid_file = home_.work() / "helper.pid";
    fs::create_directories(home_.work());
    auto child = base::spawn_process(shell("sleep 300 & echo $! > '" + pid_file.string() + "'"));
    ASSERT_TRUE(child);
    auto group = child->group();
    ASSERT_TRUE(child->wait_exited());
    EXPECT_FALSE(group->gone());
    EXPECT_TRUE(process_ended(child->pid())) << "the leader stays unreaped until its group is dealt with";
    const pid_t helper = std::stoi(test::read_file(pid_file));
    EXPECT_TRUE(exited_with(child->reap_group(SIGTERM), 0));
    EXPECT_TRUE(group->gone());
    EXPECT_TRUE(test::run_until([&] { return process_ended(helper); }));
    EXPECT_FALSE(group->signal(SIGTERM));
    EXPECT_TRUE(group->wait_gone(std::chrono::steady_clock::now()));
}

// A reader that closes its end while a large write waits for room: the
// write gives what got through (or EPIPE), and the program lives on.
TEST(WriteToPipe, AReaderLeavingMidWriteEndsNoProgram) {
    for (int round = 0; round < 20; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread reader([fd = fds[0]] {
            char buffer[4096];
            for (std::size_t got = 0; got < 100000;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                got += std::size_t(n);
            }
            ::close(fd);
        });
        const std::string data(4 << 20, 'x');
        std::size_t written = 0;
        ssize_t n = 0;
        while (written < data.size() &&
               (n = base::write_to_pipe(fds[1], data.data() + written, data.size() - written)) > 0)
            written += std::size_t(n);
        const int error = errno;
        reader.join();
        ::close(fds[1]);
        EXPECT_LT(written, data.size());
        EXPECT_EQ(n, -1);
        EXPECT_EQ(error, EPIPE);
    }
}
