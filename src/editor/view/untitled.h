#pragma once
// Names for documents that have no file yet: tab titles and the file name
// proposed when one is first saved.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::editor {

// The title of a new untitled document: "Untitled" while no document without
// a file has that title, else "Untitled {}" with the smallest free number
// from 2. `untitled_titles` are the tab titles of the documents without a
// file; documents with one never count, whatever their title.
std::string next_untitled_title(std::span<const std::string> untitled_titles);

// The fixed default file name of a language id ("markdown" → "untitled.md").
std::optional<std::string> table_file_name(std::string_view language_id);

// The default file name for a document in `language_id` (none: plain text)
// whose language lists `globs` in that order: the fixed table first, then the
// first glob that is "*.{plain name}" (giving "untitled.{}") or itself a
// plain name, else "untitled.txt". A plain name is made only of letters,
// digits, ".", "_", "+" and "-".
std::string suggested_name_for_language(std::optional<std::string_view> language_id,
                                        std::span<const std::string> globs);

// The file-name globs GtkSourceView's default language manager lists for a
// language id, in its order; empty for an unknown id. Needs no display.
std::vector<std::string> language_globs(std::string_view language_id);

// The file name proposed when saving a document: the file name of the path
// recorded for it (bytes that are not UTF-8 replaced by U+FFFD) when there is
// one, else the default name of its language.
std::string suggested_file_name(const std::optional<std::filesystem::path>& recorded_path,
                                std::optional<std::string_view> language_id);

}  // namespace tessarin::editor
