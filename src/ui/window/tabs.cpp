/*
 * Builds and runs the tab area of a window: a box holding a paned, with one notebook or, while
 * split, two. The notebooks hold the pages in tab order, while the state beside them keeps the
 * views in opening order, the file recorded for a page, and the hooks and signals. The current
 * document is the first notebook's current page, even when the keyboard focus is in the second
 * pane, so code that moves pages between the panes reports it again afterwards. add_view puts a
 * page fully in place before it emits its signals; remove_view undoes that and tells its listeners
 * last.
 */
#include "ui/window/tabs.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"
#include "text/paths.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "ui/widgets/divider.h"

namespace fs = std::filesystem;
using tessarin::base::Ref;
using tessarin::base::WeakRef;

namespace {

// Kept apart from the instance struct and made with new, because GObject hands out zeroed memory
// and runs no C++ constructors on it. tessarin_tab_view_init creates it and finalize deletes it.
struct TabViewState {
    tessarin::config::Settings settings;
    // These three are borrowed: the box holds the paned, and the paned holds the notebooks.
    // second_notebook is null unless the view is split, which is also how the code tells whether
    // it is.
    GtkPaned* paned = nullptr;
    GtkNotebook* first_notebook = nullptr;
    GtkNotebook* second_notebook = nullptr;
    // Recorded file per page; untitled views have no entry.
    std::vector<std::pair<GtkWidget*, fs::path>> paths;
    // Opening order. The references keep a page alive while it moves between
    // notebooks and while remove_view finishes with it.
    std::vector<Ref<TessarinEditorView>> views;
    // Each view's modified flag shows on its tab while the view is here.
    std::vector<std::pair<TessarinEditorView*, tessarin::base::Connection>> unsaved_marks;
    // One slot per hook: setting a hook replaces the one before, and an empty one is skipped.
    tessarin::ui::DialogFolderHook dialog_folder_hook;
    tessarin::ui::PageSwitchedHook page_switched_hook;
    tessarin::ui::SavedHook saved_hook;
    // add_view emits view_arriving to all its listeners before view_added, so work that others
    // rely on belongs in the first.
    tessarin::base::Signal<TessarinEditorView*> view_arriving;
    tessarin::base::Signal<TessarinEditorView*> view_added;
    tessarin::base::Signal<TessarinEditorView*> view_removed;
    tessarin::base::Signal<TessarinEditorView*> view_settings_applying;
    tessarin::base::Signal<TessarinEditorView*, const tessarin::config::Settings&> view_settings_applied;
    tessarin::base::Signal<TessarinEditorView*> view_settings_settled;
    bool focus_mode = false;
};

}  // namespace

// parent_instance has to come first, since GObject casts treat a pointer to this struct as a
// pointer to its parent.
struct _TessarinTabView {
    GtkBox parent_instance;
    TabViewState* state;
};

// Declares the init and class_init functions defined at the end and defines
// tessarin_tab_view_parent_class, which dispose and finalize chain up through.
G_DEFINE_FINAL_TYPE(TessarinTabView, tessarin_tab_view, GTK_TYPE_BOX)

