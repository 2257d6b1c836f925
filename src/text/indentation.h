#pragma once
// Guessing the indentation a text already uses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessarin::text {

// The indentation found in a loaded file.
struct DetectedIndent {
    // More of the examined lines begin with a tab than with spaces.
    bool use_tabs = false;
    // One of 2, 3, 4, 8; never set together with `use_tabs`.
    std::optional<uint32_t> width;

    bool operator==(const DetectedIndent&) const = default;
};

// Lines examined at most, blank ones included.
inline constexpr size_t INDENT_DETECTION_LINES = 10000;

// Guesses the indentation from the first lines of `text` (tabs against
// spaces, and the most frequent step between consecutive space indents);
// none when no examined line is indented with either. One pass over those
// lines; the rest of the text is never touched.
std::optional<DetectedIndent> detect_indentation(std::string_view text);

}  // namespace tessarin::text
