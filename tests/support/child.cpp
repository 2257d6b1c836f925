#include "support/child.h"

#include <gio/gio.h>
#include <glib.h>
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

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

std::string run_with_memory_headroom(std::size_t headroom_mib, const std::function<std::string()>& body) {
    return run_in_child([&]() -> std::string {
        std::ifstream status("/proc/self/status");
        std::string line;
        std::size_t used_kib = 0;
        while (std::getline(status, line))
            if (line.starts_with("VmSize:")) used_kib = std::stoul(line.substr(7));
        const rlim_t cap = rlim_t(used_kib + headroom_mib * 1024) * 1024;
        const rlimit limit{cap, cap};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return "could not limit the address space";
        return body();
    });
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

bool process_ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return true;
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

int processes_mentioning(const std::string& text) {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline");
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(text) != std::string::npos) ++count;
    }
    if (proc) ::closedir(proc);
    return count;
}

}  // namespace tessarin::test