namespace tessarin::ui {

namespace {

// Neither `tabs` nor its state is checked here, so functions that accept a null `tabs` test it
// before they call this.
TabViewState& state_of(TabView* tabs) {
    return *tabs->state;
}

// Null for a null page and for a page that is not an editor view, so callers can pass whatever a
// notebook gives them. The check must come before the cast, which verifies nothing itself.
TessarinEditorView* as_editor_view(GtkWidget* page) {
    return page && editor::is_editor_view(page) ? reinterpret_cast<TessarinEditorView*>(page) : nullptr;
}

// Null for a null notebook and for an empty one, whose current index is -1.
GtkWidget* current_page(GtkNotebook* notebook) {
    if (!notebook) return nullptr;
    const int index = gtk_notebook_get_current_page(notebook);
    return index < 0 ? nullptr : gtk_notebook_get_nth_page(notebook, index);
}

// gtk_notebook_page_num gives -1 for a widget that is not one of the notebook's pages.
bool holds(GtkNotebook* notebook, GtkWidget* page) {
    return notebook && page && gtk_notebook_page_num(notebook, page) >= 0;
}

// The result points into s.paths, so it is good only until a path is recorded or forgotten. Copy
// the path to keep it longer.
const fs::path* recorded_path(TabViewState& s, GtkWidget* page) {
    for (const auto& [widget, path] : s.paths)
        if (widget == page) return &path;
    return nullptr;
}

void forget_path(TabViewState& s, GtkWidget* page) {
    std::erase_if(s.paths, [page](const auto& entry) { return entry.first == page; });
}

// Overwrites the page's entry when there is one, so a page has at most one and the first match in
// recorded_path is the right one.
void record_path(TabViewState& s, GtkWidget* page, const fs::path& path) {
    for (auto& entry : s.paths) {
        if (entry.first == page) {
            entry.second = path;
            return;
        }
    }
    s.paths.emplace_back(page, path);
}

// An editor view's keyboard focus belongs in its text; other pages take it
// wherever they put it.
void focus_page(GtkWidget* page) {
    if (TessarinEditorView* view = as_editor_view(page)) {
        if (GtkSourceView* text_view = editor::text_widget(view)) {
            gtk_widget_grab_focus(GTK_WIDGET(text_view));
            return;
        }
    }
    gtk_widget_grab_focus(page);
}

// Tells the page-switched hook that the first notebook's current page is the
// current document again: pages moving between the notebooks leave the view
// that last became current elsewhere, or hidden behind another page.
void report_current_document(TabView* tabs) {
    // Null when the first notebook is empty or shows another kind of page; the hook is then not
    // called.
    TessarinEditorView* view = current_view(tabs);
    // Copied: the hook may replace itself while it runs.
    auto hook = state_of(tabs).page_switched_hook;
    if (view && hook) hook(view);
}

// Moves a page with its tab label widget to the end of another notebook. The
// page gets no menu label of its own there and is not reorderable.
void move_page(GtkNotebook* from, GtkNotebook* to, GtkWidget* page) {
    // Removing the page makes the notebook let go of both widgets. These references keep them
    // alive until the other notebook takes them, and the label has to be fetched while `from`
    // still has the page.
    auto keep_page = base::take_ref(page);
    auto keep_label = base::take_ref(gtk_notebook_get_tab_label(from, page));
    gtk_notebook_remove_page(from, gtk_notebook_page_num(from, page));
    gtk_notebook_append_page(to, page, keep_label.get());
}

// The tab strip shows outside focus mode while the notebook has pages. An
// empty strip is never shown: GTK's theme gives tabs negative margins, so an
// empty one measures below zero, which GTK reports as a fault.
void update_tab_strip(GtkNotebook* notebook, bool focus_mode) {
    gtk_notebook_set_show_tabs(notebook, !focus_mode && gtk_notebook_get_n_pages(notebook) > 0);
}

// Both panes are made here, so they behave alike. The state must exist already, because the
// strip's first update reads focus_mode from it.
GtkNotebook* new_tab_notebook(TabView* tabs) {
    GtkNotebook* notebook = GTK_NOTEBOOK(gtk_notebook_new());
    gtk_notebook_set_scrollable(notebook, TRUE);
    gtk_notebook_set_show_border(notebook, FALSE);
    gtk_widget_set_vexpand(GTK_WIDGET(notebook), TRUE);
    gtk_notebook_popup_enable(notebook);
    update_tab_strip(notebook, state_of(tabs).focus_mode);
    // Weak, because the handlers live on a notebook inside the tab view: a strong reference would
    // make a cycle that keeps both alive.
    WeakRef<TabView> weak(tabs);
    // Both signals come after the page count has changed, so the strip appears with the first page
    // and goes with the last.
    for (const char* signal : {"page-added", "page-removed"})
        base::connect<void(GtkNotebook*, GtkWidget*, guint)>(
            notebook, signal, [weak](GtkNotebook* n, GtkWidget*, guint) {
                if (auto strong = weak.lock()) update_tab_strip(n, state_of(strong.get()).focus_mode);
            });
    // The page is taken from the signal's argument: GTK changes the current page in the signal's
    // default handler, so asking the notebook here could still give the old one. Both notebooks
    // report through the same hook.
    base::connect<void(GtkNotebook*, GtkWidget*, guint)>(
        notebook, "switch-page", [weak](GtkNotebook*, GtkWidget* page, guint) {
            auto strong = weak.lock();
            if (!strong) return;
            TessarinEditorView* view = as_editor_view(page);
            // Copied: the hook may replace itself while it runs.
            auto hook = state_of(strong.get()).page_switched_hook;
            if (view && hook) hook(view);
        });
    return notebook;
}

// The locked references keep the tab view and the view alive through close_view, even if closing
// takes away the tab whose button was clicked.
void on_tab_close_clicked(const WeakRef<TabView>& tabs, const WeakRef<TessarinEditorView>& view) {
    auto strong_tabs = tabs.lock();
    auto strong_view = view.lock();
    if (strong_tabs && strong_view) close_view(strong_tabs.get(), GTK_WIDGET(strong_view.get()));
}

// Looks the tab up afresh each time, so it still works after the page has moved to the other
// notebook. The mark is found by its position, as the widget right after the title.
void show_unsaved_mark(const WeakRef<TabView>& tabs, const WeakRef<TessarinEditorView>& view, bool modified) {
    auto strong_tabs = tabs.lock();
    auto strong_view = view.lock();
    if (!strong_tabs || !strong_view) return;
    GtkLabel* title = tab_label_of(strong_tabs.get(), GTK_WIDGET(strong_view.get()));
    if (!title) return;
    if (GtkWidget* mark = gtk_widget_get_next_sibling(GTK_WIDGET(title)))
        gtk_widget_set_visible(mark, modified);
}

// The order of the children matters: tab_label_of takes the first one as the title, and
// show_unsaved_mark takes the one after it as the mark.
GtkWidget* build_tab_label(TabView* tabs, std::string_view title, TessarinEditorView* view) {
    // GTK wants a null-terminated string, which a string_view does not promise.
    const std::string text(title);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_margin_start(box, 4);
    gtk_widget_set_margin_end(box, 4);

    GtkLabel* label = GTK_LABEL(gtk_label_new(text.c_str()));
    gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(GTK_WIDGET(label), FALSE);
    gtk_widget_set_tooltip_text(GTK_WIDGET(label), text.c_str());
    fit_tab_label(label);
    // Changing the title's text is enough to resize the tab. fit_tab_label sets only the size
    // request, not the text, so it does not trigger this handler again.
    base::connect<void(GtkLabel*, GParamSpec*)>(label, "notify::label",
                                                [](GtkLabel* l, GParamSpec*) { fit_tab_label(l); });
    // Measured again when shown, since the font that applies inside the window may differ from the
    // one at creation.
    base::connect<void(GtkLabel*)>(label, "map", [](GtkLabel* l) { fit_tab_label(l); });

    GtkWidget* mark = gtk_label_new(" \u2022");
    gtk_widget_set_tooltip_text(mark, "Unsaved changes");
    gtk_widget_set_visible(mark, FALSE);

    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
    gtk_widget_add_css_class(close, "flat");
    gtk_widget_add_css_class(close, "circular");
    gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(close, 6);
    // The button shows only an icon, so screen readers need a name for it. The -1 ends the
    // property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(close), GTK_ACCESSIBLE_PROPERTY_LABEL, "Close Tab", -1);
    // Both held weakly: the button lives inside the tab view, so a strong
    // reference here would keep a closed window's tab view alive for ever.
    WeakRef<TabView> weak_tabs(tabs);
    WeakRef<TessarinEditorView> weak_view(view);
    base::connect<void(GtkButton*)>(
        close, "clicked", [weak_tabs, weak_view](GtkButton*) { on_tab_close_clicked(weak_tabs, weak_view); });

    gtk_box_append(GTK_BOX(box), GTK_WIDGET(label));
    gtk_box_append(GTK_BOX(box), mark);
    gtk_box_append(GTK_BOX(box), close);
    return box;
}

}  // namespace

// The new widget has a floating reference, which the container it is put in takes over. It starts
// with one empty notebook.
TabView* new_tab_view() {
    return TESSARIN_TAB_VIEW(g_object_new(TESSARIN_TYPE_TAB_VIEW, nullptr));
}

const config::Settings& view_settings(TabView* tabs) {
    return state_of(tabs).settings;
}

// Stores a clone and emits nothing: open views are not touched here.
void set_view_settings(TabView* tabs, const config::Settings& settings) {
    state_of(tabs).settings = config::clone_settings(settings);
}

void set_dialog_folder_hook(TabView* tabs, DialogFolderHook hook) {
    state_of(tabs).dialog_folder_hook = std::move(hook);
}
void set_page_switched_hook(TabView* tabs, PageSwitchedHook hook) {
    state_of(tabs).page_switched_hook = std::move(hook);
}
void set_saved_hook(TabView* tabs, SavedHook hook) {
    state_of(tabs).saved_hook = std::move(hook);
}

// The hook is copied before the call, so replacing it from inside does not destroy the function
// that is running. Without a hook the result is empty.
std::optional<fs::path> dialog_folder(TabView* tabs) {
    auto hook = state_of(tabs).dialog_folder_hook;
    return hook ? hook() : std::nullopt;
}

// The window's hook runs before the document's own `saved` listeners. The document is looked up
// only after the hook, and a view without one skips the signal.
void notify_saved(TabView* tabs, TessarinEditorView* view, const fs::path& path) {
    auto hook = state_of(tabs).saved_hook;
    if (hook) hook(view, path);
    if (editor::Document* document = editor::document_of(view)) document->saved.emit();
}

base::Signal<TessarinEditorView*>& view_arriving(TabView* tabs) {
    return state_of(tabs).view_arriving;
}

base::Signal<TessarinEditorView*>& view_added(TabView* tabs) {
    return state_of(tabs).view_added;
}

base::Signal<TessarinEditorView*>& view_removed(TabView* tabs) {
    return state_of(tabs).view_removed;
}

base::Signal<TessarinEditorView*, const config::Settings&>& view_settings_applied(TabView* tabs) {
    return state_of(tabs).view_settings_applied;
}

base::Signal<TessarinEditorView*>& view_settings_applying(TabView* tabs) {
    return state_of(tabs).view_settings_applying;
}

base::Signal<TessarinEditorView*>& view_settings_settled(TabView* tabs) {
    return state_of(tabs).view_settings_settled;
}

// New views go to the first notebook, also while the view is split, and become current and focused
// at once.
void add_view(TabView* tabs, std::string_view title, TessarinEditorView* view, std::optional<fs::path> path) {
    TabViewState& s = state_of(tabs);
    GtkWidget* page = GTK_WIDGET(view);
    // Kept for the opening order; the notebook holds the page itself.
    Ref<TessarinEditorView> keep = base::take_ref(view);

    GtkWidget* tab_label = build_tab_label(tabs, title, view);
    // Recorded before the page is added, because adding or selecting it runs the page-switched
    // hook, which may ask for the path.
    if (path) record_path(s, page, *path);

    const std::string text(title);
    GtkNotebook* notebook = s.first_notebook;
    // The notebook's popup menu needs a label of its own here: the tab is a box, so GTK cannot
    // take the text from it.
    const int index = gtk_notebook_append_page_menu(notebook, page, tab_label, gtk_label_new(text.c_str()));
    gtk_notebook_set_tab_reorderable(notebook, page, TRUE);
    gtk_notebook_set_current_page(notebook, index);
    // A document just opened or made is what the user types into next.
    focus_page(page);

    // Only from here on does views() list the view; a page-switched hook run by the lines above
    // does not find it there yet.
    s.views.push_back(std::move(keep));

    WeakRef<TabView> weak_tabs(tabs);
    WeakRef<TessarinEditorView> weak_view(view);
    // The connection is stored beside its view, so that erasing the entry in remove_view ends the
    // listener.
    s.unsaved_marks.emplace_back(
        view, editor::document(view).modified_changed.connect([weak_tabs, weak_view](bool modified) {
            show_unsaved_mark(weak_tabs, weak_view, modified);
        }));
    // By now the page, path, opening order and unsaved mark are all in place, so listeners can ask
    // about the view.
    s.view_arriving.emit(view);
    s.view_added.emit(view);
}

// Takes any page: one that is not an editor view only leaves its notebook and loses its recorded
// path. A page that is in no notebook still goes through the remaining steps.
void remove_view(TabView* tabs, GtkWidget* page) {
    if (!tabs || !page) return;
    TabViewState& s = state_of(tabs);
    // The notebook and s.views both drop their references below; this one keeps the page alive
    // until the last listener has returned.
    auto keep = base::take_ref(page);
    GtkNotebook* notebook = notebook_of(tabs, page);
    if (notebook) gtk_notebook_remove_page(notebook, gtk_notebook_page_num(notebook, page));
    forget_path(s, page);
    // The second pane's last page leaves no page there to become current.
    if (notebook && notebook == s.second_notebook && gtk_notebook_get_n_pages(notebook) == 0)
        report_current_document(tabs);

    TessarinEditorView* view = as_editor_view(page);
    if (!view) return;
    std::erase_if(s.views, [view](const auto& v) { return v.get() == view; });
    // Ended before the document closes, so a modified change during closing no longer reaches the
    // tab.
    std::erase_if(s.unsaved_marks, [view](const auto& m) { return m.first == view; });
    if (editor::Document* document = editor::document_of(view)) document->close();
    // Listeners get a view that is still alive, but whose document is closed and which views(),
    // path_of and notebook_of no longer find.
    s.view_removed.emit(view);
}

// Changes the record only; the tab keeps its title.
void set_path_of(TabView* tabs, TessarinEditorView* view, const fs::path& path) {
    record_path(state_of(tabs), GTK_WIDGET(view), path);
}

// Null when the page is in neither notebook or its tab does not begin with a label. The result is
// borrowed from the tab.
GtkLabel* tab_label_of(TabView* tabs, GtkWidget* page) {
    GtkNotebook* notebook = notebook_of(tabs, page);
    if (!notebook) return nullptr;
    GtkWidget* tab = gtk_notebook_get_tab_label(notebook, page);
    GtkWidget* first = tab ? gtk_widget_get_first_child(tab) : nullptr;
    return first && GTK_IS_LABEL(first) ? GTK_LABEL(first) : nullptr;
}

// The whole title even when the tab shows it shortened, since ellipsizing affects only the
// drawing.
std::string title_of(TabView* tabs, GtkWidget* page) {
    GtkLabel* label = tab_label_of(tabs, page);
    return label ? std::string(gtk_label_get_text(label)) : std::string("Untitled");
}

TessarinEditorView* current_view(TabView* tabs) {
    return tabs ? as_editor_view(current_page(state_of(tabs).first_notebook)) : nullptr;
}

// Empty both when there is no current page and when that page has no recorded file.
std::optional<fs::path> current_path(TabView* tabs) {
    if (!tabs) return std::nullopt;
    GtkWidget* page = current_page(state_of(tabs).first_notebook);
    return page ? path_of(tabs, page) : std::nullopt;
}

std::optional<fs::path> path_of(TabView* tabs, GtkWidget* page) {
    const fs::path* path = recorded_path(state_of(tabs), page);
    return path ? std::optional<fs::path>(*path) : std::nullopt;
}

// A copy with references of its own, so a caller may close views while going through it.
std::vector<Ref<TessarinEditorView>> views(TabView* tabs) {
    return state_of(tabs).views;
}

std::vector<Ref<TessarinEditorView>> modified_views(TabView* tabs) {
    std::vector<Ref<TessarinEditorView>> out;
    for (const auto& view : state_of(tabs).views)
        if (editor::is_modified(view.get())) out.push_back(view);
    return out;
}

// Tab order, the first pane before the second, unlike the opening order of views(). Pages without
// a recorded file are left out, and each entry holds a reference to its view.
std::vector<OpenDocument> documents(TabView* tabs) {
    TabViewState& s = state_of(tabs);
    std::vector<OpenDocument> out;
    for (GtkNotebook* notebook : {s.first_notebook, s.second_notebook}) {
        if (!notebook) continue;
        const int n = gtk_notebook_get_n_pages(notebook);
        for (int i = 0; i < n; ++i) {
            GtkWidget* page = gtk_notebook_get_nth_page(notebook, i);
            TessarinEditorView* view = as_editor_view(page);
            const fs::path* path = recorded_path(s, page);
            if (view && path) out.push_back({*path, base::take_ref(view)});
        }
    }
    return out;
}

// Goes by text::same_file rather than by equal paths, and gives the earliest opened match. The
// pointer is borrowed.
TessarinEditorView* view_for_path(TabView* tabs, const fs::path& path) {
    TabViewState& s = state_of(tabs);
    for (const auto& view : s.views) {
        const fs::path* recorded = recorded_path(s, GTK_WIDGET(view.get()));
        if (recorded && text::same_file(*recorded, path)) return view.get();
    }
    return nullptr;
}

GtkNotebook* notebook_of(TabView* tabs, GtkWidget* page) {
    TabViewState& s = state_of(tabs);
    if (holds(s.first_notebook, page)) return s.first_notebook;
    if (holds(s.second_notebook, page)) return s.second_notebook;
    return nullptr;
}

// A view qualifies only if it is the sole one in both panes, has no recorded file, is unmodified
// and holds no characters. The cheap tests come first.
TessarinEditorView* replaceable_blank_view(TabView* tabs) {
    TabViewState& s = state_of(tabs);
    if (s.views.size() != 1) return nullptr;
    TessarinEditorView* view = s.views.front().get();
    if (recorded_path(s, GTK_WIDGET(view)) || editor::is_modified(view)) return nullptr;
    // The character count, not a copy of the text: opening a file asks this
    // with a document of any size in the tab.
    GtkTextBuffer* buffer = editor::text_buffer(view);
    return !buffer || gtk_text_buffer_get_char_count(buffer) == 0 ? view : nullptr;
}

// The flag is stored as well as applied, because the strips are worked out again from it whenever
// a page comes or goes. The second pane is hidden with its pages still in it.
void set_focus_mode(TabView* tabs, bool on) {
    TabViewState& s = state_of(tabs);
    s.focus_mode = on;
    update_tab_strip(s.first_notebook, on);
    if (s.second_notebook) {
        update_tab_strip(s.second_notebook, on);
        gtk_widget_set_visible(GTK_WIDGET(s.second_notebook), !on);
    }
}

bool focus_mode(TabView* tabs) {
    return state_of(tabs).focus_mode;
}

GtkPaned* paned(TabView* tabs) {
    return state_of(tabs).paned;
}
GtkNotebook* first_notebook(TabView* tabs) {
    return state_of(tabs).first_notebook;
}
GtkNotebook* second_notebook(TabView* tabs) {
    return state_of(tabs).second_notebook;
}

void split_tab_view(TabView* tabs, GtkOrientation orientation) {
    if (!tabs) return;
    TabViewState& s = state_of(tabs);
    gtk_orientable_set_orientation(GTK_ORIENTABLE(s.paned), orientation);
    // A view that is already split only changes its orientation; its panes and pages stay as they
    // are.
    if (s.second_notebook) return;
    s.second_notebook = new_tab_notebook(tabs);
    // A split made in focus mode stays hidden until set_focus_mode turns the mode off.
    gtk_widget_set_visible(GTK_WIDGET(s.second_notebook), !s.focus_mode);
    gtk_paned_set_end_child(s.paned, GTK_WIDGET(s.second_notebook));
    // Halfway along the split: the width for panes side by side, the height
    // for stacked ones.
    const int extent = orientation == GTK_ORIENTATION_HORIZONTAL ? gtk_widget_get_width(GTK_WIDGET(s.paned))
                                                                 : gtk_widget_get_height(GTK_WIDGET(s.paned));
    // For example, a paned 1201 pixels wide gets its divider at 600.
    gtk_paned_set_position(s.paned, extent / 2);
}

void unsplit_tab_view(TabView* tabs) {
    if (!tabs) return;
    TabViewState& s = state_of(tabs);
    // Cleared before the moves, so hooks they run already see a single pane, and a second call
    // returns below. The paned still holds the notebook, which keeps `second` usable.
    GtkNotebook* second = std::exchange(s.second_notebook, nullptr);
    if (!second) return;
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(tabs));
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    // Worked out before the pages move, because taking a focused widget out of the window loses
    // its focus.
    const bool focus_in_second =
        focus && (focus == GTK_WIDGET(second) || gtk_widget_is_ancestor(focus, GTK_WIDGET(second)));
    // Taking page 0 each time keeps the order: pages A, B, C arrive at the end of the first
    // notebook as A, B, C.
    while (gtk_notebook_get_n_pages(second) > 0)
        move_page(second, s.first_notebook, gtk_notebook_get_nth_page(second, 0));
    // This drops the paned's reference to the notebook, so `second` must not be used after it.
    gtk_paned_set_end_child(s.paned, nullptr);
    // The moved pages land behind the first pane's current page, which is
    // now what the user sees and types into.
    report_current_document(tabs);
    // The focus is moved only if it was in the pane that went away; otherwise the user keeps
    // typing where they were.
    if (focus_in_second)
        if (GtkWidget* page = current_page(s.first_notebook)) focus_page(page);
}

