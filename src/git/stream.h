#pragma once
// Long git calls (blame, listings) whose output arrives on the main loop as
// git writes it, through base::Subprocess. The command is the hardened one
// every git call uses, built with its content filters switched off on a
// long-job worker (that takes a `git config` of its own); the child runs
// under the same time limit as the short calls.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/cancellable.h"
#include "base/result.h"
#include "base/subprocess.h"

namespace tessarin::git {

using StartedGit = base::Result<std::unique_ptr<base::Subprocess>>;

// Runs `git <args>` in `folder` and hands the running child, or why it could
// not start, to `started` on the calling thread's main context; from then on
// the hooks hear its output and its end there. A zero time limit in
// `options` becomes GIT_TIME_LIMIT. Cancelling `token` before the start
// hands `started` a cancelled error; after it, the child is stopped.
void stream_git(const std::filesystem::path& folder, std::vector<std::string> args,
                base::SubprocessHooks hooks, base::SubprocessOptions options, base::Cancellable token,
                std::function<void(StartedGit)> started);

}  // namespace tessarin::git
