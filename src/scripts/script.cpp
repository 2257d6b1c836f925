/*
 * Turns the files of one folder into Script records and answers questions about such records.
 * list_scripts filters the entries by type and name, reads the start of each and passes it to
 * script_from_file, which settles the command first, then a default name, and last lets
 * apply_header lay the "tessarin-" lines found by scan_script_header over the defaults. What a
 * header gets wrong gathers in the script's `unusable`, from which refusal_text builds its
 * message, and in a list per file that list_scripts reports.
 */
#include "scripts/script.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "config/shortcuts.h"
#include "config/toml_write.h"

namespace tessarin::scripts {

namespace fs = std::filesystem;

namespace {

// The extension: what follows the last ".", unless that is the first
// character of the name.
std::optional<std::string_view> extension_of(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Uses the same dot rule as extension_of: "my.tool.py" gives "my.tool", while "Makefile" and
// ".profile" come back whole. The view points into `name`.
std::string_view stem_of(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::optional<std::string_view> interpreter_for(std::string_view extension) {
    // The match is exact and case-sensitive: "py" finds "python3", "PY" finds nothing. The
    // programs are string literals, so the returned view stays valid after the file name is gone.
    static constexpr std::pair<std::string_view, std::string_view> TABLE[] = {
        {"sh", "sh"},   {"bash", "bash"}, {"py", "python3"}, {"js", "node"}, {"mjs", "node"},
        {"rb", "ruby"}, {"pl", "perl"},   {"lua", "lua"},    {"php", "php"},
    };
    for (const auto& [known, program] : TABLE)
        if (known == extension) return program;
    return std::nullopt;
}

// The first line, without its line feed and one carriage return before it.
std::string_view first_line(std::string_view text) {
    // Without a line feed, find gives npos and the whole text is the line.
    std::string_view line = text.substr(0, text.find('\n'));
    if (text.find('\n') != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Plain ASCII ranges, independent of the locale. An underscore is not among them, so
// "tessarin-run_on: save" is no header entry.
bool is_key_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Pairs are applied in file order, so the last usable value of a repeated key wins. `unusable`
// only grows: a bad "output" line still counts against the script when a good one follows it.
void apply_header(Script& script, std::string_view header, config::PassedOverList* passed_over) {
    auto unusable = [&](const std::string& key, const std::string& value, std::string why) {
        script.unusable.push_back(
            config::PassedOver{"tessarin-" + key, config::toml_write::quote(value), std::move(why), {}});
        if (passed_over) passed_over->push_back(script.unusable.back());
    };
    for (const auto& [key, value] : scan_script_header(header)) {
        if (key == "name") {
            // An empty value keeps the name made from the file name.
            if (!value.empty()) script.name = value;
        } else if (key == "input") {
            if (auto input = parse_script_input(value))
                script.input = *input;
            else
                unusable(key, value, "not a known input");
        } else if (key == "output") {
            if (auto output = parse_script_output(value))
                script.output = *output;
            else
                unusable(key, value, "not a known output");
        } else if (key == "language" || key == "languages") {
            script.languages = base::split_comma_list(value);
        } else if (key == "shortcut") {
            // A key that is none is told as such, not as one taken already.
            if (!value.empty() && config::parse_accelerator(value)) {
                script.shortcut = value;
            } else if (!value.empty() && passed_over) {
                // Goes to the caller's list but not to `unusable`: a bad shortcut is reported
                // without making the script one that is not run.
                passed_over->push_back(config::PassedOver{
                    "tessarin-" + key, config::toml_write::quote(value), "not a shortcut", {}});
            }
        } else if (key == "on") {
            // Each "on" line starts afresh, so the last one decides. A list of "save" and "open"
            // turns the save run on and also records "open" as unusable.
            script.run_on_save = false;
            for (const std::string& event : base::split_comma_list(value)) {
                if (event == "save")
                    script.run_on_save = true;
                else
                    unusable(key, event, "not a known event");
            }
        } else {
            // Perhaps a misspelt output, whose default replaces the text:
            // the script is listed but not run.
            script.unusable.push_back(config::PassedOver{"tessarin-" + key, {}, {}, {}});
            if (passed_over) passed_over->push_back(script.unusable.back());
        }
    }
}

}  // namespace

Script clone_script(const Script& script) {
    return script;
}

std::string script_target(const Script& script) {
    return script.plugin ? *script.plugin + "/" + script.name : script.name;
}

std::optional<ScriptInput> parse_script_input(std::string_view text) {
    const std::string word = base::lower_case(base::trim_space(text));
    if (word == "selection") return ScriptInput::Selection;
    if (word == "document" || word == "file") return ScriptInput::Document;
    if (word == "none" || word == "nothing") return ScriptInput::Nothing;
    return std::nullopt;
}

std::optional<ScriptOutput> parse_script_output(std::string_view text) {
    const std::string word = base::lower_case(base::trim_space(text));
    static constexpr std::pair<std::string_view, ScriptOutput> TABLE[] = {
        {"replace", ScriptOutput::Replace},   {"replace-selection", ScriptOutput::Replace},
        {"document", ScriptOutput::Document}, {"replace-document", ScriptOutput::Document},
        {"insert", ScriptOutput::Insert},     {"new", ScriptOutput::New},
        {"new-document", ScriptOutput::New},  {"notice", ScriptOutput::Notice},
        {"status", ScriptOutput::Notice},     {"panel", ScriptOutput::Panel},
        {"output", ScriptOutput::Panel},      {"clipboard", ScriptOutput::Clipboard},
        {"none", ScriptOutput::Nothing},      {"nothing", ScriptOutput::Nothing},
        {"discard", ScriptOutput::Nothing},
    };
    for (const auto& [spelling, mode] : TABLE)
        if (spelling == word) return mode;
    return std::nullopt;
}

bool script_matches_language(const Script& script, const std::optional<std::string>& language) {
    if (script.languages.empty()) return true;
    // Here the command names at least one language, so a document without an id cannot match.
    if (!language) return false;
    for (const std::string& id : script.languages)
        if (id == *language) return true;
    return false;
}

std::vector<Script> scripts_to_run_on_save(const std::vector<Script>& scripts,
                                           const std::optional<std::string>& language) {
    std::vector<Script> chosen;
    // `unusable` is not looked at here, so a chosen command may still be one that refusal_text has
    // a reason for.
    for (const Script& script : scripts)
        if (script.run_on_save && script_matches_language(script, language))
            chosen.push_back(clone_script(script));
    return chosen;
}

std::vector<std::pair<std::string, std::string>> scan_script_header(std::string_view header) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // Lines without a marker count towards the limit too. After a last line with no line feed,
    // `start` is one past the size, which ends the loop.
    for (size_t line_number = 0; line_number < SCRIPT_HEADER_LINES && start < header.size(); ++line_number) {
        const size_t end = std::min(header.find('\n', start), header.size());
        std::string_view line = header.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const size_t marker = line.find("tessarin-");
        if (marker == std::string_view::npos) continue;
        // 9 is the length of "tessarin-". For "# tessarin-Output: New", `rest` is "Output: New",
        // which ends up as the pair ("output", "New"). Only the first colon splits, so a value may
        // hold more of them.
        const std::string_view rest = line.substr(marker + 9);
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = base::trim_space(rest.substr(0, colon));
        if (key.empty()) continue;
        bool valid = true;
        for (char c : key) valid = valid && is_key_character(c);
        // Prose such as "see tessarin-docs page: here" has a space in its key and is dropped
        // silently, unlike a well-formed key that apply_header does not know, which is recorded.
        if (!valid) continue;
        std::string lowered(key);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        pairs.emplace_back(std::move(lowered), std::string(base::trim_space(rest.substr(colon + 1))));
    }
    return pairs;
}

std::string refusal_text(const Script& script) {
    if (script.unusable.empty()) return {};
    const fs::path& path = script.path;
    // A plugin's command is named by the folder its manifest lies in, not by the `plugin` field: a
    // path ending in "fmt/plugin.toml" gives "plugins/fmt/plugin.toml". A script file gives
    // "scripts/" and its file name.
    const std::string file = base::make_valid_utf8(
        (script.plugin ? fs::path("plugins") / path.parent_path().filename() / path.filename()
                       : fs::path("scripts") / path.filename())
            .native());
    return config::passed_over_text(file, script.unusable);
}

// An executable file is run by its own path, any other by its "#!" line, else by the interpreter
// known for its extension. `passed_over` is touched only after the one return that gives none, so
// a file that is no script adds nothing to it.
std::optional<Script> script_from_file(const fs::path& path, std::string_view header, bool executable,
                                       config::PassedOverList* passed_over) {
    const std::string path_text = base::make_valid_utf8(path.native());
    const std::string name = base::make_valid_utf8(path.filename().native());
    Script script;
    if (executable) {
        script.command = {path_text};
    } else if (const std::string_view line = first_line(header); line.size() >= 2 && line.starts_with("#!")) {
        // "#!/usr/bin/env python3" gives "/usr/bin/env" and "python3"; the script's path is added
        // further down as the last argument.
        script.command = base::split_at_space(line.substr(2));
    }
    if (script.command.empty()) {
        // The view points into the file name, which must outlive it.
        const std::string file_name = path.filename().native();
        const auto extension = extension_of(file_name);
        const auto program = extension ? interpreter_for(*extension) : std::nullopt;
        if (!program) return std::nullopt;
        script.command = {std::string(*program), path_text};
    } else if (!executable) {
        // Only the "#!" case still lacks the path: an executable is its own program, and the
        // extension case has just added it.
        script.command.push_back(path_text);
    }
    // "sort_lines-fast.py" becomes "sort lines fast". This must come before apply_header, so that
    // a "name" line can replace it.
    std::string stem(stem_of(name));
    for (char& c : stem)
        if (c == '_' || c == '-') c = ' ';
    script.name = std::move(stem);
    script.path = path;
    apply_header(script, header, passed_over);
    return script;
}

std::vector<Script> list_scripts(const fs::path& folder) {
    std::vector<Script> scripts;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened, missing or not, gives an empty list rather than an error.
    if (ec) return scripts;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A failure partway ends the listing but keeps the scripts found so far.
        if (ec) break;
        const fs::path path = folder / it->path().filename();
        struct stat st;
        // stat follows links, so a link to a regular file passes and a dangling one is skipped.
        // Testing the type before reading also keeps out pipes, on which a read could block.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::string file_name = path.filename().native();
        if (file_name.starts_with('.')) continue;
        // These extensions are skipped even when the file is executable. The comparison is
        // case-sensitive, so "NOTES.MD" is not caught here.
        if (const auto extension = extension_of(file_name);
            extension && (*extension == "toml" || *extension == "txt" || *extension == "md"))
            continue;
        // Only the start is read: a large data file among the scripts costs
        // no more than a small one.
        auto bytes = base::read_file_start(path, SCRIPT_HEADER_BYTES);
        if (!bytes) continue;
        // Any one execute bit, of owner, group or others, is enough. If this second stat fails,
        // the file counts as not executable and needs a "#!" line or a known extension.
        const bool executable = ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
        // A fresh list for each file, so that the report below names the file its entries came
        // from.
        config::PassedOverList passed_over;
        if (auto script = script_from_file(path, base::make_valid_utf8(*bytes), executable, &passed_over))
            scripts.push_back(std::move(*script));
        config::report_passed_over("scripts/" + base::make_valid_utf8(file_name), passed_over);
    }
    return scripts;
}

}  // namespace tessarin::scripts
