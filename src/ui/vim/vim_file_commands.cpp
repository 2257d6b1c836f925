/*
 * Carries out the vim file commands against a window's tabs. run_file_command picks the action by
 * the command's kind; writes go through the save functions, and a quit that follows a write runs
 * from the save's callback, only when it reports success. Closing a tab or the window is queued on
 * the main loop, and whatever runs later holds weak references and gives up if its target has
 * gone.
 */
#include "ui/vim/vim_file_commands.h"

#include <fmt/format.h>
#include <glib.h>

#include <deque>
#include <functional>
#include <string>
#include <system_error>

#include "base/main_loop.h"
#include "ui/window/openers.h"
#include "text/paths.h"
#include "editor/view/view.h"
#include "ui/documents/watch.h"
#include "ui/documents/closing.h"
#include "ui/widgets/dialogs.h"
#include "ui/documents/saving.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"

namespace tessarin::ui {

namespace fs = std::filesystem;
using editor::VimCommandKind;

namespace {

using ViewRef = base::Ref<TessarinEditorView>;

// Whether anything is at `path`, a link that leads nowhere included.
bool path_taken(const fs::path& path) {
    // symlink_status looks at the link itself, so a dangling link counts as taken. A lookup that
    // fails gives false.
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    return !error && fs::exists(status);
}

// With b.txt present, ":w b.txt" from a.txt shows the dialog and writes nothing, while ":w! b.txt"
// goes on to the save.
void write_to_path(MainWindow* window, TabView* tabs, TessarinEditorView* view, const std::string& typed,
                   bool force) {
    fs::path path = resolve_typed_path(window, typed);
    // Empty for a document without a file, so any existing target then needs "!".
    auto own = path_of(tabs, GTK_WIDGET(view));
    // The document's own file is saved as it stands, without the questions.
    const bool own_file = own && text::same_components(*own, path);
    if (!force && !own_file && path_taken(path)) {
        show_message_dialog(GTK_WINDOW(window), "File Already Exists",
                            fmt::format("{} already exists. Use :w! to overwrite it.", path.string()));
        return;
    }
    save_view_when_ready(tabs, view, path);
}

// Saves the one view with the usual questions, then runs `done`.
void save_with_questions(TabView* tabs, TessarinEditorView* view, SaveDone done) {
    confirm_overwrite_changed_file(tabs, {base::take_ref(view)}, std::move(done));
}

// The list is fixed when the command runs: a view modified later, while questions are open, is not
// added. The references keep the queued views alive until their turn.
std::deque<ViewRef> modified_queue(TabView* tabs) {
    auto modified = modified_views(tabs);
    return std::deque<ViewRef>(modified.begin(), modified.end());
}

// Closing destroys the view whose vim input method is still emitting the
// command, so the closing step waits until that emission is over.
void close_later(std::function<void()> step) {
    base::queue_on_main(std::move(step), G_PRIORITY_DEFAULT_IDLE);
}

// The tab may already be gone when the step runs, so both references are checked again there.
// `force` takes the page out with remove_view instead of going through close_view.
void close_tab_later(TabView* tabs, GtkWidget* page, bool force) {
    base::WeakRef<TabView> weak_tabs(tabs);
    base::WeakRef<GtkWidget> weak_page(page);
    close_later([weak_tabs, weak_page, force] {
        auto t = weak_tabs.lock();
        auto p = weak_page.lock();
        if (!t || !p) return;
        if (force)
            remove_view(t.get(), p.get());
        else
            close_view(t.get(), p.get());
    });
}

void close_window_later(MainWindow* window, bool discard) {
    base::WeakRef<MainWindow> weak(window);
    close_later([weak, discard] {
        auto w = weak.lock();
        if (!w) return;
        // This has to come before gtk_window_close, which starts the close request.
        if (discard) confirm_close(w.get());
        gtk_window_close(GTK_WINDOW(w.get()));
    });
}

}  // namespace

// True means the command was taken, not that it succeeded: a write refused because the file exists
// still returns true.
bool run_file_command(MainWindow* window, TessarinEditorView* view, const editor::VimCommand& command) {
    if (!window || !view) return false;
    TabView* tabs = tab_view_of(window);
    if (!tabs) return false;
    GtkWidget* page = GTK_WIDGET(view);
    switch (command.kind) {
        case VimCommandKind::Write:
            if (command.argument) {
                write_to_path(window, tabs, view, *command.argument, command.force);
            } else {
                save_with_questions(tabs, view, {});
            }
            break;
        case VimCommandKind::Edit:
            if (command.argument) {
                ui::open_path(window, resolve_typed_path(window, *command.argument));
            } else if (command.force) {
                base::WeakRef<MainWindow> weak(window);
                // Serves both ways a reload can fail: passed along as the callback, and called
                // directly when reload_from_disk returns an error. The window is held weakly
                // because the callback may outlive it.
                auto not_reopened = [weak](TessarinEditorView*, const std::string& why) {
                    if (auto w = weak.lock())
                        show_message_dialog(GTK_WINDOW(w.get()), "Could Not Reopen", why);
                };
                if (auto reloaded = ui::reload_from_disk(view, not_reopened); !reloaded)
                    not_reopened(view, reloaded.error().message);
            } else {
                ui::reopen_document(window, std::nullopt);
            }
            break;
        case VimCommandKind::Quit: close_tab_later(tabs, page, command.force); break;
        case VimCommandKind::WriteQuit: {
            base::WeakRef<TabView> weak_tabs(tabs);
            base::WeakRef<GtkWidget> weak_page(page);
            // A save that fails or is cancelled leaves the tab open. After a successful one the
            // tab is closed with force, as its text has just been written.
            save_with_questions(tabs, view, [weak_tabs, weak_page](bool saved) {
                auto t = weak_tabs.lock();
                auto p = weak_page.lock();
                if (saved && t && p) close_tab_later(t.get(), p.get(), true);
            });
            break;
        }
        case VimCommandKind::WriteAll: confirm_overwrite_changed_file(tabs, modified_queue(tabs), {}); break;
        case VimCommandKind::QuitAll: close_window_later(window, command.force); break;
        case VimCommandKind::WriteAllQuit: {
            base::WeakRef<MainWindow> weak_window(window);
            // Unlike ":qa!", this closes with discard false, so confirm_close is not called and
            // the window gets an ordinary close request.
            confirm_overwrite_changed_file(tabs, modified_queue(tabs), [weak_window](bool saved) {
                auto w = weak_window.lock();
                if (saved && w) close_window_later(w.get(), false);
            });
            break;
        }
    }
    return true;
}

}  // namespace tessarin::ui
