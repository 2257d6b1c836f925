/*
 * Collects, writes and restores what a window remembers by running callbacks registered on it.
 * Saving passes one Session through the save callbacks, offers the result to the window's writer
 * and falls back to the default path. Restoring reads from that default path and passes one
 * SessionRestore through the restore callbacks, so an early part can change what later ones see.
 * The parts, the writer and the layout callbacks share one struct attached to the window.
 */
#include "ui/window/session_parts.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/gobject.h"
#include "base/log.h"
#include "config/settings.h"
#include "ui/window/main_window.h"
#include "ui/window/sidebar.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::main_window");

// The error_code overload does not throw on a path that cannot be looked at; it gives false.
bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The window core's own part: the sidebar's folder.
SessionPart folder_part() {
    return SessionPart{
        .name = "folder",
        .order = SESSION_ORDER_FOLDER,
        .save =
            [](TessarinMainWindow* window, config::Session& session) {
                if (TessarinSidebar* sidebar = sidebar_of(window))
                    session.current_directory = root_folder(sidebar);
            },
        .restore =
            [](TessarinMainWindow* window, SessionRestore& restore) {
                // folder_shown counts only if a part that ran earlier set it: one of order 10
                // comes before this one at 20, one of order 30 too late.
                if (restore.enabled && !restore.folder_shown)
                    show_folder_in_sidebar(window, restore.session.current_directory);
            },
    };
}

struct WindowSessionParts {
    WindowSessionParts() { parts.push_back(folder_part()); }
    // In restore order; equal orders in registration order.
    std::vector<SessionPart> parts;
    SessionWriter writer;
    std::vector<LayoutPart> layout_parts;
};

const base::ObjectSlot<WindowSessionParts> SESSION_PARTS{"tessarin-window-session-parts"};

}  // namespace

// The search stops at the first greater order: with 10, 20 and 30 present, a new 20 goes in before
// the 30, after the existing 20.
void add_session_part(TessarinMainWindow* window, SessionPart part) {
    auto& parts = SESSION_PARTS.get(window).parts;
    auto at =
        std::find_if(parts.begin(), parts.end(), [&](const SessionPart& p) { return p.order > part.order; });
    parts.insert(at, std::move(part));
}

void set_session_writer(TessarinMainWindow* window, SessionWriter writer) {
    SESSION_PARTS.get(window).writer = std::move(writer);
}

config::Session window_session(TessarinMainWindow* window) {
    config::Session session;
    // A copy: a part may add parts while it runs.
    const auto parts = SESSION_PARTS.get(window).parts;
    for (const auto& part : parts)
        if (part.save) part.save(window, session);
    return session;
}

// A path that is itself an error is treated like a failed write: it is logged and gives false, and
// nothing is written.
bool write_session_or_log(const config::Session& session, const base::Result<fs::path>& path) {
    auto written = path ? config::write_session(session, *path) : base::Status(base::fail(path.error()));
    if (!written) log().error("Failed to save session: {}", written.error().message);
    return written.has_value();
}

config::Session read_session_or_empty(const base::Result<fs::path>& path) {
    return path ? config::read_session(*path) : config::Session{};
}

void save_session(TessarinMainWindow* window) {
    config::Session session = window_session(window);
    // A copy, so the function being run stays alive even if it sets another writer.
    auto writer = SESSION_PARTS.get(window).writer;
    if (writer && writer(window, session)) return;
    write_session_or_log(session, config::default_session_path());
}

void restore_session(TessarinMainWindow* window, const config::Settings& settings, WhenNothingOpens nothing) {
    SessionRestore restore;
    restore.enabled = settings.session_restore;
    restore.nothing = nothing;
    // With restoring off the session stays empty, yet the parts below still run and must check
    // enabled themselves.
    if (restore.enabled) restore.session = read_session_or_empty(config::default_session_path());
    const auto parts = SESSION_PARTS.get(window).parts;
    for (const auto& part : parts)
        if (part.restore) part.restore(window, restore);
}

void add_layout_part(TessarinMainWindow* window, LayoutPart part) {
    SESSION_PARTS.get(window).layout_parts.push_back(std::move(part));
}

void store_layout_parts(TessarinMainWindow* window, config::Settings& settings) {
    // Copied because a part that adds another while running could move the vector's elements under
    // the loop.
    const auto parts = SESSION_PARTS.get(window).layout_parts;
    for (const auto& part : parts) part(window, settings);
}

void show_folder_in_sidebar(TessarinMainWindow* window, const std::optional<fs::path>& folder) {
    TessarinSidebar* sidebar = sidebar_of(window);
    // With no folder given, or one that no longer exists, the sidebar keeps the root it has.
    if (sidebar && folder && is_folder(*folder)) set_sidebar_root(sidebar, *folder);
}

}  // namespace tessarin::ui