void focus_other_pane(TabView* tabs) {
    if (!tabs) return;
    TabViewState& s = state_of(tabs);
    if (!s.second_notebook || s.focus_mode) return;
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(tabs));
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    GtkWidget* first = GTK_WIDGET(s.first_notebook);
    // Focus in the second pane, or outside both, counts as not in the first, so the first pane
    // gets it. An empty target pane leaves the focus alone.
    const bool in_first = focus && (focus == first || gtk_widget_is_ancestor(focus, first));
    GtkWidget* target = current_page(in_first ? s.second_notebook : s.first_notebook);
    if (target) focus_page(target);
}

// Moves one way only, from the first pane to the second; unsplit_tab_view brings pages back.
void move_to_other_pane(TabView* tabs) {
    if (!tabs) return;
    TabViewState& s = state_of(tabs);
    if (!s.second_notebook || s.focus_mode) return;
    GtkWidget* page = current_page(s.first_notebook);
    if (!page) return;
    move_page(s.first_notebook, s.second_notebook, page);
    // Appending does not select a page in a notebook that already has some, so the moved page is
    // made current explicitly.
    gtk_notebook_set_current_page(s.second_notebook, gtk_notebook_page_num(s.second_notebook, page));
    focus_page(page);
    // The window's commands act on the first pane's new current page, so the
    // status bar describes that one, not the page that left.
    report_current_document(tabs);
}

