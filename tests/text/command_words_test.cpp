/*
 * Runs a table of command lines through split_command_line and compares the resulting words:
 * quotes and backslashes keep text together, and an unclosed quote or trailing backslash still
 * yields the word.
 */
#include "text/command_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessarin::text::split_command_line;

TEST(CommandWords, SplitsLikeAShellWithoutExpanding) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    // Quotes can make an empty word, so '' gives one word while blank text gives none.
    const Case cases[] = {
        {R"(a "b c" d)", {"a", "b c", "d"}},
        {R"(a\ b)", {"a b"}},
        {R"('a\b')", {"a\\b"}},
        {R"("a\"b")", {"a\"b"}},
        {R"("a\\b")", {"a\\b"}},
        {R"(a"b c"d)", {"ab cd"}},
        {"''", {""}},
        {"a '' b", {"a", "", "b"}},
        {R"("abc)", {"abc"}},
        {"abc\\", {"abc"}},
        {"\"abc\\", {"abc"}},
        {"", {}},
        {" \t\n ", {}},
        {"a\u00A0b", {"a", "b"}},
        {"a\u3000b\u2028c", {"a", "b", "c"}},
        {"  a   b  ", {"a", "b"}},
        {"caf\u00E9 \xFF", {"caf\u00E9", "\xFF"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.text), c.words) << c.text;
}
