#include "ui/documents/session_restore.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/view_access.h"
#include "text/paths.h"
#include "ui/documents/opening.h"
#include "ui/documents/restore_drafts.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

bool names_regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

void save_documents(MainWindow* window, config::Session& session) {
    TabView* tabs = tab_view_of(window);
    if (!tabs) return;
    for (const auto& document : documents(tabs)) {
        config::SessionFile* entry = nullptr;
        for (auto& file : session.files)
            if (text::same_components(file.path, document.path)) entry = &file;
        if (!entry) entry = &session.files.emplace_back(config::SessionFile{document.path, 0, 0, 0, false});
        auto [line, column] = editor::cursor_line_column(document.view.get());
        entry->cursor_line = static_cast<int32_t>(line);
        entry->cursor_column = static_cast<int32_t>(column);
        entry->scroll_position = 0;
    }
    if (auto current = current_path(tabs)) {
        for (auto& file : session.files) file.active = text::same_components(file.path, *current);
    }
}

void restore_documents(MainWindow* window, SessionRestore& restore) {
    if (restore.enabled) {
        open_session_files(window, restore.session, restore.nothing);
    } else if (restore.nothing == WhenNothingOpens::Untitled) {
        new_document(window);
    }
}

// The session follows the window's tabs as they come, go and become
// current, so that a window that never closes (the program killed, the
// machine gone) comes back as it was, not as its last close left it. The
// changes of one turn of the main loop (a session's files opening, a
// project's tabs going) are written once.
struct SessionFollower {
    // Never at once: a project's switch takes its tabs out one by one
    // before it lets go of the project, whose session must keep them.
    base::Timeout write;
    std::vector<base::Connection> listeners;
};
const base::ObjectSlot<SessionFollower> SESSION_FOLLOWER{"tessarin-session-follower"};

void save_session_soon(MainWindow* window) {
    SessionFollower& follower = SESSION_FOLLOWER.get(window);
    if (follower.write.active()) return;
    follower.write.start(
        0,
        [weak = base::WeakRef<MainWindow>(window)] {
            // A closed window wrote its session as it closed; the tabs it
            // lets go of afterwards are not the user's doing.
            if (auto w = weak.lock(); w && window_shell(w.get()).is_open()) save_session(w.get());
        },
        G_PRIORITY_LOW);
}

void follow_tabs(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    SessionFollower& follower = SESSION_FOLLOWER.get(window);
    const auto changed = [window](TessarinEditorView*) { save_session_soon(window); };
    follower.listeners.push_back(shell.view_added.connect(changed));
    follower.listeners.push_back(shell.view_removed.connect(changed));
    follower.listeners.push_back(shell.active_view_changed.connect(changed));
}

}  // namespace

void open_session_files(MainWindow* window, const config::Session& session, WhenNothingOpens nothing) {
    TabView* tabs = tab_view_of(window);
    std::optional<fs::path> active;
    if (tabs) {
        for (const auto& file : session.files) {
            if (!names_regular_file(file.path)) continue;
            ui::open_path(window, file.path);
            if (file.cursor_line > 0) {
                if (TessarinEditorView* view = find_open_view(tabs, file.path)) {
                    go_to_line_when_loaded(view, file.cursor_line,
                                           static_cast<uint32_t>(std::max(file.cursor_column, 1)));
                }
            }
            if (file.active && !active) active = file.path;
        }
        if (active) focus_tab_for_path(tabs, *active);
    }
    if (nothing == WhenNothingOpens::Untitled) leave_a_document(window);
}

void leave_a_document(MainWindow* window) {
    TabView* tabs = tab_view_of(window);
    if (!tabs || views(tabs).empty()) new_document(window);
}

void attach_session_documents(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_session_part(window, SessionPart{
                                 .name = "documents",
                                 .order = SESSION_ORDER_DOCUMENTS,
                                 .save = save_documents,
                                 .restore = restore_documents,
                             });
    add_session_part(window, SessionPart{
                                 .name = "drafts",
                                 .order = SESSION_ORDER_DRAFTS,
                                 .save = nullptr,
                                 .restore = [](MainWindow* w, SessionRestore&) { restore_drafts(w); },
                             });
    follow_tabs(shell);
}

}  // namespace tessarin::ui
