#pragma once
// The Preferences window: one settings record shared by every control, saved
// whole after each change and applied to the opening window when it closes.

#include <gtk/gtk.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/preferences/preference_rows.h"
#include "ui/window/main_window.h"

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

// One row of the "Color Scheme:" drop-down: what it shows and what it stores.
struct ColorSchemeRow {
    const char* label;
    const char* id;
};

inline constexpr std::array<ColorSchemeRow, 9> COLOR_SCHEMES = {{
    {"Adwaita (Light)", "Adwaita"},
    {"Adwaita Dark", "Adwaita-dark"},
    {"Cobalt (Dark)", "cobalt"},
    {"Kate (Light)", "kate"},
    {"Oblivion (Dark)", "oblivion"},
    {"Solarized Dark", "solarized-dark"},
    {"Solarized Light", "solarized-light"},
    {"Classic (Light)", "classic"},
    {"Tango (Light)", "tango"},
}};

// The row shown for a stored scheme id: its own, else "Adwaita Dark".
std::size_t color_scheme_row(std::string_view id);

// One pair of the "Do it for:" grid.
struct ClosingPair {
    char opening;
    char closing;
    const char* label;
};

inline constexpr std::array<ClosingPair, 6> CLOSING_PAIRS = {{
    {'(', ')', "Parentheses"},
    {'[', ']', "Square brackets"},
    {'{', '}', "Curly braces"},
    {'"', '"', "Double quotes"},
    {'\'', '\'', "Single quotes"},
    {'`', '`', "Backticks"},
}};

// The opening characters of the pairs that are on, in table order.
std::string auto_close_pairs_text(const std::array<bool, CLOSING_PAIRS.size()>& on);

// The Preferences window for the opening main window, not yet shown.
GtkWindow* build_preferences_window(MainWindow* window);

// Appends the "Editor" page.
void build_editor_page(GtkNotebook* notebook, const SharedSettings& settings, MainWindow* window);

// `app.preferences`: the Preferences window for the active main window.
void show_preferences(GtkApplication* app);

}  // namespace tessarin::ui
