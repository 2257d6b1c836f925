/*
 * Ties the application's language-server manager to windows, documents, the status bar and the
 * setting that turns servers on. The start hook sets the manager up, attach_window connects a
 * window's signals, attach_view prepares a view for diagnostics, and attach_document then hands
 * the view to the manager and follows the document's loading, saving, language changes and
 * closing. Connections live in Links slots on the window or the view, and resetting a slot ends
 * them. Servers reach a window through window_hooks, which is connected anew when the window is
 * activated or changes its view. Without a manager the menus and the preference row remain, and
 * the server work is skipped.
 */
#include "ui/lsp/language_servers.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "config/settings.h"
#include "editor/view/document.h"
#include "editor/lsp/diagnostics.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "editor/view/navigation.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "text/paths.h"
#include "text/safe_save.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/go_back.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/documents/opening.h"
#include "ui/window/statusbar.h"
#include "ui/window/window_shell.h"
#include "ui/lsp/lsp_service.h"
#include "ui/lsp/workspace_edits.h"
#include "ui/window/status_follow.h"
#include "ui/window/menus.h"
#include "version.h"
#include "config/lsp/lsp_settings.h"
#include "ui/preferences/preference_rows.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

using WeakWindow = base::WeakRef<MainWindow>;

// What the feature holds per window and per document; dropping it ends
// every connection.
struct Links {
    std::vector<base::Connection> connections;
};
// Status connections have a slot of their own because connect_window treats the first entry of the
// window's slot as its own to replace. They are also made when there is no manager. The document
// slot is keyed by the view, not by the document.
const base::ObjectSlot<Links> WINDOW_LINKS{"tessarin-language-server-window"};
const base::ObjectSlot<Links> DOCUMENT_LINKS{"tessarin-language-server-document"};
const base::ObjectSlot<Links> STATUS_LINKS{"tessarin-language-server-status"};

// The pointer is borrowed: the shared_ptr it comes from ends with this call. Use it at once, and
// look it up again in callbacks instead of capturing it.
lsp::LspManager* manager_of(GtkWidget* widget) {
    return lsp_manager_of(widget).get();
}

void attach(TessarinEditorView* view) {
    if (lsp::LspManager* manager = manager_of(GTK_WIDGET(view))) manager->attach_view(editor::lsp_view(view));
}

bool show_document_in_window(WindowShell& shell, const fs::path& path,
                             std::optional<lsp::DocumentPosition> position) {
    // Opening may fail or leave another view in front, so success is judged afterwards by whether
    // the current view's document is the file asked for.
    jump_to_location(shell.main_window(), path, 1, 1);
    TessarinEditorView* view = shell.current_view();
    editor::Document* document = editor::document_of(view);
    if (!document || !document->file_path || !text::same_file(*document->file_path, path)) return false;
    // The server's line is unsigned and the editor's is a signed 32-bit number; a line from
    // 2147483648 up would turn negative in the cast, so it is not used. The file still counts as
    // shown.
    if (position && position->line <= uint32_t(INT32_MAX)) {
        if (auto iter = editor::iter_at_position(view, int32_t(position->line), position->character,
                                                 position->encoding)) {
            editor::go_to_line_column(view, gtk_text_iter_get_line(&*iter) + 1,
                                      uint32_t(gtk_text_iter_get_line_offset(&*iter)) + 1);
        }
    }
    return true;
}

// The manager may hold these hooks longer than the window lives, so each callback locks a weak
// reference and reports failure once the window has gone.
lsp::WindowHooks window_hooks(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    WeakWindow weak(window);
    lsp::WindowHooks hooks;
    hooks.window = window;
    // A window can be closed while something still holds a reference to it, so being alive is not
    // enough.
    hooks.open = [weak] {
        auto w = weak.lock();
        return w && window_shell(w.get()).is_open();
    };
    hooks.show_document = [weak](const fs::path& path, std::optional<lsp::DocumentPosition> position) {
        auto w = weak.lock();
        return w && show_document_in_window(window_shell(w.get()), path, position);
    };
    hooks.apply_edits = [weak](lsp::LspClient& client, const nlohmann::json& edit) {
        auto w = weak.lock();
        return w ? apply_edits_in_window(w.get(), client, edit)
                 : tl::unexpected(std::string(lsp::NOT_APPLIED_TEXT));
    };
    return hooks;
}

