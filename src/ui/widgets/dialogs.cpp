#include "ui/widgets/dialogs.h"

#include <fmt/format.h>

#include <memory>

#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/excerpt.h"
#include "base/text.h"

namespace tessarin::ui {

namespace {

// The document layer reports its failures through the tab view; the log
// line keeps that target.
TESSARIN_LOGGER(log, "tessarin::ui::tabs");

// GTK 4.8 has no asynchronous alert dialog, so the alert is a
// GtkMessageDialog; callers only ever see `Alert` and an index.
struct PendingAlert {
    AlertChoice on_choice;
    int cancel_button = -1;
    bool answered = false;
};

// Whether a window is still open: a launch keeps its parent alive after the
// window was closed, so being referenced is not enough.
bool is_open_toplevel(GtkWindow* window) {
    GListModel* toplevels = gtk_window_get_toplevels();
    const guint n = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < n; ++i) {
        auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(toplevels, i)));
        if (item.get() == G_OBJECT(window)) return true;
    }
    return false;
}

}  // namespace

GtkWindow* show_alert(GtkWindow* parent, const Alert& alert, AlertChoice on_choice) {
    int flags = GTK_DIALOG_DESTROY_WITH_PARENT;
    if (alert.modal) flags |= GTK_DIALOG_MODAL;
    // Texts go in through properties, never through the format argument, so
    // a "%" or "<" in a file name is shown as it is.
    GtkWidget* widget =
        gtk_message_dialog_new(parent, GtkDialogFlags(flags), GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, nullptr);
    // Messages quote outside text (a file's line, a server's or a parser's
    // words), which the labels lay out whole before the alert can answer.
    const std::string message = base::bounded_message(alert.message);
    const std::string detail = base::bounded_message(alert.detail);
    g_object_set(widget, "text", message.c_str(), "use-markup", FALSE, "secondary-text",
                 detail.empty() ? nullptr : detail.c_str(), "secondary-use-markup", FALSE, nullptr);
    GtkDialog* dialog = GTK_DIALOG(widget);

    int cancel_button = alert.cancel_button;
    int default_button = alert.default_button;
    if (alert.buttons.empty()) {
        gtk_dialog_add_button(dialog, "_Close", 0);
        cancel_button = 0;
        default_button = 0;
    } else {
        for (size_t i = 0; i < alert.buttons.size(); ++i)
            gtk_dialog_add_button(dialog, alert.buttons[i].c_str(), static_cast<int>(i));
    }
    const int count = alert.buttons.empty() ? 1 : static_cast<int>(alert.buttons.size());
    if (cancel_button >= count) cancel_button = -1;
    if (default_button >= 0 && default_button < count)
        gtk_dialog_set_default_response(dialog, default_button);

    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, message.c_str(),
                                   -1);

    auto pending = std::make_shared<PendingAlert>();
    pending->on_choice = std::move(on_choice);
    pending->cancel_button = cancel_button;

    // The dialog goes at once (the toolkit's own pattern for a response);
    // the answer follows from the main loop, outside the toolkit's handlers.
    base::connect<void(GtkDialog*, int)>(dialog, "response", [pending, count](GtkDialog* d, int response) {
        if (pending->answered) return;
        pending->answered = true;
        const int index = response >= 0 && response < count ? response : pending->cancel_button;
        gtk_window_destroy(GTK_WINDOW(d));
        base::queue_on_main([pending, index] {
            if (pending->on_choice) pending->on_choice(index);
        });
    });
    // Destroyed without an answer (its parent closed): that is a cancel too.
    base::connect<void(GtkWidget*)>(dialog, "destroy", [pending](GtkWidget*) {
        if (pending->answered) return;
        pending->answered = true;
        base::queue_on_main([pending] {
            if (pending->on_choice) pending->on_choice(pending->cancel_button);
        });
    });

    gtk_window_present(GTK_WINDOW(widget));
    return GTK_WINDOW(widget);
}

void show_message_dialog(GtkWindow* parent, std::string_view message, std::string_view detail) {
    Alert alert;
    alert.message = std::string(message);
    alert.detail = std::string(detail);
    show_alert(parent, alert);
}

