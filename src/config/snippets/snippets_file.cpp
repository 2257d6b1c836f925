/*
 * Turns the text of snippets.toml into a list of snippets and back, and supplies the list the
 * application works with. Text goes through the TOML parser, then entry by entry through
 * read_entry; the built-in set is TOML too and takes the same path. Entries that cannot be used
 * either refuse the whole text or are noted in a list the caller hands in. Writing first runs the
 * file already on disk through the same parser, to learn whether a copy must be kept before it is
 * replaced. load_snippets fills the library's list once and hands out copies, and store_snippets
 * swaps the list without touching the file.
 */
#include "config/snippets/snippets_file.h"

#include <cerrno>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/excerpt.h"
#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config_file.h"
#include "config/toml_read.h"
#include "config/toml_write.h"
#include "text/paths.h"
#include "text/safe_save.h"
#include "text/snippets/snippet_syntax.h"

namespace tessarin::config {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::config::snippets::snippets_file");
// A snippets file that cannot be used is reported with the snippet commands.
TESSARIN_LOGGER(snippet_view_log, "tessarin::editor::snippet_view");

// snippets_file_text puts this at the top of every text it makes. Comments a user adds elsewhere
// in the file are lost at the next write, since only the snippet values are read back. A doubled
// backslash here is a single one in the file.
constexpr std::string_view HEADER =
    "# Tessarin snippets. Type a snippet's trigger and press Tab to insert it, or\n"
    "# use Edit > Snippets > Insert Snippet (Ctrl+Shift+J). Saving this file puts\n"
    "# changes to use at once.\n"
    "#\n"
    "# In a snippet's text, $1, $2... are places to type, Tab moving between them\n"
    "# (a number used again repeats what is typed); ${1:default} starts with text\n"
    "# in it; ${1|one,two|} offers a choice; $0 is where the cursor ends up.\n"
    "# $SELECTION is the text selected when the snippet is inserted, $FILENAME the\n"
    "# document's name ($FILENAME_BASE without its extension), $DATE and $TIME now,\n"
    "# $CURRENT_YEAR, $CURRENT_MONTH, $CURRENT_DATE (the day), $NAME your name, and\n"
    "# $LINE_COMMENT what starts a comment. Write \\$ for a $ (other $NAMEs are\n"
    "# left as written), \\} for a } in a place's text. Indent with tabs: they\n"
    "# become the document's indentation.\n"
    "#\n"
    "# languages are as Tessarin names them (c, cpp, rust, python3, go, js,\n"
    "# typescript, sh, html, markdown...); leave them out for every language.\n"
    "\n";

// The raw string leaves backslashes to the TOML parser, which turns \n and \t in a body into a
// line feed and a tab. A backslash meant for the inserted code is therefore doubled: the printf
// body's \\n comes out as a backslash and an n. Several entries share a trigger, such as "main"
// for C, Go and Java, and differ in their languages. An entry that read_entry refuses stops the
// program in builtin_snippets, so check every change by loading the set.
constexpr std::string_view BUILTIN_SNIPPETS = R"toml(
[[snippet]]
name = "Today's date"
trigger = "date"
body = "$DATE"

[[snippet]]
name = "Lorem ipsum"
trigger = "lorem"
body = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua."

[[snippet]]
name = "main function"
trigger = "main"
languages = ["c", "cpp"]
body = "int main(int argc, char *argv[]) {\n\t$0\n\treturn 0;\n}"

[[snippet]]
name = "for loop"
trigger = "for"
languages = ["c", "cpp", "java", "js", "typescript", "jsx", "typescript-jsx", "c-sharp"]
body = "for (${1:int i = 0}; ${2:i < n}; ${3:i++}) {\n\t$0\n}"

[[snippet]]
name = "if"
trigger = "if"
languages = ["c", "cpp", "java", "js", "typescript", "jsx", "typescript-jsx", "c-sharp"]
body = "if (${1:condition}) {\n\t$0\n}"

[[snippet]]
name = "while loop"
trigger = "while"
languages = ["c", "cpp", "java", "js", "typescript", "c-sharp"]
body = "while (${1:condition}) {\n\t$0\n}"

[[snippet]]
name = "#include"
trigger = "inc"
languages = ["c", "cpp", "chdr", "cpphdr"]
body = "#include <${1:stdio.h}>$0"

[[snippet]]
name = "struct"
trigger = "struct"
languages = ["c", "cpp", "chdr", "cpphdr"]
body = "struct ${1:name} {\n\t$0\n};"

[[snippet]]
name = "printf"
trigger = "pf"
languages = ["c", "cpp"]
body = "printf(\"${1:%d}\\n\", ${2:value});"

[[snippet]]
name = "Function"
trigger = "fn"
languages = ["rust"]
body = "fn ${1:name}(${2}) {\n\t$0\n}"

[[snippet]]
name = "Test"
trigger = "test"
languages = ["rust"]
body = "#[test]\nfn ${1:name}() {\n\t$0\n}"

[[snippet]]
name = "Tests module"
trigger = "tests"
languages = ["rust"]
body = "#[cfg(test)]\nmod tests {\n\tuse super::*;\n\n\t#[test]\n\tfn ${1:name}() {\n\t\t$0\n\t}\n}"

[[snippet]]
name = "impl block"
trigger = "impl"
languages = ["rust"]
body = "impl ${1:Type} {\n\t$0\n}"

[[snippet]]
name = "match"
trigger = "match"
languages = ["rust"]
body = "match ${1:value} {\n\t${2:pattern} => ${3:expression},\n\t_ => $0,\n}"

[[snippet]]
name = "struct"
trigger = "struct"
languages = ["rust"]
body = "struct ${1:Name} {\n\t${2:field}: ${3:Type},\n}$0"

[[snippet]]
name = "Function"
trigger = "def"
languages = ["python", "python3"]
body = "def ${1:name}(${2}):\n\t${0:pass}"

[[snippet]]
name = "Class"
trigger = "class"
languages = ["python", "python3"]
body = "class ${1:Name}:\n\tdef __init__(self${2}):\n\t\t${0:pass}"

[[snippet]]
name = "Run as a script"
trigger = "ifmain"
languages = ["python", "python3"]
body = "if __name__ == \"__main__\":\n\t${0:main()}"

[[snippet]]
name = "try/except"
trigger = "try"
languages = ["python", "python3"]
body = "try:\n\t${1:pass}\nexcept ${2:Exception} as ${3:error}:\n\t${0:raise}"

[[snippet]]
name = "with open"
trigger = "with"
languages = ["python", "python3"]
body = "with open(${1:path}) as ${2:f}:\n\t${0:pass}"

[[snippet]]
name = "Function"
trigger = "func"
languages = ["go"]
body = "func ${1:name}(${2}) ${3:error} {\n\t$0\n}"

[[snippet]]
name = "if err != nil"
trigger = "iferr"
languages = ["go"]
body = "if err != nil {\n\t${0:return err}\n}"

[[snippet]]
name = "Test"
trigger = "test"
languages = ["go"]
body = "func Test${1:Name}(t *testing.T) {\n\t$0\n}"

[[snippet]]
name = "main package"
trigger = "main"
languages = ["go"]
body = "package main\n\nfunc main() {\n\t$0\n}"

[[snippet]]
name = "Function"
trigger = "function"
languages = ["js", "typescript", "jsx", "typescript-jsx"]
body = "function ${1:name}(${2}) {\n\t$0\n}"

[[snippet]]
name = "Arrow function"
trigger = "arrow"
languages = ["js", "typescript", "jsx", "typescript-jsx"]
body = "(${1}) => {\n\t$0\n}"

[[snippet]]
name = "console.log"
trigger = "log"
languages = ["js", "typescript", "jsx", "typescript-jsx"]
body = "console.log(${0:$SELECTION});"

[[snippet]]
name = "import"
trigger = "imp"
languages = ["js", "typescript", "jsx", "typescript-jsx"]
body = "import { $2 } from \"${1:module}\";"

[[snippet]]
name = "main method"
trigger = "main"
languages = ["java"]
body = "public static void main(String[] args) {\n\t$0\n}"

[[snippet]]
name = "System.out.println"
trigger = "sout"
languages = ["java"]
body = "System.out.println(${0:$SELECTION});"

[[snippet]]
name = "Script header"
trigger = "bash"
languages = ["sh"]
body = "#!/usr/bin/env bash\nset -euo pipefail\n\n$0"

[[snippet]]
name = "if"
trigger = "if"
languages = ["sh"]
body = "if [ ${1:condition} ]; then\n\t$0\nfi"

[[snippet]]
name = "for loop"
trigger = "for"
languages = ["sh"]
body = "for ${1:item} in ${2:list}; do\n\t$0\ndone"

[[snippet]]
name = "Function"
trigger = "func"
languages = ["sh"]
body = "${1:name}() {\n\t$0\n}"

[[snippet]]
name = "HTML page"
trigger = "html5"
languages = ["html"]
body = "<!DOCTYPE html>\n<html lang=\"${1:en}\">\n<head>\n\t<meta charset=\"utf-8\">\n\t<title>${2:Title}</title>\n</head>\n<body>\n\t$0\n</body>\n</html>"

[[snippet]]
name = "Link"
trigger = "a"
languages = ["html"]
body = "<a href=\"${1:url}\">${0:$SELECTION}</a>"

[[snippet]]
name = "div"
trigger = "div"
languages = ["html"]
body = "<div class=\"${1}\">\n\t${0:$SELECTION}\n</div>"

[[snippet]]
name = "Link"
trigger = "link"
languages = ["markdown"]
body = "[${1:$SELECTION}](${2:url})$0"

[[snippet]]
name = "Image"
trigger = "img"
languages = ["markdown"]
body = "![${1:description}](${2:path})$0"

[[snippet]]
name = "Code block"
trigger = "code"
languages = ["markdown"]
body = "```${1:language}\n${0:$SELECTION}\n```"

[[snippet]]
name = "Table"
trigger = "table"
languages = ["markdown"]
body = "| ${1:Column} | ${2:Column} |\n| --- | --- |\n| ${3} | ${4} |\n$0"
)toml";

