/*
 * Collects steps as small JSON objects and turns them into the command line of a Python script,
 * which gets the whole list as one argument. Calls chain, and their order is the order of the
 * list; command() leaves the steps in place, so it can be called again after more are added. The
 * descriptor count is separate from this.
 */
#include "support/fake_child.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "support/home.h"

namespace tessarin::test {

namespace {

// The nested braces make an object with one member. dump() throws on a string that is not valid
// UTF-8, so a step cannot carry arbitrary bytes.
std::string step(const char* key, const nlohmann::json& value) {
    return nlohmann::json{{key, value}}.dump();
}

}  // namespace

FakeChild& FakeChild::out(const std::string& text) {
    steps_.push_back(step("out", text));
    return *this;
}

FakeChild& FakeChild::err(const std::string& text) {
    steps_.push_back(step("err", text));
    return *this;
}

FakeChild& FakeChild::flood(const std::string& stream, long long bytes) {
    steps_.push_back(step("flood", nlohmann::json::array({stream, bytes})));
    return *this;
}

FakeChild& FakeChild::sleep(double seconds) {
    steps_.push_back(step("sleep", seconds));
    return *this;
}

FakeChild& FakeChild::close(const std::string& stream) {
    steps_.push_back(step("close", stream));
    return *this;
}

FakeChild& FakeChild::ignore_term() {
    steps_.push_back(step("ignore_term", true));
    return *this;
}

FakeChild& FakeChild::read_line() {
    steps_.push_back(step("read_line", true));
    return *this;
}

FakeChild& FakeChild::echo_lines() {
    steps_.push_back(step("echo_lines", true));
    return *this;
}

FakeChild& FakeChild::grandchild(double seconds) {
    steps_.push_back(step("grandchild", seconds));
    return *this;
}

FakeChild& FakeChild::pid_file(const std::string& path) {
    steps_.push_back(step("pid_file", path));
    return *this;
}

FakeChild& FakeChild::exit(int code) {
    steps_.push_back(step("exit", code));
    return *this;
}

base::ProcessCommand FakeChild::command() const {
    std::string script = "[";
    // Each step is JSON text already, so out("hi") then exit(3) gives [{"out":"hi"},{"exit":3}],
    // and no steps give [].
    for (size_t i = 0; i < steps_.size(); ++i) script += (i ? "," : "") + steps_[i];
    script += "]";
    base::ProcessCommand command;
    command.program = PYTHON;
    command.args = {std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/fake_child.py", script};
    return command;
}

// The count includes the descriptor the iterator itself holds on the folder, so compare two
// results rather than reading one as exact.
int open_descriptors() {
    int count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

}  // namespace tessarin::test