void select_next_tab(TabView* tabs) {
    if (!tabs) return;
    GtkNotebook* notebook = state_of(tabs).first_notebook;
    const int n = gtk_notebook_get_n_pages(notebook);
    if (n == 0) return;
    const int current = std::max(gtk_notebook_get_current_page(notebook), 0);
    // Wraps round: with 3 tabs, index 2 goes to (2 + 1) % 3 = 0. A single tab stays where it is.
    gtk_notebook_set_current_page(notebook, (current + 1) % n);
}

void select_previous_tab(TabView* tabs) {
    if (!tabs) return;
    GtkNotebook* notebook = state_of(tabs).first_notebook;
    const int n = gtk_notebook_get_n_pages(notebook);
    if (n == 0) return;
    const int current = gtk_notebook_get_current_page(notebook);
    // Wraps the other way: with 3 tabs, index 0 goes to 2.
    gtk_notebook_set_current_page(notebook, current <= 0 ? n - 1 : current - 1);
}

// Goes through close_view, just as the tab's own close button does.
void close_current_tab(TabView* tabs) {
    if (!tabs) return;
    if (GtkWidget* page = current_page(state_of(tabs).first_notebook)) close_view(tabs, page);
}

// Finds the file in either pane and leaves everything as it is when it is not open.
void focus_tab_for_path(TabView* tabs, const fs::path& path) {
    if (!tabs) return;
    TessarinEditorView* view = view_for_path(tabs, path);
    if (!view) return;
    GtkNotebook* notebook = notebook_of(tabs, GTK_WIDGET(view));
    if (!notebook) return;
    gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, GTK_WIDGET(view)));
    // Whoever asked for the file goes on typing into it, wherever the
    // focus was before (the notebook would give it to the page's first
    // focusable widget, or leave it outside the tabs).
    focus_page(GTK_WIDGET(view));
}

