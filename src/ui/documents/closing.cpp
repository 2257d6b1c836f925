/*
 * Closes a single view or the whole window, asking first when documents have unsaved changes.
 * close_view deals with one page, on_close_request with the window: it keeps the window open while
 * a question is pending, and a positive answer marks the close as confirmed and requests it again.
 * The second request then asks nothing, stores layout and session, runs the added close steps and
 * lets GTK close the window. That progress is kept per window in CLOSING.
 */
#include "ui/documents/closing.h"

#include <fmt/format.h>

#include <deque>
#include <utility>

#include "base/log.h"
#include "config/settings.h"
#include "editor/documents/drafts.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "ui/documents/saving.h"
#include "ui/window/session_parts.h"
#include "ui/window/window_geometry.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::main_window");

using ViewRef = base::Ref<TessarinEditorView>;
using ViewList = std::vector<ViewRef>;

// The values are positions in the button list built by unsaved_changes_alert, where Cancel is 0.
// Reordering the buttons there means changing these too.
constexpr int CLOSE_WITHOUT_SAVING = 1;
constexpr int SAVE = 2;

// The window's close in progress.
struct Closing {
    // The next close request asks nothing.
    bool confirmed = false;
    // While the unsaved-changes question of a close is open, further close
    // requests wait for its answer instead of stacking a second question.
    bool question_open = false;
};

const base::ObjectSlot<Closing> CLOSING{"tessarin-closing"};
const base::ObjectSlot<std::vector<CloseStep>> CLOSE_STEPS{"tessarin-closing-steps"};

// confirm_overwrite_changed_file takes its views as a queue; the copied references keep them alive
// while it works.
std::deque<ViewRef> as_queue(const ViewList& views) {
    return std::deque<ViewRef>(views.begin(), views.end());
}

// Shows the question about `views`; `on_answer` gets CLOSE_WITHOUT_SAVING,
// SAVE, or anything else for Cancel.
void ask_about_unsaved(TabView* tabs, const ViewList& views, AlertChoice on_answer) {
    show_alert(window_of(GTK_WIDGET(tabs)), unsaved_changes_alert(tabs, views), std::move(on_answer));
}

// Closes the window, when it still exists, without asking again.
void close_without_asking(const base::WeakRef<MainWindow>& weak_window) {
    if (auto w = weak_window.lock()) {
        // Confirmed first, because gtk_window_close raises a new close request, which would
        // otherwise ask the same question again.
        confirm_close(w.get());
        gtk_window_close(GTK_WINDOW(w.get()));
    }
}

}  // namespace

// One view is named in the question itself. With several, the question gives the number and the
// detail lists the titles: for a.c and b.c it reads "2 documents", followed by a bullet line for
// each. Callers pass at least one view.
Alert unsaved_changes_alert(TabView* tabs, std::span<const ViewRef> views) {
    Alert alert;
    alert.cancel_button = 0;
    alert.default_button = 2;
    const char* lost = "If you close without saving, your changes will be lost.";
    if (views.size() == 1) {
        GtkWidget* page = GTK_WIDGET(views.front().get());
        alert.message = fmt::format("Save changes to \u201c{}\u201d before closing?", title_of(tabs, page));
        alert.detail = lost;
        // A document without a path has no file to save to yet, so its button announces that a
        // name will be asked for.
        alert.buttons = {"Cancel", "Close Without Saving", path_of(tabs, page) ? "Save" : "Save As\u2026"};
        return alert;
    }
    alert.message = fmt::format("Save changes to {} documents before closing?", views.size());
    std::string list;
    for (const auto& view : views) list += fmt::format("\u2022 {}\n", title_of(tabs, GTK_WIDGET(view.get())));
    alert.detail = fmt::format("{}\n{}", list, lost);
    alert.buttons = {"Cancel", "Close Without Saving", "Save All"};
    return alert;
}

void close_view(TabView* tabs, GtkWidget* page) {
    if (!tabs || !page) return;
    // Tells listeners before it is known whether the page will really close, so they also hear of
    // closes that are cancelled later.
    if (WindowShell* shell = window_shell_of(GTK_WIDGET(tabs)); shell && editor::is_editor_view(page))
        shell->close_asked.emit(reinterpret_cast<TessarinEditorView*>(page));
    if (!editor::is_editor_view(page) || !editor::is_modified(reinterpret_cast<TessarinEditorView*>(page))) {
        remove_view(tabs, page);
        return;
    }
    auto* view = reinterpret_cast<TessarinEditorView*>(page);
    ViewList one{base::take_ref(view)};
    // The question is answered later, when the tabs or the page may already be gone. Weak
    // references let the answer come to nothing then, and they are locked again after saving for
    // the same reason.
    base::WeakRef<TabView> weak_tabs(tabs);
    base::WeakRef<GtkWidget> weak_page(page);
    ask_about_unsaved(tabs, one, [weak_tabs, weak_page](int answer) {
        auto t = weak_tabs.lock();
        auto p = weak_page.lock();
        if (!t || !p) return;
        if (answer == CLOSE_WITHOUT_SAVING) {
            remove_view(t.get(), p.get());
        } else if (answer == SAVE) {
            auto* v = reinterpret_cast<TessarinEditorView*>(p.get());
            confirm_overwrite_changed_file(t.get(), {base::take_ref(v)}, [weak_tabs, weak_page](bool saved) {
                auto t2 = weak_tabs.lock();
                auto p2 = weak_page.lock();
                // The page stays open when saving fails or is given up, so the changes are not
                // lost.
                if (saved && t2 && p2) remove_view(t2.get(), p2.get());
            });
        }
    });
}

