// macros.toml: the shapes the reader takes and refuses, the exact text the
// writer makes, and the quoting every written text goes through.

#include "config/macros/macros_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "config/toml_write.h"
#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
using config::Macro;
using config::Step;
namespace fs = std::filesystem;

namespace {

// Checks macros.toml in three layers: text in memory through parse_macros, a file at a given path
// through write_macros_file and read_macros_file, and the user's own file through
// load_saved_macros. The in-memory tests are plain TESTs, while those that touch the disk use this
// fixture, whose file() lies in the configuration folder of the test home. Writer tests first
// compare exact bytes, then read the same file back, so the two sides are held to one format.
// Refusals are checked by a part of the error text, or for a saved file by the warning in the log.
class MacrosFileTest : public test::HomeTest {
protected:
    fs::path file() { return home_.config_dir() / "macros.toml"; }
    // Opened as binary so that the bytes reach the disk as given, and replacing what an earlier
    // call wrote. The folder is made first because a stream does not create one. The stream is a
    // temporary, so it is flushed and closed before the method returns and a reader can follow at
    // once.
    void write(std::string_view bytes) {
        fs::create_directories(home_.config_dir());
        std::ofstream(file(), std::ios::binary) << bytes;
    }
};

// Case rows take its data() as a C string, which works because the view covers a whole literal and
// so ends in a NUL.
constexpr std::string_view UNTAGGED = "a step holds a text as one of type, text, key, vim or action";

}  // namespace

// parse_macros is strict: one step of no kind refuses the whole text. That differs from
// load_saved_macros, which gives up only the macro that holds the bad step.
TEST(MacrosFile, ReadsEveryShapeAndRefusesTheWrongOnes) {
    struct Case {
        const char* label;
        const char* text;
        // The macros read; none when the file is refused.
        std::optional<std::vector<Macro>> read;
        // Part of the error of a refused file.
        const char* error = "";
    };
    const Case cases[] = {
        {"empty", "", std::vector<Macro>{}},
        {"comments only", "# nothing\n# here\n", std::vector<Macro>{}},
        {"other keys only", "version = 2\n", std::vector<Macro>{}},
        {"each kind",
         "[[macro]]\nname = \"m\"\nsteps = [{ type = \"ab\" }, { text = \"x\\ny\" }, { key = \"Ctrl+Left\" "
         "},\n"
         "  { action = \"undo\" }, { action = \"encoding\", parameter = \"'utf-8'\" },\n"
         "  { vim = \"A(<Esc>j0\" }, { vim = \"x<Esc>\", mode = \"insert\" },\n"
         "  { vim = \"dd\", mode = \"normal\" }]\n",
         std::vector<Macro>{
             {"m",
              {Step::type("ab"), Step::text("x\ny"), Step::key("Ctrl+Left"), Step::action("undo"),
               Step::action("encoding", "'utf-8'"), Step::vim("A(<Esc>j0"),
               Step::vim("x<Esc>", Step::VimMode::Insert), Step::vim("dd")}}}},
        {"kind order: type before text",
         "macro = [{ name = \"m\", steps = [{ text = \"t\", type = \"y\" }] }]",
         std::vector<Macro>{{"m", {Step::type("y")}}}},
        {"a kind that is no string is passed over",
         "macro = [{ name = \"m\", steps = [{ text = 5, key = \"Tab\" }] }]",
         std::vector<Macro>{{"m", {Step::key("Tab")}}}},
        {"unknown keys are dropped",
         "macro = [{ name = \"m\", steps = [{ key = \"Tab\", mine = 1 }], x = 2 }]",
         std::vector<Macro>{{"m", {Step::key("Tab")}}}},
        {"no steps", "[[macro]]\nname = \"m\"\n", std::vector<Macro>{{"m", {}}}},
        {"positional macro, name only", "macro = [[\"m\"]]", std::vector<Macro>{{"m", {}}}},
        {"positional macro with steps", "macro = [[\"m\", [{ key = \"Up\" }]]]",
         std::vector<Macro>{{"m", {Step::key("Up")}}}},
        {"repeated names are kept", "macro = [{ name = \"a\" }, { name = \"a\" }]",
         std::vector<Macro>{{"a", {}}, {"a", {}}}},
        {"a parameter that is no string",
         "macro = [{ name = \"m\", steps = [{ action = \"undo\", parameter = 3 }] }]", std::nullopt,
         UNTAGGED.data()},
        {"a vim mode of no such name",
         "macro = [{ name = \"m\", steps = [{ vim = \"x\", mode = \"visual\" }] }]", std::nullopt,
         "mode is \"normal\" or \"insert\""},
        {"a vim mode that is no string", "macro = [{ name = \"m\", steps = [{ vim = \"x\", mode = 1 }] }]",
         std::nullopt, "mode is \"normal\" or \"insert\""},
        {"a step that is an array", "macro = [{ name = \"m\", steps = [[\"Up\"]] }]", std::nullopt,
         UNTAGGED.data()},
        {"a step of no kind", "macro = [{ name = \"m\", steps = [{ keys = \"Up\" }] }]", std::nullopt,
         UNTAGGED.data()},
        {"a macro without name", "[[macro]]\nsteps = []\n", std::nullopt, "name"},
        {"a name that is no string", "[[macro]]\nname = 1\n", std::nullopt, "name"},
        {"steps that are no array", "[[macro]]\nname = \"m\"\nsteps = \"Up\"\n", std::nullopt, "steps"},
        {"macro that is no array", "macro = 1\n", std::nullopt, "macro"},
        {"a key given twice", "[[macro]]\nname = \"a\"\nname = \"b\"\n", std::nullopt, ""},
        {"TOML syntax", "[[macro]\n", std::nullopt, ""},
        {"not UTF-8", "[[macro]]\nname = \"\xff\"\n", std::nullopt, ""},
        {"binary", "\x01\x02\x03\x89PNG", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto read = config::parse_macros(c.text, "macros.toml");
        // An empty vector and no value are different outcomes: the first is a file that was
        // accepted and holds no macros, the second a file that was refused.
        if (c.read) {
            ASSERT_TRUE(read) << c.label << ": " << read.error().message;
            EXPECT_EQ(*read, *c.read) << c.label;
        } else {
            ASSERT_FALSE(read) << c.label;
            // A row with an empty error text accepts any message, since find("") gives 0. Such
            // rows check the refusal alone and do not depend on the TOML parser's wording.
            EXPECT_NE(read.error().message.find(c.error), std::string::npos)
                << c.label << ": " << read.error().message;
        }
    }
}

TEST(MacrosFile, RefusesBinaryAndAByteOrderMarkIsRead) {
    // Bytes the text reader never sees as TOML; a NUL in the middle is one.
    EXPECT_FALSE(config::parse_macros(std::string("[[macro]]\nname = \"a\0\"\n", 20), "m.toml"));
    // The three bytes are U+FEFF in UTF-8. They must be dropped before parsing, so that the table
    // header stands at the very start of the text.
    auto bom = config::parse_macros("\xEF\xBB\xBF[[macro]]\nname = \"a\"\n", "m.toml");
    ASSERT_TRUE(bom) << bom.error().message;
    EXPECT_EQ(*bom, (std::vector<Macro>{{"a", {}}}));
}

TEST(MacrosFile, QuotesControlsAsTheFileNeedsThem) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"plain é", "\"plain é\""},
        {"\t\n\r\"\\", "\"\\t\\n\\r\\\"\\\\\""},
        {"\b\f\x01\x1f\x7f", "\"\\u0008\\u000C\\u0001\\u001F\\u007F\""},
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\"\\u0080\\u009F\xC2\xA0\""},
    };
    for (auto& c : cases) EXPECT_EQ(config::toml_write::quote(c.text), c.quoted) << c.text;
}

