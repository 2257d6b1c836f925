// The pure text functions of the Text menu: one table of texts in, texts
// out, then what does not fit a table (orderings, character classes, the
// wrapped lines of a paragraph, the count of stripped characters).

#include "editor/editing/transforms.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tessarin::editor;

namespace {

using Function = std::function<std::string(std::string_view)>;

// The name is there for the failure message, since a std::function cannot say what it holds.
struct Named {
    const char* name;
    Function function;
};

// Every text-to-text function, with the arguments the Text menu gives.
std::vector<Named> all_functions() {
    // Functions with further arguments are wrapped in lambdas that fix them, so one loop can call
    // the whole table. A text function left out here misses the check on the empty text.
    return {
        {"upper_case", upper_case},
        {"lower_case", lower_case},
        {"title_case", title_case},
        {"toggle_case", toggle_case},
        {"sort_lines", [](std::string_view t) { return sort_lines(t, false, false, false); }},
        {"sort_lines all flags", [](std::string_view t) { return sort_lines(t, true, true, true); }},
        {"dedup_lines", dedup_lines},
        {"reverse_lines", reverse_lines},
        {"add_line_numbers", add_line_numbers},
        {"remove_line_numbers", remove_line_numbers},
        {"hard_wrap", [](std::string_view t) { return hard_wrap(t, 80); }},
        {"remove_line_breaks", remove_line_breaks},
        {"trim_trailing", trim_trailing},
        {"entab", [](std::string_view t) { return entab(t, 4); }},
        {"detab", [](std::string_view t) { return detab(t, 4); }},
        {"zap_gremlins", zap_gremlins},
        {"strip_leading_invisibles",
         [](std::string_view t) { return strip_leading_invisibles(t, true).text; }},
        {"straighten_quotes", straighten_quotes},
        {"educate_quotes", educate_quotes},
        {"prefix_suffix_lines", [](std::string_view t) { return prefix_suffix_lines(t, "- ", ";"); }},
    };
}

// The function takes the text alone; options are bound beforehand by the helpers below. The texts
// are std::string and not char pointers so that an input can contain a NUL or be built by another
// function, as in the round trips.
struct Case {
    const char* what;
    Function function;
    std::string input;
    std::string expected;
};

// The flags are captured by value, because the returned function is called long after this one has
// ended.
Function sort_with(bool descending, bool case_insensitive, bool remove_duplicates) {
    return [=](std::string_view t) { return sort_lines(t, descending, case_insensitive, remove_duplicates); };
}
Function wrap_at(uint32_t width) {
    return [=](std::string_view t) { return hard_wrap(t, width); };
}
Function entab_at(uint32_t width) {
    return [=](std::string_view t) { return entab(t, width); };
}
// Only the two pointers are captured, so the strings must outlive the returned function. The
// literals passed in the table do.
Function around(const char* prefix, const char* suffix) {
    return [=](std::string_view t) { return prefix_suffix_lines(t, prefix, suffix); };
}
Function detab_at(uint32_t width) {
    return [=](std::string_view t) { return detab(t, width); };
}

// Every line ends in a line feed, the last one too. Going past nine lines gives the numbers two
// widths, which the padding cases need.
std::string numbered_lines(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += "l" + std::to_string(i) + "\n";
    return out;
}

}  // namespace

// The empty text has no lines at all, so nothing is prefixed or numbered. A lone line feed, in
// contrast, is one empty line and becomes "<>\n" in the examples.
TEST(Transforms, EveryFunctionMapsTheEmptyTextToTheEmptyText) {
    for (const Named& f : all_functions()) EXPECT_EQ(f.function(""), "") << f.name;
}

