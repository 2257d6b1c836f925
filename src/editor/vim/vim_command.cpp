/*
 * Parses one command line into a file command by stripping white space and the colon, cutting off
 * the first word, taking a trailing "!" from it and looking the remainder up in a fixed table. Any
 * step that fails gives none, which on_vim_command turns into false, so vim handles the text
 * itself. No state is kept between calls.
 */
#include "editor/vim/vim_command.h"

#include <glib.h>
#include <unicode/uchar.h>

#include <array>
#include <utility>

#include "base/text.h"

namespace tessarin::editor {

namespace {

struct Name {
    std::string_view word;
    VimCommandKind kind;
};

// Words match whole, never as prefixes: "wri" finds nothing, so each accepted abbreviation needs
// its own entry.
constexpr std::array NAMES = {
    Name{"w", VimCommandKind::Write},
    Name{"write", VimCommandKind::Write},
    Name{"e", VimCommandKind::Edit},
    Name{"edit", VimCommandKind::Edit},
    Name{"q", VimCommandKind::Quit},
    Name{"quit", VimCommandKind::Quit},
    Name{"x", VimCommandKind::WriteQuit},
    Name{"wq", VimCommandKind::WriteQuit},
    Name{"xit", VimCommandKind::WriteQuit},
    Name{"exit", VimCommandKind::WriteQuit},
    Name{"wa", VimCommandKind::WriteAll},
    Name{"wall", VimCommandKind::WriteAll},
    Name{"qa", VimCommandKind::QuitAll},
    Name{"qall", VimCommandKind::QuitAll},
    Name{"quita", VimCommandKind::QuitAll},
    Name{"quitall", VimCommandKind::QuitAll},
    Name{"xa", VimCommandKind::WriteAllQuit},
    Name{"wqa", VimCommandKind::WriteAllQuit},
    Name{"xall", VimCommandKind::WriteAllQuit},
    Name{"wqall", VimCommandKind::WriteAllQuit},
};

// The character starting at `pos` and its length in bytes; text that is not
// UTF-8 counts as one non-space byte.
std::pair<gunichar, size_t> char_at(std::string_view text, size_t pos) {
    gunichar c = g_utf8_get_char_validated(text.data() + pos, static_cast<gssize>(text.size() - pos));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {0xFFFD, 1};
    // The cast keeps a lead byte above 0x7F from becoming a negative index where char is signed.
    return {c, static_cast<size_t>(g_utf8_skip[static_cast<unsigned char>(text[pos])])};
}

bool is_space(gunichar c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool takes_argument(VimCommandKind kind) {
    return kind == VimCommandKind::Write || kind == VimCommandKind::Edit;
}

}  // namespace

std::optional<VimCommand> parse_vim_command(std::string_view text) {
    text = base::trim_space(text);
    if (text.empty() || text.front() != ':') return std::nullopt;
    text = base::trim_space_start(text.substr(1));
    if (text.empty()) return std::nullopt;

    // Without white space the loop never cuts, so the whole text stays the word and the argument
    // stays empty.
    std::string_view word = text;
    std::string_view rest;
    for (size_t pos = 0; pos < text.size();) {
        auto [c, length] = char_at(text, pos);
        if (is_space(c)) {
            word = text.substr(0, pos);
            // The end was trimmed at the start, so only inner spaces survive: ":e  a b " gives "a
            // b".
            rest = base::trim_space_start(text.substr(pos + length));
            break;
        }
        pos += length;
    }

    VimCommand command;
    // Only a "!" touching the word forces: ":w! a" has force and argument "a", while ":w !a" has
    // the argument "!a". A lone ":!" leaves an empty word, which matches no name.
    if (word.ends_with('!')) {
        word.remove_suffix(1);
        command.force = true;
    }
    const Name* found = nullptr;
    for (const Name& name : NAMES)
        if (name.word == word) found = &name;
    if (!found) return std::nullopt;
    command.kind = found->kind;
    if (!rest.empty()) {
        if (!takes_argument(command.kind)) return std::nullopt;
        command.argument = std::string(rest);
    }
    return command;
}

}  // namespace tessarin::editor