TEST_F(MacrosFileTest, WritesTheHeaderAndOneLinePerStep) {
    ASSERT_TRUE(config::write_macros_file({}, file()));
    auto empty = base::read_file(file());
    ASSERT_TRUE(empty);
    // The size is fixed here because the second half of the test cuts the header off at 938. A
    // change to the header text needs both numbers changed.
    EXPECT_EQ(empty->size(), 938u);
    EXPECT_EQ(*empty, config::MACROS_FILE_HEADER);
    // The header ends in an empty line, so the first [[macro]] can follow it directly.
    EXPECT_TRUE(empty->ends_with("for <\n\n"));

    const std::vector<Macro> macros = {
        {"a \"q\"\t\x01",
         {Step::type("ab"), Step::key("Return"), Step::action("encoding", "'utf-8'"),
          Step::vim("A\"<lt><Esc>"), Step::vim("hi<Esc>", Step::VimMode::Insert)}},
        {"empty", {}},
    };
    // Written over the file from the first half: the header stands once and the macros follow it,
    // so nothing is appended to the old text.
    ASSERT_TRUE(config::write_macros_file(macros, file()));
    auto bytes = base::read_file(file());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(938),
              "[[macro]]\n"
              "name = \"a \\\"q\\\"\\t\\u0001\"\n"
              "steps = [\n"
              "    { type = \"ab\" },\n"
              "    { key = \"Return\" },\n"
              "    { action = \"encoding\", parameter = \"'utf-8'\" },\n"
              "    { vim = \"A\\\"<lt><Esc>\" },\n"
              "    { vim = \"hi<Esc>\", mode = \"insert\" },\n"
              "]\n"
              "\n"
              "[[macro]]\n"
              "name = \"empty\"\n"
              "steps = [\n"
              "]\n"
              "\n");
    auto read = config::read_macros_file(file());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, macros);
}

TEST_F(MacrosFileTest, AMissingFileHoldsNoMacrosAndABrokenOneIsOnlyLogged) {
    // Nothing has been written in this test yet, so the file does not exist. That is a normal
    // state and gives an empty list, not an error.
    auto missing = config::read_macros_file(file());
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    EXPECT_EQ(*config::macros_file_path(), file());

    write("[[macro]]\nname = \"kept\"\n");
    EXPECT_EQ(config::load_saved_macros(), (std::vector<Macro>{{"kept", {}}}));

    write("[[macro]\n");
    // Made after the good file was loaded, so the one warning expected below can come only from
    // the broken file.
    test::LogCapture log;
    EXPECT_TRUE(config::load_saved_macros().empty());
    auto warnings = log.messages(spdlog::level::warn, "tessarin::editor::macros");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Ignoring the macros file: ")) << warnings[0];
    EXPECT_EQ(*base::read_file(file()), "[[macro]\n") << "the reader never changes the file";
}

TEST_F(MacrosFileTest, WritingMakesTheFolderAndAFailureIsReported) {
    // Neither "a" nor "b" exists yet, so the writer has to make more than one level.
    fs::path nested = home_.work() / "a" / "b" / "macros.toml";
    ASSERT_TRUE(config::write_macros_file({{"m", {}}}, nested));
    EXPECT_TRUE(fs::exists(nested));

    fs::create_directories(home_.work());
    // A plain file stands where the folder would have to be, so making the folder fails whatever
    // rights the test runs with.
    std::ofstream(home_.work() / "plain") << "x";
    EXPECT_FALSE(config::write_macros_file({}, home_.work() / "plain" / "macros.toml"));
}
