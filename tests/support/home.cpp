#include "support/home.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "base/executor.h"
#include "base/process.h"

namespace tessarin::test {

struct ScopedHome::Saved {
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path working_folder;
};

namespace {

std::vector<std::pair<std::string, std::string>> environment_now() {
    std::vector<std::pair<std::string, std::string>> out;
    char** names = g_listenv();
    for (char** name = names; *name; ++name)
        if (const char* value = g_getenv(*name)) out.emplace_back(*name, value);
    g_strfreev(names);
    return out;
}

// Sets the environment to `saved`, touching only the variables that differ.
void restore_environment(const std::vector<std::pair<std::string, std::string>>& saved) {
    for (const auto& [name, value] : environment_now()) {
        bool kept = false;
        for (const auto& entry : saved) kept = kept || entry.first == name;
        if (!kept) g_unsetenv(name.c_str());
    }
    for (const auto& [name, value] : saved) {
        const char* now = g_getenv(name.c_str());
        if (!now || value != now) g_setenv(name.c_str(), value.c_str(), TRUE);
    }
}

}  // namespace

ScopedHome::ScopedHome() : saved_(std::make_unique<Saved>()) {
    saved_->environment = environment_now();
    std::error_code ec;
    saved_->working_folder = std::filesystem::current_path(ec);
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessarin-test-XXXXXX").string();
    char* made = g_mkdtemp(tmpl.data());
    if (!made) std::abort();
    root_ = made;
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(config());
    std::filesystem::create_directories(cache());
    std::filesystem::create_directories(work());
    g_setenv("HOME", home().c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", config().c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", cache().c_str(), TRUE);
}

ScopedHome::~ScopedHome() {
    restore_environment(saved_->environment);
    std::error_code ec;
    if (!saved_->working_folder.empty()) std::filesystem::current_path(saved_->working_folder, ec);
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(root_, ec);
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    GMainContext* ctx = g_main_context_default();
    // A ticking source makes every blocking iteration wake at least every
    // 10 ms, so the deadline is noticed. It has the lowest priority: on a
    // loaded machine a turn of the loop takes longer than a tick, and a tick
    // of any higher priority would then be due at every turn and shut out
    // the idle work below it for as long as the wait lasts (a terminal reads
    // its child's output and learns of its end at idle priority).
    guint tick = g_timeout_add_full(
        G_PRIORITY_LOW, 10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ok = done();
            break;
        }
        g_main_context_iteration(ctx, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

bool run_until_quiet(std::chrono::milliseconds timeout) {
    const bool quiet =
        run_until([] { return base::jobs_in_flight() == 0 && base::live_children() == 0; }, timeout);
    drain_main_context();
    return quiet;
}

void drain_main_context() {
    // Bounded: a source that is always ready must not hang the tests.
    for (int i = 0; i < 10000 && g_main_context_pending(nullptr); ++i)
        g_main_context_iteration(nullptr, FALSE);
}

void require_display() {
    static int state = -1;
    if (state < 0) {
        state = gtk_init_check() ? 1 : 0;
        // GTK 4.8's scrolled window, unmapped while it animates a scroll whose
        // target makes its text view lay lines out again, stops the animation
        // twice: two criticals (a signal handler 0 disconnected, the frame
        // clock's updates ended below zero) and nothing else a user would
        // notice. A test closing a window while its text still scrolls to a
        // new end would fail on them now and then; without animations every
        // scroll is done at once, and nothing a test checks depends on them.
        if (state == 1) g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    }
    if (state == 0)
        GTEST_FAIL() << "This test needs a display: run it through `make test` (Xvfb) or set DISPLAY.";
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace tessarin::test
