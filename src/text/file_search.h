#pragma once
// Searching files for lines without widgets or threads: the search pattern
// built from the Find in Files inputs, the File pattern's name filters, and
// the reader that finds the matching lines of one file as it streams in.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellable.h"
#include "base/result.h"
#include "text/regex.h"

namespace tessarin::text {

// How much of a line one result row shows, in characters.
inline constexpr size_t MAX_ROW_CHARS = 1'000;
// A file with a longer line is not taken for text.
inline constexpr size_t MAX_LINE_BYTES = size_t{64} << 20;

// The three check buttons of the window.
struct SearchChoices {
    bool case_sensitive = false;
    bool regex = false;
    bool whole_word = false;
};

// The pattern text the choices make of what was typed: as typed for a
// regular expression (Whole word does nothing then), else escaped, and
// "\b{}\b" around it for Whole word; "(?i)" in front unless case-sensitive.
std::string search_pattern_text(std::string_view typed, const SearchChoices& choices);

// A compiled search: the engine's pattern, and what the reader may do faster
// with it without changing which lines match.
class SearchPattern {
public:
    // The engine's error text when the pattern does not compile.
    static base::Result<SearchPattern> compile(std::string_view typed, const SearchChoices& choices);

    SearchPattern(SearchPattern&&) noexcept = default;
    SearchPattern& operator=(SearchPattern&&) noexcept = default;
    // A copy with its own match data, for another thread.
    SearchPattern clone() const;

    Regex& regex() { return regex_; }
    // Set for a plain case-sensitive text: any line holding it matches.
    const std::optional<std::string>& literal() const { return literal_; }
    // Text every match holds (required_literal), to find candidate lines
    // with: as bytes when the pattern heeds case, else through `required_regex`.
    const std::string& required() const { return required_; }
    Regex* required_regex() { return required_regex_ ? &*required_regex_ : nullptr; }
    // The pattern may look beyond a line's ends (look-around, \A, \z,
    // options switched off), so each line is tested alone.
    bool line_by_line() const { return line_by_line_; }

private:
    SearchPattern(Regex regex, std::optional<std::string> literal, bool line_by_line, std::string required,
                  std::optional<Regex> required_regex)
        : regex_(std::move(regex)),
          literal_(std::move(literal)),
          line_by_line_(line_by_line),
          required_(std::move(required)),
          required_regex_(std::move(required_regex)) {}
    Regex regex_;
    std::optional<std::string> literal_;
    bool line_by_line_ = false;
    std::string required_;
    std::optional<Regex> required_regex_;
};

// The longest run of literal characters that every match of the regular
// expression `pattern` contains, when one can be told from the pattern's
// plain outer sequence (no alternation, no inline options); empty otherwise.
std::string required_literal(std::string_view pattern);

// Whether the reader must test a pattern one line at a time (see above).
bool pattern_looks_beyond_line(std::string_view pattern);

// The File pattern: comma-separated globs matched against a file's name.
struct FilePatterns {
    std::vector<Regex> patterns;
    // The text has at least one non-empty piece: names are filtered.
    bool any_piece = false;

    // Whether a file with this name is searched. `name` is the empty text
    // when it is not valid UTF-8.
    bool admits(std::string_view name);
};

// Each non-empty trimmed piece with "*" as any run of characters and "?" as
// one, every other character literal, anchored at both ends, case-sensitive;
// a piece that does not compile is left out.
FilePatterns file_pattern_regex(std::string_view text);

// One matching line of a file, as the reader found it.
struct LineHit {
    uint32_t line = 0;
    std::string text;  // trimmed and cut as FileMatch::text
};

enum class FileScanResult {
    // Every line was read (or `max_hits` lines matched).
    Text,
    // Not valid UTF-8, a NUL byte, a line over MAX_LINE_BYTES, or a read error.
    NotText,
    Cancelled,
};

// Reads a file's bytes through `read` (like read(2): bytes read, 0 at the
// end, negative on failure) into a buffer it keeps between files, and finds
// the lines the pattern matches. Lines end at LF, a CR before the LF is not
// part of its line, and a UTF-8 byte-order mark is not part of the first.
class FileSearcher {
public:
    explicit FileSearcher(SearchPattern pattern);

    // Appends the matching lines to `hits`, in order, stopping after
    // `max_hits` of them; adds lines the engine gave up on to `costly`.
    // On anything but Text, `hits` is left as it was. `expected_size`, the
    // file's size when known (else 0), lets a file of up to WHOLE_READ
    // bytes come in one read.
    FileScanResult scan(const std::function<ssize_t(char*, size_t)>& read, const base::Cancellable* cancel,
                        size_t max_hits, std::vector<LineHit>& hits, uint64_t& costly,
                        uint64_t expected_size = 0);

    // The most bytes one read asks for.
    static constexpr size_t WHOLE_READ = size_t{1} << 20;

    ~FileSearcher();
    FileSearcher(FileSearcher&&) noexcept;
    FileSearcher& operator=(FileSearcher&&) noexcept;

private:
    struct Needle;
    enum class Pass { Searched, Stopped, NotText };
    Pass find_in_region(std::string_view region, size_t max_hits, std::vector<LineHit>& hits,
                        uint64_t& costly);
    size_t confirm_line(std::string_view region, size_t at, size_t floor, uint32_t number, size_t max_hits,
                        std::vector<LineHit>& hits, uint64_t& costly);
    void search_lines(std::string_view region, bool has_cr, size_t max_hits, std::vector<LineHit>& hits,
                      uint64_t& costly);
    void test_lines(std::string_view region, size_t max_hits, std::vector<LineHit>& hits, uint64_t& costly);
    void add_hit(std::string_view line, uint32_t number, std::vector<LineHit>& hits);

    SearchPattern pattern_;
    // The bytes every matching line holds, found byte-wise in the same pass
    // that checks the text; null when the engine must find the lines.
    std::unique_ptr<Needle> needle_;
    std::vector<char> buffer_;
    // Lines counted before the region being searched, and where in it that
    // count was last brought up to date.
    uint32_t line_base_ = 0;
};

// The row's text for a line: trimmed of white space, cut to MAX_ROW_CHARS.
std::string row_text(std::string_view line);

}  // namespace tessarin::text
