#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/toml_read.h"
#include "config/toml_breakers.h"

using namespace tessarin;

TEST(TomlRead, TextsThatBrokeTheParserAreParseErrors) {
    for (const std::string& text : test::TOML_BREAKERS) {
        SCOPED_TRACE(testing::PrintToString(text));
        auto table = config::parse_toml(text, "x.toml");
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().kind, base::ErrorKind::InvalidData);
        EXPECT_FALSE(table.error().message.empty());
    }
}

TEST(TomlRead, ErrorsSayWhereTheTextIsWrong) {
    auto table = config::parse_toml("a = 1\nb = \n", "x.toml");
    ASSERT_FALSE(table);
    EXPECT_NE(table.error().message.find("(line 2, column "), std::string::npos) << table.error().message;

    table = config::parse_toml("a = \"\xff\"\n", "x.toml");
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().message, "the text is not valid UTF-8 (line 1, column 6)");
}

TEST(TomlRead, NonAsciiCharactersAreNotWhiteSpace) {
    // Characters from the ranges where toml++'s white-space test had no
    // answer: outside a string they are an error, and after a line-ending
    // backslash in a multi-line string they end the skipped white space.
    for (const char* ch : {"\xc2\xab", "\xd2\x99", "\xe2\xb3\x9e", "\xe3\x81\x97"}) {
        SCOPED_TRACE(ch);
        EXPECT_FALSE(config::parse_toml(std::string("a = 1 ") + ch + "\n", "x.toml"));
        EXPECT_FALSE(config::parse_toml(std::string("a") + ch + " = 1\n", "x.toml"));
        auto table = config::parse_toml(std::string("s = \"\"\"x\\\n  ") + ch + "y\"\"\"\n", "x.toml");
        ASSERT_TRUE(table) << table.error().message;
        EXPECT_EQ(table->get("s")->value_or(std::string()), std::string("x") + ch + "y");
    }
}

TEST(TomlRead, ValidDocumentGivesItsTable) {
    auto table = config::parse_toml("# c\nname = \"caf\xc3\xa9\"\n[t]\nn = [1, 2]\n", "x.toml");
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ((*table)["name"].value_or(std::string()), "caf\xc3\xa9");
    EXPECT_EQ((*table)["t"]["n"][1].value_or(0), 2);
    EXPECT_EQ(config::toml_place((*table)["t"]["n"].node()->source()), "line 4, column 5");
}

TEST(TomlRead, EveryOtherFileReachesTomlppThroughTheReader) {
    // A file that included toml++ directly would get the parser without its
    // fence, and mixing the two breaks the one-definition rule.
    namespace fs = std::filesystem;
    const fs::path src = fs::path(TESSARIN_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || entry.path() == src / "config" / "toml_read.h") continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            EXPECT_EQ(line.find("<toml++/"), std::string::npos) << entry.path() << ": " << line;
    }
}
