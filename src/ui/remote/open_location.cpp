/*
 * Turns what the user types into a location and runs the dialog that asks for it. The text is
 * tried as a full URI, then as a user with a password, then as a host with a path, and last as a
 * local path; the first reading that fits wins. The dialog carries its widgets and a weak
 * reference to the main window in a state object attached to it, which the handlers look up from
 * the dialog. Picking a recent row only fills the entry; Open parses the entry, closes the dialog
 * and passes the location on.
 */
#include "ui/remote/open_location.h"

#include <fmt/format.h>

#include "ui/window/actions.h"
#include "base/gobject.h"
#include "base/signal.h"
#include "base/text.h"
#include "ui/remote/remote.h"
#include "ui/widgets/small_dialog.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

constexpr const char* STATE_KEY = "tessarin-open-location";

// Owned by the dialog through its object data. The widget pointers are borrowed from the dialog,
// and the main window is held weakly so that the dialog does not keep it alive.
struct DialogState {
    OpenLocationParts parts;
    base::WeakRef<MainWindow> window;
};

DialogState* dialog_state(GtkWindow* dialog) {
    return static_cast<DialogState*>(g_object_get_data(G_OBJECT(dialog), STATE_KEY));
}

// Where the host part of "host:path" ends: the first ':', or for a
// bracketed IPv6 address ("user@[::1]:path") the first ':' after the ']'.
size_t host_part_end(std::string_view text) {
    size_t colon = text.find(':');
    size_t open = text.find('[');
    // A bracket counts only when it opens before the first ':', so "host:a[1]" still splits at 4.
    // In "user@[::1]:path" the '[' is at 5 and the ']' at 9, which gives 10 instead of the 6 of
    // the first colon. An address with nothing after its ']' gives npos, meaning no path; an
    // unclosed bracket falls back to the first colon.
    if (open != std::string_view::npos && open < colon) {
        size_t close = text.find(']', open);
        if (close != std::string_view::npos) return text.find(':', close);
    }
    return colon;
}

// A path after "host:" as the sftp location's path, escaped.
std::string sftp_path(std::string_view rest) {
    // An empty path becomes "/~/", "~/notes" becomes "/~/notes", "notes.txt" becomes
    // "/~/notes.txt", and "/etc/hosts" stays as it is.
    std::string path;
    if (rest.empty()) {
        path = "/~/";
    } else if (rest.front() == '~') {
        path = fmt::format("/{}", rest);
    } else if (rest.front() == '/') {
        path = std::string(rest);
    } else {
        path = fmt::format("/~/{}", rest);
    }
    // '/' and '~' stay unescaped so that the separators and the home marker survive; a space
    // becomes "%20", and bytes outside ASCII are escaped too.
    return base::take_string(g_uri_escape_string(path.c_str(), "/~", FALSE));
}

// "user:password@host[:path]" as an sftp location that carries the password
// in its user information, where the remote documents take it out of
// everything they keep or show. Without this reading the text would be a
// local path, or a path on a host named after the user, with the password
// in it. An '@' may stand in the password: the user information runs to the
// last '@' after which a host follows, preferring one followed by ":path".
// None when the text is not of that form; an empty string when it is but
// names no host.
std::optional<std::string> location_with_password(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view user = text.substr(0, colon);
    // An '@' before the first colon means the plain "user@host:path" form, and a '[' means a
    // bracketed address; neither has a password at this place.
    if (user.find_first_of("/ @[") != std::string_view::npos) return std::nullopt;
    if (text.find('@', colon) == std::string_view::npos) return std::nullopt;

    std::optional<size_t> chosen;
    bool chosen_has_path = false;
    // The scan runs from the right and stops at the first host followed by a path.
    // "user:p@ss@host:dir" stops at once at the last '@', so the password is "p@ss". In
    // "user:pw@host:a@b" the last '@' gives host "b" without a path, which is kept only until the
    // earlier '@' gives "host" with path "a@b". Since `at` is greater than `colon`, `at - 1`
    // cannot wrap around.
    for (size_t at = text.rfind('@'); at != std::string_view::npos && at > colon;
         at = text.rfind('@', at - 1)) {
        const std::string_view rest = text.substr(at + 1);
        const size_t end = host_part_end(rest);
        const std::string_view host = rest.substr(0, end);
        if (host.empty() || host.find_first_of("/ ") != std::string_view::npos) continue;
        const bool has_path = end != std::string_view::npos;
        if (!chosen || (has_path && !chosen_has_path)) {
            chosen = at;
            chosen_has_path = has_path;
        }
        if (has_path) break;
    }
    if (!chosen) return std::string();

    const std::string_view password = text.substr(colon + 1, *chosen - colon - 1);
    const std::string_view rest = text.substr(*chosen + 1);
    const size_t end = host_part_end(rest);
    const std::string_view host = rest.substr(0, end);
    const std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // URI syntax allows these characters unescaped in the user information. ':', '@' and '/' are
    // not among them and get escaped, so "p@ss" is written "p%40ss" and cannot end the user
    // information early.
    constexpr const char* SUB_DELIMITERS = "!$&'()*+,;=";
    return fmt::format(
        "sftp://{}:{}@{}{}",
        base::take_string(g_uri_escape_string(std::string(user).c_str(), SUB_DELIMITERS, FALSE)),
        base::take_string(g_uri_escape_string(std::string(password).c_str(), SUB_DELIMITERS, FALSE)), host,
        sftp_path(path));
}