// One entry of the `snippet` array, as a table or as an array of the five
// values in field order.
tl::expected<Snippet, std::string> read_entry(const toml::node& node, size_t number,
                                              PassedOverList* passed_over) {
    // Error texts count entries from 1, while the key paths given to the passed-over list count
    // from 0: the third entry is "snippet 3" here and "snippet[2]." there.
    const std::string where = fmt::format("snippet {}", number);
    // An absent value leaves the field as it is, that is empty, and counts as success. Whether a
    // field may be absent is decided outside this helper.
    auto text = [&](const toml::node* value, std::string_view key,
                    std::string& out) -> tl::expected<void, std::string> {
        if (!value) return {};
        if (const auto* s = value->as_string()) {
            out = s->get();
            return {};
        }
        return tl::unexpected(fmt::format("{}: {} is {}, not a string ({})", where, key,
                                          toml_type_name(*value), toml_place(value->source())));
    };
    // An absent value and an empty array both leave the list empty, which means every language.
    // One item that is not a string refuses the whole entry, not just that language.
    auto list = [&](const toml::node* value,
                    std::vector<std::string>& out) -> tl::expected<void, std::string> {
        if (!value) return {};
        const auto* array = value->as_array();
        if (!array)
            return tl::unexpected(fmt::format("{}: languages is {}, not an array of strings ({})", where,
                                              toml_type_name(*value), toml_place(value->source())));
        for (const toml::node& item : *array) {
            const auto* s = item.as_string();
            if (!s)
                return tl::unexpected(fmt::format("{}: a language is {}, not a string ({})", where,
                                                  toml_type_name(item), toml_place(item.source())));
            out.push_back(s->get());
        }
        return {};
    };

    Snippet snippet;
    // Both forms of an entry fill these same five pointers, so the checks further down are written
    // once. Null means the key is absent; the nodes still belong to the parsed document.
    const toml::node *name = nullptr, *trigger = nullptr, *languages = nullptr, *description = nullptr,
                     *body = nullptr;
    if (const auto* table = node.as_table()) {
        // A misspelt key such as "triger" does not refuse the entry: it is noted, and the snippet
        // is read with an empty trigger.
        note_unknown_keys(*table, {"name", "trigger", "languages", "description", "body"},
                          fmt::format("snippet[{}].", number - 1), passed_over);
        name = table->get("name");
        trigger = table->get("trigger");
        languages = table->get("languages");
        description = table->get("description");
        body = table->get("body");
    } else if (const auto* array = node.as_array()) {
        // Values are known only by their position here, so none can be left out: a snippet without
        // languages or description is written ["Today's date", "date", [], "", "$DATE"]. The size
        // test also keeps the five reads below in range.
        if (array->size() != 5)
            return tl::unexpected(
                fmt::format("{}: an array entry holds name, trigger, languages, description "
                            "and body, not {} values ({})",
                            where, array->size(), toml_place(node.source())));
        name = array->get(0);
        trigger = array->get(1);
        languages = array->get(2);
        description = array->get(3);
        body = array->get(4);
    } else {
        return tl::unexpected(fmt::format("{} is {}, not a table ({})", where, toml_type_name(node),
                                          toml_place(node.source())));
    }
    // The text helper lets an absent value pass, so the two required fields are tested before it
    // runs. Only absence is refused: an empty string is accepted for either.
    if (!name) return tl::unexpected(fmt::format("{} has no name ({})", where, toml_place(node.source())));
    if (!body) return tl::unexpected(fmt::format("{} has no body ({})", where, toml_place(node.source())));
    // Fields are checked in a fixed order and the first problem ends the entry, so a snippet with
    // two faulty fields is reported for the earlier one only.
    if (auto r = text(name, "name", snippet.name); !r) return tl::unexpected(r.error());
    if (auto r = text(trigger, "trigger", snippet.trigger); !r) return tl::unexpected(r.error());
    if (auto r = list(languages, snippet.languages); !r) return tl::unexpected(r.error());
    if (auto r = text(description, "description", snippet.description); !r) return tl::unexpected(r.error());
    if (auto r = text(body, "body", snippet.body); !r) return tl::unexpected(r.error());
    // Inserted, it would show its "${1:" as typed rather than a place to fill.
    if (auto unclosed = text::first_unclosed_construct(snippet.body))
        return tl::unexpected(
            fmt::format("{}: the body's \u201c{}\u201d is not closed with \u201c}}\u201d ({})", where,
                        base::excerpt(snippet.body.substr(*unclosed), 12), toml_place(body->source())));
    return snippet;
}

