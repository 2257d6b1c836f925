#pragma once
// Fuzzy ranking of paths and other names for the choosers (Go to File, the
// command palette and the like): a score that rewards characters of the
// query at the start of the file name, after separators and at case changes,
// and in runs, minus a little for long paths.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::text {

// The most indices rank_paths returns.
constexpr size_t MAX_RANKED = 200;

// The query's characters as matching uses them: white space (Unicode
// White_Space) and "/" left out, every other character replaced by its full
// lower-case mapping, which may be several characters.
std::u32string query_chars(std::string_view query);

// The best placement of `query`'s characters, in order, on increasing
// positions of `target` whose lower-cased character equals them; `name_start`
// is where the file name begins in `target`. None when there is no such
// placement or either side is empty.
std::optional<int64_t> fuzzy_score(std::span<const char32_t> query, std::span<const char32_t> target,
                                   size_t name_start);

// How well `path` matches `query`: the better of the file name's score (with
// a bonus when the name begins with or contains the query) and the whole
// path's, minus a tenth of the path's length in characters. A query with no
// characters left by query_chars matches every path with 0. None when the
// path does not match.
std::optional<int64_t> score_path(std::string_view query, std::string_view path);

// The indices of the paths that match `query`, best first, at most
// MAX_RANKED; equal scores in ascending byte order of the paths.
std::vector<size_t> rank_paths(std::string_view query, std::span<const std::string> paths);

}  // namespace tessarin::text