// The window the user works in receives the servers' requests.
void connect_window(WindowShell& shell) {
    lsp::LspManager* manager = manager_of(GTK_WIDGET(shell.main_window()));
    if (!manager) return;
    Links& links = WINDOW_LINKS.get(shell.main_window());
    // The first entry is reserved for the manager's connection. Assigning over it ends the
    // previous one, so repeated calls do not pile up, and the entries added after it by
    // attach_window stay untouched.
    if (links.connections.empty()) links.connections.emplace_back();
    links.connections.front() = manager->connect_window(window_hooks(shell));
}

// The status bar shows what the servers say of the document it follows.
void follow_in_status_bar(WindowShell& shell) {
    StatusBar* bar = status_bar_of(shell.main_window());
    if (!bar) return;
    // Creates the field now, so that it has its place in the bar before any view is shown.
    problems_label(bar);
    Links& links = STATUS_LINKS.get(shell.main_window());
    // The manager is looked up at each showing. With no manager, or no status for the view, the
    // empty value hides the field.
    links.connections.push_back(on_view_shown(bar, [bar](TessarinEditorView* view) {
        lsp::LspManager* manager = manager_of(GTK_WIDGET(bar));
        set_problem_summary(bar, manager ? manager->status_text(editor::lsp_view(view).get()) : std::nullopt);
    }));
    // A closed window shows no more status.
    links.connections.push_back(shell.closed.connect([&shell] { STATUS_LINKS.reset(shell.main_window()); }));
}

void attach_window(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    // Editor ▸ Text in Preferences.
    add_preference_row(shell.main_window(),
                       key_toggle_row("Editor", "Text", "word_completion", config::LANGUAGE_SERVERS,
                                      "Use language servers (completion, problems, go to definition)"));
    lsp::LspManager* manager = manager_of(GTK_WIDGET(window));
    follow_in_status_bar(shell);
    shell.add_action(ActionEntry{"restart-language-server"},
                     [](WindowShell& s, GVariant*) { restart_language_server(s); });
    shell.add_action(ActionEntry{"configure-language-servers"},
                     [](WindowShell& s, GVariant*) { configure_language_servers(s); });
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Restart Language Server", "win.restart-language-server");
    g_menu_append(section.get(), "Configure Language Servers...", "win.configure-language-servers");
    add_menu_items(shell.main_window(), "Code.language-servers", G_MENU_MODEL(section.get()));
    // What needs no manager is set up above this line, what does is below.
    if (!manager) return;

    // Has to come before the push_backs below: on a slot that already had entries, connect_window
    // would overwrite the first of them, here the listener that refreshes the status bar.
    connect_window(shell);
    WeakWindow weak(window);
    Links& links = WINDOW_LINKS.get(window);
    links.connections.push_back(manager->listeners.connect([weak] {
        // A closed window that something still holds shows nothing more.
        auto w = weak.lock();
        if (w && window_shell(w.get()).is_open()) refresh_status_bar(w.get());
    }));
    // Activation alone is not enough: the view can change while the window stays active, and the
    // hooks are connected again for that too.
    links.connections.push_back(
        shell.active_view_changed.connect([&shell](TessarinEditorView*) { connect_window(shell); }));
    links.connections.push_back(shell.activated.connect([&shell] { connect_window(shell); }));
    // A closed window takes no more server requests and shows no more status.
    links.connections.push_back(shell.closed.connect([&shell] { WINDOW_LINKS.reset(shell.main_window()); }));
    // Runs in each open window, and each attaches its own views to the manager.
    links.connections.push_back(
        shell.settings_changed.connect([&shell](const config::Settings& old, const config::Settings& now) {
            // Changes to other settings come through here as well and must not attach every view
            // again.
            if (old[config::LANGUAGE_SERVERS] == now[config::LANGUAGE_SERVERS]) return;
            lsp::LspManager* m = manager_of(GTK_WIDGET(shell.main_window()));
            if (!m) return;
            // Enabled before the views are attached, so that the manager already follows the new
            // setting when they arrive. When servers are turned off, nothing is attached.
            m->set_enabled(now[config::LANGUAGE_SERVERS]);
            if (now[config::LANGUAGE_SERVERS])
                for (auto& view : shell.views()) attach(view.get());
        }));
}