// The line functions set one final line feed aside and put it back last. "b\na\n\n" therefore
// holds the lines b, a and an empty one, which sorts to the front. Sorting compares keys but keeps
// the lines as written: descending and without case, "b\nB\na" stays as it is because b and B tie
// and keep their order. Dropping duplicates keeps the earliest of a tie, so "B\na\nb\nA" gives
// "B\na".
TEST(Transforms, Examples) {
    // Numbers are padded to the width of the largest, so 1 becomes " 1: " beside "12: ". Removing
    // them skips the blanks in front, the digits, at most one separator and one blank, which is
    // why "3.  x" keeps one space and the round trip is exact.
    const std::string twelve = numbered_lines(12);
    // Longer than the width of 10 it is wrapped at: a word is never split, so it gets a line to
    // itself and sticks out.
    const std::string long_word(15, 'w');
    // In title case a digit or hyphen lets a new word begin but an apostrophe does not, hence
    // "3Rd" and "O'neil". Wrapping to 10 breaks before "ccc", since "aaa bbb ccc" needs 11. Detab
    // fills up to the next multiple of the width: in "abcde\tx" the tab stands at column 5 and
    // becomes three spaces. Entab touches only leading blanks: nine spaces are two full stops and
    // one left over, and in "  \tx" the tab reaches column 4 by itself, so the spaces go.
    const Case cases[] = {
        // Prefix and suffix.
        {"prefix every line, empty ones too", around("- ", ""), "a\n\nc\n", "- a\n- \n- c\n"},
        {"suffix without a final line feed", around("", ";"), "a\nb", "a;\nb;"},
        {"both on a lone line feed", around("<", ">"), "\n", "<>\n"},
        {"carriage returns stay inside", around("[", "]"), "a\r\n", "[a\r]\n"},
        // Case.
        {"upper ß", upper_case, "straße", "STRASSE"},
        {"upper keeps bytes that are not UTF-8", upper_case,
         "a\xff"
         "b\xc3",
         "A\xff"
         "B\xc3"},
        {"lower final sigma", lower_case, "ΣΑΣ ΣΑΣ.", "σας σας."},
        {"lower sigma before a line feed", lower_case, "ΑΣ\nΑΣ", "ας\nας"},
        {"lower capital I with dot", lower_case, "İ", "i\u0307"},
        {"title words", title_case, "the o'neil café 3rd", "The O'neil Café 3Rd"},
        {"title hyphen", title_case, "hello-world", "Hello-World"},
        {"title ß inside a word", title_case, "straße", "Straße"},
        {"title ß at a word start", title_case, "ßa", "SSa"},
        {"title dz uses upper case, not title case", title_case, "ǆx", "Ǆx"},
        {"title typographic apostrophe", title_case, "it\u2019s MINE", "It\u2019s Mine"},
        {"toggle", toggle_case, "Hello ß", "hELLO SS"},
        {"toggle micro and y diaeresis", toggle_case, "µÿ", "ΜŸ"},
        {"toggle leaves title-case letters and digits", toggle_case, "ǅ1!", "ǅ1!"},
        // Line order.
        {"sort sets the final line feed aside", sort_with(false, false, false), "b\na\n", "a\nb\n"},
        {"sort puts the empty last line first", sort_with(false, false, false), "b\na\n\n", "\na\nb\n"},
        {"sort by bytes", sort_with(false, false, false), "é\nz\nZ\na", "Z\na\nz\né"},
        {"sort is stable when descending", sort_with(true, true, false), "b\nB\na", "b\nB\na"},
        {"sort without case, without duplicates", sort_with(false, true, true), "b\nB\na", "a\nb"},
        {"sort without duplicates keeps the earliest", sort_with(true, true, true), "B\na\nb\nA", "B\na"},
        {"sort carriage returns are characters", sort_with(false, false, false), "b\r\na\r\n", "a\r\nb\r\n"},
        {"sort a lone line feed", sort_with(false, false, false), "\n", "\n"},
        {"dedup", dedup_lines, "a\nb\na\nA\n", "a\nb\nA\n"},
        {"dedup counts white space", dedup_lines, "a\na \na\n", "a\na \n"},
        {"reverse", reverse_lines, "1\n2\n3\n", "3\n2\n1\n"},
        {"reverse keeps the empty last line", reverse_lines, "1\n2\n\n", "\n2\n1\n"},
        // Line numbers.
        {"number a lone line feed", add_line_numbers, "\n", "1: \n"},
        {"number an empty line", add_line_numbers, "a\n\nc", "1: a\n2: \n3: c"},
        {"number twelve lines", add_line_numbers, twelve,
         " 1: l1\n 2: l2\n 3: l3\n 4: l4\n 5: l5\n 6: l6\n 7: l7\n 8: l8\n 9: l9\n10: l10\n11: l11\n12: "
         "l12\n"},
        {"unnumber", remove_line_numbers, "  12) item\n7:x\n12\nb2\n   ", "item\nx\n\nb2\n   "},
        {"unnumber without separators", remove_line_numbers, "42abc\n2024 was", "abc\nwas"},
        {"unnumber takes one separator and one blank", remove_line_numbers, "3.  x\n4..y\n5\tz", " x\n.y\nz"},
        {"unnumber round trip", remove_line_numbers, add_line_numbers(twelve), twelve},
        // Wrapping and joining.
        {"wrap", wrap_at(10), "aaa bbb ccc\n\n  x   y", "aaa bbb\nccc\n\nx y"},
        {"wrap joins a paragraph's lines", wrap_at(80), "one\ntwo\n three\n", "one two three\n"},
        {"wrap a long word stands alone", wrap_at(10), "a " + long_word + " b", "a\n" + long_word + "\nb"},
        {"wrap at width 0 puts every word alone", wrap_at(0), "a b\tc", "a\nb\nc"},
        {"wrap counts characters, not bytes", wrap_at(5), "éé éé é", "éé éé\né"},
        {"wrap blank lines stay, emptied", wrap_at(80), "a\n \t\n\nb", "a\n\n\nb"},
        {"wrap a lone line feed", wrap_at(80), "\n", "\n"},
        {"wrap no-break space is white space", wrap_at(80), "a\u00a0b", "a b"},
        {"join", remove_line_breaks, "a\n b \n\n\nc\n", "a b\n\n\nc\n"},
        {"join keeps inner white space", remove_line_breaks, "a  b\nc", "a  b c"},
        {"trim", trim_trailing, "a \t\nb  \r\nc", "a\nb  \r\nc"},
        // Tabs and spaces.
        {"detab after text", detab_at(4), "ab\tc", "ab  c"},
        {"detab leading tabs", detab_at(4), "\t\tx", "        x"},
        {"detab restarts each line", detab_at(4), "abcde\tx\n\ty", "abcde   x\n    y"},
        {"detab counts characters", detab_at(4), "é\tx", "é   x"},
        {"detab width 0 acts as 1", detab_at(0), "a\tb", "a b"},
        {"entab leaves inner blanks", entab_at(4), "ab    c", "ab    c"},
        {"entab leading spaces", entab_at(4), "        x", "\t\tx"},
        {"entab six spaces", entab_at(4), "      x", "\t  x"},
        {"entab spaces then a tab", entab_at(4), "  \tx", "\tx"},
        {"entab three spaces stay", entab_at(4), "   x", "   x"},
        {"entab a line of blanks", entab_at(4), "         ", "\t\t "},
        {"entab width 8", entab_at(8), "        a\n    b\n", "\ta\n    b\n"},
        // Invisible and control characters.
        {"zap", zap_gremlins, "a\tb\nc\r\x01\u200d\u200b\x7f\u0085\u00ad\ufeff\u2065d",
         "a\tb\nc\u200d\u2065d"},
        {"zap a NUL", zap_gremlins, std::string("x\0y", 3), "xy"},
        // Quotes.
        {"educate", educate_quotes, "\"Hi,\" she said ('twas 90's).",
         "\u201cHi,\u201d she said (\u2018twas 90\u2019s)."},
        {"educate two in a row", educate_quotes, "\"\"", "\u201c\u201d"},
        {"educate after a dash", educate_quotes, "\u2014'x' \u2013\"y\"",
         "\u2014\u2018x\u2019 \u2013\u201cy\u201d"},
        {"educate leaves typographic quotes", educate_quotes, "\u201cx\u201d", "\u201cx\u201d"},
        {"straighten", straighten_quotes, "\u2018\u2019\u201a\u201b\u201c\u201d\u201e\u201f", "''''\"\"\"\""},
        {"straighten undoes educate", straighten_quotes, educate_quotes("\"Hi,\" she said ('twas 90's)."),
         "\"Hi,\" she said ('twas 90's)."},
    };
    // A straight quote opens at the start of the text and after a blank, a parenthesis, a dash or
    // another opening quote, and closes after a letter, digit or comma. That is why two in a row
    // both open, and why 'twas opens while the quote in 90's closes.
    for (const Case& c : cases) EXPECT_EQ(c.function(c.input), c.expected) << c.what;
}