// Control characters other than tab and line feed cannot stand in a
// literal string, and "'''" would end it.
bool fits_literal_string(std::string_view body) {
    if (body.find("'''") != std::string_view::npos) return false;
    // A carriage return is among the refused characters, so a body with CRLF line ends is written
    // as a quoted string instead.
    return std::none_of(body.begin(), body.end(), [](char ch) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would count as
        // below 0x20; the cast keeps such text acceptable.
        auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f;
    });
}

}  // namespace

base::Result<fs::path> snippets_file_path() {
    auto dir = text::config_dir();
    if (!dir) return tl::unexpected(dir.error());
    return *dir / SNIPPETS_FILE_NAME;
}

// Parses the table anew on each call. No passed-over list is given, so a single unusable entry
// fails the parse; that is an error in the program and not in a user's file, hence the abort.
std::vector<Snippet> builtin_snippets() {
    auto snippets = parse_snippets_text(BUILTIN_SNIPPETS, "built-in snippets");
    if (!snippets) {
        log().critical("built-in snippets parse: {}", snippets.error());
        std::abort();
    }
    return std::move(*snippets);
}

// The list keeps the order of the text. Text that is not TOML, or whose snippet key is not an
// array, is an error with or without a passed-over list; the list only changes what a faulty entry
// does.
tl::expected<std::vector<Snippet>, std::string> parse_snippets_text(std::string_view bytes,
                                                                    const fs::path& path,
                                                                    PassedOverList* passed_over) {
    auto root = parse_toml(bytes, path);
    if (!root) return tl::unexpected(fmt::format("{}: {}", path.string(), root.error().message));
    note_unknown_keys(*root, {"snippet"}, "", passed_over);
    std::vector<Snippet> snippets;
    const toml::node* entries = root->get("snippet");
    // A file without any entry gives an empty list, not the built-in set, so a user can have no
    // snippets at all by emptying the file.
    if (!entries) return snippets;
    const auto* array = entries->as_array();
    if (!array)
        return tl::unexpected(fmt::format("{}: snippet is {}, not an array of tables ({})", path.string(),
                                          toml_type_name(*entries), toml_place(entries->source())));
    size_t number = 0;
    for (const toml::node& node : *array) {
        // The number goes up for refused entries too, so it matches the place in the file. With
        // the second of three entries faulty and a list given, the error says "snippet 2", the
        // record says "snippet[1]", and the result holds the first and third.
        auto snippet = read_entry(node, ++number, passed_over);
        if (!snippet) {
            if (!passed_over) return tl::unexpected(fmt::format("{}: {}", path.string(), snippet.error()));
            // The user's other snippets stand without it.
            passed_over->push_back(
                PassedOver{fmt::format("snippet[{}]", number - 1), {}, snippet.error(), {}});
            continue;
        }
        snippets.push_back(std::move(*snippet));
    }
    return snippets;
}

