#pragma once
// The EditorConfig properties that the `.editorconfig` files around a file
// assign to it, validated and mapped onto the editor's own types.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "text/codec.h"
#include "text/encodings.h"

namespace tessarin::text {

enum class IndentStyle : std::uint8_t { Tabs, Spaces };

// Indent by the tab width.
struct UseTabWidth {
    bool operator==(const UseTabWidth&) const = default;
};
// Indent by a number of columns, 1 to 32.
struct Columns {
    std::uint32_t count = 0;
    bool operator==(const Columns&) const = default;
};
using IndentSizeSetting = std::variant<UseTabWidth, Columns>;

// Every field absent means EditorConfig says nothing usable for it.
struct EditorConfigProperties {
    std::optional<IndentStyle> indent_style;
    std::optional<IndentSizeSetting> indent_size;
    std::optional<std::uint32_t> tab_width;  // 1 to 32
    std::optional<LineEnding> line_ending;
    const EncodingChoice* encoding = nullptr;  // a row of ENCODING_CHOICES
    std::optional<bool> trim_trailing_whitespace;
    std::optional<bool> insert_final_newline;
    std::optional<std::uint32_t> max_line_length;  // 1 to 4294967295

    bool operator==(const EditorConfigProperties&) const = default;
};

// Reads the `.editorconfig` files for `path` afresh (a relative path is
// taken from the current folder). Never fails: a broken file is logged and
// gives the all-absent record.
EditorConfigProperties resolve_editorconfig(const std::filesystem::path& path);

}  // namespace tessarin::text
