#pragma once
// The user's settings record, settings.toml, and the per-user folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/setting_keys.h"

namespace tessarin::config {

// The editor's and the window's own keys of settings.toml, in the order the
// file lists them, and the values of the keys features declare in their own
// config folders (config/setting_keys.h), read and set as `settings[KEY]`.
// Values are neither validated nor clamped here: each user of a key applies
// its limits.
struct Settings {
    int32_t window_width = 1200;
    int32_t window_height = 800;
    bool window_maximized = false;
    std::optional<int32_t> window_x;
    std::optional<int32_t> window_y;
    bool sidebar_visible = true;
    int32_t sidebar_width = 250;
    int32_t preview_width = 0;
    bool sidebar_on_right = false;
    bool show_header_bar = true;
    bool terminal_visible = false;
    int32_t terminal_height = 200;
    bool show_line_numbers = true;
    bool highlight_current_line = true;
    uint32_t tab_width = 4;
    bool use_spaces = true;
    bool auto_indent = true;
    bool word_wrap = false;
    std::string font_family = "Monospace";
    uint32_t font_size = 12;
    std::string color_scheme = "Adwaita-dark";
    bool session_restore = true;
    std::string new_document_language;
    bool show_whitespace = false;
    bool show_minimap = false;
    bool auto_save = false;
    uint32_t auto_save_interval = 60;
    bool show_right_margin = false;
    uint32_t right_margin_position = 80;
    bool bracket_matching = true;
    bool auto_close_brackets = true;
    std::string auto_close_pairs = "([{\"'`";
    bool auto_close_quotes_in_prose = false;
    bool auto_close_surround = true;
    uint64_t recent_files_limit = 20;
    bool detect_indentation = true;
    bool use_editorconfig = true;
    std::optional<std::filesystem::path> last_open_folder;
    bool file_dialog_show_hidden = false;
    FeatureValues feature_values;

    template <typename T>
    T operator[](const SettingKey<T>& key) const {
        return feature_values.get(key);
    }
    template <typename T>
    T& operator[](const SettingKey<T>& key) {
        return feature_values.at(key);
    }

    bool operator==(const Settings&) const = default;
};

Settings default_settings();

// Reads settings.toml's text: the defaults, with the value of every key the
// text sets. A key of the wrong type or out of range rejects the whole text
// with an error that names it and its place; unknown keys are ignored.
base::Result<Settings> parse_settings(std::string_view text);

// settings.toml's text: one line per key, the record's own in declaration
// order and each feature's right after the key it follows, leaving out the
// optional keys that are unset. A text that is not UTF-8 or a number
// TOML cannot hold is an error.
base::Result<std::string> render_settings(const Settings& settings);

// Reads settings.toml again. Never fails: a missing file gives the defaults
// silently; an unreadable or invalid one gives the defaults and a warning.
Settings load_settings();

// Writes the whole record to settings.toml (creating the folder). A file
// that could not be read is first kept as settings.toml.bak.
base::Status save_settings(const Settings& settings);

// An independent copy of every key.
Settings clone_settings(const Settings& settings);

}  // namespace tessarin::config