// Only a missing file stands for the built-in set. Other read errors and unusable text come back
// as errors, leaving the fallback to the caller.
tl::expected<std::vector<Snippet>, std::string> read_snippets_file(const fs::path& path) {
    auto bytes = read_config_file(path);
    if (!bytes) {
        if (bytes.error().kind == base::ErrorKind::NotFound) return builtin_snippets();
        return tl::unexpected(fmt::format("{}: {}", path.string(), bytes.error().message));
    }
    PassedOverList passed_over;
    auto snippets = parse_snippets_text(*bytes, path, &passed_over);
    // Passed-over entries are reported only when the rest of the file was usable; otherwise the
    // returned error tells the story. File names may hold arbitrary bytes, so the name is made
    // valid UTF-8 before it is shown.
    if (snippets) report_passed_over(base::make_valid_utf8(path.filename().native()), passed_over);
    return snippets;
}

// Optional fields are left out when empty, which the reader takes as empty again. Name and body
// are written even when empty, because read_entry refuses an entry without them.
std::string snippets_file_text(const std::vector<Snippet>& snippets) {
    std::string out(HEADER);
    for (const Snippet& s : snippets) {
        out += "[[snippet]]\n";
        out += "name = " + toml_write::quote(s.name) + "\n";
        if (!s.trigger.empty()) out += "trigger = " + toml_write::quote(s.trigger) + "\n";
        if (!s.languages.empty()) {
            out += "languages = [";
            for (size_t i = 0; i < s.languages.size(); ++i) {
                if (i) out += ", ";
                out += toml_write::quote(s.languages[i]);
            }
            out += "]\n";
        }
        if (!s.description.empty()) out += "description = " + toml_write::quote(s.description) + "\n";
        // TOML drops a line feed that directly follows the opening quotes, so the one added here
        // is not part of the body; without it a body starting with a blank line would lose that
        // line. The closing quotes follow the body at once, since a line feed before them would be
        // added to the body. Literal strings have no escapes, so \$ and \} stand as they are.
        if (fits_literal_string(s.body))
            out += "body = '''\n" + s.body + "'''\n\n";
        else
            out += "body = " + toml_write::quote(s.body) + "\n\n";
    }
    return out;
}

