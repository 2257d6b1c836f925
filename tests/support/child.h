#pragma once
// Running part of a test in a child process, for process-wide changes
// (limits, user ids, signal dispositions) that must not leak into the test
// program.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessarin::test {

// A user id that file permissions apply to (not root).
constexpr uid_t UNPRIVILEGED_UID = 65534;

// Runs `body` in a child process, as `uid` when given; the text it returns
// (empty on success) comes back.
std::string run_in_child(const std::function<std::string()>& body, std::optional<uid_t> uid = {});

// Runs `body` as a user the file permissions apply to: in a child that gives
// up root when the tests run as root, else in this process.
std::string run_unprivileged(const std::function<std::string()>& body);

// A user id the password database names no account for.
uid_t uid_without_account();

// Whether a process has ended (gone, or a zombie no one reaped yet).
bool process_ended(pid_t pid);

// Runs `body` in a child as a user with no account and no HOME or XDG
// folders, in `work` (made theirs; `root`, the folder above it, is opened for
// them to pass through). Needs root.
std::string run_without_home(const std::filesystem::path& root, const std::filesystem::path& work,
                             const std::function<std::string()>& body);

}  // namespace tessarin::test