// The third argument ignores case and the fourth reverses the order. "B" is byte 0x42 and sorts
// before "a", 0x61, until lowering makes it "b". "é" starts with byte 0xC3 and so follows "z".
// Equal keys stay equal in reverse too, which a stable descending sort depends on.
TEST(Transforms, CompareLinesOrdersKeysByBytes) {
    EXPECT_EQ(compare_lines("a", "ab", false, false), std::strong_ordering::less);
    EXPECT_EQ(compare_lines("a", "ab", false, true), std::strong_ordering::greater);
    EXPECT_EQ(compare_lines("B", "a", false, false), std::strong_ordering::less);
    EXPECT_EQ(compare_lines("B", "a", true, false), std::strong_ordering::greater);
    EXPECT_EQ(compare_lines("A", "a", true, true), std::strong_ordering::equal);
    EXPECT_EQ(compare_lines("z", "é", false, false), std::strong_ordering::less);
}

TEST(Transforms, CharacterClassesAreExactlyTheListedOnes) {
    for (char32_t c : {0x00AD, 0x034F, 0x061C, 0x115F, 0x1160, 0x17B4, 0x17B5, 0x180E, 0x200B, 0x200D,
                       0x200F, 0x202A, 0x202E, 0x2060, 0x2064, 0x2066, 0x206F, 0x3164, 0xFEFF, 0xFFA0})
        EXPECT_TRUE(is_invisible_char(c)) << std::hex << uint32_t(c);
    // Several of these sit right beside a listed character, to pin the ends of the ranges: 0x200A
    // comes before 0x200B, 0xFEFE before 0xFEFF, and 0x2065 lies in the gap between 0x2064 and
    // 0x2066.
    for (char32_t c : {0x0020, 0x00A0, 0x200A, 0x2010, 0x2029, 0x2065, 0x2070, 0xFEFE, 0xFFA1})
        EXPECT_FALSE(is_invisible_char(c)) << std::hex << uint32_t(c);
    // The gremlins add control characters to the invisible ones. The carriage return is among
    // them, while tab and line feed are not.
    for (char32_t c : {0x00, 0x0D, 0x1F, 0x7F, 0x85, 0x9F, 0x200B, 0xFEFF})
        EXPECT_TRUE(is_gremlin(c)) << uint32_t(c);
    // U+200D is the exception between the two classes: invisible, as checked above, but no
    // gremlin, so zap_gremlins leaves it in the text.
    for (char32_t c : {0x09, 0x0A, 0x20, 0xA0, 0x200D, 0x2065, 0x1F600})
        EXPECT_FALSE(is_gremlin(c)) << uint32_t(c);
    // Only the carriage return and U+200B count; the line feed and U+200D do not.
    EXPECT_EQ(count_gremlins("a\r\n\u200b\u200d"), 2u);
}

