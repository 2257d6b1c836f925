/*
 * Checks that quoting turns a string into a TOML basic string with the expected escapes, and that
 * the TOML reader gives the original back.
 */
#include "config/toml_write.h"

#include <gtest/gtest.h>

#include <string>

#include "config/toml_read.h"

namespace tessarin::config {
namespace {

TEST(TomlQuote, EscapesControlCharactersAndReadsBack) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // Backspace and form feed get numeric escapes. U+0080 to U+009F are control characters too,
    // but U+00A0 is not and stays as it is.
    const Case cases[] = {
        {"plain café", "\"plain café\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"\t\n\r", "\"\\t\\n\\r\""},
        {"\b\f\x01\x7f", "\"\\u0008\\u000C\\u0001\\u007F\""},
        {"a\xC2\x80z\xC2\x9F\xC2\xA0", "\"a\\u0080z\\u009F\xC2\xA0\""},
        {std::string("nul\0", 4), "\"nul\\u0000\""},
    };
    for (const Case& c : cases) {
        std::string quoted = toml_write::quote(c.text);
        EXPECT_EQ(quoted, c.quoted) << c.text;
        auto table = parse_toml("v = " + quoted + "\n", "t.toml");
        ASSERT_TRUE(table) << quoted;
        EXPECT_EQ((*table)["v"].value_or(std::string()), c.text) << quoted;
    }
}

TEST(TomlQuote, InvalidUtf8BecomesReplacementCharacter) {
    // The bad byte becomes U+FFFD, so such text does not read back unchanged.
    EXPECT_EQ(toml_write::quote("a\xFFz"), "\"a\xEF\xBF\xBDz\"");
}

}  // namespace
}  // namespace tessarin::config
