#include "text/spelling/code_prose.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tessarin::text {
namespace {

// How one language writes strings and line comments, and which words before
// a string make it the name of what is loaded.
struct ImportSyntax {
    std::string_view language;
    std::string_view quotes;
    std::array<std::string_view, 2> line_comments;
    // A string right after one of these (an opening parenthesis between
    // allowed) names a module or file: `from "x"`, `require("x")`.
    std::vector<std::string_view> before;
    // A line that opens with one of these loads whatever its strings name,
    // however they are built: `require_once __DIR__ . '/x.php';`.
    std::vector<std::string_view> statements;
    // Lua's long strings, `[[x]]`.
    bool long_brackets = false;
};

const std::vector<ImportSyntax>& import_syntaxes() {
    static const std::vector<ImportSyntax> table = {
        {"go", "\"`", {"//", ""}, {}, {"import"}},
        {"js", "\"'`", {"//", ""}, {"from", "import", "require"}, {}},
        {"jsx", "\"'`", {"//", ""}, {"from", "import", "require"}, {}},
        {"typescript", "\"'`", {"//", ""}, {"from", "import", "require"}, {}},
        {"typescript-jsx", "\"'`", {"//", ""}, {"from", "import", "require"}, {}},
        {"php",
         "\"'",
         {"//", "#"},
         {"require", "require_once", "include", "include_once"},
         {"require", "require_once", "include", "include_once"}},
        {"lua", "\"'", {"--", ""}, {"require"}, {}, true},
        {"ruby", "\"'", {"#", ""}, {"require", "require_relative", "load"}, {"require", "require_relative"}},
        {"rust", "\"", {"//", ""}, {"include!", "include_str!", "include_bytes!"}, {}},
        {"css", "\"'", {"", ""}, {}, {"@import"}},
        {"scss", "\"'", {"//", ""}, {}, {"@import", "@use", "@forward"}},
        {"less", "\"'", {"//", ""}, {}, {"@import"}},
    };
    return table;
}

const ImportSyntax* syntax_of(std::string_view language_id) {
    for (const ImportSyntax& syntax : import_syntaxes())
        if (syntax.language == language_id) return &syntax;
    return nullptr;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (static_cast<unsigned char>(c) & 0x80) != 0;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

int scalars(std::string_view text) {
    return static_cast<int>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A string literal's bytes, quotes included.
struct Literal {
    std::size_t start = 0;
    std::size_t end = 0;
};

// The string literals of a line, up to its line comment. A literal left open
// runs to the end of the line.
std::vector<Literal> literals(const ImportSyntax& syntax, std::string_view line) {
    std::vector<Literal> found;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::string_view rest = line.substr(i);
        if (std::any_of(syntax.line_comments.begin(), syntax.line_comments.end(),
                        [&](std::string_view mark) { return !mark.empty() && rest.starts_with(mark); }))
            break;
        if (syntax.long_brackets && rest.starts_with("[[")) {
            const std::size_t close = line.find("]]", i + 2);
            const std::size_t end = close == std::string_view::npos ? line.size() : close + 2;
            found.push_back({i, end});
            i = end;
            continue;
        }
        const char quote = line[i];
        if (syntax.quotes.find(quote) == std::string_view::npos) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < line.size() && line[j] != quote) {
            if (line[j] == '\\' && quote != '`') ++j;
            ++j;
        }
        const std::size_t end = std::min(j + 1, line.size());
        found.push_back({i, end});
        i = end;
    }
    return found;
}

bool ends_with_word(std::string_view text, std::string_view word) {
    if (!text.ends_with(word)) return false;
    const std::size_t at = text.size() - word.size();
    return at == 0 || !is_name_char(text[at - 1]);
}

// Whether the text before a literal ends with one of the words that make it
// a loaded name.
bool follows_loading_word(const ImportSyntax& syntax, std::string_view before) {
    before = trim(before);
    if (before.ends_with('(')) before = trim(before.substr(0, before.size() - 1));
    return std::any_of(syntax.before.begin(), syntax.before.end(),
                       [&](std::string_view word) { return ends_with_word(before, word); });
}

std::string_view first_word(std::string_view line) {
    line = trim(line);
    std::size_t end = 0;
    while (end < line.size() &&
           (is_name_char(line[end]) || line[end] == '@' || line[end] == '.' || line[end] == '!'))
        ++end;
    return line.substr(0, end);
}

bool opens_with_statement(const ImportSyntax& syntax, std::string_view line) {
    const std::string_view word = first_word(line);
    return std::find(syntax.statements.begin(), syntax.statements.end(), word) != syntax.statements.end();
}

// A line of Go that can only be an import spec: an optional name, then one
// path, then at most a comment (`	str "strings" // why`).
bool go_import_spec(std::string_view line) {
    line = trim(line);
    std::size_t i = 0;
    if (i < line.size() && line[i] == '.') {
        ++i;
    } else {
        while (i < line.size() && is_name_char(line[i])) ++i;
    }
    // A name stands apart from its path.
    if (i > 0 && i < line.size() && !is_blank(line[i])) return false;
    const std::string_view rest = trim(line.substr(i));
    if (rest.size() < 2) return false;
    const char quote = rest.front();
    if (quote != '"' && quote != '`') return false;
    const std::size_t close = rest.find(quote, 1);
    if (close == std::string_view::npos) return false;
    const std::string_view after = trim(rest.substr(close + 1));
    return after.empty() || after.starts_with("//");
}

bool go_block_opener(std::string_view line) {
    line = trim(line);
    if (!line.starts_with("import")) return false;
    line = trim(line.substr(6));
    return line == "(";
}

// Whether a Go import spec line sits inside an `import (` block, found by
// walking up past other specs, blank lines and comments.
bool inside_go_import_block(const LineAbove& above) {
    // Import blocks are short; a bound keeps a long run of spec-like lines
    // from costing a walk to the top of the file.
    constexpr int REACH = 1000;
    for (int n = 1; n <= REACH; ++n) {
        const std::optional<std::string> line = above(n);
        if (!line) return false;
        const std::string_view text = trim(*line);
        if (go_block_opener(text)) return true;
        if (text.empty() || text.starts_with("//") || go_import_spec(text)) continue;
        return false;
    }
    return false;
}

}  // namespace

bool imports_by_string(std::string_view language_id) {
    return syntax_of(language_id) != nullptr;
}

std::vector<CharSpan> module_name_spans(std::string_view language_id, std::string_view line,
                                        const LineAbove& above) {
    const ImportSyntax* syntax = syntax_of(language_id);
    if (!syntax) return {};
    const std::vector<Literal> found = literals(*syntax, line);
    if (found.empty()) return {};
    bool every_literal = opens_with_statement(*syntax, line);
    if (!every_literal && syntax->language == "go")
        every_literal = go_import_spec(line) && inside_go_import_block(above);
    std::vector<CharSpan> spans;
    for (const Literal& literal : found) {
        if (!every_literal && !follows_loading_word(*syntax, line.substr(0, literal.start))) continue;
        const int start = scalars(line.substr(0, literal.start));
        spans.push_back({start, start + scalars(line.substr(literal.start, literal.end - literal.start))});
    }
    return spans;
}

std::vector<int> unnamed_comment_starts(std::string_view language_id, std::string_view line) {
    // The toolkit's YAML keeps its comments under the class that keeps its
    // keys out of spelling, and names them by style only.
    if (language_id != "yaml") return {};
    std::vector<int> starts;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            starts.push_back(scalars(line.substr(0, i)));
    return starts;
}

}  // namespace tessarin::text