TEST(Transforms, StrippingLeadingInvisiblesCountsWhatGoes) {
    const std::string text = "\u200bx\n \ufeffy";
    // The flag says whether the text itself begins at a line start. If it does, the first U+200B
    // goes. On the second line the space in front does not shield U+FEFF: the space stays and the
    // character behind it is removed, which makes two.
    auto at_start = strip_leading_invisibles(text, true);
    EXPECT_EQ(at_start.text, "x\n y");
    EXPECT_EQ(at_start.removed, 2u);
    // Taken as the middle of a line, the text keeps its first U+200B, and only the line after the
    // line feed is stripped.
    auto inside = strip_leading_invisibles(text, false);
    EXPECT_EQ(inside.text, "\u200bx\n y");
    EXPECT_EQ(inside.removed, 1u);
    // A carriage return starts a line too, and U+200D counts here.
    auto joiner = strip_leading_invisibles("a\r\u200dz\u200b", false);
    EXPECT_EQ(joiner.text, "a\rz\u200b");
    EXPECT_EQ(joiner.removed, 1u);
}

// The lines are treated as one run of words, and their own breaks do not survive. With a width of
// 9, "one two three" needs 13 and "three four" 10, so both break, while "four five" is exactly 9
// and fits, though its words come from different lines. The result goes behind what the vector
// already holds.
TEST(Transforms, WrapParagraphAppendsItsLines) {
    std::vector<std::string> out{"kept"};
    const std::string_view lines[] = {"  one two", "three\tfour  ", "five"};
    wrap_paragraph(lines, 9, out);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "one two", "three", "four five"}));
}
