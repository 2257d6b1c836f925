/*
 * Checks how snippets travel between TOML text, files and the list offered for a language. Parsing
 * and writing are first tried on plain strings, then through files in a scoped home, and the two
 * directions are joined by writing a list and reading it back. The built-in set serves as the
 * fallback for a missing file and as test data for the writer and the language filter. The last
 * test follows a SnippetLibrary, which holds on to its first result until a new list is stored.
 */
#include "config/snippets/snippets_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/home.h"
#include "support/log_capture.h"

namespace tessarin::config {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as given, which the invalid UTF-8 and NUL cases need. The
// stream is a temporary, so the file is closed, and its content written out, before the function
// returns.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Joins name and trigger, as in "for loop/for", so that entries sharing a trigger can still be
// told apart in a failure message.
std::vector<std::string> names(const std::vector<const Snippet*>& snippets) {
    std::vector<std::string> out;
    for (const Snippet* s : snippets) out.push_back(s->name + "/" + s->trigger);
    return out;
}

TEST(SnippetsFile, ReadsEntriesOfEveryShape) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Snippet> snippets;  // when read
        // Null means the text must parse and give the snippets above; otherwise the snippets are
        // not looked at.
        const char* error = nullptr;    // part of the error text otherwise
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"only comments", "# nothing\n", {}},
        {"table with every key, in another order",
         "[[snippet]]\nbody = 'b'\ndescription = 'd'\nlanguages = ['c', 'go']\ntrigger = 't'\nname = 'n'\n",
         {{"n", "t", {"c", "go"}, "d", "b"}}},
        {"missing optional keys and an extra key",
         "extra = 1\n[[snippet]]\nname = 'n'\nbody = 'b'\ncolor = 3\n",
         {{"n", "", {}, "", "b"}}},
        {"array entry", "snippet = [['n', 't', ['rust'], 'd', 'b']]\n", {{"n", "t", {"rust"}, "d", "b"}}},
        {"BOM", "\xEF\xBB\xBF[[snippet]]\nname = 'n'\nbody = 'b'\n", {{"n", "", {}, "", "b"}}},
        {"missing body", "[[snippet]]\nname = 'n'\n", {}, "snippet 1 has no body"},
        {"missing name",
         "[[snippet]]\nname = 'a'\nbody = 'b'\n[[snippet]]\nbody = 'b'\n",
         {},
         "snippet 2 has no name"},
        {"name given twice", "[[snippet]]\nname = 'a'\nname = 'b'\nbody = 'b'\n", {}, "s.toml: "},
        {"wrong type", "[[snippet]]\nname = 'n'\nbody = 3\n", {}, "body is an integer"},
        {"language not a string",
         "[[snippet]]\nname = 'n'\nbody = 'b'\nlanguages = [1]\n",
         {},
         "not a string"},
        {"short array entry", "snippet = [['n', 't', [], 'b']]\n", {}, "not 4 values"},
        {"snippet not an array", "snippet = 'x'\n", {}, "not an array of tables"},
        {"broken TOML", "[[snippet]\n", {}, "s.toml: "},
    };
    for (const Case& c : cases) {
        auto read = parse_snippets_text(c.text, "s.toml");
        // On failure the message must contain the expected part and also begin with the name
        // passed in, which is how a reader learns which file is meant.
        if (c.error) {
            ASSERT_FALSE(read) << c.what;
            EXPECT_NE(read.error().find(c.error), std::string::npos) << c.what << ": " << read.error();
            EXPECT_EQ(read.error().rfind("s.toml: ", 0), 0u) << c.what;
        } else {
            ASSERT_TRUE(read) << c.what << ": " << read.error();
            EXPECT_EQ(*read, c.snippets) << c.what;
        }
    }
}

