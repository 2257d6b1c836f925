#pragma once
// A child process scripted by the test (tests/fixtures/fake_child.py): what
// it prints, on which stream, when, what it ignores and how it ends; and
// the count of this process's open descriptors, to show nothing leaked.

#include <string>
#include <vector>

#include "base/process.h"

namespace tessarin::test {

class FakeChild {
public:
    FakeChild& out(const std::string& text);
    FakeChild& err(const std::string& text);
    // `bytes` bytes on stdout ("out") or stderr ("err"), without a line feed.
    FakeChild& flood(const std::string& stream, long long bytes);
    FakeChild& sleep(double seconds);
    // "out", "err" or "in".
    FakeChild& close(const std::string& stream);
    FakeChild& ignore_term();
    FakeChild& read_line();
    FakeChild& echo_lines();
    // A grandchild that keeps the pipes open for `seconds`, ignoring SIGTERM.
    FakeChild& grandchild(double seconds);
    FakeChild& pid_file(const std::string& path);
    FakeChild& exit(int code);

    // The command that runs the script.
    base::ProcessCommand command() const;

private:
    std::vector<std::string> steps_;
};

// The descriptors open in this process now.
int open_descriptors();

}  // namespace tessarin::test
