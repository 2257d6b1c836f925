#include "config/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/log.h"
#include "config/config_file.h"
#include "config/toml_read.h"
#include "config/toml_write.h"
#include "text/safe_save.h"
#include "text/paths.h"

namespace tessarin::config {

namespace {

TESSARIN_LOGGER(log, "tessarin::config::settings");

using FieldPtr = std::variant<int32_t Settings::*, std::optional<int32_t> Settings::*, bool Settings::*,
                              uint32_t Settings::*, uint64_t Settings::*, std::string Settings::*,
                              std::optional<std::filesystem::path> Settings::*>;

struct Field {
    std::string_view name;
    FieldPtr ptr;
};

// clang-format off
#define TESSARIN_FIELD(name) Field{#name, &Settings::name}
// clang-format on
// Declaration order: the order of the record's own lines in settings.toml.
const Field FIELDS[] = {
    TESSARIN_FIELD(window_width),
    TESSARIN_FIELD(window_height),
    TESSARIN_FIELD(window_maximized),
    TESSARIN_FIELD(window_x),
    TESSARIN_FIELD(window_y),
    TESSARIN_FIELD(sidebar_visible),
    TESSARIN_FIELD(sidebar_width),
    TESSARIN_FIELD(preview_width),
    TESSARIN_FIELD(sidebar_on_right),
    TESSARIN_FIELD(show_header_bar),
    TESSARIN_FIELD(terminal_visible),
    TESSARIN_FIELD(terminal_height),
    TESSARIN_FIELD(show_line_numbers),
    TESSARIN_FIELD(highlight_current_line),
    TESSARIN_FIELD(tab_width),
    TESSARIN_FIELD(use_spaces),
    TESSARIN_FIELD(auto_indent),
    TESSARIN_FIELD(word_wrap),
    TESSARIN_FIELD(font_family),
    TESSARIN_FIELD(font_size),
    TESSARIN_FIELD(color_scheme),
    TESSARIN_FIELD(session_restore),
    TESSARIN_FIELD(new_document_language),
    TESSARIN_FIELD(show_whitespace),
    TESSARIN_FIELD(show_minimap),
    TESSARIN_FIELD(auto_save),
    TESSARIN_FIELD(auto_save_interval),
    TESSARIN_FIELD(show_right_margin),
    TESSARIN_FIELD(right_margin_position),
    TESSARIN_FIELD(bracket_matching),
    TESSARIN_FIELD(auto_close_brackets),
    TESSARIN_FIELD(auto_close_pairs),
    TESSARIN_FIELD(auto_close_quotes_in_prose),
    TESSARIN_FIELD(auto_close_surround),
    TESSARIN_FIELD(recent_files_limit),
    TESSARIN_FIELD(detect_indentation),
    TESSARIN_FIELD(use_editorconfig),
    TESSARIN_FIELD(last_open_folder),
    TESSARIN_FIELD(file_dialog_show_hidden),
};
#undef TESSARIN_FIELD
static_assert(std::size(FIELDS) == 39);

// A line of settings.toml: one of the record's own fields or a feature's key.
using Line = std::variant<const Field*, const RegisteredKey*>;

// Every key in the order of the file: the record's own, each followed by
// the features' keys placed after it (and those after them, in turn). A key
// whose place names no key that is known goes last, by name, so that no
// value is ever dropped.
std::vector<Line> lines_in_order() {
    const auto& keys = registered_setting_keys();
    std::multimap<std::string_view, const RegisteredKey*> after;
    for (const auto& [name, key] : keys) after.emplace(key.after, &key);
    std::vector<Line> out;
    std::set<std::string_view> placed;
    std::function<void(std::string_view)> followers = [&](std::string_view name) {
        auto [begin, end] = after.equal_range(name);
        for (auto it = begin; it != end; ++it) {
            if (!placed.insert(it->second->name).second) continue;
            out.emplace_back(it->second);
            followers(it->second->name);
        }
    };
    for (const Field& field : FIELDS) {
        out.emplace_back(&field);
        followers(field.name);
    }
    for (const auto& [name, key] : keys)
        if (placed.insert(name).second) {
            out.emplace_back(&key);
            followers(name);
        }
    return out;
}

base::Result<std::filesystem::path> settings_path() {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / "settings.toml";
}

std::string place(const toml::node& node) {
    return toml_place(node.source());
}

std::string wrong_type(std::string_view key, std::string_view expected, const toml::node& node) {
    return fmt::format("value of \u201c{}\u201d must be {}, not {} ({})", key, expected, toml_type_name(node),
                       place(node));
}

// An integer of the range [lo, hi] read from `node`, or the reason why not.
template <typename T>
base::Result<T> read_integer(std::string_view key, const toml::node& node) {
    const auto* v = node.as_integer();
    if (!v) return base::fail(base::ErrorKind::InvalidData, wrong_type(key, "an integer", node));
    int64_t n = v->get();
    constexpr auto lo = static_cast<int64_t>(std::numeric_limits<T>::min());
    // Every range in use fits an int64 at the top, except the unsigned
    // 64-bit one, whose top no TOML integer can pass.
    constexpr int64_t hi =
        static_cast<uint64_t>(std::numeric_limits<T>::max()) > static_cast<uint64_t>(INT64_MAX)
            ? INT64_MAX
            : static_cast<int64_t>(std::numeric_limits<T>::max());
    if (n < lo || n > hi)
        return base::fail(base::ErrorKind::InvalidData,
                          fmt::format("value {} of \u201c{}\u201d is out of range ({} to {}) ({})", n, key,
                                      lo, std::numeric_limits<T>::max(), place(node)));
    return static_cast<T>(n);
}

base::Result<std::string> read_string(std::string_view key, const toml::node& node) {
    const auto* v = node.as_string();
    if (!v) return base::fail(base::ErrorKind::InvalidData, wrong_type(key, "a string", node));
    return v->get();
}

// Fills `out` from one key's value; the error names the key and the place.
base::Status read_field(Settings& out, const Field& field, const toml::node& node) {
    std::string_view key = field.name;
    return std::visit(
        [&](auto ptr) -> base::Status {
            using Member = std::remove_reference_t<decltype(out.*ptr)>;
            if constexpr (std::is_same_v<Member, bool>) {
                const auto* v = node.as_boolean();
                if (!v) return base::fail(base::ErrorKind::InvalidData, wrong_type(key, "a boolean", node));
                out.*ptr = v->get();
            } else if constexpr (std::is_same_v<Member, std::optional<int32_t>>) {
                auto v = read_integer<int32_t>(key, node);
                if (!v) return base::fail(v.error());
                out.*ptr = *v;
            } else if constexpr (std::is_integral_v<Member>) {
                auto v = read_integer<Member>(key, node);
                if (!v) return base::fail(v.error());
                out.*ptr = *v;
            } else if constexpr (std::is_same_v<Member, std::string>) {
                auto v = read_string(key, node);
                if (!v) return base::fail(v.error());
                out.*ptr = std::move(*v);
            } else {
                auto v = read_string(key, node);
                if (!v) return base::fail(v.error());
                out.*ptr = std::filesystem::path(std::move(*v));
            }
            return {};
        },
        field.ptr);
}

// Fills `out` from a feature key's value, with the same messages as the
// record's own keys.
base::Status read_feature_key(Settings& out, const RegisteredKey& key, const toml::node& node) {
    if (std::holds_alternative<bool>(key.fallback)) {
        const auto* v = node.as_boolean();
        if (!v) return base::fail(base::ErrorKind::InvalidData, wrong_type(key.name, "a boolean", node));
        out.feature_values.set(key, v->get());
        return {};
    }
    auto v = read_string(key.name, node);
    if (!v) return base::fail(v.error());
    out.feature_values.set(key, std::move(*v));
    return {};
}

// Numbers whose type admits values the program cannot use: a font of 300
// points puts the text off screen, a tab of no columns draws nothing. Such
// a value keeps the key's default and is named. The ranges are those
// Preferences and the zoom commands offer.
struct UsableRange {
    std::string_view name;
    uint32_t Settings::*ptr;
    uint32_t lo;
    uint32_t hi;
};
const UsableRange USABLE_RANGES[] = {
    {"tab_width", &Settings::tab_width, 1, 16},
    {"font_size", &Settings::font_size, 8, 72},
    {"auto_save_interval", &Settings::auto_save_interval, 5, 600},
    {"right_margin_position", &Settings::right_margin_position, 40, 200},
};

void keep_usable_values(const toml::table& table, Settings& settings, PassedOverList* passed_over) {
    const Settings defaults = default_settings();
    for (const UsableRange& range : USABLE_RANGES) {
        const uint32_t value = settings.*range.ptr;
        if (value >= range.lo && value <= range.hi) continue;
        settings.*range.ptr = defaults.*range.ptr;
        const toml::node* node = table.get(range.name);
        if (passed_over && node)
            passed_over->push_back(unusable_value(std::string(range.name), *node,
                                                  fmt::format("out of range: {} to {}", range.lo, range.hi)));
    }
}

std::string_view name_of(const Line& line) {
    return std::visit([](auto* entry) { return entry->name; }, line);
}

// parse_settings, adding each key it does not know to `passed_over` when given.
base::Result<Settings> parse_settings_noting(std::string_view text, PassedOverList* passed_over) {
    auto table = parse_toml(text, "settings.toml");
    if (!table) return base::fail(table.error());
    const std::vector<Line> lines = lines_in_order();
    if (passed_over) {
        std::vector<std::string_view> known;
        for (const Line& line : lines) known.push_back(name_of(line));
        note_unknown_keys(*table, known, "", passed_over);
    }
    // In the file's order, so that of two wrong values the first is named.
    Settings settings = default_settings();
    for (const Line& line : lines) {
        const toml::node* node = table->get(name_of(line));
        if (!node) continue;
        auto ok = std::holds_alternative<const Field*>(line)
                      ? read_field(settings, *std::get<const Field*>(line), *node)
                      : read_feature_key(settings, *std::get<const RegisteredKey*>(line), *node);
        if (!ok) return base::fail(ok.error());
    }
    keep_usable_values(*table, settings, passed_over);
    return settings;
}

// What reading settings.toml gave, without logging.
struct Loaded {
    enum class State { Missing, ReadFailed, ParseFailed, Ok };
    State state = State::Missing;
    Settings settings;
    std::string message;
    std::optional<std::string> bytes;  // the file's content when it could be read
    PassedOverList passed_over;
    bool too_large = false;
};

Loaded read_settings_file(const std::filesystem::path& path) {
    Loaded out;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return out;
    auto bytes = read_config_file(path);
    if (!bytes) {
        out.state = Loaded::State::ReadFailed;
        out.message = bytes.error().message;
        out.too_large = bytes.error().os_code == EFBIG;
        return out;
    }
    out.bytes = std::move(*bytes);
    if (auto bad = first_invalid_utf8(*out.bytes)) {
        out.state = Loaded::State::ReadFailed;
        out.message =
            fmt::format("the file is not valid UTF-8 text (line {}, column {})", bad->line, bad->column);
        return out;
    }
    auto settings = parse_settings_noting(*out.bytes, &out.passed_over);
    if (!settings) {
        out.state = Loaded::State::ParseFailed;
        out.message = std::move(settings.error().message);
        return out;
    }
    out.state = Loaded::State::Ok;
    out.settings = std::move(*settings);
    return out;
}

// A feature key's line.
base::Status render_feature_key(std::string& text, const Settings& settings, const RegisteredKey& key) {
    const SettingValue& value = settings.feature_values.value(key);
    if (const bool* on = std::get_if<bool>(&value)) {
        text += toml_write::line(key.name, *on ? "true" : "false");
        return {};
    }
    const std::string& words = std::get<std::string>(value);
    if (!toml_write::is_valid_utf8(words))
        return base::fail(base::ErrorKind::InvalidData,
                          fmt::format("{} contains invalid UTF-8 characters", key.name));
    text += toml_write::line(key.name, toml_write::quote(words));
    return {};
}

base::Status render_field(std::string& text, const Settings& settings, const Field& field);

base::Result<std::string> render(const Settings& settings) {
    std::string text;
    for (const Line& line : lines_in_order()) {
        auto status = std::holds_alternative<const Field*>(line)
                          ? render_field(text, settings, *std::get<const Field*>(line))
                          : render_feature_key(text, settings, *std::get<const RegisteredKey*>(line));
        if (!status) return base::fail(status.error());
    }
    return text;
}

base::Status render_field(std::string& text, const Settings& settings, const Field& field) {
    {
        std::string_view key = field.name;
        auto status = std::visit(
            [&](auto ptr) -> base::Status {
                using Member = std::remove_cvref_t<decltype(settings.*ptr)>;
                const Member& value = settings.*ptr;
                if constexpr (std::is_same_v<Member, bool>) {
                    text += toml_write::line(key, value ? "true" : "false");
                } else if constexpr (std::is_same_v<Member, std::optional<int32_t>>) {
                    if (value) text += toml_write::line(key, std::to_string(*value));
                } else if constexpr (std::is_integral_v<Member>) {
                    if (std::is_same_v<Member, uint64_t> &&
                        static_cast<uint64_t>(value) > static_cast<uint64_t>(INT64_MAX))
                        return base::fail(base::ErrorKind::InvalidData,
                                          fmt::format("{} is too large for {}", value, key));
                    text += toml_write::line(key, std::to_string(value));
                } else if constexpr (std::is_same_v<Member, std::string>) {
                    // A text that is not UTF-8 would make the whole file
                    // unreadable next time; refuse it rather than alter it.
                    if (!toml_write::is_valid_utf8(value))
                        return base::fail(base::ErrorKind::InvalidData,
                                          fmt::format("{} contains invalid UTF-8 characters", key));
                    text += toml_write::line(key, toml_write::quote(value));
                } else {
                    if (!value) return {};
                    const std::string& raw = value->native();
                    if (!toml_write::is_valid_utf8(raw))
                        return base::fail(base::ErrorKind::InvalidData,
                                          "path contains invalid UTF-8 characters");
                    text += toml_write::line(key, toml_write::quote(raw));
                }
                return {};
            },
            field.ptr);
        if (!status) return base::fail(status.error());
    }
    return {};
}

// Whether `text` holds a comment: a '#' outside any string. The file is
// written without comments, so such a line would be lost by a rewrite.
bool has_comment(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '#') return true;
        if (c != '"' && c != '\'') {
            ++i;
            continue;
        }
        const bool literal = c == '\'';
        const bool triple = text.substr(i, 3) == std::string(3, c);
        const std::string_view close = triple ? text.substr(i, 3) : text.substr(i, 1);
        i += close.size();
        while (i < text.size() && text.substr(i, close.size()) != close) {
            if (!triple && text[i] == '\n') break;  // an unclosed string ends with its line
            i += (!literal && text[i] == '\\') ? 2 : 1;
        }
        i += close.size();
    }
    return false;
}

