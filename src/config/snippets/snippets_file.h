#pragma once
// The user's snippets: the records of snippets.toml, its reader and writer,
// the built-in set used while that file does not exist, the choice of the
// snippets that apply to a language, and the library object that holds the
// list in use for every window of the application.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/passed_over.h"

namespace tessarin::config {

struct Snippet {
    std::string name;
    // The word that Tab expands and completion matches; may be empty.
    std::string trigger;
    // GtkSourceView language ids; empty for every language.
    std::vector<std::string> languages;
    std::string description;
    // In the snippet syntax (text/snippets/snippet_syntax.h).
    std::string body;

    bool operator==(const Snippet&) const = default;
};

// The whole file.
struct Library {
    std::vector<Snippet> snippet;
};

inline constexpr std::string_view SNIPPETS_FILE_NAME = "snippets.toml";

// snippets.toml in the configuration folder; the folder's error without one.
base::Result<std::filesystem::path> snippets_file_path();

// The snippets compiled into the program (41 of them).
std::vector<Snippet> builtin_snippets();

// The snippets of a snippets.toml text; `path` names it in the error
// ("{path}: {what is wrong}"). A key no table knows is left out and, with
// `passed_over` given, added to it; so is, with `passed_over` given, an
// entry that cannot be used (without it, such an entry refuses the text).
tl::expected<std::vector<Snippet>, std::string> parse_snippets_text(std::string_view bytes,
                                                                    const std::filesystem::path& path,
                                                                    PassedOverList* passed_over = nullptr);

// The file's snippets; the built-in ones when it is missing, an error text
// when it cannot be read or is not a snippets file (not UTF-8, not TOML).
// The keys and entries it passes over are reported (config/passed_over.h).
tl::expected<std::vector<Snippet>, std::string> read_snippets_file(const std::filesystem::path& path);

// The text write_snippets_file writes: the commented header, then one
// [[snippet]] section per snippet.
std::string snippets_file_text(const std::vector<Snippet>& snippets);

// Creates the file's folder when missing and writes the text safely.
base::Status write_snippets_file(const std::vector<Snippet>& snippets, const std::filesystem::path& path);

// The snippets that apply to a language (or, without one, to documents of
// no language): those naming it first, then those for every language, each
// group in list order. Pointers into `snippets`.
std::vector<const Snippet*> snippets_for_language(const std::vector<Snippet>& snippets,
                                                  const std::optional<std::string>& language_id);

// The list of snippets in use, one for the application: read from the file
// at first use, replaced whole after the user saved the file or added a
// snippet. Main thread only.
class SnippetLibrary {
public:
    // `path` stands in for snippets_file_path (tests).
    explicit SnippetLibrary(std::optional<std::filesystem::path> path = std::nullopt);

    // Where the file is; the configuration folder's error without one.
    base::Result<std::filesystem::path> path() const;

private:
    friend std::vector<Snippet> load_snippets(SnippetLibrary& library);
    friend void store_snippets(SnippetLibrary& library, std::vector<Snippet> snippets);

    std::optional<std::filesystem::path> path_;
    std::optional<std::vector<Snippet>> in_use_;
};

// A copy of the list in use, filling it first when it is absent: the file's
// snippets, else the built-in ones (a file that is not a valid snippets
// file is logged as a warning).
std::vector<Snippet> load_snippets(SnippetLibrary& library);

// Makes `snippets` the list in use.
void store_snippets(SnippetLibrary& library, std::vector<Snippet> snippets);

}  // namespace tessarin::config