GtkWidget* recent_row(const std::string& location) {
    // on_recent_location_selected reads the location back from this label, so its text must be the
    // location and nothing else. The ellipsis affects only the drawing.
    GtkWidget* label = gtk_label_new(location.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_set_margin_start(label, 8);
    gtk_widget_set_margin_end(label, 8);
    gtk_widget_set_margin_top(label, 4);
    gtk_widget_set_margin_bottom(label, 4);
    return label;
}

}  // namespace

std::optional<std::string> location_from_text(std::string_view typed) {
    std::string_view text = base::trim_space(typed);
    if (text.empty()) return std::nullopt;
    // This test must come before the readings that split at a ':', since a full URI contains one
    // as well.
    if (text.find("://") != std::string_view::npos) return std::string(text);

    if (auto with_password = location_with_password(text)) {
        // An empty string is an answer, not a missing match: going on from here would let the
        // later readings take the text, password included, for a host or a path.
        if (with_password->empty()) return std::nullopt;
        return with_password;
    }

    size_t end = host_part_end(text);
    if (end != std::string_view::npos) {
        std::string_view host = text.substr(0, end);
        // A '/' or a space before the colon rules out a host, so "./a:b" is a local path. A single
        // character is not taken for a host either, so "C:notes" is local too; the length is
        // counted in characters, not bytes.
        bool plain = host.find('/') == std::string_view::npos && host.find(' ') == std::string_view::npos;
        if (plain && g_utf8_strlen(host.data(), static_cast<gssize>(host.size())) > 1)
            return fmt::format("sftp://{}{}", host, sftp_path(text.substr(end + 1)));
    }
    const std::string local(text);
    auto file = base::adopt_ref(g_file_new_for_path(local.c_str()));
    return base::take_string(g_file_get_uri(file.get()));
}

// Gives a copy whose pointers are all null when there is no dialog or it has no state. The
// pointers are borrowed and last no longer than the dialog's widgets.
OpenLocationParts open_location_parts(GtkWindow* dialog) {
    DialogState* state = dialog ? dialog_state(dialog) : nullptr;
    return state ? state->parts : OpenLocationParts{};
}

void on_recent_location_selected(GtkWindow* dialog, GtkListBoxRow* row) {
    DialogState* state = dialog_state(dialog);
    // GTK emits "row-selected" with a null row when the selection is cleared; the entry then keeps
    // its text.
    if (!state || !row) return;
    GtkWidget* label = gtk_list_box_row_get_child(row);
    if (!label || !GTK_IS_LABEL(label)) return;
    gtk_editable_set_text(GTK_EDITABLE(state->parts.entry), gtk_label_get_text(GTK_LABEL(label)));
    gtk_editable_set_position(GTK_EDITABLE(state->parts.entry), -1);
}