// The file as it is holds values the record would write the same, or it
// is about to be replaced. Keeps the user's text beside it first, once,
// when the rewrite would lose something of it: a file that could not be
// read at all, or lines the reader passed over (keys it does not know,
// comments). Gives true when the file already stores `settings`.
base::Result<bool> prepare_for_rewrite(const std::filesystem::path& path, const Settings& settings) {
    Loaded existing = read_settings_file(path);
    // Too large to keep a copy of here; the user's text is not written over.
    if (existing.too_large)
        return base::fail(base::ErrorKind::Unsupported,
                          fmt::format("settings.toml was not written over: {}", existing.message));
    if (!existing.bytes) return false;  // nothing could be read, so nothing can be kept
    const bool loaded = existing.state == Loaded::State::Ok;
    if (loaded && existing.settings == settings) return true;
    if (loaded && existing.passed_over.empty() && !has_comment(*existing.bytes)) return false;
    auto backup = keep_unloadable_copy(path, *existing.bytes, "settings");
    if (!backup) return base::fail(backup.error());
    if (!*backup) return false;
    if (loaded)
        log().warn(
            "Kept settings.toml as {} before writing it again: the new file leaves out the lines "
            "passed over and the comments",
            (*backup)->string());
    else
        log().warn("Kept the settings file that could not be loaded as {}", (*backup)->string());
    return false;
}

}  // namespace

