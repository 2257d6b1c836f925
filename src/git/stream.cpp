/*
 * Starts a streamed git child in two steps: a long-job worker builds the neutralized command, then
 * the completion callback starts the subprocess with it. A failed build, a cancellation seen in
 * that callback and the start's own result all reach the caller through `started`.
 */
#include "git/stream.h"

#include <utility>

#include "base/main_loop.h"
#include "git/command.h"

namespace tessarin::git {

void stream_git(const std::filesystem::path& folder, std::vector<std::string> args,
                base::SubprocessHooks hooks, base::SubprocessOptions options, base::Cancellable token,
                std::function<void(StartedGit)> started) {
    if (options.time_limit.count() == 0) options.time_limit = GIT_TIME_LIMIT;
    base::run_in_thread<Command>(
        [folder, args = std::move(args)]() {
            Command command = neutralize_git_filters(folder);
            for (const std::string& arg : args) command.args.push_back(arg);
            return command;
        },
        [hooks = std::move(hooks), options, token,
         started = std::move(started)](base::Result<Command> built) mutable {
            if (!built) return started(base::fail(built.error()));
            // The token may have been cancelled while the command was being built; testing it here
            // keeps a child from being started for nothing.
            if (token.is_cancelled())
                return started(base::fail(base::ErrorKind::Cancelled, "The git call was cancelled"));
            started(base::Subprocess::start(std::move(*built), std::move(hooks), options, token));
        },
        base::Pool::Long, token);
}

}  // namespace tessarin::git
