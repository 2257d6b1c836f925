// The Columns dialog's text work: reading the column number, splitting a
// line into fields, copying and deleting one column.

#include "editor/editing/columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessarin;

// The result is the typed number less one. Blanks around it are dropped, no-break and em spaces
// included, and one plus sign may lead. Other input gives 0, the same index as "1", so a caller
// cannot tell bad input from the first column. The largest 64-bit number still works:
// 18446744073709551615 gives 18446744073709551614, while one more overflows and gives 0.
TEST(Columns, ColumnNumbersCountFromOneAndAnythingElseMeansTheFirst) {
    struct Case {
        const char* typed;
        size_t index;
    } cases[] = {
        {"1", 0},
        {"2", 1},
        {" 2 ", 1},
        {"\u00a02\u2003", 1},
        {"+3", 2},
        {"007", 6},
        {"", 0},
        {"0", 0},
        {"-3", 0},
        {"2x", 0},
        {"x2", 0},
        {"2 3", 0},
        {"+", 0},
        {"++2", 0},
        {"٣", 0},
        {"18446744073709551615", size_t(18446744073709551614ULL)},
        {"18446744073709551616", 0},
        {"99999999999999999999999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor::parse_column_number(c.typed), c.index) << "“" << c.typed << "”";
}

// A line with n delimiters has n + 1 fields, so ",a," gives three, and the empty line gives one
// empty field, not none.
TEST(Columns, FieldsAreThePiecesBetweenDelimitersEmptyOnesIncluded) {
    using Fields = std::vector<std::string_view>;
    struct Case {
        const char* line;
        char delimiter;
        Fields fields;
    } cases[] = {
        {"a,b,c", ',', {"a", "b", "c"}},
        {"a", ',', {"a"}},
        {"", ',', {""}},
        {",a,", ',', {"", "a", ""}},
        {"a  b", ' ', {"a", "", "b"}},
        {"\"x,y\",z", ',', {"\"x", "y\"", "z"}},  // quotes mean nothing
        {"a\tb", '\t', {"a", "b"}},
        {"a|b;c", '|', {"a", "b;c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(editor::split_fields(c.line, c.delimiter), c.fields) << c.line;
}

// Positions 0 to 4 are the list itself; 5 and 6 lie past its end and show the fallback.
TEST(Columns, DelimitersFollowTheListAndDefaultToAComma) {
    const char expected[] = {',', '\t', ';', '|', ' ', ',', ','};
    for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(editor::column_delimiter(i), expected[i]) << i;
}

// A line that lacks the field gives an empty copied line and passes through deletion unchanged:
// with index 1, "d" copies as "" and stays "d". Deleting the first field takes the delimiter after
// it and deleting the last takes the one before it, so "a,b,c" becomes "b,c" or "a,b".
TEST(Columns, CopyGivesOneLinePerSourceLineAndDeleteRemovesTheFieldWithOneDelimiter) {
    struct Case {
        const char* text;
        char delimiter;
        size_t index;
        const char* copied;
        const char* deleted;
    } cases[] = {
        {"a,b,c\nd\n", ',', 1, "b\n\n", "a,c\nd\n"},
        {"a,b,c\nd\n", ',', 0, "a\nd\n", "b,c\n\n"},  // a line without the delimiter is emptied
        {"a,b,c\nd", ',', 2, "c\n", "a,b\nd"},
        {"a,b,c", ',', 5, "", "a,b,c"},
        {",,", ',', 1, "", ","},
        {"a  b", ' ', 1, "", "a b"},
        {"\"x,y\",z", ',', 1, "y\"", "\"x,z"},
        {"", ',', 0, "", ""},
        {"\n", ',', 0, "\n", "\n"},
        {"é;ü;ö\r\n", ';', 2, "ö\r\n", "é;ü\n"},  // a carriage return is an ordinary character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editor::copy_column(c.text, c.delimiter, c.index), c.copied)
            << c.text << " column " << c.index;
        EXPECT_EQ(editor::delete_column(c.text, c.delimiter, c.index), c.deleted)
            << c.text << " column " << c.index;
    }
}
