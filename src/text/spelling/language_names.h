#pragma once
// Names of languages and countries from the system's ISO lists (the
// iso-codes package's JSON files), for showing a dictionary's code such as
// "en_US" as "English (United States)".

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tessarin::text {

struct LanguageNames {
    // By two- and three-letter code ("en", "eng") and by country code
    // ("US", "840").
    std::map<std::string, std::string, std::less<>> languages;
    std::map<std::string, std::string, std::less<>> countries;
    bool operator==(const LanguageNames&) const = default;
};

// The folder the iso-codes package installs its JSON lists in.
inline constexpr std::string_view ISO_CODES_FOLDER = "/usr/share/iso-codes/json";

// Reads the ISO 639-2 list (its "639-2" entries: "alpha_2", "alpha_3",
// "name", the name's first alternative when it gives several, "Spanish;
// Castilian") and the ISO 3166-1 list ("3166-1": "alpha_2", "numeric", the
// "common_name" when there is one, else "name"). Entries that do not read
// so, and texts that are not such JSON, give nothing.
LanguageNames parse_language_names(std::string_view iso_639_json, std::string_view iso_3166_json);

// The same from iso_639-2.json and iso_3166-1.json in `folder`; a list that
// is missing or unreadable gives nothing. Blocks: for a worker.
LanguageNames read_language_names(const std::filesystem::path& folder);

// How a dictionary's code is shown: "English (United States) — en_US",
// "French — fr"; the code alone when its language has no name. The code's
// first part is the language; of the parts after '_' or '-', the first of
// two capital letters or three digits is the country (a script such as
// "Latn" and variants such as "frami" are passed over).
std::string dictionary_label(std::string_view code, const LanguageNames& names);

}  // namespace tessarin::text
