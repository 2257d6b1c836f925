#pragma once
// From a stored Build or Run command to the text given to `/bin/sh -c`: the
// placeholders %f %d %e %n %p %% are replaced by the document's names, each
// quoted for the spot of the command it lands in, so that a file name reaches
// the shell as one word and is never read as shell syntax. A command where a
// name could still be re-read by the shell is refused with the reason.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tessarin::text {

enum class ShellContextKind { SingleQuoted, DoubleQuoted, Substitution, Comment };

// Where the output stands as the shell would read it.
struct ShellContext {
    // Innermost last; empty at the command's top level.
    std::vector<ShellContextKind> stack;
    // The previous character appended; none at the start.
    std::optional<char32_t> previous;
    // The previous character was a backslash that escapes the next one.
    bool escape = false;

    // The top level or a substitution: where shell syntax counts.
    bool in_code() const;
};

// True when the command holds syntax that makes the shell read text again
// after expanding it (a backquote, "${", "<<", "$'", "$((", "$%", a dollar
// before a double quote, or the word case or eval): any inserted name that
// is not plain could then become code.
bool has_reread_syntax(std::string_view command);

// Appends `text` to `output`, moving `context` over it character by
// character.
void append_command_text(std::string& output, ShellContext& context, std::string_view text);

// The extension of the path's last component: the text after its last dot
// unless that dot starts the name; none for a name without one or a path
// that ends in "." or "..". Invalid UTF-8 becomes U+FFFD.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The command with its placeholders expanded for `file` (a document, or
// none) in `folder`, or the refusal message to show.
tl::expected<std::string, std::string> expand_command(std::string_view command,
                                                      const std::optional<std::filesystem::path>& file,
                                                      const std::filesystem::path& folder);

// A value as refusal messages show it: backslash before backslash and quotes,
// \t \r \n \0, and \u{hex} for characters that are not printable or extend
// a grapheme.
std::string escaped_form(std::string_view value);

// The command as the Run page shows it: line feeds as line breaks, control
// characters in caret notation (ESC as ^[, DEL as ^?), U+0080–U+009F as
// <U+0085>. Tabs and everything else stay.
std::string command_display_form(std::string_view command);

}  // namespace tessarin::text