TEST(SnippetsFile, AMissingFileGivesTheBuiltInSnippetsAndAnUnreadableOneAnError) {
    test::ScopedHome home;
    const fs::path path = home.work() / "snippets.toml";
    EXPECT_EQ(read_snippets_file(path), builtin_snippets());  // missing
    // \xE9 is é in Latin-1 but an incomplete sequence in UTF-8. It follows the five characters "#
    // caf", hence column 6.
    write(path, "# caf\xE9\n[[snippet]]\n");
    auto latin1 = read_snippets_file(path);  // not UTF-8: said, with its place
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error(), path.string() + ": the text is not valid UTF-8 (line 1, column 6)");
    // The length is given because the text starts with a NUL. Without it the string would be
    // empty, and an empty file is valid.
    write(path, std::string("\0\x01\x02\x03", 4));
    auto binary = read_snippets_file(path);  // UTF-8, but not TOML
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().rfind(path.string() + ": ", 0), 0u);
    // An existing empty file means no snippets at all, unlike a missing one, which gives the
    // built-in set.
    write(path, "");
    EXPECT_EQ(read_snippets_file(path), std::vector<Snippet>{});
}

TEST(SnippetsFile, HugeFileReads) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "[[snippet]]\nname = 'n" + std::to_string(i) + "'\nbody = '''\n$1 x'''\n";
    auto read = parse_snippets_text(text, "big.toml");
    ASSERT_TRUE(read);
    // All 20000 entries must arrive. TOML drops a line feed that directly follows the opening
    // quotes, so the body begins at $1.
    EXPECT_EQ(read->size(), 20000u);
    EXPECT_EQ(read->back().body, "$1 x");
}

TEST(SnippetsFile, BuiltInSetIsThe41InOrder) {
    auto builtins = builtin_snippets();
    // Stops on a wrong count, since the fixed positions 3 and 8 are read below.
    ASSERT_EQ(builtins.size(), 41u);
    EXPECT_EQ(builtins.front().name, "Today's date");
    EXPECT_EQ(builtins[3].body, "for (${1:int i = 0}; ${2:i < n}; ${3:i++}) {\n\t$0\n}");
    EXPECT_EQ(builtins[8].body, "printf(\"${1:%d}\\n\", ${2:value});");
    EXPECT_EQ(builtins.back().name, "Table");
    for (const Snippet& s : builtins) EXPECT_TRUE(s.description.empty()) << s.name;
}

TEST(SnippetsFile, WritesHeaderAndSectionsThatReadBack) {
    std::vector<Snippet> snippets = builtin_snippets();
    // A body or description containing ''' cannot stand in a literal multi-line string, so the
    // writer must choose an escaped one here.
    snippets.push_back({"quotes", "q", {}, "has ''' in it", "a ''' b \\ \" $1"});
    // No trigger, languages or description: those keys must be left out. The backslash stays as
    // typed, and the final line feed has to survive.
    snippets.push_back({"bare", "", {}, "", "just\ttext\\n\n"});
    // A carriage return and a control character have no literal form that reads back unchanged, so
    // this body depends on escaping. The read-back at the end checks it.
    snippets.push_back({"controls", "c\"1", {"c", "x y"}, "", "cr\r\nbell\x07"});
    std::string text = snippets_file_text(snippets);

    // The header's first and last lines, and the blank line after it.
    EXPECT_EQ(text.rfind("# Tessarin snippets. Type a snippet's trigger and press Tab to insert it, or\n", 0),
              0u);
    const std::string header_end =
        "# typescript, sh, html, markdown...); leave them out for every language.\n\n[[snippet]]\n";
    EXPECT_NE(text.find(header_end), std::string::npos);
    // Counts the line feeds before the first [[snippet]] in the text, so a line added to the
    // header changes this number.
    EXPECT_EQ(std::count(text.begin(), text.begin() + text.find("[[snippet]]"), '\n'), 17);
    EXPECT_NE(text.find("[[snippet]]\nname = \"for loop\"\ntrigger = \"for\"\nlanguages = [\"c\", \"cpp\", "),
              std::string::npos);
    EXPECT_NE(text.find("body = '''\nfor (${1:int i = 0}; ${2:i < n}; ${3:i++}) {\n\t$0\n}'''\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("name = \"quotes\"\ntrigger = \"q\"\ndescription = \"has ''' in it\"\n"
                        "body = \"a ''' b \\\\ \\\" $1\"\n\n"),
              std::string::npos);
    // The body's own line feed comes before the closing quotes, which therefore stand on a line by
    // themselves.
    EXPECT_NE(text.find("[[snippet]]\nname = \"bare\"\nbody = '''\njust\ttext\\n\n'''\n\n"),
              std::string::npos);

    auto read = parse_snippets_text(text, "s.toml");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, snippets);
}

