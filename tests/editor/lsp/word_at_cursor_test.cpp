#include "editor/lsp/word_at_cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using tessarin::editor::word_around;

TEST(WordAtCursor, TheWordTouchingTheCursor) {
    struct Case {
        const char* line;
        size_t cursor;
        std::optional<std::string> word;
    };
    const Case cases[] = {
        {"call(value)", 4, "call"},       // just after, before a parenthesis
        {"call(value)", 0, "call"},       // at the start
        {"call(value)", 2, "call"},       // inside
        {"a  b", 2, std::nullopt},        // between two blanks
        {"a  b", 1, "a"},                 // just after a word, before a blank
        {"a  b", 3, "b"},                 // just before a word
        {"my_name-other", 3, "my_name"},  // "_" is part of a word, "-" is not
        {"obj.field", 5, "field"},        // "." is not
        {"größe = 1", 3, "größe"},        // non-ASCII letters
        {"x٣y + 1", 1, "x٣y"},            // non-ASCII digits
        {"über", 99, "über"},             // the cursor limited to the line
        {"", 0, std::nullopt},
        {"-- ", 2, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(word_around(c.line, c.cursor), c.word) << c.line << " @" << c.cursor;
}
