#include "support/child.h"

#include <gio/gio.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string run_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    return run_in_child(body, UNPRIVILEGED_UID);
}

}  // namespace tessarin::test
