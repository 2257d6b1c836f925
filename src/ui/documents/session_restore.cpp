#include "ui/documents/session_restore.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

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
}

}  // namespace tessarin::ui