TEST(SnippetsFile, WriteCreatesTheFolder) {
    test::ScopedHome home;
    const fs::path path = home.work() / "a" / "b" / "snippets.toml";
    ASSERT_TRUE(write_snippets_file(builtin_snippets(), path));
    EXPECT_EQ(read_snippets_file(path), builtin_snippets());
    // A plain file now stands where a folder is needed, so the folder cannot be made and the write
    // must report failure.
    write(home.work() / "file", "x");
    EXPECT_FALSE(write_snippets_file({}, home.work() / "file" / "snippets.toml"));
}

TEST(SnippetsFile, LanguageSnippetsComeFirst) {
    std::vector<Snippet> snippets = builtin_snippets();
    // Has no languages, so it fits each case, and shares the trigger "for" with the built-in loop.
    // In the C case both are offered: a repeated trigger hides neither.
    snippets.push_back({"Fix", "for", {}, "", "fix"});
    struct Case {
        std::optional<std::string> language;
        std::vector<std::string> first;
        size_t count;
    };
    // Without a language only the three general snippets remain. "C" gives the same three, as
    // language names are compared with case. For rust, the six named ones and the three general
    // ones make 9.
    const Case cases[] = {
        {"c", {"main function/main", "for loop/for", "if/if"}, 10},
        {"rust",
         {"Function/fn", "Test/test", "Tests module/tests", "impl block/impl", "match/match",
          "struct/struct"},
         9},
        {std::nullopt, {"Today's date/date", "Lorem ipsum/lorem", "Fix/for"}, 3},
        {"C", {"Today's date/date"}, 3},
    };
    for (const Case& c : cases) {
        auto chosen = names(snippets_for_language(snippets, c.language));
        // The count is asserted first because the next line steps first.size() places into the
        // result.
        ASSERT_EQ(chosen.size(), c.count) << c.language.value_or("none");
        EXPECT_EQ(std::vector<std::string>(chosen.begin(), chosen.begin() + c.first.size()), c.first);
        EXPECT_EQ(chosen.back(), "Fix/for");
    }
}

TEST(SnippetsFile, LibraryReadsOnceAndFallsBackWithAWarning) {
    test::ScopedHome home;
    const fs::path path = home.work() / "snippets.toml";
    // The header lacks a bracket, so the library cannot use this file and falls back.
    write(path, "[[snippet]\nname = 'only'\n");
    SnippetLibrary library(path);
    test::LogCapture logs;
    EXPECT_EQ(load_snippets(library), builtin_snippets());
    auto warnings = logs.messages(spdlog::level::warn, "tessarin::editor::snippet_view");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Using the built-in snippets: " + path.string() + ": ", 0), 0u);

    // An empty file would give zero snippets if it were read again, so 41 proves that the first
    // result, even a fallback, is kept.
    write(path, "");  // not read again until replaced
    EXPECT_EQ(load_snippets(library).size(), 41u);
    // Storing replaces the kept list, and the next load returns it without another warning.
    store_snippets(library, {{"mine", "m", {}, "", "x"}});
    EXPECT_EQ(load_snippets(library).size(), 1u);
    EXPECT_EQ(logs.messages(spdlog::level::warn).size(), 1u);

    // Without a path, the library uses snippets.toml in the config folder of the scoped home.
    SnippetLibrary in_config;
    EXPECT_EQ(in_config.path().value(), home.config_dir() / "snippets.toml");
}

}  // namespace
}  // namespace tessarin::config
