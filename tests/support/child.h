#pragma once
// Running part of a test in a child process, for process-wide changes
// (limits, user ids, signal dispositions) that must not leak into the test
// program.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessarin::test {

// Whether a failed allocation reaches the program as std::bad_alloc;
// AddressSanitizer ends the process instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ALLOCATION_FAILURE_THROWS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ALLOCATION_FAILURE_THROWS = false;
#else
constexpr bool ALLOCATION_FAILURE_THROWS = true;
#endif
#else
constexpr bool ALLOCATION_FAILURE_THROWS = true;
#endif

// A user id that file permissions apply to (not root).
constexpr uid_t UNPRIVILEGED_UID = 65534;

// Runs `body` in a child process, as `uid` when given; the text it returns
// (empty on success) comes back.
std::string run_in_child(const std::function<std::string()>& body, std::optional<uid_t> uid = {});

// Runs `body` in a child whose address space has room for `headroom_mib`
// MiB beyond what it uses already, so that a large allocation fails there
// and nowhere else. The child is the test program started again with only
// the calling test, which runs there up to this call, runs `body` and ends:
// the test must reach the call the same way every time, and call it once.
std::string run_with_memory_headroom(std::size_t headroom_mib, const std::function<std::string()>& body);

// Processes whose command line mentions `text`.
int processes_mentioning(const std::string& text);

// Runs `body` as a user the file permissions apply to: in a child that gives
// up root when the tests run as root, else in this process.
std::string run_unprivileged(const std::function<std::string()>& body);

// A user id the password database names no account for.
uid_t uid_without_account();

// Whether a process has ended (gone, or a zombie no one reaped yet).
bool process_ended(pid_t pid);
// A file of /proc, or none once its process is gone: a process may end
// between the open and the read, which the read then reports (ESRCH)
// where a stream would throw.
std::optional<std::string> read_proc_file(const std::string& path);

// Runs `body` in a child as a user with no account and no HOME or XDG
// folders, in `work` (made theirs; `root`, the folder above it, is opened for
// them to pass through). Needs root.
std::string run_without_home(const std::filesystem::path& root, const std::filesystem::path& work,
                             const std::function<std::string()>& body);

}  // namespace tessarin::test
