#pragma once
// Macros kept by name: the step records a recording makes and playback
// replays, and the file macros.toml that holds the saved ones. The program
// writes the file whole, with a header that explains it; the user may also
// edit it by hand, so reading accepts any TOML of the same shape and refuses
// the whole file on any error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/passed_over.h"

namespace tessarin::config {

// One editing step.
struct Step {
    // In the order a step table's keys are tried when the file is read.
    enum class Kind { Type, Text, Key, Action, Vim };
    Kind kind = Kind::Type;
    // Type: the text typed as from the keyboard. Text: the text inserted as
    // it is. Key: a key name such as "Ctrl+Left". Action: the bare name of
    // a window action ("undo"). Vim: keys pressed in vim mode, written as
    // vim writes them ("A(q<Esc>j0": a character stands for its key, a
    // name in angle brackets for any other, "<lt>" for "<").
    std::string value;
    // Action only: its parameter as annotated GVariant text.
    std::optional<std::string> parameter;
    // Vim only: the mode vim was in when the first of its keys was pressed;
    // the keys mean what they meant there only when played from it.
    enum class VimMode { Normal, Insert };
    VimMode mode = VimMode::Normal;

    static Step type(std::string text) { return Step{Kind::Type, std::move(text), std::nullopt}; }
    static Step text(std::string text) { return Step{Kind::Text, std::move(text), std::nullopt}; }
    static Step key(std::string name) { return Step{Kind::Key, std::move(name), std::nullopt}; }
    static Step vim(std::string keys, VimMode mode = VimMode::Normal) {
        return Step{Kind::Vim, std::move(keys), std::nullopt, mode};
    }
    static Step action(std::string name, std::optional<std::string> parameter = std::nullopt) {
        return Step{Kind::Action, std::move(name), std::move(parameter)};
    }
    bool operator==(const Step&) const = default;
};

struct Macro {
    std::string name;
    std::vector<Step> steps;
    bool operator==(const Macro&) const = default;
};

// The header every written macros.toml begins with.
extern const std::string_view MACROS_FILE_HEADER;

// `macros.toml` inside config_dir; config_dir's error without one.
base::Result<std::filesystem::path> macros_file_path();

// The macros of a macros.toml text, in file order, or the reason it cannot
// be used at all. A key no table knows is left out and, with `passed_over`
// given, added to it; so is, with `passed_over` given, a macro that cannot
// be used (without it, such a macro refuses the text).
base::Result<std::vector<Macro>> parse_macros(std::string_view bytes, const std::filesystem::path& path,
                                              PassedOverList* passed_over = nullptr);

// The macros of the file at `path`; a file that does not exist holds none.
base::Result<std::vector<Macro>> read_macros_file(const std::filesystem::path& path);

// The text of a macros.toml holding `macros`: the header, then one
// [[macro]] table each, one line per step.
std::string macros_file_text(const std::vector<Macro>& macros);

// Writes `macros` to `path` with safe_save, creating its folder first.
base::Status write_macros_file(const std::vector<Macro>& macros, const std::filesystem::path& path);

// The saved macros, for places that must not interrupt the user: a file that
// cannot be read is logged and holds none.
std::vector<Macro> load_saved_macros();

}  // namespace tessarin::config
