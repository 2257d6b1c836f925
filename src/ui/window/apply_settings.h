#pragma once
// Turns a settings record into the state of a main window and of the editor
// views in it, and the zoom commands that change the editor font size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

class WindowShell;

// Smallest and largest font size the zoom commands give; the reset size.
inline constexpr int32_t MIN_FONT_SIZE = 8;
inline constexpr int32_t MAX_FONT_SIZE = 72;
inline constexpr uint32_t DEFAULT_FONT_SIZE = 12;

// `size + delta` clamped to MIN_FONT_SIZE..MAX_FONT_SIZE, without overflow.
uint32_t zoomed_font_size(uint32_t size, int32_t delta);

// Loads the view's font provider with the record's font and remembers the size.
void apply_font_css(TessarinEditorView* view, const config::Settings& settings);

// Keeps a copy of the record as the tab view's settings and pushes it into
// every open view, in the order they were added; the features of each view
// hear it there (view_settings_applied in ui/window/tabs.h).
void apply_settings_to_view(TabView* tabs, const config::Settings& settings);

// Pushes a whole record into one window: its views, sidebar side and header
// bar; then the window's features hear it (WindowShell::settings_changed).
void apply_settings_to_window(MainWindow* window, const config::Settings& settings);

// The zoom commands: re-read settings.toml, change the font size (by a delta,
// or back to DEFAULT_FONT_SIZE), save it (a failed save is ignored) and give
// the new font to every view of the window.
void change_font_size(MainWindow* window, int32_t delta);
void reset_zoom(MainWindow* window);
// Binds `win.zoom-in`, `win.zoom-out` and `win.zoom-reset` to those.
void attach_zoom_actions(WindowShell& shell);

// "clicked" of the language popover's "Start New Documents as {}" button:
// stores the language id ("" for none, Plain Text) as `new_document_language`
// (a failed save is ignored), relabels and disables the button and pops the
// popover down.
void set_new_document_language(GtkButton* button, const std::string& display_name,
                               const std::optional<std::string>& language_id, GtkPopover* popover);
// "closed" of the language popover: unparents it once idle, then applies
// freshly read settings to the window's tab view while the window exists.
void on_language_popover_closed(GtkPopover* popover, MainWindow* window);

}  // namespace tessarin::ui
