#include "support/home.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace tessarin::test {

struct ScopedHome::Saved {
    std::optional<std::string> home, config, cache;
};

namespace {
std::optional<std::string> get(const char* name) {
    const char* v = g_getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}
void restore(const char* name, const std::optional<std::string>& v) {
    if (v)
        g_setenv(name, v->c_str(), TRUE);
    else
        g_unsetenv(name);
}
}  // namespace

ScopedHome::ScopedHome() : saved_(new Saved{get("HOME"), get("XDG_CONFIG_HOME"), get("XDG_CACHE_HOME")}) {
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
    restore("HOME", saved_->home);
    restore("XDG_CONFIG_HOME", saved_->config);
    restore("XDG_CACHE_HOME", saved_->cache);
    delete saved_;
    std::error_code ec;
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
    // 10 ms, so the deadline is noticed.
    guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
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

void spin_for(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    run_until([&] { return std::chrono::steady_clock::now() >= deadline; },
              duration + std::chrono::milliseconds(1000));
}

void require_display() {
    static int state = -1;
    if (state < 0) state = gtk_init_check() ? 1 : 0;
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
