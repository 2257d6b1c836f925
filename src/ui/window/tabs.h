#pragma once
// The tabs of a main window: one notebook of editor views, or two side by
// side or stacked while the window is split. "The current document" is
// always the current page of the first notebook.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"

G_BEGIN_DECLS
#define TESSARIN_TYPE_TAB_VIEW (tessarin_tab_view_get_type())
G_DECLARE_FINAL_TYPE(TessarinTabView, tessarin_tab_view, TESSARIN, TAB_VIEW, GtkBox)
// Defined by the editor view module.
typedef struct _TessarinEditorView TessarinEditorView;
G_END_DECLS

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

using TabView = TessarinTabView;

// Asked for the folder a file dialog should start in.
using DialogFolderHook = std::function<std::optional<std::filesystem::path>()>;
// Called with the editor view that has just become the current page of either
// notebook, and with the first notebook's current view once pages have moved
// between the notebooks (a move, an unsplit, the second pane's last page closed).
using PageSwitchedHook = std::function<void(TessarinEditorView*)>;
// Called after a view's document was saved, with the path it was saved to.
using SavedHook = std::function<void(TessarinEditorView*, const std::filesystem::path&)>;

// One open file: its recorded path and its view.
struct OpenDocument {
    std::filesystem::path path;
    base::Ref<TessarinEditorView> view;
};

// A new, floating tab view with one empty notebook.
TabView* new_tab_view();

// The settings every new view of this tab view is built from (a copy is
// handed to each view); the window replaces them when it applies settings.
const config::Settings& view_settings(TabView* tabs);
void set_view_settings(TabView* tabs, const config::Settings& settings);

void set_dialog_folder_hook(TabView* tabs, DialogFolderHook hook);
void set_page_switched_hook(TabView* tabs, PageSwitchedHook hook);
void set_saved_hook(TabView* tabs, SavedHook hook);
// Asks the dialog-folder hook; none without one.
std::optional<std::filesystem::path> dialog_folder(TabView* tabs);
// Calls the saved hook, when one is installed.
void notify_saved(TabView* tabs, TessarinEditorView* view, const std::filesystem::path& path);

// Heard as add_view puts a view in the tab view, before view_added: what
// dresses every view of the tab view (focus mode's layout) has the view
// dressed before the features hear of it.
base::Signal<TessarinEditorView*>& view_arriving(TabView* tabs);
// Heard after add_view put a view in the tab view (its page-switched hook
// has run by then), and after remove_view took one out.
base::Signal<TessarinEditorView*>& view_added(TabView* tabs);
base::Signal<TessarinEditorView*>& view_removed(TabView* tabs);
// Heard for each view, in opening order, as a settings record is pushed
// into the tab view's views (ui/window/apply_settings.h), once the view's
// own look has it.
base::Signal<TessarinEditorView*, const config::Settings&>& view_settings_applied(TabView* tabs);
// Heard for each view around the pushing of a record: before the record
// touches the view, and after the view and its features (view_settings_applied)
// have it. What dresses the view (focus mode's layout) steps aside in
// between, so that the look it gives back later is the one these settings give.
base::Signal<TessarinEditorView*>& view_settings_applying(TabView* tabs);
base::Signal<TessarinEditorView*>& view_settings_settled(TabView* tabs);

// Adds `view` as the last, current, reorderable tab of the first notebook,
// labelled `title`, and records `path` for it. The page-switched hook runs for
// the view before this returns.
void add_view(TabView* tabs, std::string_view title, TessarinEditorView* view,
              std::optional<std::filesystem::path> path = std::nullopt);
// Takes the page out of whichever notebook holds it and forgets its path; an
// editor view also leaves the opening order and its document closes (its
// features, its draft and its language server let go of it). Asks nothing.
void remove_view(TabView* tabs, GtkWidget* page);
// Records a new path for a view (a save under a new name).
void set_path_of(TabView* tabs, TessarinEditorView* view, const std::filesystem::path& path);

// The title label of the page's tab, or null.
GtkLabel* tab_label_of(TabView* tabs, GtkWidget* page);
// The text of that label, or "Untitled" when there is none.
std::string title_of(TabView* tabs, GtkWidget* page);

// The first notebook's current page when it is an editor view; null otherwise.
TessarinEditorView* current_view(TabView* tabs);
// The recorded path of the first notebook's current page.
std::optional<std::filesystem::path> current_path(TabView* tabs);
std::optional<std::filesystem::path> path_of(TabView* tabs, GtkWidget* page);
// Every open editor view, in the order they were added.
std::vector<base::Ref<TessarinEditorView>> views(TabView* tabs);
// The open editor views whose buffers are modified, in opening order.
std::vector<base::Ref<TessarinEditorView>> modified_views(TabView* tabs);
// The views that show a file: the first notebook's pages in page order, then
// the second notebook's. Untitled views are left out.
std::vector<OpenDocument> documents(TabView* tabs);
// The view whose recorded path names the same file as `path` (same_file:
// equal components, or one device and inode, so a path through a link
// finds the tab already open); null when none.
TessarinEditorView* view_for_path(TabView* tabs, const std::filesystem::path& path);
// The notebook holding the page, or null.
GtkNotebook* notebook_of(TabView* tabs, GtkWidget* page);
// The single open view while it is an untouched untitled document: no path,
// not modified, empty. Opening a file replaces it. Null otherwise.
TessarinEditorView* replaceable_blank_view(TabView* tabs);

// Focus mode (ui/focus) hides the tab strips and the second pane; the
// pane commands wait while it is on.
void set_focus_mode(TabView* tabs, bool on);
bool focus_mode(TabView* tabs);

GtkPaned* paned(TabView* tabs);
GtkNotebook* first_notebook(TabView* tabs);
// Present only while the tab view is split.
GtkNotebook* second_notebook(TabView* tabs);

// The window operations on the tab view. Each does nothing when `tabs` is null.
//
// Splits into two panes (horizontal: side by side) or, when split already,
// only changes the orientation.
void split_tab_view(TabView* tabs, GtkOrientation orientation);
// Moves every page of the second pane, in order, to the end of the first; the
// first pane's current page stays current and takes the keyboard focus when
// the second pane had it.
void unsplit_tab_view(TabView* tabs);
// Gives the keyboard focus to the current page of the other pane.
void focus_other_pane(TabView* tabs);
// Moves the first pane's current page to the end of the second pane.
void move_to_other_pane(TabView* tabs);
// Cycle the first notebook's current page, wrapping at either end.
void select_next_tab(TabView* tabs);
void select_previous_tab(TabView* tabs);
// Closes the first notebook's current page through close_view.
void close_current_tab(TabView* tabs);
// Closes one page: at once when it is not a modified editor view, otherwise
// after asking about the unsaved changes, and after saving them when asked
// to (defined with the other closing questions in ui/documents/closing.cpp).
void close_view(TabView* tabs, GtkWidget* page);
// Makes the page showing `path` (view_for_path) current in its notebook and
// gives its text the keyboard focus.
void focus_tab_for_path(TabView* tabs, const std::filesystem::path& path);
// The first of documents() whose path is the same file as `path`: equal
// component by component, or both resolving to the same canonical path.
TessarinEditorView* find_open_view(TabView* tabs, const std::filesystem::path& path);

// Width request of a tab title: the label's text measured in its own font,
// cut to 50 characters and "…" when longer.
void fit_tab_label(GtkLabel* label);

}  // namespace tessarin::ui
