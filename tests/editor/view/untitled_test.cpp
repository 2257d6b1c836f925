/*
 * Checks the names offered for documents without a file: the title of a new document and the file
 * name suggested for saving it. Tables drive the naming functions directly; the last two tests go
 * through suggested_file_name, which prefers a recorded path and otherwise works from the
 * language.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/view/untitled.h"

using namespace tessarin;

TEST(UntitledTitle, TakesTheFirstFreeTitle) {
    struct Case {
        std::vector<std::string> titles;
        const char* expected;
    };
    // The lowest free number wins, so with "Untitled" and "Untitled 3" taken the answer is
    // "Untitled 2". Titles are compared whole: "Untitled 02" does not occupy 2, and "Untitled 1"
    // does not stand for the bare title.
    const Case cases[] = {
        {{}, "Untitled"},
        {{"Untitled", "Untitled 3"}, "Untitled 2"},
        {{"Untitled 2"}, "Untitled"},
        {{"Untitled", "Untitled 2", "Untitled 3"}, "Untitled 4"},
        {{"Untitled", "Untitled 1", "notes"}, "Untitled 2"},
        {{"Untitled", "Untitled 02"}, "Untitled 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::next_untitled_title(c.titles), c.expected);
}

TEST(SuggestedName, TableThenGlobsThenPlainText) {
    struct Case {
        std::optional<std::string_view> id;
        std::vector<std::string> globs;
        const char* expected;
    };
    // "cpphdr" gives .hpp although its only glob is *.h, so the table goes before the globs. Globs
    // without a plain extension are passed over.
    const Case cases[] = {
        {std::nullopt, {"*.c"}, "untitled.txt"},
        {"markdown", {"*.markdown", "*.md"}, "untitled.md"},
        {"docker", {}, "Dockerfile"},
        {"cpphdr", {"*.h"}, "untitled.hpp"},
        {"c", {"*.[ch]", "*.c"}, "untitled.c"},
        {"cmake", {"CMakeLists.txt", "*.cmake"}, "CMakeLists.txt"},
        {"rust", {"  *.rs\t"}, "untitled.rs"},
        {"cpp", {"*.c++"}, "untitled.c++"},
        {"x", {"*.", "*", "", "a b", "*.tar gz"}, "untitled.txt"},
        {"x", {"*.été"}, "untitled.été"},
        {"x", {}, "untitled.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor::suggested_name_for_language(c.id, c.globs), c.expected) << c.expected;
}

TEST(SuggestedName, RecordedPathGivesItsFileName) {
    EXPECT_EQ(editor::suggested_file_name(std::filesystem::path("/a/notes.txt"), "markdown"), "notes.txt");
    EXPECT_EQ(editor::suggested_file_name(std::filesystem::path("/a/b/"), std::nullopt), "b");
    // The byte 0xFF is not valid UTF-8, so the name shows the replacement character in its place.
    EXPECT_EQ(editor::suggested_file_name(std::filesystem::path("/a/\xff.c"), std::nullopt), "\uFFFD.c");
    // A path that ends in no name falls back to the language.
    EXPECT_EQ(editor::suggested_file_name(std::filesystem::path("/"), "markdown"), "untitled.md");
    EXPECT_EQ(editor::suggested_file_name(std::filesystem::path("/a/.."), std::nullopt), "untitled.txt");
}

TEST(SuggestedName, AsksTheLanguageManagerForGlobs) {
    EXPECT_EQ(editor::suggested_file_name(std::nullopt, "c"), "untitled.c");
    EXPECT_EQ(editor::suggested_file_name(std::nullopt, "no-such-language"), "untitled.txt");
    EXPECT_EQ(editor::suggested_file_name(std::nullopt, std::nullopt), "untitled.txt");
    EXPECT_TRUE(editor::language_globs("no-such-language").empty());
}
