#pragma once
// The installed spelling dictionaries (pairs of .aff and .dic files), the
// choice of one for a user, and reading a pair into a spell checker.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace nuspell {
inline namespace v5 {
class Dictionary;
}
}  // namespace nuspell

namespace tessarin::text {

struct InstalledDictionary {
    std::string name;  // the .aff file's name without ".aff", U+FFFD for bytes that are not UTF-8
    std::filesystem::path aff_path;
    std::filesystem::path dic_path;

    bool operator==(const InstalledDictionary&) const = default;
};

// The folders searched, first first: "hunspell" in XDG_DATA_HOME when that
// is absolute (else in ~/.local/share, when there is a home folder), then
// the system's four folders.
std::vector<std::filesystem::path> dictionary_folders(std::optional<std::string_view> xdg_data_home,
                                                      std::optional<std::filesystem::path> home);
// The same from this process's environment.
std::vector<std::filesystem::path> dictionary_folders();

// The pairs in `folders`, one per name (the first folder holding a name
// wins), sorted byte-wise by name. Folders and entries that cannot be read
// are passed over; hyphenation (hyph*) and thesaurus (th_*) files are not
// dictionaries.
std::vector<InstalledDictionary> find_dictionaries(const std::vector<std::filesystem::path>& folders);

// The name to use: `setting` when installed; else LANG's locale ("de_DE" of
// "de_DE.UTF-8@euro"); else the first whose language part (before '_' or
// '-') is LANG's; else en_US, en_GB or the first. None when `installed` is
// empty.
std::optional<std::string> choose_dictionary(const std::vector<InstalledDictionary>& installed,
                                             std::string_view setting, std::string_view lang);

// The two files of a pair as UTF-8, every SET line of the .aff saying
// "SET UTF-8".
struct DictionaryTexts {
    std::string aff;
    std::string dic;
};

// Decodes a pair by the character set its .aff declares on its first line
// whose first word is "SET" (UTF-8 without one), as the WHATWG Encoding
// Standard resolves and decodes it; a byte-order mark overrides the
// declaration, and every mark at the start of either file goes. A label
// that names no known character set, or none, is refused.
base::Result<DictionaryTexts> decode_dictionary_pair(std::string_view aff_bytes, std::string_view dic_bytes);

// An immutable spell checker built from a pair. The library behind it does
// not promise that one checker may serve two threads at once: use each from
// one thread at a time.
class SpellChecker {
public:
    explicit SpellChecker(std::unique_ptr<nuspell::Dictionary> dictionary);
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    bool check(std::string_view word) const;
    std::vector<std::string> suggest(std::string_view word) const;

private:
    std::unique_ptr<nuspell::Dictionary> dictionary_;
};

// Builds a checker from decoded texts; the checker's own complaint when it
// refuses them. Any exception of the checker becomes the error.
base::Result<std::unique_ptr<SpellChecker>> build_spell_checker(const DictionaryTexts& texts);

// A loaded pair: its checker and the texts it was built from, which a second
// checker (for another thread) is built from without reading again.
struct LoadedDictionary {
    std::shared_ptr<const SpellChecker> checker;
    std::shared_ptr<const DictionaryTexts> texts;
};

// Reads a pair (regular files only, so a FIFO never holds the reader),
// decodes it and builds its checker. For a worker thread: touches nothing
// shared.
base::Result<LoadedDictionary> load_dictionary(const std::filesystem::path& aff_path,
                                               const std::filesystem::path& dic_path);
// The same from the two files' bytes.
base::Result<LoadedDictionary> load_dictionary_bytes(std::string_view aff_bytes, std::string_view dic_bytes);

}  // namespace tessarin::text
