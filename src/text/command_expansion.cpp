/*
 * Turns a command with %d, %e, %f, %n and %p into shell text, choosing for each path value a form
 * that fits the spot where it lands. Expansion reads the command once from left to right and sends
 * every piece of output through append_command_text(), which updates a ShellContext of open
 * quotes, substitutions and comments. At a placeholder that context therefore describes the output
 * so far, and decides between bare, quoted, left alone and refused. Output added by another route
 * would leave the context out of step. Separate helpers escape names for messages and make control
 * characters in a command visible.
 */
#include "text/command_expansion.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text.h"

namespace tessarin::text {

namespace {

using Kind = ShellContextKind;

// Decodes the valid UTF-8 `text` into code points.
std::u32string code_points(std::string_view text) {
    // U8_NEXT moves i past the sequence it reads and gives a negative value for an ill-formed one,
    // which becomes U+FFFD here, so the loop always advances.
    std::u32string out;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : char32_t(c));
    }
    return out;
}

// U8_APPEND sets the error flag for values that are not encodable, such as surrogates. Those come
// out as the three bytes of U+FFFD, so the output stays well-formed UTF-8.
void append_utf8(std::string& out, char32_t c) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, UChar32(c), error);
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(buffer, size_t(length));
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(char32_t c) {
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(UChar32(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_ascii_alphanumeric(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_name_punctuation(char32_t c) {
    return c == '_' || c == '-' || c == '.' || c == '/' || c == '+' || c == '=' || c == ':' || c == ',' ||
           c == '@';
}

// Only ASCII letters, digits and _-./+=:,@: nothing the shell reads as
// syntax anywhere.
bool is_bare_name(const std::u32string& value) {
    for (char32_t c : value)
        if (!is_ascii_alphanumeric(c) && !is_name_punctuation(c)) return false;
    return true;
}

// A bare name that may also hold spaces and characters from U+00A0 up: safe
// where the shell does not split words or reads it once more as text.
bool is_plain_name(const std::u32string& value) {
    for (char32_t c : value)
        if (!is_ascii_alphanumeric(c) && !is_name_punctuation(c) && c != ' ' && c < 0xA0) return false;
    return true;
}

bool is_ascii_punctuation(char32_t c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// Native path bytes need not be UTF-8, while code_points() and the messages work on UTF-8 text.
std::string path_text(const std::filesystem::path& path) {
    return base::make_valid_utf8(path.native());
}

bool is_ordinary_name(const std::filesystem::path& name) {
    return !name.empty() && name != "." && name != "..";
}

// `file` without the leading components of `folder` when it lies inside it.
std::filesystem::path relative_to_folder(const std::filesystem::path& file,
                                         const std::filesystem::path& folder) {
    // Compares whole components and only by spelling: with folder /a, the file /a/b/c.txt gives
    // b/c.txt, but /ab/c.txt comes back unchanged. Symbolic links and ".." are not resolved. Empty
    // components, such as the one a trailing slash produces, are skipped on both sides so that /a/
    // matches like /a.
    auto at = file.begin();
    for (const auto& part : folder) {
        if (part.empty()) continue;
        while (at != file.end() && at->empty()) ++at;
        if (at == file.end() || *at != part) return file;
        ++at;
    }
    std::filesystem::path rel;
    for (; at != file.end(); ++at)
        if (!at->empty()) rel /= *at;
    return rel;
}

// Nothing can be escaped inside shell single quotes, so a quote in the value closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string single_quoted(const std::u32string& value) {
    std::string out = "'";
    for (char32_t c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            append_utf8(out, c);
    }
    out += '\'';
    return out;
}

std::string to_utf8(const std::u32string& value) {
    std::string out;
    for (char32_t c : value) append_utf8(out, c);
    return out;
}

// The text a placeholder letter stands for; none for a letter that is not
// one of them.
std::optional<std::string> placeholder_value(char32_t letter, const std::filesystem::path& rel,
                                             const std::filesystem::path& folder) {
    switch (letter) {
        case 'f': return path_text(rel);
        // The folder of src/a.cpp is src. A file directly in the folder has an empty parent, which
        // becomes "." so that the command still gets a directory.
        case 'd': {
            const std::filesystem::path parent = rel.has_filename() ? rel.parent_path() : rel;
            return parent.empty() ? std::string(".") : path_text(parent);
        }
        // Drops the last extension and keeps the folders: src/a.tar.gz gives src/a.tar. A name
        // without a dot, or whose only dot comes first as in .bashrc, has no extension to drop and
        // stays whole.
        case 'e': {
            const std::filesystem::path name = rel.filename();
            if (!is_ordinary_name(name)) return path_text(rel);
            const std::string& bytes = name.native();
            const size_t dot = bytes.rfind('.');
            if (dot == std::string::npos || dot == 0) return path_text(rel);
            return path_text(rel.parent_path() / bytes.substr(0, dot));
        }
        case 'n': {
            const std::filesystem::path name = rel.filename();
            return is_ordinary_name(name) ? path_text(name) : std::string();
        }
        case 'p': return path_text(folder);
        default: return std::nullopt;
    }
}

}  // namespace

// Plain command text is the empty stack or the inside of a parenthesis, even one opened within
// double quotes. Call this before using stack.back(), since it also rules out the empty stack.
bool ShellContext::in_code() const {
    return stack.empty() || stack.back() == Kind::Substitution;
}

// Looks for syntax whose presence makes expand_command() refuse names it would otherwise quote.
// The sequences match anywhere, even in quotes or comments, but case and eval must be whole words:
// "lowercase" does not count.
bool has_reread_syntax(std::string_view command) {
    for (const char* sequence : {"`", "${", "<<", "$'", "$((", "$%", "$\""})
        if (command.find(sequence) != std::string_view::npos) return true;
    const std::u32string text = code_points(base::make_valid_utf8(command));
    std::u32string word;
    auto is_reread_word = [&] { return word == U"case" || word == U"eval"; };
    for (char32_t c : text) {
        if (is_alphanumeric(c) || c == '_') {
            word.push_back(c);
            continue;
        }
        if (is_reread_word()) return true;
        word.clear();
    }
    // A word that ends the command has no following separator to trigger the check in the loop.
    return is_reread_word();
}

// Appends the text and advances the context one character at a time. The state carries over
// between calls, so a quote or backslash at the end of one piece affects the next.
void append_command_text(std::string& output, ShellContext& context, std::string_view text) {
    for (char32_t c : code_points(base::make_valid_utf8(text))) {
        append_utf8(output, c);
        // The escaped character has no effect of its own. Recording a backslash as the previous
        // character keeps an escaped $ from pairing with a following ( and an escaped space from
        // starting a comment at a following #.
        if (context.escape) {
            context.escape = false;
            context.previous = U'\\';
            continue;
        }
        const std::optional<char32_t> p = context.previous;
        context.previous = c;
        auto& stack = context.stack;
        // Points into the stack, so it must not be used after a push or pop.
        const Kind* top = stack.empty() ? nullptr : &stack.back();
        if (top && *top == Kind::Comment) {
            if (c == '\n') stack.pop_back();
        } else if (top && *top == Kind::SingleQuoted) {
            // A backslash is ordinary here; only the next single quote ends the string.
            if (c == '\'') stack.pop_back();
        } else if (top && *top == Kind::DoubleQuoted) {
            // Within double quotes a parenthesis opens code only straight after $. The quotes stay
            // on the stack below it, so the matching ) returns to them.
            if (c == '"')
                stack.pop_back();
            else if (c == '(' && p == U'$')
                stack.push_back(Kind::Substitution);
            else if (c == '\\')
                context.escape = true;
        } else {
            switch (c) {
                case '"': stack.push_back(Kind::DoubleQuoted); break;
                case '\'': stack.push_back(Kind::SingleQuoted); break;
                // Any parenthesis in code counts, with or without $, so that nested pairs close in
                // order.
                case '(': stack.push_back(Kind::Substitution); break;
                case ')':
                    if (top && *top == Kind::Substitution) stack.pop_back();
                    break;
                case '\\': context.escape = true; break;
                case '#':
                    // A # begins a comment only where a word can start: "a #b" has one, "a#b" does
                    // not.
                    if (!p || is_white_space(*p) ||
                        std::u32string_view(U";&|()<>").find(*p) != std::u32string_view::npos)
                        stack.push_back(Kind::Comment);
                    break;
                default: break;
            }
        }
    }
}

// The text after the last dot, without the dot: a.tar.gz gives gz. A name ending in a dot gives an
// empty string, whereas .bashrc and names without a dot give none.
std::optional<std::string> file_extension(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (!is_ordinary_name(name)) return std::nullopt;
    const std::string& bytes = name.native();
    const size_t dot = bytes.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return base::make_valid_utf8(std::string_view(bytes).substr(dot + 1));
}

tl::expected<std::string, std::string> expand_command(std::string_view command,
                                                      const std::optional<std::filesystem::path>& file,
                                                      const std::filesystem::path& folder) {
    // Judged on the whole command up front, because syntax after a placeholder matters as much as
    // syntax before it.
    const bool reread = has_reread_syntax(command);
    const std::optional<std::filesystem::path> rel =
        file ? std::optional(relative_to_folder(*file, folder)) : std::nullopt;
    const std::u32string text = code_points(base::make_valid_utf8(command));
    std::string output;
    ShellContext context;
    auto append = [&](char32_t c) {
        std::string piece;
        append_utf8(piece, c);
        append_command_text(output, context, piece);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // A % stays literal at the end of the command and after an active backslash. Within single
        // quotes a backslash does not escape, so a placeholder after it is still expanded.
        if (c != '%' || context.escape || i + 1 == text.size()) {
            append(c);
            continue;
        }
        const char32_t letter = text[++i];
        if (letter == '%') {
            append('%');
            continue;
        }
        const bool needs_document = letter == 'd' || letter == 'e' || letter == 'f' || letter == 'n';
        if (!needs_document && letter != 'p') {
            // Unknown placeholders are kept as written. The letter passes through the context too,
            // since it may itself be a quote or a backslash.
            append('%');
            append(letter);
            continue;
        }
        if (needs_document && !rel)
            return tl::unexpected(
                fmt::format("The command uses %{} for the current document, but no saved document is open.",
                            char(letter)));
        // The letter is one of the five known ones here, so the optional holds a value. Without a
        // document only %p gets this far, and it ignores the empty path.
        std::u32string value =
            code_points(*placeholder_value(letter, rel ? *rel : std::filesystem::path(), folder));
        // A name that starts like an option reaches the command as a path.
        if (!value.empty() && is_ascii_punctuation(value[0]) && value[0] != '.' && value[0] != '/' &&
            value[0] != '_')
            value.insert(0, U"./");
        // For example, -rf.txt has become ./-rf.txt by now. The prefix is added before quoting
        // because quotes would not stop a program from taking the name as an option.
        const std::string value_text = to_utf8(value);
        if (context.in_code()) {
            // An empty value still has to take up an argument, or the words after it would move
            // forward.
            if (value.empty())
                append_command_text(output, context, "''");
            else if (is_bare_name(value))
                append_command_text(output, context, value_text);
            else if (!is_plain_name(value) && reread)
                return tl::unexpected(
                    fmt::format("The name “{}” has characters this command could read as part "
                                "of the command. Rename the file, or simplify the command.",
                                escaped_form(value_text)));
            else
                append_command_text(output, context, single_quoted(value));
        } else if (context.stack.back() == Kind::Comment) {
            // A line break in a name would end the comment and turn the rest into code, so such a
            // value is not inserted and the placeholder stays.
            if (is_plain_name(value))
                append_command_text(output, context, value_text);
            else
                append_command_text(output, context, fmt::format("%{}", char(letter)));
        } else {
            // Added quotes would be literal text or end the surrounding string, so a name goes in
            // as it is or not at all.
            if (!is_plain_name(value))
                return tl::unexpected(fmt::format(
                    "The command has %{0} inside quotes, where the name “{1}” could be read as part of the "
                    "command. Take out the quotes around %{0}: Tessarin quotes names itself.",
                    char(letter), escaped_form(value_text)));
            append_command_text(output, context, value_text);
        }
    }
    return output;
}

std::string escaped_form(std::string_view value) {
    std::string out;
    for (char32_t c : code_points(base::make_valid_utf8(value))) {
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '\'': out += "\\'"; continue;
            case '"': out += "\\\""; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        const int8_t type = u_charType(UChar32(c));
        const bool unprintable = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_SURROGATE ||
                                 type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED ||
                                 type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
                                 (type == U_SPACE_SEPARATOR && c != ' ');
        // Combining marks are escaped as well, since they would otherwise merge with the character
        // before them.
        if (unprintable || u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND))
            out += fmt::format("\\u{{{:x}}}", uint32_t(c));
        else
            append_utf8(out, c);
    }
    return out;
}

std::string command_display_form(std::string_view command) {
    std::string out;
    for (char32_t c : code_points(base::make_valid_utf8(command))) {
        if (c == '\n')
            out += "\r\n";
        else if (c == 0x7F)
            out += "^?";
        else if (c < 0x20 && c != '\t') {
            // Caret notation adds 64 to the control code: escape, 27, becomes 91, shown as ^[.
            // Tabs never reach this branch and stay as they are.
            out += '^';
            out += char(c + 64);
        } else if (c >= 0x80 && c <= 0x9F)
            out += fmt::format("<U+{:04X}>", uint32_t(c));
        else
            append_utf8(out, c);
    }
    return out;
}

}  // namespace tessarin::text
