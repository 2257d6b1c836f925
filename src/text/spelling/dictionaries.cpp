#include "text/spelling/dictionaries.h"

#include <fmt/format.h>
#include <glib.h>
#include <nuspell/dictionary.hxx>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "text/spelling/encoding_labels.h"
#include "text/paths.h"

namespace tessarin::text {

namespace fs = std::filesystem;

std::vector<fs::path> dictionary_folders(std::optional<std::string_view> xdg_data_home,
                                         std::optional<fs::path> home) {
    std::vector<fs::path> folders;
    if (xdg_data_home && xdg_data_home->starts_with('/')) {
        folders.push_back(fs::path(*xdg_data_home) / "hunspell");
    } else if (home && !home->empty()) {
        folders.push_back(*home / ".local" / "share" / "hunspell");
    }
    for (const char* system : {"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts",
                               "/usr/local/share/hunspell"})
        folders.emplace_back(system);
    return folders;
}

std::vector<fs::path> dictionary_folders() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return dictionary_folders(data ? std::optional<std::string_view>(data) : std::nullopt, home_dir());
}

std::vector<InstalledDictionary> find_dictionaries(const std::vector<fs::path>& folders) {
    std::vector<InstalledDictionary> found;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec) continue;
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            const std::string file = it->path().filename().string();
            const auto dot = file.rfind('.');
            if (dot == std::string::npos || dot == 0 || file == "..") continue;
            if (std::string_view(file).substr(dot + 1) != "aff") continue;
            fs::path dic = it->path();
            dic.replace_extension("dic");
            std::error_code exists_ec;
            if (!fs::exists(dic, exists_ec)) continue;
            const std::string name = base::make_valid_utf8(std::string_view(file).substr(0, dot));
            if (name.starts_with("hyph") || name.starts_with("th_")) continue;
            const bool known = std::any_of(found.begin(), found.end(),
                                           [&](const InstalledDictionary& d) { return d.name == name; });
            if (!known) found.push_back({name, it->path(), dic});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const InstalledDictionary& a, const InstalledDictionary& b) { return a.name < b.name; });
    return found;
}

std::optional<std::string> choose_dictionary(const std::vector<InstalledDictionary>& installed,
                                             std::string_view setting, std::string_view lang) {
    auto has = [&](std::string_view name) {
        return std::any_of(installed.begin(), installed.end(),
                           [&](const InstalledDictionary& d) { return d.name == name; });
    };
    if (!setting.empty() && has(setting)) return std::string(setting);
    const std::string_view locale = lang.substr(0, lang.find_first_of(".@"));
    if (!locale.empty() && has(locale)) return std::string(locale);
    const std::string_view language = locale.substr(0, locale.find('_'));
    if (!language.empty()) {
        for (const InstalledDictionary& d : installed) {
            const std::string_view name = d.name;
            if (name.substr(0, name.find_first_of("_-")) == language) return d.name;
        }
    }
    if (installed.empty()) return std::nullopt;
    if (has("en_US")) return std::string("en_US");
    if (has("en_GB")) return std::string("en_GB");
    return installed.front().name;
}