Settings default_settings() {
    return Settings{};
}

base::Result<Settings> parse_settings(std::string_view text) {
    return parse_settings_noting(text, nullptr);
}

base::Result<std::string> render_settings(const Settings& settings) {
    return render(settings);
}

Settings load_settings() {
    // Without a configuration folder there is no settings file to read.
    auto path = settings_path();
    Loaded loaded = path ? read_settings_file(*path) : Loaded{};
    switch (loaded.state) {
        case Loaded::State::Missing: return default_settings();
        // Read from many places: said once, until what is wrong changes.
        case Loaded::State::ReadFailed:
            if (report_unread_file("settings.toml", loaded.message))
                log().warn("Failed to read settings file: {}", loaded.message);
            return default_settings();
        case Loaded::State::ParseFailed:
            if (report_unread_file("settings.toml", loaded.message))
                log().warn("Failed to parse settings file: {}", loaded.message);
            return default_settings();
        case Loaded::State::Ok: break;
    }
    report_passed_over("settings.toml", loaded.passed_over);
    return std::move(loaded.settings);
}

// Beyond writing the whole record: a file that already stores every value
// stays as the user wrote it, and one whose comments or passed-over keys
// the new text would drop is first kept as settings.toml.bak.
base::Status save_settings(const Settings& settings) {
    auto path_or = settings_path();
    if (!path_or) return base::fail(path_or.error());
    const std::filesystem::path path = *path_or;
    const std::filesystem::path dir = path.parent_path();
    if (auto made = create_config_folder(dir); !made) return made;
    auto text = render(settings);
    if (!text) return base::fail(text.error());
    auto stored = prepare_for_rewrite(path, settings);
    if (!stored) return base::fail(stored.error());
    // A close or a change that stores nothing new leaves the user's lines as they are.
    if (*stored) return {};
    // The folder may have been removed since it was created above.
    if (auto made = create_config_folder(dir); !made) return made;
    return text::safe_save(path, *text);
}

Settings clone_settings(const Settings& settings) {
    return settings;
}

}  // namespace tessarin::config
