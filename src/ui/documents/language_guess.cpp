#include "ui/documents/language_guess.h"

#include <string>

#include "base/gobject.h"
#include "base/text.h"

namespace tessarin::ui {

namespace {

bool in_list(char** list, std::string_view wanted, bool as_glob) {
    if (!list) return false;
    const std::string text(wanted);
    for (char** item = list; *item; ++item) {
        if (as_glob ? g_pattern_match_simple(*item, text.c_str()) : text == *item) return true;
    }
    return false;
}

// Whether `language` names the file among its globs or its content type
// among its MIME types, as the manager's own guess does.
bool claims(GtkSourceLanguage* language, const std::filesystem::path& path, const char* content_type) {
    char** globs = gtk_source_language_get_globs(language);
    const bool by_name = in_list(globs, base::make_valid_utf8(path.filename().native()), true);
    g_strfreev(globs);
    if (by_name || !content_type) return by_name;
    char** types = gtk_source_language_get_mime_types(language);
    const bool by_type = in_list(types, content_type, false);
    g_strfreev(types);
    return by_type;
}

std::string_view first_line_of(std::string_view text) {
    text = text.substr(0, GUESS_TEXT_BYTES);
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

bool names_python2(std::string_view first_line) {
    if (!first_line.starts_with("#!")) return false;
    for (const std::string& word : base::split_at_space(first_line.substr(2))) {
        const size_t slash = word.rfind('/');
        const std::string_view program =
            slash == std::string::npos ? std::string_view(word) : std::string_view(word).substr(slash + 1);
        if (program.starts_with("python2")) return true;
    }
    return false;
}

GtkSourceLanguage* guess_language(const std::filesystem::path& path, std::string_view text) {
    GtkSourceLanguageManager* manager = gtk_source_language_manager_get_default();
    base::GCharPtr type(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
    GtkSourceLanguage* language =
        gtk_source_language_manager_guess_language(manager, path.c_str(), type.get());
    // GtkSourceView 5.6 answers "python" (its Python 2 definition) for *.py
    // although "python3" claims the same names; language servers, scripts
    // and the user's own files speak of "python3".
    if (!language || std::string_view(gtk_source_language_get_id(language)) != "python") return language;
    if (names_python2(first_line_of(text))) return language;
    GtkSourceLanguage* python3 = gtk_source_language_manager_get_language(manager, "python3");
    if (python3 && claims(python3, path, type.get())) return python3;
    return language;
}

}  // namespace tessarin::ui