void on_open_location_clicked(GtkWindow* dialog) {
    DialogState* state = dialog_state(dialog);
    if (!state) return;
    auto location = location_from_text(gtk_editable_get_text(GTK_EDITABLE(state->parts.entry)));
    // The dialog stays open here, so the user can correct the text.
    if (!location) return;
    // The state belongs to the dialog and can go with it, so the window is locked before the
    // dialog is destroyed and `state` is not touched afterwards. The strong reference keeps the
    // main window alive during the call below.
    auto window = state->window.lock();
    gtk_window_destroy(dialog);
    if (!window) return;
    ui::open_location(window.get(), *location);
}

GtkWindow* show_open_location_dialog(MainWindow* window) {
    const DialogFrame frame = new_dialog_frame(GTK_WINDOW(window), "Open Location", {520, -1, 10, 16});
    GtkWindow* dialog = frame.window;
    gtk_window_set_resizable(dialog, FALSE);
    auto* state = new DialogState;
    state->window.set(window);
    // The dialog takes over the state here and deletes it through this callback; the pointer is
    // still used below to fill in the parts.
    g_object_set_data_full(G_OBJECT(dialog), STATE_KEY, state,
                           [](gpointer data) { delete static_cast<DialogState*>(data); });

    GtkBox* box = frame.box;

    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "sftp://user@example.org/home/user/notes.txt");
    // Enter in the entry presses the dialog's default widget, which is set to the Open button
    // further down.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, "Location", -1);
    gtk_box_append(box, entry);
    state->parts.entry = GTK_ENTRY(entry);

    GtkWidget* hint = gtk_label_new(
        "A file or folder: sftp://, ftp://, smb://, dav:// and other locations, or user@host:path. Documents "
        "are edited in a copy here, and saving sends them back.");
    gtk_label_set_wrap(GTK_LABEL(hint), TRUE);
    gtk_label_set_width_chars(GTK_LABEL(hint), 56);
    gtk_label_set_max_width_chars(GTK_LABEL(hint), 56);
    gtk_label_set_xalign(GTK_LABEL(hint), 0);
    gtk_widget_add_css_class(hint, "dim-label");
    gtk_box_append(box, hint);

    std::vector<std::string> recent = ui::load_recent_locations();
    if (!recent.empty()) {
        GtkWidget* heading = gtk_label_new("Recent locations");
        gtk_label_set_xalign(GTK_LABEL(heading), 0);
        gtk_widget_add_css_class(heading, "heading");
        gtk_box_append(box, heading);

        GtkWidget* list = gtk_list_box_new();
        gtk_widget_add_css_class(list, "boxed-list");
        gtk_accessible_update_property(GTK_ACCESSIBLE(list), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       "Recent locations", -1);
        for (const auto& location : recent) gtk_list_box_append(GTK_LIST_BOX(list), recent_row(location));
        // GTK wraps each appended label in a list box row, which is why the handler asks the row
        // for its child. The dialog is captured without a reference, since the list inside it
        // would otherwise keep it alive.
        base::connect<void(GtkListBox*, GtkListBoxRow*)>(
            list, "row-selected",
            [dialog](GtkListBox*, GtkListBoxRow* row) { on_recent_location_selected(dialog, row); });
        GtkWidget* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        // With the natural height passed on, a short list takes only the room it needs, and a
        // longer one scrolls from 200 pixels on.
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 200);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
        gtk_box_append(box, scroller);
        state->parts.recent = GTK_LIST_BOX(list);
    }

    // Cancel closes the dialog.
    const auto buttons = add_button_row(frame, {"Cancel", "Open"}, 8, 0);
    GtkButton* open = buttons[1];
    gtk_window_set_default_widget(dialog, GTK_WIDGET(open));
    state->parts.open = open;
    state->parts.cancel = buttons[0];
    base::connect<void(GtkButton*)>(open, "clicked",
                                    [dialog](GtkButton*) { on_open_location_clicked(dialog); });

    gtk_window_present(dialog);
    return dialog;
}

void attach_open_location_actions(WindowShell& shell) {
    shell.add_action(plain_action("open-location"),
                     [](WindowShell& s, GVariant*) { show_open_location_dialog(s.main_window()); });
    add_menu_items(shell.main_window(), "File.open-location", {{"Open Location...", "win.open-location"}});
}

}  // namespace tessarin::ui