GtkWindow* window_of(GtkWidget* widget) {
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

void show_message_dialog_for(GtkWidget* widget, std::string_view message, std::string_view detail) {
    log().error("{}: {}", message, detail);
    show_message_dialog(window_of(widget), message, detail);
}

namespace {

struct Launch {
    base::WeakRef<GtkWindow> window;
    std::string uri;
    base::JobInFlight counted;
    // The alert on failure: its title, and its text from the error's message.
    const char* title;
    std::function<std::string(const std::string&)> detail;
    std::function<void(bool)> done;
};

void launch_uri(GtkWindow* window, std::string uri, const char* title,
                std::function<std::string(const std::string&)> detail, std::function<void(bool)> done);

void on_uri_launched(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    base::GErrorHolder error;
    const gboolean ok = gtk_show_uri_full_finish(source ? GTK_WINDOW(source) : nullptr, result, error.out());
    if (!ok) {
        auto window = launch->window.lock();
        if (window && is_open_toplevel(window.get()))
            show_message_dialog(window.get(), launch->title, launch->detail(error.message()));
    }
    if (launch->done) launch->done(ok);
}

void launch_uri(GtkWindow* window, std::string uri, const char* title,
                std::function<std::string(const std::string&)> detail, std::function<void(bool)> done) {
    auto* launch = new Launch{
        base::WeakRef<GtkWindow>(window), std::move(uri), {}, title, std::move(detail), std::move(done)};
    gtk_show_uri_full(window, launch->uri.c_str(), GDK_CURRENT_TIME, nullptr, &on_uri_launched, launch);
}

}  // namespace

void open_uri(GtkWindow* window, std::string_view uri) {
    launch_uri(window, std::string(uri), "Could Not Open the Web Page",
               [uri = std::string(uri)](const std::string& message) {
                   return fmt::format("{}\n\n{}", message, uri);
               },
               {});
}

void open_folder(GtkWindow* window, const std::filesystem::path& folder, std::function<void(bool)> done) {
    base::Ref<GFile> file = base::adopt_ref(g_file_new_for_path(folder.c_str()));
    launch_uri(
        window, base::take_string(g_file_get_uri(file.get())), "Could Not Open the Folder",
        [shown = base::make_valid_utf8(folder.native())](const std::string& message) {
            return fmt::format("{}: {}", shown, message);
        },
        std::move(done));
}

void close_window_on_click(GtkButton* button, GtkWindow* window) {
    base::connect<void(GtkButton*)>(button, "clicked", [weak = base::WeakRef<GtkWindow>(window)](GtkButton*) {
        if (auto w = weak.lock()) gtk_window_close(w.get());
    });
}

namespace {

void close_from_search_entries(GtkWidget* widget, const base::WeakRef<GtkWindow>& window) {
    if (GTK_IS_SEARCH_ENTRY(widget)) {
        base::connect<void(GtkSearchEntry*)>(widget, "stop-search", [window](GtkSearchEntry* entry) {
            // A popover's search (a drop-down's list) ends with the popover:
            // the window stays, and a later Escape closes it.
            if (gtk_widget_get_ancestor(GTK_WIDGET(entry), GTK_TYPE_POPOVER)) return;
            if (auto w = window.lock()) gtk_window_close(w.get());
        });
        return;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        close_from_search_entries(child, window);
}

}  // namespace

void close_on_escape(GtkWindow* window) {
    const base::WeakRef<GtkWindow> weak(window);
    // The bubble phase: a focused widget that takes Escape (a popover, a
    // drop-down's list) sees it first.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [weak](GtkEventControllerKey*, guint keyval, guint, GdkModifierType mods) -> gboolean {
            if (keyval != GDK_KEY_Escape || (mods & gtk_accelerator_get_default_mod_mask()) != 0)
                return FALSE;
            if (auto w = weak.lock()) gtk_window_close(w.get());
            return TRUE;
        });
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    close_from_search_entries(GTK_WIDGET(window), weak);
}

GtkWidget* caption_label(std::string_view text) {
    const std::string owned(text);
    GtkWidget* label = gtk_label_new(owned.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_width_chars(GTK_LABEL(label), 56);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 56);
    gtk_widget_add_css_class(label, "dim-label");
    gtk_widget_add_css_class(label, "caption");
    return label;
}

GtkWidget* bold_label(std::string_view text) {
    GtkWidget* label = gtk_label_new(nullptr);
    const std::string escaped =
        base::take_string(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
    gtk_label_set_markup(GTK_LABEL(label), fmt::format("<b>{}</b>", escaped).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    return label;
}

}  // namespace tessarin::ui
