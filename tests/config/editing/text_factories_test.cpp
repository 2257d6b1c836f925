// Saved Text Factory chains: the exact bytes written, the reading of any
// array of strings with the place of a fault, names, and the listing.

#include "config/editing/text_factories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/editing/string_list_file.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;
using Chain = std::vector<std::string>;

// Checks saved chains at three levels: the text made by render_text_factory and read by
// parse_text_factory, the rule for names, and the files in a folder. A factory's name becomes its
// file name with ".json" added, which is why names are checked and why listing strips the ending.
// The folder tests go through save, load and list, each given the folder to work in.
TEST(TextFactoryFile, WritesTheChainOneIdALineAndAnEmptyChainAsBrackets) {
    EXPECT_EQ(config::render_text_factory(Chain{"uppercase", "sort"}), "[\n  \"uppercase\",\n  \"sort\"\n]");
    EXPECT_EQ(config::render_text_factory(Chain{}), "[]");
    EXPECT_EQ(config::render_text_factory(Chain{"é \"q\" \\"}), "[\n  \"é \\\"q\\\" \\\\\"\n]");
}

TEST(TextFactoryFile, ReadsAnyArrayOfStringsAndWhatItWroteItself) {
    // The last chain holds a line break, a non-ASCII letter and U+2028, which must survive
    // rendering and parsing unchanged.
    for (const Chain& chain : {Chain{}, Chain{"a"}, Chain{"uppercase", "x\ny", "ü", "\u2028"}}) {
        auto read = config::parse_text_factory(config::render_text_factory(chain));
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, chain);
    }
    // Spacing that the writer would not produce is accepted, and so is an empty string as an id.
    auto read = config::parse_text_factory(" [\"sort\",\"dedup\" ,\n\"\"]\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (Chain{"sort", "dedup", ""}));
}

TEST(TextFactoryFile, RefusesOtherShapesAndSaysWhereTheTextBreaks) {
    // Faults of shape name the type found and give no place, while faults of syntax or encoding
    // end in a line and column counted from 1. Columns count characters, not bytes: in ["é", ü]
    // the ü is reported at column 7, though é takes two bytes and puts it at byte 8.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"{}", "invalid type: object, expected an array of strings"},
        {"7", "invalid type: number, expected an array of strings"},
        {"[\"a\", 1]", "invalid type: number, expected a string"},
        {"[[\"a\"]]", "invalid type: array, expected a string"},
        {"[\"a\",\n  x]", "syntax error while parsing value - invalid literal at line 2 column 3"},
        {"[\"é\", ü]", "syntax error while parsing value - invalid literal at line 1 column 7"},
        {"",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at "
         "line 1 "
         "column 1"},
        {"[] []",
         "syntax error while parsing value - unexpected '['; expected end of input at line 1 column 4"},
        {"[\"a\"]\n\xff", "the text is not valid UTF-8 at line 2 column 1"},
    };
    for (const Case& c : cases) {
        auto read = config::parse_text_factory(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().message, c.error) << c.text;
    }
}

TEST(TextFactoryFile, NamesThatCannotBeFileNamesAreRefused) {
    const std::string refused_tail =
        "” can't be a factory's name: it is used as a file name, so it can't contain “/” or start with a "
        "dot.";
    // An empty name has a message of its own, since the other one quotes the name.
    EXPECT_EQ(config::factory_name_refusal(""), "Please enter a name for the factory.");
    // Control characters are refused beside slashes and a leading dot. U+0085 takes two bytes in
    // UTF-8, so looking for single low bytes would miss it. The length limit lies between 200,
    // accepted below, and 201.
    for (std::string name :
         {std::string(".hidden"), std::string("a/b"), std::string("/"), std::string("tab\there"),
          std::string("del\x7f"), std::string("c1\u0085"), std::string(201, 'n')})
        EXPECT_EQ(config::factory_name_refusal(name), "“" + name + refused_tail) << name;
    // Dots are refused at the start alone, so "a.b" and "x..y" pass.
    for (std::string name : {std::string("mine"), std::string("a.b"), std::string("with space"),
                             std::string("ü"), std::string(200, 'n'), std::string("x..y")})
        EXPECT_EQ(config::factory_name_refusal(name), std::nullopt) << name;
}

class TextFactoryFolderTest : public test::HomeTest {};

TEST_F(TextFactoryFolderTest, SavesIntoANewFolderAndLoadsBack) {
    auto folder = config::text_factories_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, home_.config_dir() / "factories");
    EXPECT_TRUE(config::text_factories_dir().empty());
    EXPECT_FALSE(fs::exists(*folder)) << "listing never creates the folder";

    // The folder does not exist yet, as checked above, so saving has to make it.
    ASSERT_TRUE(config::save_text_factory(*folder, "mine", Chain{"uppercase", "sort"}));
    EXPECT_EQ(test::read_file(*folder / "mine.json"), "[\n  \"uppercase\",\n  \"sort\"\n]");
    auto loaded = config::load_text_factory(*folder, "mine");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, (Chain{"uppercase", "sort"}));
    // Saving again replaces it.
    ASSERT_TRUE(config::save_text_factory(*folder, "mine", Chain{}));
    EXPECT_EQ(test::read_file(*folder / "mine.json"), "[]");
}

TEST_F(TextFactoryFolderTest, ListsJsonNamesInByteOrder) {
    const fs::path folder = home_.work() / "factories";
    for (const char* file : {"b.json", "B.json", "a.json", "Ä.json", "x.txt", "json", ".json",
                             "two.dots.json", "plain", "trailing.json.bak"})
        test::write_file(folder / file, "[]");
    fs::create_directories(folder / "dir.json");
    // A name that is not valid UTF-8 is left out of the listing.
    test::write_file(folder / "bad\xff.json", "[]");
    // Bytes decide the order: "B" is 0x42 and comes before "a" at 0x61, and "Ä" starts with 0xC3
    // and comes last. One ".json" is stripped, which leaves "two.dots", and a bare ".json" is
    // skipped. The directory dir.json is listed as well, because the name decides and not the kind
    // of entry.
    EXPECT_EQ(config::list_text_factories(folder),
              (std::vector<std::string>{"B", "a", "b", "dir", "two.dots", "Ä"}));
    EXPECT_TRUE(config::list_text_factories(home_.work() / "missing").empty());
}

TEST_F(TextFactoryFolderTest, LoadingAFolderOrAMissingFileFails) {
    const fs::path folder = home_.work() / "factories";
    // A directory with a fitting name would be listed, but loading it must fail just as a missing
    // file does.
    fs::create_directories(folder / "x.json");
    EXPECT_FALSE(config::load_text_factory(folder, "x"));
    EXPECT_FALSE(config::load_text_factory(folder, "missing"));
}

TEST_F(TextFactoryFolderTest, AFolderThatCannotBeMadeIsAnError) {
    // A regular file stands where a parent folder is needed, so the folder can't be created and
    // the save ends there.
    test::write_file(home_.work() / "file", "");
    auto saved = config::save_text_factory(home_.work() / "file" / "factories", "x", Chain{"sort"});
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("could not create folder"), std::string::npos)
        << saved.error().message;
}