// Before attach_document: the manager may show a file's diagnostics as soon
// as the view is attached to it.
void attach_view(WindowShell&, TessarinEditorView* view) {
    editor::install_diagnostic_categories(view);
}

void attach_document(WindowShell& shell, editor::Document& document) {
    auto view = document.view();
    std::shared_ptr<lsp::LspManager> servers = lsp_manager_of(GTK_WIDGET(shell.main_window()));
    if (!view || !servers) return;
    // Held weakly: the document may close after its view left the window,
    // or outlive the application.
    std::weak_ptr<lsp::LspManager> weak_manager = servers;
    base::WeakRef<TessarinEditorView> weak(view.get());
    // Lets the server side ask whether the view holds its full text; while a file is still loading
    // the answer is no, and so it is once the view has gone.
    editor::set_text_whole_test(view.get(), [weak] {
        auto v = weak.lock();
        return v && !is_loading(v.get());
    });
    // Runs `body` with the manager and the view's side of it while both live.
    auto with = [weak_manager, weak](auto body) {
        // Returns a handler without arguments that locks both sides first and does nothing if
        // either has gone, so the handlers below need no checks of their own.
        return [weak_manager, weak, body] {
            auto manager = weak_manager.lock();
            auto v = weak.lock();
            if (manager && v) body(*manager, editor::lsp_view(v.get()));
        };
    };
    Links& links = DOCUMENT_LINKS.get(view.get());
    // Ends the connections of an earlier call for the same view; otherwise one save would be
    // reported twice.
    links.connections.clear();
    links.connections.push_back(document.loaded.connect(
        with([](lsp::LspManager& manager, const auto& served) { manager.attach_view(served); })));
    links.connections.push_back(document.saved.connect(with([](lsp::LspManager& manager, const auto& served) {
        // The path or the language may be new to the server.
        manager.attach_view(served);
        // Comes after attaching, so that the server following the document under its new path or
        // language is the one told of the save.
        manager.did_save(*served);
    })));
    links.connections.push_back(
        document.language_changed.connect(with([](lsp::LspManager& manager, const auto& served) {
            // A language set during loading needs no action here, because the loaded signal
            // attaches the view with that language.
            if (!served->text_whole()) return;
            // Detached first, so that the view is let go under its old language before it is
            // attached under the new one.
            manager.detach_view(*served);
            manager.attach_view(served);
        })));
    links.connections.push_back(document.closing.connect(
        with([](lsp::LspManager& manager, const auto& served) { manager.detach_view(*served); })));
    // Also attached directly, for a document whose loaded signal came before the connections above
    // were made.
    servers->attach_view(editor::lsp_view(view.get()));
}

}  // namespace

void restart_language_server(WindowShell& shell) {
    TessarinEditorView* view = shell.current_view();
    lsp::LspManager* manager = manager_of(GTK_WIDGET(shell.main_window()));
    if (!view || !manager) return;
    // An empty result means no server was restarted, and the message says so.
    auto status = manager->restart_language_server(editor::lsp_view(view));
    shell.show_status(status ? fmt::format("Restarted: {}", *status)
                             : std::string("No language server is following this document"));
}

