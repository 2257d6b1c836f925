#include "ui/documents/session_restore.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "config/settings.h"
#include "ui/documents/opening.h"
#include "ui/projects/projects.h"
#include "text/paths.h"
#include "editor/view/view_access.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

auto& log() {
    static auto& l = base::logger("tessarin::ui::main_window");
    return l;
}

bool names_regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

void show_folder_in_sidebar(MainWindow* window, const std::optional<fs::path>& folder) {
    TessarinSidebar* sidebar = sidebar_of(window);
    if (sidebar && folder && is_folder(*folder)) set_sidebar_root(sidebar, *folder);
}

bool write_or_log(const config::Session& session, const base::Result<fs::path>& path) {
    auto written = path ? config::write_session(session, *path) : base::Status(base::fail(path.error()));
    if (!written) log().error("Failed to save session: {}", written.error().message);
    return written.has_value();
}

// The session kept at `path`; the empty one where there is no folder for it.
config::Session read_or_empty(const base::Result<fs::path>& path) {
    return path ? config::read_session(*path) : config::Session{};
}

// The session without a project: its folder in the sidebar, its files.
void open_default_session(MainWindow* window) {
    config::Session session = read_or_empty(config::default_session_path());
    show_folder_in_sidebar(window, session.current_directory);
    open_session_files(window, session);
}

}  // namespace

config::Session window_session(MainWindow* window) {
    config::Session session;
    if (TabView* tabs = tab_view_of(window)) {
        for (const auto& document : documents(tabs)) {
            config::SessionFile* entry = nullptr;
            for (auto& file : session.files)
                if (text::same_components(file.path, document.path)) entry = &file;
            if (!entry)
                entry = &session.files.emplace_back(config::SessionFile{document.path, 0, 0, 0, false});
            auto [line, column] = editor::cursor_line_column(document.view.get());
            entry->cursor_line = static_cast<int32_t>(line);
            entry->cursor_column = static_cast<int32_t>(column);
            entry->scroll_position = 0;
        }
        if (auto current = current_path(tabs)) {
            for (auto& file : session.files) file.active = text::same_components(file.path, *current);
        }
    }
    if (sidebar_of(window)) session.current_directory = root_folder(sidebar_of(window));
    return session;
}

void save_session(MainWindow* window) {
    config::Session session = window_session(window);
    const auto& project = window_project(window);
    if (!project) {
        write_or_log(session, config::default_session_path());
        return;
    }
    if (!write_or_log(session, config::project_session_path(project->name, project->path))) return;
    // session.json keeps the documents of the last session without a
    // project and only learns which project to reopen.
    config::Session defaults = read_or_empty(config::default_session_path());
    defaults.project = project->path;
    write_or_log(defaults, config::default_session_path());
}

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

void restore_session(MainWindow* window, const config::Settings& settings, WhenNothingOpens nothing) {
    if (!settings.session_restore) {
        if (nothing == WhenNothingOpens::Untitled) new_document(window);
        return;
    }
    config::Session session = read_or_empty(config::default_session_path());
    if (session.project) {
        // The project the user had open comes back as it was left, without
        // the trust prompt; Build and Run still check its approval.
        if (auto project = config::read_project_file(*session.project)) {
            config::Session own = read_or_empty(config::project_session_path(project->name, project->path));
            set_project(window, std::move(*project));
            open_session_files(window, own, nothing);
            return;
        }
    }
    show_folder_in_sidebar(window, session.current_directory);
    open_session_files(window, session, nothing);
}

void switch_project_session(const ProjectSwitch& request, bool proceed) {
    auto window = request.window.lock();
    if (!window || !proceed) return;
    MainWindow* w = window.get();
    save_session(w);
    if (TabView* tabs = tab_view_of(w)) {
        for (const auto& view : views(tabs)) remove_view(tabs, GTK_WIDGET(view.get()));
    }
    if (!request.project) {
        close_window_project(w);
        open_default_session(w);
        save_session(w);
        return;
    }
    const config::Project& project = *request.project;
    config::Session session = read_or_empty(config::project_session_path(project.name, project.path));
    set_project(w, config::clone_project(project));
    open_session_files(w, session);
    show_status_message(w, fmt::format("Opened the project \u201c{}\u201d", project.name));
}

}  // namespace tessarin::ui
