#pragma once
// Test support: a private home folder, main-loop spinning and the display.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tessarin::test {

// Points HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at a fresh temporary folder
// for its lifetime, and removes the folder afterwards. Tests never touch the
// real home. The whole environment and the working folder are put back as
// they were, so whatever a test changed there ends with it.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path config() const { return root_ / "config"; }
    std::filesystem::path cache() const { return root_ / "cache"; }
    // `tessarin` inside the configuration and cache folders.
    std::filesystem::path config_dir() const { return config() / "tessarin"; }
    std::filesystem::path cache_dir() const { return cache() / "tessarin"; }
    // A scratch folder for the test's own files.
    std::filesystem::path work() const { return root_ / "work"; }

private:
    std::filesystem::path root_;
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// A GoogleTest fixture with a ScopedHome.
class HomeTest : public ::testing::Test {
protected:
    ScopedHome home_;
};

// The Python interpreter of the fixtures (fake servers, adapters, children,
// the update server): an absolute path found when the build was configured.
// A version manager's shim first on PATH takes seconds to start on a loaded
// machine, at every start; the test program also puts this interpreter
// first on PATH as `python3`, for what the editor itself starts by name.
inline const std::string PYTHON = TESSARIN_TEST_PYTHON;

// How long a wait lasts before it counts as a hang. Only a broken program
// or test ever reaches it: a loaded machine makes a test slower, never red.
// A wait with a shorter bound says why it has one.
// How many times longer a wait may last in a sanitizer build. There every
// allocation records its whole stack (tests/lsan.supp names frames past
// libraries built without frame pointers, which only the slow unwinder
// reaches), and the heavy suites run several times slower than any load
// makes them; a hang still ends the wait.
#ifdef TESSARIN_TESTS_SANITIZED
inline constexpr int SANITIZER_SLOWDOWN = 8;
#else
inline constexpr int SANITIZER_SLOWDOWN = 1;
#endif
inline constexpr std::chrono::milliseconds HANG_GUARD = std::chrono::minutes(2) * SANITIZER_SLOWDOWN;

// Spins the default main context until `done` returns true or `timeout`
// passes; returns the last value of `done`.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = HANG_GUARD);

// Spins the main context until no job is queued or running on the worker
// pools, no result of one waits to be handed back and no child process is
// alive, then runs what is ready: whatever was started before can no longer
// report. Gives whether it got there within `timeout`.
bool run_until_quiet(std::chrono::milliseconds timeout = HANG_GUARD);

// Runs what is ready on the main context (idle work, answers queued by
// dialogs, timeouts already due) and returns without waiting for anything.
void drain_main_context();

// Initialises GTK; a test that needs a display fails loudly without one.
void require_display();

// Writes a whole file (creating parent folders).
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

}  // namespace tessarin::test

// Fails the current test when no display is available.
#define TESSARIN_REQUIRE_DISPLAY()                      \
    do {                                                \
        ::tessarin::test::require_display();            \
        if (::testing::Test::HasFatalFailure()) return; \
    } while (0)
