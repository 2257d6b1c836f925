/*
 * Checks detect_indentation on short texts whose answer follows from the indents of their lines. A
 * table pairs texts with one of three outcomes: tabs, spaces with or without a width, or no answer
 * at all. A second test builds a long text to fix the point where the examination ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/view/indent.h"

using tessarin::text::detect_indentation;
using tessarin::text::DetectedIndent;
using tessarin::text::INDENT_DETECTION_LINES;

namespace {

const std::optional<DetectedIndent> NOTHING;
const std::optional<DetectedIndent> TABS = DetectedIndent{true, std::nullopt};
// An absent width still says that spaces are used, for example when tab and space lines tie at
// three each; NOTHING holds no DetectedIndent at all.
std::optional<DetectedIndent> spaces(std::optional<uint32_t> width) {
    return DetectedIndent{false, width};
}

}  // namespace

TEST(IndentDetection, Examples) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<DetectedIndent> expected;
    };
    // Indents of 4 and 8 with a tab line between them give no width, but blank lines between 0 and
    // 4 leave the step of 4 to be counted.
    const Case cases[] = {
        {"indents 0 4 8 4", "a\n    b\n        c\n    d\n", spaces(4)},
        {"three tab and three space lines", "\ta\n\tb\n\tc\n  a\n  b\n  c\n", spaces(std::nullopt)},
        {"more tab lines", "\ta\n\tb\n  c\n", TABS},
        {"steps of 2 and 4 equally often", "a\n  b\na\n    b\n", spaces(2)},
        {"steps of 3", "a\n   b\n      c\n", spaces(3)},
        {"steps of 8 beat 4", "a\n        b\nc\n        d\n    e\n", spaces(8)},
        {"only steps of 6", "a\n      b\na\n      b\n", spaces(std::nullopt)},
        {"only blank lines", "\n   \n\t\n \r\n\t \t\n", NOTHING},
        {"empty", "", NOTHING},
        {"no indented line", "a\nb\nc", NOTHING},
        {"tab line breaks the chain", "    a\n\tb\n        c\n", spaces(std::nullopt)},
        {"blank line keeps the chain", "a\n\n   \n    b\n", spaces(4)},
        {"blank tab line keeps the chain", "a\n\t\n    b\n", spaces(4)},
        {"crlf endings", "a\r\n    b\r\n  \r\n        c\r\n", spaces(4)},
        {"last line without line feed", "a\n    b", spaces(4)},
        {"space then tab is a space line", "  \ta\n\tb\n", spaces(std::nullopt)},
        {"ideographic space line is blank", "  a\n\u3000\u00a0\n", spaces(std::nullopt)},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_indentation(c.text), c.expected) << c.name;
}

TEST(IndentDetection, ExaminesOnlyTheFirstTenThousandLines) {
    std::string head;
    // Adds one line fewer than the limit, so the first line appended below is the last one
    // examined.
    for (size_t i = 0; i + 1 < INDENT_DETECTION_LINES; ++i) head += "x\n";

    // The last examined line still counts, blank lines included in the count.
    EXPECT_EQ(detect_indentation(head + "\tx\n"), TABS);
    // The blank line takes the last examined place, which pushes the tab line out.
    EXPECT_EQ(detect_indentation(head + "\n\tx\n"), NOTHING);
    EXPECT_EQ(detect_indentation(head + "x\n\tx\n\tx\n"), NOTHING);
    EXPECT_EQ(detect_indentation(head + "    x"), spaces(4));
}
