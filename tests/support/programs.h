#pragma once
// Test support: the programs a test sees on PATH.

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace tessarin::test {

// Gives the process a PATH of one folder, `bin` (made if missing), holding
// the stand-ins a test put there and links to exactly `programs` of the
// system's own (from /usr/bin or /bin, unless a stand-in has the name;
// `python3` is PYTHON): whatever else this machine has installed (a language
// server, a debug adapter, a Python server ahead of pylsp) stays out of the
// test's sight. Inside a ScopedHome the PATH is put back afterwards. A
// program the system lacks fails the test: the set-up installs every one a
// test names.
void use_only_programs(const std::filesystem::path& bin, std::initializer_list<std::string_view> programs);

}  // namespace tessarin::test