// The order matters: the folder must exist before the copy or the new file can be made, and the
// copy must be made before the save replaces the old content.
base::Status write_snippets_file(const std::vector<Snippet>& snippets, const fs::path& path) {
    if (path.has_parent_path())
        if (auto made = create_config_folder(path.parent_path()); !made) return made;
    // A snippet or key the reader passed over is not written again: the old
    // file is kept beside it first.
    if (auto old = read_config_file(path); !old && old.error().os_code == EFBIG) {
        // A file too large to read cannot be checked or copied, so nothing is written over it.
        // Other read errors, a missing file among them, go on to the save.
        return base::fail(old.error().kind,
                          fmt::format("snippets.toml was not written over: {}", old.error().message));
    } else if (old) {
        PassedOverList passed_over;
        // The parse has to run first, as it fills the list tested after it. Passing the list makes
        // one faulty entry show up there instead of failing the text; either result calls for a
        // copy.
        if (!parse_snippets_text(*old, path, &passed_over) || !passed_over.empty()) {
            // When the copy cannot be made the write is given up, and the old file stays as it
            // was. Success may also come without a path, and then there is nothing to log.
            auto kept = keep_unloadable_copy(path, *old, "snippets");
            if (!kept) return base::fail(kept.error());
            if (*kept)
                log().warn("Kept the snippets file as {}: it held what was passed over", (*kept)->string());
        }
    }
    return text::safe_save(path, snippets_file_text(snippets));
}