void configure_language_servers(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    auto folder = text::config_dir();
    if (!folder) {
        show_message_dialog(shell.gtk_window(), "Could Not Create the File", folder.error().message);
        return;
    }
    const fs::path path = *folder / "language_servers.toml";
    std::error_code error;
    // An existing file is opened as it stands, so the user's own overrides are not replaced by the
    // template.
    if (fs::exists(path, error)) {
        open_path(window, path);
        return;
    }
    // Sets the error code afresh, clearing it on success, so a value left by the exists call does
    // not count. An existing folder is no error.
    fs::create_directories(*folder, error);
    // Both steps share one status: if the folder cannot be made, the save is not tried, and the
    // dialog shows whichever step failed.
    base::Status written = error ? base::Status(base::fail(error.message())) : base::Status();
    if (written) written = text::safe_save(path, lsp::SERVER_OVERRIDES_TEMPLATE);
    if (!written) {
        show_message_dialog(shell.gtk_window(), "Could Not Create the File",
                            fmt::format("{}: {}", path.string(), written.error().message));
        return;
    }
    open_path(window, path);
}

// Finds the field or makes it on first use, so callers need not care who comes first and a bar
// gets only one. A null bar gives null.
GtkLabel* problems_label(StatusBar* bar) {
    if (!bar) return nullptr;
    if (GtkLabel* field = status_field(bar, PROBLEMS_FIELD)) return field;
    GtkLabel* field = GTK_LABEL(gtk_label_new(""));
    gtk_widget_add_css_class(GTK_WIDGET(field), "dim-label");
    gtk_label_set_ellipsize(field, PANGO_ELLIPSIZE_END);
    // Longer text is cut with an ellipsis at 48 characters; set_problem_summary puts the whole
    // text in the tooltip.
    gtk_label_set_max_width_chars(field, 48);
    activate_on_click(field, "win.show-problems");
    return add_status_field(bar, PROBLEMS_FIELD, StatusPlace::BeforeLanguage, PROBLEMS_FIELD_RANK, field);
}

void set_problem_summary(StatusBar* bar, const std::optional<std::string>& summary) {
    GtkLabel* label = problems_label(bar);
    if (!label) return;
    if (summary) {
        gtk_label_set_text(label, summary->c_str());
        const std::string tooltip =
            *summary + "\n" +
            tooltip_with_shortcut(GTK_WIDGET(bar), "Click to see every problem", "win.show-problems");
        gtk_widget_set_tooltip_text(GTK_WIDGET(label), tooltip.c_str());
        gtk_widget_set_visible(GTK_WIDGET(label), TRUE);
    } else {
        // Hidden as well as emptied, so that the bar keeps no gap for it and an old tooltip cannot
        // linger.
        gtk_label_set_text(label, "");
        gtk_widget_set_tooltip_text(GTK_WIDGET(label), nullptr);
        gtk_widget_set_visible(GTK_WIDGET(label), FALSE);
    }
}

namespace {

// The application's manager announces the program's version to every server
// and follows the setting from the start, before any window attaches a view.
void start(GApplication* app, const config::Settings& settings) {
    auto manager = lsp_manager(app);
    if (!manager) return;
    // Set before servers are enabled, so that one started from then on is told the version.
    manager->set_client_version(TESSARIN_VERSION);
    manager->set_enabled(settings[config::LANGUAGE_SERVERS]);
}

// Each server is asked to shut down and exit before the application stops
// the process groups that are left, which would kill it unasked.
void stop(GApplication* app) {
    // Uses the lookup that does not make a manager, as creating one only to shut it down would be
    // pointless.
    auto manager = lsp_manager_if_made(app);
    if (!manager) return;
    manager->shutdown_all();
    lsp::shutdown_all_clients(*manager->client_registry());
}

}  // namespace

Feature language_servers_feature() {
    Feature feature{"language-servers", attach_window, attach_view, attach_document};
    // The first three hooks run for windows, views and documents; these two run once for the
    // application.
    feature.start = start;
    feature.stop = stop;
    return feature;
}

}  // namespace tessarin::ui