namespace {

constexpr std::string_view WORD_SPACE = " \t\v\f\r";

// Where "SET" starts when it is the line's first word, as the checker reads
// its lines: space before it and between the words, the word in any case.
std::optional<std::size_t> set_word_at(std::string_view line) {
    const std::size_t start = line.find_first_not_of(WORD_SPACE);
    if (start == std::string_view::npos || line.size() - start < 3 ||
        g_ascii_strncasecmp(line.data() + start, "SET", 3) != 0)
        return std::nullopt;
    if (start + 3 < line.size() && WORD_SPACE.find(line[start + 3]) == std::string_view::npos)
        return std::nullopt;
    return start;
}

// The label (the word after "SET") of the first SET line, read as UTF-8.
std::string declared_charset(std::string_view aff_bytes) {
    std::size_t at = 0;
    while (at <= aff_bytes.size()) {
        const std::size_t end = std::min(aff_bytes.find('\n', at), aff_bytes.size());
        const std::string_view line = aff_bytes.substr(at, end - at);
        if (const auto set = set_word_at(line)) {
            std::string_view rest = line.substr(*set + 3);
            rest.remove_prefix(std::min(rest.find_first_not_of(WORD_SPACE), rest.size()));
            return base::make_valid_utf8(rest.substr(0, rest.find_first_of(WORD_SPACE)));
        }
        at = end + 1;
    }
    return "UTF-8";
}

// The options whose value the checker reads as a small number; a value it
// cannot read as one stops the whole editor on the checker's assertion.
constexpr std::string_view NUMBER_OPTIONS[] = {"MAXCPDSUGS", "MAXNGRAMSUGS", "MAXDIFF", "COMPOUNDMIN",
                                               "COMPOUNDWORDMAX"};

// Whether the line is a number option whose value the checker cannot read,
// read the way it reads it: the first word in any case, the number with the
// stream's own extraction.
bool unreadable_number_option(std::string_view line) {
    const std::size_t start = line.find_first_not_of(WORD_SPACE);
    if (start == std::string_view::npos) return false;
    const std::size_t end = std::min(line.find_first_of(WORD_SPACE, start), line.size());
    const std::string_view word = line.substr(start, end - start);
    const bool number_option =
        std::any_of(std::begin(NUMBER_OPTIONS), std::end(NUMBER_OPTIONS), [&](auto name) {
            return word.size() == name.size() &&
                   g_ascii_strncasecmp(word.data(), name.data(), name.size()) == 0;
        });
    if (!number_option) return false;
    std::istringstream value{std::string(line.substr(end))};
    unsigned short number = 0;
    return !(value >> number);
}

// Every SET line says "SET UTF-8": the texts are UTF-8 now, and the checker
// crashes converting affixes through a character set it does not know. A
// number option it cannot read becomes an empty line, as if it were absent.
std::string declare_utf8(std::string_view aff) {
    std::string out;
    out.reserve(aff.size());
    std::size_t at = 0;
    while (at <= aff.size()) {
        const std::size_t end = std::min(aff.find('\n', at), aff.size());
        const std::string_view line = aff.substr(at, end - at);
        if (const auto set = set_word_at(line)) {
            out.append(line.substr(0, *set));
            out += "SET UTF-8";
            if (line.ends_with('\r')) out += '\r';
        } else if (!unreadable_number_option(line)) {
            out.append(line);
        }
        if (end < aff.size()) out += '\n';
        at = end + 1;
    }
    return out;
}

// The word list with its first line, the number of words the checker sets
// room aside for, at most the number of lines that follow: a tiny file must
// not make it ask for exabytes.
std::string with_word_count_bounded(std::string_view dic) {
    // The checker looks for the count past blank lines.
    std::size_t start = 0;
    std::size_t newline = std::min(dic.find('\n'), dic.size());
    while (newline < dic.size() && base::trim_space(dic.substr(start, newline - start)).empty()) {
        start = newline + 1;
        newline = std::min(dic.find('\n', start), dic.size());
    }
    // Read as the checker reads it: a number after space, a sign wrapping
    // around, anything after the digits ignored.
    std::string_view count = base::trim_space(dic.substr(start, newline - start));
    const bool signed_count = count.starts_with('-') || count.starts_with('+');
    if (signed_count) count.remove_prefix(1);
    count = count.substr(0, count.find_first_not_of("0123456789"));
    if (count.empty()) return std::string(dic);
    const std::string_view words = dic.substr(std::min(newline + 1, dic.size()));
    std::size_t lines = std::size_t(std::count(words.begin(), words.end(), '\n'));
    if (!words.empty() && !words.ends_with('\n')) ++lines;
    const std::string bound = std::to_string(lines);
    const bool within =
        !signed_count && (count.size() < bound.size() || (count.size() == bound.size() && count <= bound));
    if (within) return std::string(dic);
    return std::string(dic.substr(0, start)) + bound + std::string(dic.substr(newline));
}

}  // namespace

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Every byte-order mark at the start, however many: a second one hides the
// first line from the checker's reading of it as much as from ours.
std::string_view without_utf8_marks(std::string_view bytes) {
    while (bytes.starts_with(UTF8_BOM)) bytes.remove_prefix(UTF8_BOM.size());
    return bytes;
}

