#pragma once
// Replace in Files without widgets: the changed lines of a text, and the
// rewrite of files on disk that keeps everything but the matched text (its
// encoding, byte-order mark and line ending) or leaves the file alone with
// the reason.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/regex.h"

namespace tessarin::text {

// One changed line.
struct LineReplacement {
    std::string text;   // the new line, without its line break
    uint32_t line = 0;  // 0-based, counted at LF
    size_t count = 0;   // matches replaced on it
    // Where the old line lies in the text, in bytes: a document whose lines
    // are not the text's LF lines (U+2029 and a lone CR start lines in a
    // text buffer) is changed at exactly these bytes.
    size_t offset = 0;
    size_t length = 0;

    bool operator==(const LineReplacement&) const = default;
};

// Every line of `text` (lines end at LF; the empty rest after a final LF is
// no line, as in the search) with at least one match of `regex`, matched
// alone, each match replaced by `replacement` — with "$" references
// expanded when `regex_mode` is on — in line order. Lines on which the
// engine gave up at its limit are counted in `costly` (when given) and keep
// what the scan replaced before the limit.
std::vector<LineReplacement> collect_matches(std::string_view text, Regex& regex,
                                             std::string_view replacement, bool regex_mode,
                                             size_t* costly = nullptr);

// `text` with each changed line put in place (at its offset and length).
std::string apply_line_replacements(std::string_view text, const std::vector<LineReplacement>& lines);

// The same change as apply_line_replacements over collect_matches, made in
// one pass without a record per line: a file of many short matching lines
// costs no more memory than its text.
struct ReplacedText {
    std::string text;
    size_t count = 0;   // matches replaced
    size_t costly = 0;  // lines on which the engine gave up at its limit
};
ReplacedText replace_lines(std::string_view text, Regex& regex, std::string_view replacement,
                           bool regex_mode);

// A file larger than this is not replaced in on disk: reading, decoding,
// rebuilding and encoding it holds several copies at once.
inline constexpr uint64_t MAX_REPLACE_FILE_BYTES = uint64_t{64} << 20;
inline constexpr std::string_view TOO_LARGE_TO_REPLACE = "too large to replace in; open it";
// The reason for a file whose rewrite ran out of memory.
inline constexpr std::string_view OUT_OF_MEMORY_TO_REPLACE = "there was not enough memory to replace in it";

// What happened to one file that was not open.
struct ReplaceOutcome {
    std::filesystem::path path;
    // The matches replaced (0: none left, the file was not written), or why
    // the file was left alone.
    std::variant<size_t, std::string> result;
};

// The reason given for a file that changed, or stopped being a plain file,
// between its reading and its writing.
inline constexpr std::string_view CHANGED_MEANWHILE = "it changed while Tessarin was replacing; search again";

// Reads, matches and rewrites one file (see ReplaceOutcome). Links are not
// followed, and the file is written only when it is still the one read.
// `before_check` runs between the reading and the last look at the file
// (tests change the file there).
ReplaceOutcome replace_in_file(const std::filesystem::path& path, Regex& regex, std::string_view replacement,
                               bool regex_mode, const std::function<void()>& before_check = {});

// The body of the "replace-in-files" thread: each file in order. A file
// whose rewrite runs out of memory is left alone with its reason.
std::vector<ReplaceOutcome> replace_in_files_worker(const std::vector<std::filesystem::path>& files,
                                                    Regex& regex, std::string_view replacement,
                                                    bool regex_mode);

}  // namespace tessarin::text
