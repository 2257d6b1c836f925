#pragma once
// Test support: real git repositories in temporary folders, made with the
// git command line, and a stand-in `git` program for the answers a real git
// does not give.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::test {

// The absolute path of the real git program (found in the absolute PATH
// entries); empty when there is none.
std::filesystem::path real_git();

// Runs the real git in `folder` with the given arguments, with no system
// configuration and an author of its own. Adds a test failure naming the
// command when git fails, unless `may_fail`; gives its standard output.
std::string run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                    bool may_fail = false);

// Makes git read no system-wide configuration for the rest of the test (the
// program's git children inherit it), so a machine's own filters or hooks
// never change what a test sees. Call inside a ScopedHome.
void isolate_git_configuration();

// A repository made with `git init -b main` in `folder` (created when
// missing).
class GitRepo {
public:
    explicit GitRepo(std::filesystem::path folder);
    const std::filesystem::path& folder() const { return folder_; }
    // Runs git in the repository (see run_git).
    std::string git(const std::vector<std::string>& args) const;
    // Writes a file of the work tree (folders made as needed).
    void write(const std::filesystem::path& relative, std::string_view content) const;
    // Stages everything and commits it.
    void commit_all(const std::string& message = "commit") const;
    // The abbreviated id of HEAD.
    std::string short_head() const;

private:
    std::filesystem::path folder_;
};

// Writes an executable shell script named `git` into `folder` and puts the
// folder first on PATH (inside a ScopedHome, PATH is put back afterwards).
void install_fake_git(const std::filesystem::path& folder, std::string_view script);

}  // namespace tessarin::test
