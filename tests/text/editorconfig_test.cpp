#include "text/editorconfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/home.h"
#include "support/log_capture.h"

namespace tessarin::text {
namespace {

using test::write_file;

const std::string TARGET = "tessarin::text::editorconfig";

std::string describe(const EditorConfigProperties& p) {
    std::string s;
    auto add = [&](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
    if (p.indent_style) add(*p.indent_style == IndentStyle::Tabs ? "style=tabs" : "style=spaces");
    if (p.indent_size) {
        if (std::holds_alternative<UseTabWidth>(*p.indent_size)) {
            add("size=tab");
        } else {
            add("size=" + std::to_string(std::get<Columns>(*p.indent_size).count));
        }
    }
    if (p.tab_width) add("tab_width=" + std::to_string(*p.tab_width));
    if (p.line_ending) add("eol=" + std::string(line_ending_name(*p.line_ending)));
    if (p.encoding) add("charset=" + std::string(p.encoding->id));
    if (p.trim_trailing_whitespace)
        add(std::string("trim=") + (*p.trim_trailing_whitespace ? "true" : "false"));
    if (p.insert_final_newline)
        add(std::string("final_newline=") + (*p.insert_final_newline ? "true" : "false"));
    if (p.max_line_length) add("max=" + std::to_string(*p.max_line_length));
    return s.empty() ? "(none)" : s;
}

class EditorConfig : public test::HomeTest {
protected:
    // A project folder whose own file is the root of every walk.
    std::filesystem::path project() const { return home_.work() / "project"; }

    std::string resolve_with(const std::string& section_body) {
        write_file(project() / ".editorconfig", "root = true\n[*]\n" + section_body);
        return describe(resolve_editorconfig(project() / "file.txt"));
    }
};

TEST_F(EditorConfig, PropertiesFallbacksAndRanges) {
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {"", "(none)"},
        // Fallbacks between the indentation keys.
        {"indent_style = tab\n", "style=tabs size=tab"},
        {"indent_style = tab\ntab_width = 4\n", "style=tabs size=4 tab_width=4"},
        {"indent_size = tab\ntab_width = 8\n", "size=8 tab_width=8"},
        {"indent_size = tab\n", "size=tab"},
        {"indent_size = TAB\n", "size=tab"},
        {"indent_size = 2\n", "size=2 tab_width=2"},
        {"tab_width = 8\n", "size=8 tab_width=8"},
        {"tab_width = unset\n", "(none)"},
        {"indent_size = 2\ntab_width = 4\n", "size=2 tab_width=4"},
        {"indent_style = space\nindent_size = 4\n", "style=spaces size=4 tab_width=4"},
        // Numbers and their ranges.
        {"indent_size = 40\n", "(none)"},
        {"indent_size = +4\n", "size=4 tab_width=4"},
        {"indent_size = 0\n", "(none)"},
        {"indent_size = 32\n", "size=32 tab_width=32"},
        {"indent_size = 33\n", "(none)"},
        {"indent_size = -2\n", "(none)"},
        {"indent_size = +\n", "(none)"},
        {"indent_size = ++4\n", "(none)"},
        {"indent_size = four\n", "(none)"},
        {"indent_size = unset\n", "(none)"},
        {"max_line_length = off\n", "(none)"},
        {"max_line_length = 120\n", "max=120"},
        {"max_line_length = 0\n", "(none)"},
        {"max_line_length = 4294967295\n", "max=4294967295"},
        {"max_line_length = 4294967296\n", "(none)"},
        {"max_line_length = 99999999999999999999999\n", "(none)"},
        // Keys and values in any letter case.
        {"INDENT_STYLE = TAB\n", "style=tabs size=tab"},
        {"Indent_Style = Space\n", "style=spaces"},
        {"indent_style = spaces\n", "(none)"},
        {"end_of_line = CRLF\n", "eol=crlf"},
        {"end_of_line = lf\n", "eol=lf"},
        {"end_of_line = cr\n", "eol=cr"},
        {"end_of_line = native\n", "(none)"},
        // Charsets found in the encodings table.
        {"charset = latin1\n", "charset=windows-1252"},
        {"charset = utf-8\n", "charset=utf-8"},
        {"charset = UTF-8-BOM\n", "charset=utf-8-bom"},
        {"charset = utf-16le\n", "charset=utf-16le"},
        {"charset = utf-16be\n", "charset=utf-16be"},
        {"charset = iso-8859-15\n", "(none)"},
        {"charset = windows-1252\n", "(none)"},
        // Flags.
        {"trim_trailing_whitespace = true\ninsert_final_newline = FALSE\n", "trim=true final_newline=false"},
        {"trim_trailing_whitespace = yes\ninsert_final_newline = 1\n", "(none)"},
        // Keys the editor does not use are no error.
        {"quote_type = double\nspelling_language = en\n", "(none)"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_with(c.body), c.expected) << c.body;
}

TEST_F(EditorConfig, CharsetRowCarriesItsMark) {
    write_file(project() / ".editorconfig", "root = true\n[*]\ncharset = utf-16le\n");
    auto p = resolve_editorconfig(project() / "file.txt");
    ASSERT_NE(p.encoding, nullptr);
    EXPECT_EQ(p.encoding->encoding, Encoding::Utf16Le);
    EXPECT_TRUE(p.encoding->bom);
}

TEST_F(EditorConfig, NearerFilesAndLaterSectionsWin) {
    write_file(project() / ".editorconfig",
               "root = true\n[*]\nindent_size = 3\nend_of_line = crlf\n[*.c]\ntab_width = 5\n"
               "[sub/deep/*.c]\nmax_line_length = 90\n");
    write_file(project() / "sub" / ".editorconfig", "[*]\nindent_size = 7\n[*.c]\nindent_size = 6\n");
    EXPECT_EQ(describe(resolve_editorconfig(project() / "sub" / "deep" / "main.c")),
              "size=6 tab_width=5 eol=crlf max=90");
    EXPECT_EQ(describe(resolve_editorconfig(project() / "sub" / "notes.txt")), "size=7 tab_width=7 eol=crlf");
    EXPECT_EQ(describe(resolve_editorconfig(project() / "top.txt")), "size=3 tab_width=3 eol=crlf");
}

TEST_F(EditorConfig, RootFileStopsTheWalk) {
    write_file(home_.work() / ".editorconfig", "root = true\n[*]\nmax_line_length = 80\nindent_size = 2\n");
    write_file(project() / ".editorconfig", "root = true\n[*]\nindent_size = 4\n");
    write_file(project() / "a" / ".editorconfig", "[*]\nend_of_line = lf\n");
    EXPECT_EQ(describe(resolve_editorconfig(project() / "a" / "f.txt")), "size=4 tab_width=4 eol=lf");
}

TEST_F(EditorConfig, ByteOrderMarkAtTheStartIsSkipped) {
    write_file(home_.work() / ".editorconfig", "root = true\n[*]\nmax_line_length = 80\n");
    write_file(project() / ".editorconfig", "\xEF\xBB\xBFroot = true\n[*]\nindent_size = 2\n");
    EXPECT_EQ(describe(resolve_editorconfig(project() / "f.txt")), "size=2 tab_width=2");
}

TEST_F(EditorConfig, NoFileAnywhereGivesNothingAndNoLog) {
    test::LogCapture capture;
    // The temporary home has no .editorconfig; neither should the folders
    // above it on a test machine.
    auto p = resolve_editorconfig(home_.work() / "nowhere" / "file.txt");
    EXPECT_EQ(describe(p), "(none)");
    EXPECT_TRUE(capture.at_least(spdlog::level::trace, TARGET).empty());
}

TEST_F(EditorConfig, ErrorInsideASectionIgnoresEveryFile) {
    write_file(project() / ".editorconfig", "root = true\n[*]\nindent_size = 3\nthis line is broken\n");
    write_file(project() / "sub" / ".editorconfig", "[*]\ntab_width = 2\n");
    test::LogCapture capture;
    auto path = project() / "sub" / "file.txt";
    EXPECT_EQ(describe(resolve_editorconfig(path)), "(none)");
    auto warnings = capture.at_least(spdlog::level::warn, TARGET);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(
        warnings[0].message.starts_with("Ignoring .editorconfig settings for " + path.string() + ": "))
        << warnings[0].message;
}

TEST_F(EditorConfig, ErrorBeforeTheFirstSectionOnlySkipsThatFile) {
    struct Case {
        const char* name;
        const char* middle;  // project/a/.editorconfig
        const char* inner;   // project/a/b/.editorconfig
        const char* expected;
        bool warned;
    } cases[] = {
        {"broken preamble of the nearest file", "[*]\nend_of_line = cr\n", "garbage\n[*]\ntab_width = 5\n",
         "size=3 tab_width=3 eol=cr", false},
        {"broken preamble hides its root flag", "root = true\nnonsense here\n[*]\nend_of_line = cr\n",
         "[*]\ntab_width = 5\n", "size=3 tab_width=5", false},
        {"two broken preambles", "nonsense\n[*]\nend_of_line = cr\n", "garbage\n[*]\ntab_width = 5\n",
         "size=3 tab_width=3", false},
        {"broken preamble and a broken section", "nonsense\n[*]\nend_of_line = cr\n",
         "[*]\ntab_width = 5\nbad\n", "(none)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(project() / ".editorconfig", "root = true\n[*]\nindent_size = 3\n");
        write_file(project() / "a" / ".editorconfig", c.middle);
        write_file(project() / "a" / "b" / ".editorconfig", c.inner);
        test::LogCapture capture;
        EXPECT_EQ(describe(resolve_editorconfig(project() / "a" / "b" / "f.txt")), c.expected);
        EXPECT_EQ(capture.at_least(spdlog::level::warn, TARGET).size(), c.warned ? 1u : 0u);
    }
}

TEST_F(EditorConfig, RelativePathIsTakenFromTheCurrentFolder) {
    write_file(project() / "src" / ".editorconfig", "root = true\n[*.py]\nindent_size = 4\n");
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(project());
    auto p = resolve_editorconfig("src/../src/tool.py");
    std::filesystem::current_path(saved);
    EXPECT_EQ(describe(p), "size=4 tab_width=4");
}

}  // namespace
}  // namespace tessarin::text
