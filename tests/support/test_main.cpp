// The test program's entry: test-wide environment defaults, a home folder of
// the process's own, then GoogleTest.

#include <curl/curl.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/log.h"
#include "support/app.h"
#include "support/gtk_warnings.h"
#include "support/home.h"

namespace {

// Many tests run in one process: whatever window a test leaves open is
// closed before the next one starts, so no test sees another's windows.
class CloseLeftoverWindows : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { tessarin::test::close_all_windows(); }
};

// GLib warns once per process that a started application was let go
// without g_application_run; the tests do that on purpose for each test's
// application (AppTest). Every other message goes on as usual.
void drop_unregister_warning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (message && g_str_has_prefix(message, "Your application did not unregister from D-Bus")) return;
    g_log_default_handler(domain, level, message, data);
}

// Whatever a test opens with the desktop's default program (a folder, a
// file) goes to one that does nothing: a real file manager or browser would
// start on the developer's screen, outlive the run and hold its output open.
void install_quiet_opener(const std::filesystem::path& applications) {
    std::filesystem::create_directories(applications);
    // Web links are left alone: tests rely on this machine having no browser.
    const char* types[] = {"inode/directory", "text/plain", "text/html"};
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=Test opener\nExec=true %U\nNoDisplay=true\nMimeType=";
    std::string defaults = "[Default Applications]\n";
    for (const char* type : types) {
        entry += std::string(type) + ";";
        defaults += std::string(type) + "=tessarin-test-opener.desktop\n";
    }
    std::ofstream(applications / "tessarin-test-opener.desktop") << entry << "\n";
    std::ofstream(applications / "mimeapps.list") << defaults;
}

// The programs installed on this machine stay out of the tests' sight: the
// system's data folders are seen through mirrors that hold everything of
// theirs (languages, MIME types, schemas, icons) but their applications, so
// the desktop opens nothing with a file manager or an editor a developer or
// `scripts/install-deps --bench` installed, and what handles a type is
// only what the tests say. GLib reads the list once: this runs before it.
void hide_installed_programs(const std::filesystem::path& mirrors) {
    const char* set = g_getenv("XDG_DATA_DIRS");
    const std::string dirs = set && *set ? set : "/usr/local/share/:/usr/share/";
    std::string seen;
    size_t index = 0;
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::filesystem::path dir = dirs.substr(at, end - at);
        at = end + 1;
        if (!dir.is_absolute()) continue;
        const std::filesystem::path mirror = mirrors / std::to_string(index++);
        std::filesystem::create_directories(mirror);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::filesystem::path name = entry.path().filename();
            if (name == "applications") continue;
            std::error_code link_error;
            std::filesystem::create_symlink(entry.path(), mirror / name, link_error);
        }
        seen += (seen.empty() ? "" : ":") + mirror.string();
    }
    g_setenv("XDG_DATA_DIRS", seen.c_str(), TRUE);
}

// What the editor starts by name as `python3` (scripts, build commands,
// shell wrappers standing in for servers) finds the fixtures' interpreter
// first: the program looks it up on PATH as users expect, and a version
// manager's shim there can take seconds per start on a loaded machine.
void put_python_first_on_path(const std::filesystem::path& bin) {
    std::filesystem::create_directories(bin);
    std::error_code ec;
    std::filesystem::create_symlink(tessarin::test::PYTHON, bin / "python3", ec);
    const char* path = g_getenv("PATH");
    g_setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), TRUE);
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults only: a developer's own setting wins.
    g_setenv("GTK_A11Y", "none", FALSE);
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    g_setenv("GIO_USE_VFS", "local", FALSE);
    // The volume monitors are services on the session bus; the tests need
    // none, and starting them for every file dialog is slow.
    g_setenv("GVFS_REMOTE_VOLUME_MONITOR_IGNORE", "1", FALSE);
    // Widget tests need no GL; the cairo renderer is quick under Xvfb and the
    // shader cache would otherwise land in a test's temporary home.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
    // An update check never leaves the machine: unless a test names its own
    // server, one reaches a closed port here and fails at once.
    g_setenv("TESSARIN_UPDATE_URL", "http://127.0.0.1:9/tessarin/latest.json", TRUE);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // GLib and GTK keep the first home and data folders they see for the
    // whole process; those are this process's own, never the real ones, even
    // for a test without a home of its own.
    auto home = std::make_unique<tessarin::test::ScopedHome>();
    g_setenv("XDG_DATA_HOME", (home->root() / "data").c_str(), TRUE);
    g_setenv("XDG_STATE_HOME", (home->root() / "state").c_str(), TRUE);
    hide_installed_programs(home->root() / "system-data");
    install_quiet_opener(home->root() / "data" / "applications");
    put_python_first_on_path(home->root() / "bin");
    tessarin::test::record_gtk_warnings();
    // What g_application_run does for the program; GTK names the
    // application by it, for one, when a file chooser records a recent file.
    if (!g_get_prgname() && argc > 0) {
        char* name = g_path_get_basename(argv[0]);
        g_set_prgname(name);
        g_free(name);
    }
    g_log_set_handler("GLib-GIO", G_LOG_LEVEL_WARNING, drop_unregister_warning, nullptr);
    tessarin::base::init_logging();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CloseLeftoverWindows);
    const int status = RUN_ALL_TESTS();
    tessarin::test::close_all_windows();
    home.reset();
    return status;
}
