/*
 * Connects the blame action to the editor's blame column and opens clicked commits as diff tabs.
 * When a view becomes current, follow_active_view copies its blame state to the action and gives
 * it a hook that leads to on_blame_commit_clicked. That function reads the commit on a worker, and
 * show_commit_task turns the result into a tab or a status message.
 */
#include "ui/git/git_blame.h"

#include <optional>

#include "base/main_loop.h"
#include "editor/git/git.h"
#include "editor/git/git_blame.h"
#include "git/committed_text.h"
#include "ui/window/actions.h"
#include "ui/git/git_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

constexpr const char* BLAME_ACTION = "git-blame";

// The window's listeners, ended with it.
const base::ObjectSlot<std::vector<base::Connection>> LISTENERS{"tessarin-git-blame-listeners"};

void show_commit_task(const base::WeakRef<MainWindow>& weak, const std::string& id,
                      base::Result<std::optional<std::string>> text) {
    auto window = weak.lock();
    if (!window) return;
    // The task can fail as a whole, or succeed without finding a commit text; both are ruled out
    // before the double dereference below.
    if (!text || !*text) {
        show_status_message(window.get(), "Could not show that commit");
        return;
    }
    // Titled by the commit's short id, as git shows it.
    open_diff_tab(window.get(), id.substr(0, 7), **text);
}

// The command's state and the commit hook follow the view that became
// current.
void follow_active_view(WindowShell& shell, TessarinEditorView* view) {
    // Without a current view the state becomes false, so the action does not keep showing the
    // previous view's blame.
    set_action_state_bool(shell.main_window(), BLAME_ACTION, view && editor::blame_shown(view));
    if (!view) return;
    // Replaced each time the view becomes current. The weak reference keeps the view's state from
    // holding the window alive.
    editor::git_state(view).show_commit = [weak = base::WeakRef<MainWindow>(shell.main_window())](
                                              const fs::path& folder, const std::string& id) {
        if (auto window = weak.lock()) on_blame_commit_clicked(window.get(), folder, id);
    };
}

void attach(WindowShell& shell) {
    shell.add_action(flag_action(BLAME_ACTION, false),
                     [](WindowShell& s, GVariant*) { toggle_blame(s.main_window()); });
    LISTENERS.get(shell.main_window())
        .push_back(shell.active_view_changed.connect(
            [&shell](TessarinEditorView* view) { follow_active_view(shell, view); }));
}

void attach_view(WindowShell&, TessarinEditorView* view) {
    editor::install_git_blame(view);
}

}  // namespace

void toggle_blame(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    // The action's state follows what the toggle reports; an untitled document leaves it as it
    // was.
    switch (editor::toggle_blame_column(view)) {
        case editor::BlameToggle::Shown: set_action_state_bool(window, BLAME_ACTION, true); break;
        case editor::BlameToggle::Hidden: set_action_state_bool(window, BLAME_ACTION, false); break;
        case editor::BlameToggle::Untitled:
            show_status_message(window, "Save the document first: blame needs it in a Git checkout");
            break;
    }
}

void on_blame_commit_clicked(MainWindow* window, const fs::path& folder, const std::string& id) {
    if (!window) return;
    // `folder` and `id` are copied, because the caller's references need not last until the worker
    // runs.
    base::run_in_thread<std::optional<std::string>>(
        [folder, id] { return git::read_commit(folder, id); },
        [weak = base::WeakRef<MainWindow>(window), id](base::Result<std::optional<std::string>> text) {
            show_commit_task(weak, id, std::move(text));
        });
}

Feature git_blame_feature() {
    return Feature{"git-blame", attach, attach_view, nullptr};
}

}  // namespace tessarin::ui