// The pointers last only as long as the vector passed in stays unchanged, so keep the copy that
// load_snippets returns in a variable and do not pass it directly. For "rust" the "fn" snippet
// comes before "date", although "date" stands first in the built-in table.
std::vector<const Snippet*> snippets_for_language(const std::vector<Snippet>& snippets,
                                                  const std::optional<std::string>& language_id) {
    std::vector<const Snippet*> chosen;
    for (const Snippet& s : snippets)
        if (language_id &&
            std::find(s.languages.begin(), s.languages.end(), *language_id) != s.languages.end())
            chosen.push_back(&s);
    // A snippet with an empty languages list cannot match in the first loop, so none is chosen
    // twice. Without a language id, this loop alone supplies the result.
    for (const Snippet& s : snippets)
        if (s.languages.empty()) chosen.push_back(&s);
    return chosen;
}

SnippetLibrary::SnippetLibrary(std::optional<fs::path> path) : path_(std::move(path)) {}

base::Result<fs::path> SnippetLibrary::path() const {
    if (path_) return *path_;
    return snippets_file_path();
}

std::vector<Snippet> load_snippets(SnippetLibrary& library) {
    // The optional tells a list never loaded from one that was loaded and is empty; an empty list
    // does not cause another read.
    if (!library.in_use_) {
        // Without a configuration folder the built-in snippets are used and nothing is logged
        // here.
        auto path = library.path();
        auto read = path ? read_snippets_file(*path)
                         : tl::expected<std::vector<Snippet>, std::string>(builtin_snippets());
        // An error can only come from read_snippets_file, which is called only when there is a
        // path, so path may be dereferenced in this branch.
        if (!read) {
            // Every window's first use reads the file: said once.
            if (report_unread_file(base::make_valid_utf8(path->filename().native()), read.error()))
                snippet_view_log().warn("Using the built-in snippets: {}", read.error());
            read = builtin_snippets();
        }
        // The fallback is stored as well, so a faulty file is not read again through this library;
        // a later change comes in by store_snippets.
        library.in_use_ = std::move(*read);
    }
    return *library.in_use_;
}

// Changes memory only; saving is a separate call to write_snippets_file. Called before any load,
// it also keeps load_snippets from reading the file. Copies handed out earlier do not change.
void store_snippets(SnippetLibrary& library, std::vector<Snippet> snippets) {
    library.in_use_ = std::move(snippets);
}

}  // namespace tessarin::config
