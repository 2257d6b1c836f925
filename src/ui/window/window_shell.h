#pragma once
// The one thing a feature sees of a main window: its views and their
// documents, the events of views coming, going and becoming active, the
// settings-changed event, a status message, pages of the bottom panel by
// id, a section of a menu, the window's own actions and its project. A
// feature attaches to it (ui/window/features.h) and never reaches into the window's
// widgets.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::config {
struct Settings;
struct Project;
}  // namespace tessarin::config

namespace tessarin::editor {
class Document;
}

namespace tessarin::ui {

struct ActionEntry;
struct WindowCommand;

class WindowShell {
public:
    explicit WindowShell(TessarinMainWindow* window);
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    // A view joined the window; its document is new with it.
    base::Signal<TessarinEditorView*> view_added;
    // A view left the window; its document has heard `closing`.
    base::Signal<TessarinEditorView*> view_removed;
    // The view that became the current page of either pane.
    base::Signal<TessarinEditorView*> active_view_changed;
    // New settings were applied to the window: (old, new).
    base::Signal<const config::Settings&, const config::Settings&> settings_changed;
    // A settings record was pushed into one of the window's views: heard
    // for each view, in opening order, when the window applies settings
    // (before settings_changed) and when it re-reads them for its views
    // alone. A feature that keeps settings of its own per view follows
    // them here.
    base::Signal<TessarinEditorView*, const config::Settings&> view_settings_applied;
    // The window became the desktop's active window. With active_view_changed
    // it tells which window the user works in, the one that services hand
    // their requests to.
    base::Signal<> activated;
    // The zoom commands gave the window's views this editor font size.
    base::Signal<uint32_t> font_size_changed;
    // The window left its application (the user closed it), heard once. A
    // feature drops here what it holds of the window elsewhere, such as its
    // listeners on the application's services and its timers: something
    // may keep the window object a while, but it shows nothing more.
    base::Signal<> closed;
    // The user asked to close a view's page (the view) or the whole window
    // (null), Quit included: heard before anything is asked about unsaved
    // changes, so that whatever still edits a document stops first and the
    // question is about the text as it will stay.
    base::Signal<TessarinEditorView*> close_asked;

    // The window as a parent for dialogs.
    GtkWindow* gtk_window() const;
    // Whether the window is still open in its application.
    bool is_open() const;
    // The window itself, for the modules that install and bind their
    // commands on it (ui/window/actions.h).
    TessarinMainWindow* main_window() const { return window_; }
    // The view that last became the current page of either pane.
    TessarinEditorView* active_view() const;
    editor::Document* active_document() const;
    // The current document: the first pane's current page, as commands use.
    TessarinEditorView* current_view() const;
    // Every open view, in the order they were added.
    std::vector<base::Ref<TessarinEditorView>> views() const;
    // The settings the window's views are built from now.
    const config::Settings& settings() const;
    std::optional<config::Project> project() const;

    // A transient message in the window's status bar.
    void show_status(std::string_view text) const;

    // Pages of the bottom panel, by id. add_page puts the page in the panel
    // without showing it; adding an id again replaces its page. show_page
    // shows the panel at the page and returns false for an unknown id.
    void add_page(std::string_view id, std::string_view title, GtkWidget* widget);
    bool show_page(std::string_view id);
    void remove_page(std::string_view id);

    // Appends `section` to the end of the menu bar's menu labelled `menu`
    // ("Tools"), bringing a menu of the menu order ("Build") into the bar at
    // its place when none of its commands stood there yet; false for a label
    // outside that order. A section with a `label` shows it as a heading.
    bool add_menu_section(std::string_view menu, GMenuModel* section, std::string_view label = {});

    // Installs "win." + entry.name, enabled, calling `activate` with the
    // shell and the parameter (or null) while the window lives. A stateful
    // entry's "change-state" keeps GSimpleAction's default unless
    // `change_state` is given.
    using ActionCall = std::function<void(WindowShell&, GVariant* parameter)>;
    void add_action(const ActionEntry& entry, ActionCall activate, ActionCall change_state = nullptr);
    // Installs each command's entry in the given order, its handler called
    // with the window on activation (ui/window/actions.h).
    void add_commands(std::span<const WindowCommand> commands);

    // For the window's own wiring: the events a feature hears come from here.
    void notify_active_view(TessarinEditorView* view);
    void notify_settings(const config::Settings& old_settings, const config::Settings& new_settings);

private:
    TessarinMainWindow* window_;  // the window owns the shell
    std::vector<base::Connection> connections_;
};

// The window's shell, made with the window.
WindowShell& window_shell(TessarinMainWindow* window);
// The shell of the main window a widget is in; null outside one.
WindowShell* window_shell_of(GtkWidget* widget);

}  // namespace tessarin::ui
