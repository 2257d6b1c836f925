#pragma once
// Runs git in a benchmark's scratch repository, its output dropped.

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"

namespace tessarin::bench {

// Whether `git args…` ran in `folder` and exited with 0.
inline bool run_git(const std::filesystem::path& folder, std::vector<std::string> args) {
    base::ProcessCommand command;
    command.program = "git";
    command.args = std::move(args);
    command.folder = folder;
    command.output = base::Stream::Null;
    auto done = base::run_process(command);
    return done && WIFEXITED(done->wait_status) && WEXITSTATUS(done->wait_status) == 0;
}

}  // namespace tessarin::bench
