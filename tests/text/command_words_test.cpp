#include "text/command_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin::text {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, QuotesBackslashesAndSpaces) {
    const struct {
        const char* text;
        Words words;
    } cases[] = {
        {R"(a "b c" d)", {"a", "b c", "d"}},
        {R"(a\ b c)", {"a b", "c"}},
        {R"('a\b')", {R"(a\b)"}},
        {R"("say \"hi\"" \\)", {R"(say "hi")", R"(\)"}},
        {R"(a"b c"d)", {"ab cd"}},
        {"''", {""}},
        {"x '' y", {"x", "", "y"}},
        {R"("abc)", {"abc"}},
        {"'abc", {"abc"}},
        {"abc\\", {"abc"}},
        {"\"abc\\", {"abc"}},
        {"", {}},
        {" \t\r\n ", {}},
        {"a\xC2\xA0"
         "b",
         {"a", "b"}},
        {"a\xE3\x80\x80"
         "b\xE2\x80\xA8"
         "c",
         {"a", "b", "c"}},
        {"  python3   -m  json.tool ", {"python3", "-m", "json.tool"}},
        // Bytes that are not UTF-8 stay as they are, inside their word.
        {"a\xFF"
         "b c",
         {"a\xFF"
          "b",
          "c"}},
        {"\\\xFF", {"\xFF"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.text), c.words) << c.text;
}

}  // namespace
}  // namespace tessarin::text
