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

// Whether a symbol's name matches a query already lower-cased: tier 0 when
// the query is empty or begins the lower-cased name, tier 1 when its
// characters occur in the name in order, none otherwise.
std::optional<int> subsequence_match(std::string_view name, std::string_view lowered_query);
// The same for a name lower-cased already, for names matched again at
// every keystroke.
std::optional<int> lowered_subsequence_match(std::string_view lowered_name, std::string_view lowered_query);

// The order of a symbol's name for a non-empty lower-cased query: 0 when the
// lower-cased name equals it, 1 when it begins with it, 2 when
// subsequence_match holds, 3 otherwise. Go to Symbol lists by it;
// workspace_symbol_tier, the same tiers, orders Go to Symbol in Project.
int outline_match_tier(std::string_view name, std::string_view lowered_query);
int workspace_symbol_tier(std::string_view name, std::string_view lowered_query);

// rank_paths for a listing ranked again on every keystroke, with the same
// result. Each path is prepared once (its lowered characters, the bonus of
// each position, where its name starts); a query is first matched as a
// subsequence, and only the paths that hold it are scored; a query that
// extends the previous one looks only at the paths that held that one.
// Preparing can run on any thread; ranking keeps state between calls, so
// one ranker serves one thread at a time.
class PathRanker {
public:
    PathRanker() = default;
    explicit PathRanker(std::span<const std::string> paths);

    size_t size() const { return paths_.size(); }
    const std::vector<std::string>& paths() const { return paths_; }
    // rank_paths(query, paths) for the paths given to the constructor.
    std::vector<size_t> rank(std::string_view query);

private:
    // Listings at least this long are scored on several cores at once.
    static constexpr size_t SLICED_FROM = 20000;
    static constexpr size_t MAX_SLICES = 4;
    struct Scratch;
    std::optional<int64_t> score(uint32_t index, const std::u32string& q, Scratch& s) const;

    struct Prepared {
        // Into chars_ and bonus_.
        uint32_t offset = 0;
        uint32_t length = 0;
        uint32_t name_start = 0;
        // Into full_names_ for a name whose full lower-case mapping differs
        // from its lowered characters; UINT32_MAX otherwise.
        uint32_t full_name = UINT32_MAX;
    };
    std::vector<std::string> paths_;
    std::vector<Prepared> prepared_;
    // Each character's first lower-case character, path after path.
    std::u32string chars_;
    std::vector<int8_t> bonus_;
    std::vector<std::u32string> full_names_;
    // The previous query's characters and the paths that held them in order.
    std::optional<std::u32string> last_query_;
    std::vector<uint32_t> last_holding_;
};

}  // namespace tessarin::text
