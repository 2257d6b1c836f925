#include "support/git_repo.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/gobject.h"
#include "base/process.h"
#include "base/text.h"
#include "support/home.h"

namespace tessarin::test {

namespace fs = std::filesystem;

fs::path real_git() {
    // Looked up past any stand-in a test put on PATH.
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        if (auto found = base::find_program("git", folder)) return *found;
    }
    return {};
}

// `may_fail` excuses a bad exit status only; a git that could not be started is a test failure
// either way. The user's own configuration under HOME still applies.
std::string run_git(const fs::path& folder, const std::vector<std::string>& args, bool may_fail) {
    std::vector<std::string> argv_text = {real_git().string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of argv_text, which must not grow or change until the
    // spawn is over.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    char** env = g_get_environ();
    for (const auto& [name, value] : {std::pair{"GIT_CONFIG_NOSYSTEM", "1"},
                                      {"GIT_AUTHOR_NAME", "Test Author"},
                                      {"GIT_AUTHOR_EMAIL", "author@example.org"},
                                      {"GIT_COMMITTER_NAME", "Test Author"},
                                      {"GIT_COMMITTER_EMAIL", "author@example.org"}})
        env = g_environ_setenv(env, name, value, TRUE);
    char* out = nullptr;
    char* err = nullptr;
    int status = 0;
    base::GErrorHolder error;
    gboolean spawned = g_spawn_sync(folder.c_str(), argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                    &err, &status, error.out());
    g_strfreev(env);
    // Both stay null when the spawn fails, and a std::string cannot be built from null.
    std::string output = out ? out : "";
    std::string errors = err ? err : "";
    g_free(out);
    g_free(err);
    std::string command = "git";
    for (const auto& a : args) command += " " + a;
    if (!spawned) {
        ADD_FAILURE() << command << ": " << error.message();
    } else if (!may_fail && !g_spawn_check_wait_status(status, nullptr)) {
        ADD_FAILURE() << command << " in " << folder << " failed: " << errors;
    }
    return output;
}

void isolate_git_configuration() {
    g_setenv("GIT_CONFIG_NOSYSTEM", "1", TRUE);
}

GitRepo::GitRepo(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    // Naming the branch keeps it independent of any init.defaultBranch setting.
    git({"init", "-q", "-b", "main"});
}

std::string GitRepo::git(const std::vector<std::string>& args) const {
    return run_git(folder_, args);
}

void GitRepo::write(const fs::path& relative, std::string_view content) const {
    write_file(folder_ / relative, content);
}

void GitRepo::commit_all(const std::string& message) const {
    git({"add", "-A"});
    // Without --allow-empty, a commit with nothing changed would exit with an error and fail the
    // test.
    git({"commit", "-q", "--allow-empty", "-m", message});
}

std::string GitRepo::short_head() const {
    // rev-parse ends its output with a line feed. Before the first commit HEAD does not resolve,
    // and the test fails.
    return std::string(base::trim_space_end(git({"rev-parse", "--short", "HEAD"})));
}

void install_fake_git(const fs::path& folder, std::string_view script) {
    fs::create_directories(folder);
    const fs::path program = folder / "git";
    write_file(program, script);
    // This replaces the mode with 0750; without the execute bits the PATH search would pass the
    // script over.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const char* path = g_getenv("PATH");
    std::string value = folder.string() + ":" + (path ? path : "/usr/bin:/bin");
    g_setenv("PATH", value.c_str(), TRUE);
}

}  // namespace tessarin::test