// Searches in tab order, where view_for_path uses opening order. The list's references end on
// return, so the result is borrowed and lives on through the tab view's own.
TessarinEditorView* find_open_view(TabView* tabs, const fs::path& path) {
    if (!tabs) return nullptr;
    for (const auto& document : documents(tabs))
        if (text::same_file(document.path, path)) return document.view.get();
    return nullptr;
}

// An ellipsizing label can shrink to almost nothing, so its measured text width is requested as
// its minimum. Titles over 50 characters are measured as their first 50 plus an ellipsis: one of
// 60 gets the width of 51 characters, one of 50 its full width.
void fit_tab_label(GtkLabel* label) {
    const char* text = gtk_label_get_text(label);
    std::string measured = text ? text : "";
    constexpr glong LIMIT = 50;
    // Counts characters, not bytes: 50 two-byte letters take 100 bytes and still fit.
    if (g_utf8_strlen(measured.c_str(), -1) > LIMIT) {
        // Turns the character limit into a byte position, so the cut falls between characters.
        // `cut` points into `measured` and is no longer valid once that is reassigned.
        const char* cut = g_utf8_offset_to_pointer(measured.c_str(), LIMIT);
        measured = measured.substr(0, static_cast<size_t>(cut - measured.c_str())) + "\u2026";
    }
    // The layout comes with a reference that belongs to the caller, so it is adopted, not
    // referenced once more.
    auto layout = base::adopt_ref(gtk_widget_create_pango_layout(GTK_WIDGET(label), measured.c_str()));
    int width = 0;
    pango_layout_get_pixel_size(layout.get(), &width, nullptr);
    int current = -1;
    gtk_widget_get_size_request(GTK_WIDGET(label), &current, nullptr);
    // A width that already fits is left alone, so the repeated calls on map ask for no needless
    // resize. The height of -1 leaves it to the label.
    if (width != current) gtk_widget_set_size_request(GTK_WIDGET(label), width, -1);
}

}  // namespace tessarin::ui

