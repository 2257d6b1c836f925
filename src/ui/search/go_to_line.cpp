/*
 * Turns typed text into a cursor move in the window's current document. Building the dialog stores
 * its entry and both buttons on the dialog object, where they can be looked up later. A click on
 * Go and Enter in the entry take the same path: the text is parsed, a valid number moves the
 * cursor, and the dialog closes.
 */
#include "ui/search/go_to_line.h"

#include <algorithm>
#include <charconv>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/small_dialog.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<GoToLineParts> PARTS{"tessarin-go-to-line"};

// A plain ASCII comparison: it doesn't depend on the locale and is defined for negative char
// values, which std::isdigit is not.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int32_t> parse_line_number(std::string_view text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    // std::from_chars accepts a minus but no plus, so the sign is cut off here and only a minus
    // comes back below. At most one sign goes: "+-5" leaves "-5", which fails the digit test.
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    // Parsed with its minus sign, so that -2147483648 fits.
    const std::string_view number = negative ? text : digits;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // "2147483648" passes the digit test but overflows int32_t, so the error code turns it into no
    // number.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

GtkWindow* show_go_to_line(MainWindow* window) {
    if (!window || !tab_view_of(window)) return nullptr;
    const DialogFrame frame = new_dialog_frame(GTK_WINDOW(window), "Go to Line", {300, -1, 12, 16});
    GtkWindow* dialog = frame.window;
    gtk_window_set_resizable(dialog, FALSE);

    GtkWidget* entry = gtk_entry_new();
    // Only a hint for input methods: any text can still be typed.
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_DIGITS);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Line number");
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, "Line number", -1);
    gtk_box_append(frame.box, entry);

    // Cancel closes the dialog.
    const auto buttons = add_button_row(frame, {"Cancel", "Go"}, 8, 0);
    GtkButton* cancel = buttons[0];
    GtkButton* go = buttons[1];
    PARTS.get(dialog) = {GTK_ENTRY(entry), go, cancel};

    // The handlers sit on the dialog's own children and hold the main window weakly.
    base::WeakRef<MainWindow> weak(window);
    base::connect<void(GtkButton*)>(go, "clicked", [weak, dialog, entry](GtkButton*) {
        // The lock gives null once the main window is gone; apply_go_to_line then skips the move
        // and still closes the dialog.
        auto w = weak.lock();
        apply_go_to_line(w.get(), dialog, gtk_editable_get_text(GTK_EDITABLE(entry)));
    });
    base::connect<void(GtkEntry*)>(entry, "activate", [weak, dialog](GtkEntry* activated) {
        auto w = weak.lock();
        apply_go_to_line(w.get(), dialog, gtk_editable_get_text(GTK_EDITABLE(activated)));
    });

    gtk_window_present(dialog);
    return dialog;
}

void apply_go_to_line(MainWindow* window, GtkWindow* dialog, std::string_view text) {
    if (const auto line = parse_line_number(text); line && window) {
        // Zero and negative numbers parse as valid and are passed on unchanged.
        if (TessarinEditorView* view = current_view(window)) editor::go_to_line(view, *line);
    }
    gtk_window_close(dialog);
}

GoToLineParts go_to_line_parts(GtkWindow* dialog) {
    // A null dialog, or one without stored parts, yields a GoToLineParts whose pointers are all
    // null.
    const GoToLineParts* parts = dialog ? PARTS.find(dialog) : nullptr;
    return parts ? *parts : GoToLineParts{};
}

void attach_go_to_line_actions(WindowShell& shell) {
    shell.add_action(plain_action("goto-line"),
                     [](WindowShell& s, GVariant*) { show_go_to_line(s.main_window()); });
    for (const char* place : {"Search.go-to-line", "Main.go-to-line"})
        add_menu_items(shell.main_window(), place, {{"Go to Line...", "win.goto-line"}});
}

}  // namespace tessarin::ui
