/*
 * Runs parse_vim_command over two tables and compares whole VimCommand values, so kind, force flag
 * and argument are checked together. The first table pairs command words with their kinds, and the
 * second covers arguments, white space and text that must give no command. Only strings go in, so
 * these tests need no widget or display.
 */
#include "editor/vim/vim_command.h"

#include <gtest/gtest.h>

using tessarin::editor::parse_vim_command;
using tessarin::editor::VimCommand;
using Kind = tessarin::editor::VimCommandKind;

// Words that share a kind are aliases and must parse to equal values.
TEST(VimCommand, EveryCommandWordGivesItsKind) {
    struct Case {
        const char* word;
        Kind kind;
    } cases[] = {
        {"w", Kind::Write},
        {"write", Kind::Write},
        {"e", Kind::Edit},
        {"edit", Kind::Edit},
        {"q", Kind::Quit},
        {"quit", Kind::Quit},
        {"x", Kind::WriteQuit},
        {"wq", Kind::WriteQuit},
        {"xit", Kind::WriteQuit},
        {"exit", Kind::WriteQuit},
        {"wa", Kind::WriteAll},
        {"wall", Kind::WriteAll},
        {"qa", Kind::QuitAll},
        {"qall", Kind::QuitAll},
        {"quita", Kind::QuitAll},
        {"quitall", Kind::QuitAll},
        {"xa", Kind::WriteAllQuit},
        {"wqa", Kind::WriteAllQuit},
        {"xall", Kind::WriteAllQuit},
        {"wqall", Kind::WriteAllQuit},
    };
    for (const auto& c : cases) {
        std::string text = std::string(":") + c.word;
        // For "wq", ":wq" must give WriteQuit with force false, and ":wq!" the same kind with
        // force true, both without an argument.
        EXPECT_EQ(parse_vim_command(text), (VimCommand{c.kind, false, std::nullopt})) << text;
        EXPECT_EQ(parse_vim_command(text + "!"), (VimCommand{c.kind, true, std::nullopt})) << text;
    }
}

// An empty optional in a row means the text must be refused. Only the outer white space of an
// argument is dropped, so "~/a b.txt " keeps its inner space. Case matters, as ":W" is no command,
// and the lone 0xFF byte is text that is not valid UTF-8.
TEST(VimCommand, ArgumentsForceAndWhiteSpace) {
    struct Case {
        const char* text;
        std::optional<VimCommand> expected;
    } cases[] = {
        {":wq!", VimCommand{Kind::WriteQuit, true, std::nullopt}},
        {":w! notes.txt", VimCommand{Kind::Write, true, "notes.txt"}},
        // The "!" belongs to the argument when a space comes first.
        {":w !notes.txt", VimCommand{Kind::Write, false, "!notes.txt"}},
        {":e", VimCommand{Kind::Edit, false, std::nullopt}},
        {":e ~/a b.txt ", VimCommand{Kind::Edit, false, "~/a b.txt"}},
        {"  :  wall  ", VimCommand{Kind::WriteAll, false, std::nullopt}},
        // Tabs and other Unicode white space separate and are trimmed too.
        {":w\tx", VimCommand{Kind::Write, false, "x"}},
        {"\u3000:w\u00A0\u2003y\u2003", VimCommand{Kind::Write, false, "y"}},
        {":w   ", VimCommand{Kind::Write, false, std::nullopt}},
        // Not file commands, or an argument where none is taken.
        {":q file", std::nullopt},
        {":wq file", std::nullopt},
        {":qa! x", std::nullopt},
        {":W", std::nullopt},
        {":Wq", std::nullopt},
        {"w", std::nullopt},
        {":", std::nullopt},
        {":  ", std::nullopt},
        {"", std::nullopt},
        {":w!!", std::nullopt},
        {":!", std::nullopt},
        {":s/a/b/", std::nullopt},
        {":wx", std::nullopt},
        {":\xff", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_vim_command(c.text), c.expected) << c.text;
}