// Nothing here lowers the flag again, so later close requests of this window go through without a
// question.
void confirm_close(MainWindow* window) {
    CLOSING.get(window).confirmed = true;
    stop_auto_save_timer(window);
}

bool close_confirmed(MainWindow* window) {
    const Closing* closing = CLOSING.find(window);
    return closing && closing->confirmed;
}

// Prefers the layout held by layout_to_save over the live widgets, for geometry as well as for the
// visibility of sidebar and terminal. A value that cannot be known keeps what the settings had:
// the position when the geometry has none, and the visibility of a part the window lacks.
void store_window_layout(MainWindow* window, config::Settings& settings) {
    const std::optional<LayoutToSave> held = layout_to_save(window);
    WindowGeometry geometry = held ? held->geometry : window_geometry(window);
    settings.window_width = geometry.width;
    settings.window_height = geometry.height;
    settings.window_maximized = geometry.maximized;
    if (geometry.has_position) {
        settings.window_x = geometry.x;
        settings.window_y = geometry.y;
    }
    store_layout_parts(window, settings);
    if (sidebar_of(window))
        settings.sidebar_visible =
            held ? held->sidebar_visible : gtk_widget_get_visible(GTK_WIDGET(sidebar_of(window)));
    // Unlike the sidebar, which is judged by its own flag, the terminal counts as visible only if
    // its parent widgets are visible too.
    if (terminal_panel_of(window))
        settings.terminal_visible =
            held ? held->terminal_visible : gtk_widget_is_visible(GTK_WIDGET(terminal_panel_of(window)));
}

// True keeps the window open, false lets GTK close it. The null given to close_asked stands for
// the whole window, where close_view passes a view.
bool on_close_request(MainWindow* window) {
    window_shell(window).close_asked.emit(nullptr);
    TabView* tabs = tab_view_of(window);
    Closing& closing = CLOSING.get(window);
    if (!closing.confirmed && tabs) {
        if (closing.question_open) return true;
        ViewList modified = modified_views(tabs);
        if (!modified.empty()) {
            base::WeakRef<MainWindow> weak_window(window);
            closing.question_open = true;
            // The callback owns the tabs and the modified views until it is answered, but the
            // window only weakly, so an open question does not keep a closed window alive.
            ask_about_unsaved(tabs, modified,
                              [weak_window, modified, tabs = base::take_ref(tabs)](int answer) {
                                  // Lowered for any answer, Cancel included; otherwise the next
                                  // close request would be swallowed without a question.
                                  if (auto w = weak_window.lock()) CLOSING.get(w.get()).question_open = false;
                                  if (answer == CLOSE_WITHOUT_SAVING) {
                                      close_without_asking(weak_window);
                                  } else if (answer == SAVE) {
                                      confirm_overwrite_changed_file(
                                          tabs.get(), as_queue(modified), [weak_window](bool saved) {
                                              if (saved) close_without_asking(weak_window);
                                          });
                                  }
                              });
            return true;
        }
    }
    // Nothing left to ask: the window closes now.
    stop_auto_save_timer(window);
    // Loaded fresh and then changed, so settings other than the layout keep their stored values. A
    // failed write is logged and does not hold up the close.
    config::Settings settings = config::load_settings();
    store_window_layout(window, settings);
    if (auto saved = config::save_settings(settings); !saved)
        log().error("Failed to save settings: {}", saved.error().message);
    save_session(window);
    if (const auto* steps = CLOSE_STEPS.find(window)) {
        // Runs over a copy, because a step that adds another one could move the vector's storage
        // during the loop.
        const auto copy = *steps;
        for (const auto& step : copy) step(window);
    }
    if (tabs) {
        // Drafts go only here, when the close is certain; a cancelled close returns earlier and
        // keeps them.
        for (const auto& view : views(tabs)) editor::discard_draft(view.get());
    }
    return false;
}

// Asks the same question for callers that replace the documents rather than close the window, and
// leaves CLOSING untouched. With nothing modified go_on runs at once, before this returns;
// otherwise it runs after the answer, with true for closing without saving, the result of saving
// for Save, and false for Cancel.
void confirm_discarding_documents(MainWindow* window, std::function<void(bool proceed)> go_on) {
    TabView* tabs = tab_view_of(window);
    ViewList modified = tabs ? modified_views(tabs) : ViewList{};
    if (modified.empty()) {
        go_on(true);
        return;
    }
    ask_about_unsaved(tabs, modified,
                      [go_on = std::move(go_on), modified, tabs = base::take_ref(tabs)](int answer) {
                          if (answer == CLOSE_WITHOUT_SAVING) {
                              go_on(true);
                          } else if (answer == SAVE) {
                              confirm_overwrite_changed_file(tabs.get(), as_queue(modified), go_on);
                          } else {
                              go_on(false);
                          }
                      });
}

// Steps run in the order they were added, after the session is saved and before drafts are
// discarded. A cancelled close does not reach them.
void add_close_step(MainWindow* window, CloseStep step) {
    CLOSE_STEPS.get(window).push_back(std::move(step));
}

void attach_closing(WindowShell& shell) {
    base::connect<gboolean(GtkWindow*)>(shell.main_window(), "close-request", [](GtkWindow* w) -> gboolean {
        return on_close_request(TESSARIN_MAIN_WINDOW(w));
    });
}

}  // namespace tessarin::ui