std::string without_leading_marks(std::string text) {
    std::size_t marks = 0;
    while (text.compare(marks, UTF8_BOM.size(), UTF8_BOM) == 0) marks += UTF8_BOM.size();
    text.erase(0, marks);
    return text;
}

}  // namespace

base::Result<DictionaryTexts> decode_dictionary_pair(std::string_view aff_bytes, std::string_view dic_bytes) {
    const bool marked = aff_bytes.starts_with(UTF8_BOM);
    aff_bytes = without_utf8_marks(aff_bytes);
    const std::string label = declared_charset(aff_bytes);
    std::string_view encoding = encoding_for_label(label);
    if (encoding.empty()) {
        // The checker has no converter for a set it does not know and
        // crashes on the first affix it converts.
        if (label.empty()) return base::fail("the dictionary declares an empty character set");
        return base::fail(
            fmt::format("the dictionary declares an unknown character set \u201c{}\u201d", label));
    }
    // A byte-order mark overrides the declaration.
    if (marked) encoding = "UTF-8";
    return DictionaryTexts{declare_utf8(without_leading_marks(decode_with_encoding(encoding, aff_bytes))),
                           without_leading_marks(decode_with_encoding(encoding, dic_bytes))};
}

SpellChecker::SpellChecker(std::unique_ptr<nuspell::Dictionary> dictionary)
    : dictionary_(std::move(dictionary)) {}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::check(std::string_view word) const {
    try {
        return dictionary_->spell(word);
    } catch (...) {
        return true;  // a word the checker cannot judge is not marked
    }
}

std::vector<std::string> SpellChecker::suggest(std::string_view word) const {
    std::vector<std::string> out;
    try {
        dictionary_->suggest(word, out);
    } catch (...) {
        out.clear();
    }
    return out;
}

base::Result<std::unique_ptr<SpellChecker>> build_spell_checker(const DictionaryTexts& texts) {
    try {
        std::istringstream aff(texts.aff), dic(with_word_count_bounded(texts.dic));
        auto dictionary = std::make_unique<nuspell::Dictionary>();
        dictionary->load_aff_dic(aff, dic);
        return std::make_unique<SpellChecker>(std::move(dictionary));
    } catch (const std::exception& e) {
        return base::fail(e.what());
    } catch (...) {
        return base::fail("the spell checker refused the dictionary");
    }
}

base::Result<LoadedDictionary> load_dictionary(const fs::path& aff_path, const fs::path& dic_path) {
    auto aff = base::read_file(aff_path);
    if (!aff) return tl::unexpected(aff.error());
    auto dic = base::read_file(dic_path);
    if (!dic) return tl::unexpected(dic.error());
    return load_dictionary_bytes(*aff, *dic);
}

base::Result<LoadedDictionary> load_dictionary_bytes(std::string_view aff_bytes, std::string_view dic_bytes) {
    auto decoded = decode_dictionary_pair(aff_bytes, dic_bytes);
    if (!decoded) return tl::unexpected(decoded.error());
    auto texts = std::make_shared<const DictionaryTexts>(std::move(*decoded));
    auto checker = build_spell_checker(*texts);
    if (!checker) return tl::unexpected(checker.error());
    return LoadedDictionary{std::shared_ptr<const SpellChecker>(std::move(*checker)), std::move(texts)};
}

}  // namespace tessarin::text
