#include "support/keys.h"

#include <sys/wait.h>

#include "base/process.h"

namespace tessarin::test {

namespace {

bool run_xdotool(std::vector<std::string> words) {
    base::ProcessCommand command;
    command.program = "xdotool";
    command.args = std::move(words);
    command.output = base::Stream::Null;
    const auto done = base::run_process(command);
    return done && WIFEXITED(done->wait_status) && WEXITSTATUS(done->wait_status) == 0;
}

}  // namespace

bool press_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> words = {"key", "--delay", "10"};
    words.insert(words.end(), keys.begin(), keys.end());
    return run_xdotool(std::move(words));
}

bool type_keys(const std::string& text) {
    return run_xdotool({"type", "--delay", "10", text});
}

}  // namespace tessarin::test
