#pragma once
// Leave-out rules: the `exclude` patterns of the projects open in any window,
// which Find in Files and the Go to File listing honour. The registry is
// written on the main thread and read by workers, which each take a compiled
// copy once per run and test paths on it without any lock.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::config {

// One pattern, anchored at both ends of the text it is matched against:
// "**" matches any run of characters, "/" included; "*" any run without
// "/"; "?" one character other than "/"; every other character only itself,
// case-sensitively ("[", "." or "+" mean nothing special).
class LeaveOutPattern {
public:
    // None for a pattern that is not valid UTF-8.
    static std::optional<LeaveOutPattern> compile(std::string_view pattern);

    // `text` must be valid UTF-8.
    bool matches(std::string_view text) const;

    // How many "/"-separated components every text it matches has; 0 when
    // "**" lets that vary.
    std::size_t components() const { return components_; }

private:
    enum class Kind : uint8_t { Char, One, Star, AnyStar };
    struct Token {
        Kind kind;
        char32_t ch;
    };
    // Patterns of the usual shapes are decided by their literal ends alone.
    enum class Shape : uint8_t { Literal, OneStar, OneAnyStar, General };

    std::vector<Token> tokens_;
    // The literal text before the first and after the last wildcard, which
    // every match begins and ends with: most texts are refused on these
    // alone.
    std::string prefix_;
    std::string suffix_;
    Shape shape_ = Shape::General;
    std::size_t components_ = 0;
};

// The compiled rules of one project folder, owned by the worker that asked.
struct LeaveOut {
    std::filesystem::path folder;
    // Patterns without "/": matched against each path component alone.
    std::vector<LeaveOutPattern> names;
    // Patterns with "/": matched against each leading run of components.
    std::vector<LeaveOutPattern> paths;
};

// A pattern as it is compiled: white space trimmed, every leading "./" and
// trailing "/" removed; empty when nothing is left, and then skipped.
std::string_view normalise_leave_out_pattern(std::string_view pattern);

// Rules for `folder` from a project's `exclude` list; patterns that are
// empty once normalised or do not compile are skipped.
LeaveOut compile_leave_out(const std::filesystem::path& folder, const std::vector<std::string>& patterns);

// True when `relative`, a path below the rules' folder, is left out: one of
// its components matches a name pattern, or one of its leading paths
// ("a", "a/b", …) matches a path pattern. Repeated and trailing "/" and "."
// components do not count; invalid UTF-8 is matched as U+FFFD.
// Taken as text, so that a walker tests the tail of the path it holds
// without making a new path.
bool is_left_out(const LeaveOut& rules, std::string_view relative);

// The leave-out patterns of every open project folder, for the whole
// process. Each folder has one entry however many windows registered it;
// the entry counts them, so one window closing its project keeps the rules
// another window still has open.
class LeaveOutRegistry {
public:
    // Sets the folder's patterns (replacing those of an earlier
    // registration) and counts one more window holding it.
    void register_leave_out(const std::filesystem::path& folder, std::vector<std::string> patterns);

    // Counts one window fewer for the folder, and drops its entry at none.
    void forget_leave_out(const std::filesystem::path& folder);

    // The compiled rules of the deepest registered folder that holds `path`
    // and has patterns; none when there is no such folder. `path` is made
    // absolute against the current folder first.
    std::optional<LeaveOut> leave_out_rules_for(const std::filesystem::path& path) const;

private:
    struct Entry {
        std::filesystem::path folder;
        std::vector<std::string> patterns;
        int windows = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace tessarin::config
