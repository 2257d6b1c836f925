/*
 * Builds maps from ISO codes to language and country names out of two JSON lists, and uses them to
 * turn a dictionary's code into a readable label. Reading passes each file's text, or an empty
 * one, to the parser, whose result the label function takes. Bad input is not reported: it leaves
 * fewer names, and a code without a language name is shown as it is.
 */
#include "text/spelling/language_names.h"

#include <nlohmann/json.hpp>

#include "base/file_io.h"

namespace tessarin::text {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The entries of the list `key` of a parsed file; none when it is not
// there.
const json* entries(const json& file, const char* key) {
    // Text that failed to parse is a discarded value, not an object, and stops here too. The
    // pointer returned points into `file`, which must outlive it.
    if (!file.is_object()) return nullptr;
    auto it = file.find(key);
    return it != file.end() && it->is_array() ? &*it : nullptr;
}

// Gives an empty string for a missing or non-string value, which the callers take as absent.
std::string string_of(const json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The last argument turns exceptions off, so malformed text gives a discarded value.
json parse(std::string_view text) {
    return json::parse(text.begin(), text.end(), nullptr, false);
}

// Lower case does not count: "en-us" gets a language but no country.
bool is_country(std::string_view part) {
    if (part.size() == 2) return part[0] >= 'A' && part[0] <= 'Z' && part[1] >= 'A' && part[1] <= 'Z';
    if (part.size() == 3) return part.find_first_not_of("0123456789") == std::string_view::npos;
    return false;
}

}  // namespace

LanguageNames parse_language_names(std::string_view iso_639_json, std::string_view iso_3166_json) {
    LanguageNames names;
    const json languages = parse(iso_639_json);
    if (const json* list = entries(languages, "639-2")) {
        for (const json& entry : *list) {
            if (!entry.is_object()) continue;
            std::string name = string_of(entry, "name");
            name = name.substr(0, name.find(';'));
            if (name.empty()) continue;
            // Both codes lead to the same name; emplace keeps the first entry when a code comes
            // twice.
            for (const char* key : {"alpha_2", "alpha_3"})
                if (std::string code = string_of(entry, key); !code.empty())
                    names.languages.emplace(code, name);
        }
    }
    const json countries = parse(iso_3166_json);
    if (const json* list = entries(countries, "3166-1")) {
        for (const json& entry : *list) {
            if (!entry.is_object()) continue;
            std::string name = string_of(entry, "common_name");
            if (name.empty()) name = string_of(entry, "name");
            if (name.empty()) continue;
            for (const char* key : {"alpha_2", "numeric"})
                if (std::string code = string_of(entry, key); !code.empty())
                    names.countries.emplace(code, name);
        }
    }
    return names;
}

LanguageNames read_language_names(const fs::path& folder) {
    auto languages = base::read_file(folder / "iso_639-2.json");
    auto countries = base::read_file(folder / "iso_3166-1.json");
    return parse_language_names(languages ? std::string_view(*languages) : std::string_view(),
                                countries ? std::string_view(*countries) : std::string_view());
}

std::string dictionary_label(std::string_view code, const LanguageNames& names) {
    std::string_view rest = code;
    const size_t cut = rest.find_first_of("_-");
    const std::string_view language = rest.substr(0, cut);
    // The npos test matters here and in the loop: npos + 1 wraps to 0, and `rest` would start over
    // without end.
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    auto found = names.languages.find(language);
    if (language.empty() || found == names.languages.end()) return std::string(code);
    std::string label = found->second;
    while (!rest.empty()) {
        const size_t next = rest.find_first_of("_-");
        const std::string_view part = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        // "de_DE_frami" stops at "DE", and "sr_Latn_RS" passes over "Latn" to reach "RS". The
        // first country-shaped part ends the search even when it has no name.
        if (!is_country(part)) continue;
        if (auto country = names.countries.find(part); country != names.countries.end())
            label += " (" + country->second + ")";
        break;
    }
    return label + " \u2014 " + std::string(code);
}

}  // namespace tessarin::text
