#pragma once
// Alerts (message, detail, buttons, asynchronous choice), the program's plain
// message dialog, caption labels and handing web addresses to the desktop.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tessarin::ui {

// One modal alert: a short title, a detail of whole sentences, and buttons
// counted from 0 in the order given. Without buttons the alert offers a single
// "Close" button. `cancel_button` is the answer when the alert is dismissed
// without a button (Escape, the window's close button, its parent closing);
// -1 when there is none. `default_button` is activated by Enter; -1 for none.
struct Alert {
    std::string message;
    std::string detail;
    std::vector<std::string> buttons;
    int cancel_button = -1;
    int default_button = -1;
    bool modal = true;
};

// Called once with the index of the chosen button, or with `cancel_button`
// when the alert was dismissed.
using AlertChoice = std::function<void(int)>;

// The window holding `widget`: null when `widget` is null or its root is not a
// window. Alerts about a widget's content are shown over it.
GtkWindow* window_of(GtkWidget* widget);

// Shows the alert transient for `parent` (none when null) and returns at
// once. The texts are shown as they are (never as markup or format strings).
// `on_choice` runs from the main loop after the answer; an alert destroyed
// without an answer (its parent closed) still reports `cancel_button`.
// Returns the alert's window, owned by GTK and valid until it closes.
GtkWindow* show_alert(GtkWindow* parent, const Alert& alert, AlertChoice on_choice = {});

// The one way the program shows a message: a modal alert with the message and
// the detail and a single "Close" button. Returns at once.
void show_message_dialog(GtkWindow* parent, std::string_view message, std::string_view detail);

// The same alert for the window holding `widget` (no parent when its root is
// not a window); logs "{message}: {detail}" as an error first.
void show_message_dialog_for(GtkWidget* widget, std::string_view message, std::string_view detail);

// Hands `uri` to the desktop asynchronously; a failure shows "Could Not Open
// the Web Page" over `window` while the window is still open. The URI is not
// checked here: callers that take it from outside check its scheme first.
void open_uri(GtkWindow* window, std::string_view uri);

// Asks the desktop to show `folder` in its file manager, asynchronously; a
// failure shows "Could Not Open the Folder" with "{folder}: {reason}" over
// `window` while it is still open. `done`, when given, hears afterwards
// whether the desktop took the folder.
void open_folder(GtkWindow* window, const std::filesystem::path& folder, std::function<void(bool)> done = {});

// Makes a click on a dialog's own Cancel button close the dialog's window,
// as its close button would. The button holds the window weakly.
void close_window_on_click(GtkButton* button, GtkWindow* window);

// Makes Escape close `window` as its Cancel or Close button would (through
// "close-request"), the one way every dialog and tool window of the program
// takes Escape. A widget that uses Escape itself keeps it: an open popover
// closes first. Search entries inside the window when this is called, which
// keep Escape for "stop-search", close the window as well, but for those in
// a popover: their Escape closes the popover alone.
void close_on_escape(GtkWindow* window);

// A small grey explanatory text for dialogs, wrapping at about 56 characters.
GtkWidget* caption_label(std::string_view text);

// A start-aligned bold label showing `text` as it is: the text is escaped,
// never read as markup.
GtkWidget* bold_label(std::string_view text);

}  // namespace tessarin::ui