namespace {

void tessarin_tab_view_dispose(GObject* object) {
    // Hooks belong to the window and may hold it; dropping them here breaks
    // any cycle through the tab view.
    TabViewState* s = TESSARIN_TAB_VIEW(object)->state;
    // GObject may run dispose more than once; clearing again does no harm, and the state itself
    // stays until finalize.
    if (s) {
        s->dialog_folder_hook = nullptr;
        s->page_switched_hook = nullptr;
        s->saved_hook = nullptr;
        s->views.clear();
        s->paths.clear();
    }
    G_OBJECT_CLASS(tessarin_tab_view_parent_class)->dispose(object);
}

void tessarin_tab_view_finalize(GObject* object) {
    TessarinTabView* self = TESSARIN_TAB_VIEW(object);
    // Freed here and not in dispose, after which the object can still be reached by whoever holds
    // a reference.
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(tessarin_tab_view_parent_class)->finalize(object);
}

}  // namespace

static void tessarin_tab_view_class_init(TessarinTabViewClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tessarin_tab_view_dispose;
    G_OBJECT_CLASS(klass)->finalize = tessarin_tab_view_finalize;
}

static void tessarin_tab_view_init(TessarinTabView* self) {
    // Must come before new_tab_notebook, which reads the state through `self`.
    self->state = new TabViewState();
    TabViewState& s = *self->state;
    // A GtkBox is horizontal unless told otherwise.
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
    s.paned = GTK_PANED(gtk_paned_new(GTK_ORIENTATION_HORIZONTAL));
    gtk_widget_set_vexpand(GTK_WIDGET(s.paned), TRUE);
    tessarin::ui::use_thin_divider(s.paned);
    gtk_box_append(GTK_BOX(self), GTK_WIDGET(s.paned));
    s.first_notebook = tessarin::ui::new_tab_notebook(self);
    gtk_paned_set_start_child(s.paned, GTK_WIDGET(s.first_notebook));
}
