/*
 * Picks titles and default file names for documents not yet saved. A proposed name falls through
 * several sources: the last name of the recorded path, the fixed table, the globs of the language,
 * and at last a plain text name. The path is split and the globs are filtered by local helpers,
 * and the results are returned as owned strings, so nothing handed back points into the arguments.
 */
#include "editor/view/untitled.h"

#include <fmt/format.h>
#include <glib.h>
#include <gtksourceview/gtksource.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <unordered_set>
#include <utility>

#include "base/text.h"

namespace tessarin::editor {

namespace {

constexpr std::string_view UNTITLED = "Untitled";
constexpr std::string_view FALLBACK_NAME = "untitled.txt";

// The size must match the entries: extra ones fail to compile, but too few leave empty pairs that
// an empty id would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> NAME_TABLE = {{
    {"markdown", "untitled.md"},
    {"asciidoc", "untitled.adoc"},
    {"cpphdr", "untitled.hpp"},
    {"docker", "Dockerfile"},
    {"makefile", "Makefile"},
    {"changelog", "ChangeLog"},
    {"julia", "untitled.jl"},
}};

// Tells a literal name from a pattern: "c++" passes, while "[Mm]akefile" stops at the bracket.
// Letters and digits of other scripts pass too.
bool is_plain_name(std::string_view s) {
    if (s.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = 0;
    const auto len = static_cast<int32_t>(s.size());
    while (i < len) {
        UChar32 c;
        U8_NEXT(bytes, i, len, c);
        // U8_NEXT advances i itself and gives a negative value for ill-formed UTF-8, which rejects
        // the whole name.
        if (c < 0) return false;
        if (c == '.' || c == '_' || c == '+' || c == '-') continue;
        if (u_isUAlphabetic(c)) continue;
        int8_t type = u_charType(c);
        if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) continue;
        return false;
    }
    return true;
}

// Trims Unicode white space at both ends.

// The last name of a path; none for the root, an empty path or one ending
// in "..". Trailing separators and "." components do not count.
std::optional<std::string_view> file_name_of(std::string_view path) {
    // A view into the path, so it lives no longer than the path does. "/a/b/./" gives "b", and
    // "a/../b" also gives "b", because ".." matters just at the end.
    std::optional<std::string_view> last;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view name = path.substr(pos, end - pos);
        if (!name.empty() && name != ".") last = name;
        pos = end + 1;
    }
    if (last && *last == "..") return std::nullopt;
    return last;
}

}  // namespace

std::string next_untitled_title(std::span<const std::string> untitled_titles) {
    // The set holds views of the caller's strings, which is enough for the length of this call.
    std::unordered_set<std::string_view> taken(untitled_titles.begin(), untitled_titles.end());
    if (!taken.contains(UNTITLED)) return std::string(UNTITLED);
    // Among n titles some number in 2..n+2 is always free.
    for (size_t n = 2;; ++n) {
        // With "Untitled" and "Untitled 3" taken, the first try, "Untitled 2", is free and fills
        // the gap.
        std::string title = fmt::format("{} {}", UNTITLED, n);
        if (!taken.contains(title)) return title;
    }
}

std::optional<std::string> table_file_name(std::string_view language_id) {
    for (const auto& [id, name] : NAME_TABLE)
        if (id == language_id) return std::string(name);
    return std::nullopt;
}

std::string suggested_name_for_language(std::optional<std::string_view> language_id,
                                        std::span<const std::string> globs) {
    if (!language_id) return std::string(FALLBACK_NAME);
    if (auto name = table_file_name(*language_id)) return *name;
    for (const std::string& raw : globs) {
        std::string_view glob = base::trim_space(raw);
        if (glob.starts_with("*.")) {
            std::string_view rest = glob.substr(2);
            // A "*." glob whose rest is a pattern is passed over: "*.[ch]" then "*.py" gives
            // "untitled.py".
            if (is_plain_name(rest)) return fmt::format("untitled.{}", rest);
        } else if (is_plain_name(glob)) {
            return std::string(glob);
        }
    }
    return std::string(FALLBACK_NAME);
}

std::vector<std::string> language_globs(std::string_view language_id) {
    std::vector<std::string> out;
    GtkSourceLanguageManager* manager = gtk_source_language_manager_get_default();
    // The C call needs a terminated string, which a string_view does not promise.
    std::string id(language_id);
    GtkSourceLanguage* language = gtk_source_language_manager_get_language(manager, id.c_str());
    if (!language) return out;
    gchar** globs = gtk_source_language_get_globs(language);
    if (!globs) return out;
    for (gchar** g = globs; *g; ++g) out.emplace_back(*g);
    // The array is ours to free once copied; the language belongs to the manager and is not
    // released.
    g_strfreev(globs);
    return out;
}

std::string suggested_file_name(const std::optional<std::filesystem::path>& recorded_path,
                                std::optional<std::string_view> language_id) {
    if (recorded_path) {
        // A path without a usable last name, such as "/", falls through to the language.
        if (auto name = file_name_of(recorded_path->native())) return base::make_valid_utf8(*name);
    }
    if (!language_id) return std::string(FALLBACK_NAME);
    // The table answers even for ids the language manager does not know.
    if (auto name = table_file_name(*language_id)) return *name;
    return suggested_name_for_language(language_id, language_globs(*language_id));
}

}  // namespace tessarin::editor
