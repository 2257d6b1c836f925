#pragma once
// The file commands of the vim command bar (":w", ":e", ":q" and their
// family), parsed from the text the user typed. Anything else is left to the
// vim input method.

#include <optional>
#include <string>
#include <string_view>

namespace tessarin::editor {

enum class VimCommandKind { Write, Edit, Quit, WriteQuit, WriteAll, QuitAll, WriteAllQuit };

struct VimCommand {
    VimCommandKind kind = VimCommandKind::Write;
    // The command word ended with "!".
    bool force = false;
    // Only Write and Edit take one: a path as the user typed it.
    std::optional<std::string> argument;

    bool operator==(const VimCommand&) const = default;
};

// The file command in `text`: white space around it is ignored, a leading
// ":" is required, the command word ends at the first white space and the
// rest (trimmed) is the argument. Command words are case-sensitive. None for
// text that is not a file command, or that gives an argument to a command
// that takes none.
std::optional<VimCommand> parse_vim_command(std::string_view text);

}  // namespace tessarin::editor
