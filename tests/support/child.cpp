#include "support/child.h"

#include <gio/gio.h>
#include <glib.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::test {

std::string run_in_child(const std::function<std::string()>& body, std::optional<uid_t> uid) {
    // GIO's default VFS is set up once; do it before the fork.
    g_vfs_get_default();
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0))
            out = "could not change the user";
        else
            out = body();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the child process ended abnormally";
    return out;
}

namespace {

// Set in a test program started again by run_with_memory_headroom: the
// descriptor that takes the body's text.
constexpr const char* HEADROOM_CHILD = "TESSARIN_TEST_HEADROOM_FD";
// Leads the text the started test sends back, so that a test that ended
// before reaching its body is not taken for one whose body passed.
constexpr std::string_view REACHED = "reached:";

// Ends the started test after its body ran: GoogleTest catches it, tears
// the fixture down (its temporary folders go) and goes on to exit.
struct HeadroomBodyRan {};

std::string body_under_headroom(std::size_t headroom_mib, const std::function<std::string()>& body) {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::size_t used_kib = 0;
    while (std::getline(status, line))
        if (line.starts_with("VmSize:")) used_kib = std::stoul(line.substr(7));
    rlimit old{};
    if (::getrlimit(RLIMIT_AS, &old) != 0) return "could not read the address space limit";
    rlimit limit = old;
    limit.rlim_cur = rlim_t(used_kib + headroom_mib * 1024) * 1024;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return "could not limit the address space";
    std::string out = body();
    // Only the body runs short of memory, not the tear-down.
    ::setrlimit(RLIMIT_AS, &old);
    return out;
}

}  // namespace

std::string run_with_memory_headroom(std::size_t headroom_mib, const std::function<std::string()>& body) {
    if (const char* fd_text = ::getenv(HEADROOM_CHILD)) {
        const int fd = std::atoi(fd_text);
        const std::string out = std::string(REACHED) + body_under_headroom(headroom_mib, body);
        for (size_t at = 0; at < out.size();) {
            const ssize_t wrote = ::write(fd, out.data() + at, out.size() - at);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) break;
            at += size_t(wrote);
        }
        ::close(fd);
        throw HeadroomBodyRan{};
    }
    // A child forked from this process would inherit the locks other
    // threads hold at that moment (the pools' workers, the regular
    // expression engine's code allocator, the logger) with none of the
    // threads to let go of them, and the body takes such locks. So the test
    // program starts afresh, runs this test alone up to this call and the
    // body there, under the limit.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return "not called from a test";
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The started program's own report is of no interest: its result comes
    // through the pipe.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const std::string fd_setting = std::string(HEADROOM_CHILD) + "=3";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with(std::string(HEADROOM_CHILD) + "=")) env.push_back(*e);
    env.push_back(const_cast<char*>(fd_setting.c_str()));
    env.push_back(nullptr);
    char program[] = "/proc/self/exe";
    std::vector<char*> argv{program, const_cast<char*>(filter.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return "could not start the test program again";
    }
    std::string out;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!out.starts_with(REACHED))
        return "the test started again did not reach its body (exit status " + std::to_string(status) + ")";
    return out.substr(REACHED.size());
}

std::string run_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    return run_in_child(body, UNPRIVILEGED_UID);
}

uid_t uid_without_account() {
    uid_t uid = 54321;
    while (::getpwuid(uid)) ++uid;
    return uid;
}

std::string run_without_home(const std::filesystem::path& root, const std::filesystem::path& work,
                             const std::function<std::string()>& body) {
    const uid_t uid = uid_without_account();
    std::filesystem::permissions(root, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    if (::chown(work.c_str(), uid, uid) != 0) return "could not give the folder away";
    return run_in_child(
        [&]() -> std::string {
            g_unsetenv("HOME");
            g_unsetenv("XDG_CONFIG_HOME");
            g_unsetenv("XDG_CACHE_HOME");
            if (::chdir(work.c_str()) != 0) return "chdir failed";
            return body();
        },
        uid);
}

std::optional<std::string> read_proc_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

bool process_ended(pid_t pid) {
    const std::optional<std::string> stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    const size_t close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

int processes_mentioning(const std::string& text) {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const auto line = read_proc_file(std::string("/proc/") + entry->d_name + "/cmdline");
        if (line && line->find(text) != std::string::npos) ++count;
    }
    if (proc) ::closedir(proc);
    return count;
}

}  // namespace tessarin::test
