// Reading build output: the line reader over chunked bytes, the colour-code
// removal, the patterns in their order with the rustc header waiting for
// its location line, finding a problem's file, and the problem summary.

#include "editor/build/build_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

#include "support/home.h"
#include "text/regex.h"

using namespace tessarin;
using editor::BuildLineParser;
using editor::BuildLineReader;
using editor::BuildSeverity;
namespace fs = std::filesystem;

namespace {

// Feeds the bytes in pieces of the given size and collects the lines, so a test can compare the
// same input cut in different ways. A chunk of 0 would never advance.
std::vector<std::string> read_lines(std::string_view bytes, size_t chunk,
                                    size_t cap = BuildLineReader::LINE_CAP) {
    BuildLineReader reader(cap);
    std::vector<std::string> lines;
    auto emit = [&](std::string line) { lines.push_back(std::move(line)); };
    // substr shortens the last piece by itself when fewer bytes are left than the chunk asks for.
    for (size_t i = 0; i < bytes.size(); i += chunk) reader.feed(bytes.substr(i, chunk), emit);
    // Hands out a last line that had no line feed; without this call "one\ntwo" would give just
    // "one".
    reader.finish(emit);
    return lines;
}

}  // namespace

TEST(BuildLineReader, LinesComeOutTheSameWhateverTheChunking) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // All the CRs right before a line feed go, so "b\r\r\n" gives "b" and a lone "\r\n" an empty
    // line, while no input gives no line. In the UTF-8 case \xff and \xc3 each become one U+FFFD
    // and the "(" after them is kept, as it can't continue a character. The NUL text needs its
    // length of 4, or it would end at the NUL, and its expected "b" is a literal of its own
    // because \xBDb would be read as one longer escape.
    const Case cases[] = {
        {"last line without a line feed", "one\ntwo", {"one", "two"}},
        {"CRLF and stray CRs at the end", "a\r\nb\r\r\n\r\n", {"a", "b", ""}},
        {"a CR inside a line stays", "a\rb\n", {"a\rb"}},
        {"invalid UTF-8 becomes U+FFFD", "x\xff\xc3(y\n", {"x\xEF\xBF\xBD\xEF\xBF\xBD(y"}},
        {"a NUL becomes U+FFFD",
         std::string("a\0b\n", 4),
         {"a\xEF\xBF\xBD"
          "b"}},
        {"valid UTF-8 is kept", "caf\xC3\xA9 \xF0\x9F\x98\x80\n", {"caf\xC3\xA9 \xF0\x9F\x98\x80"}},
        {"nothing at all", "", {}},
    };
    for (const Case& c : cases) {
        // Chunks of 1 split each CRLF and each multi-byte character across two feeds, so the
        // reader has to carry its state over. 4096 takes any of these inputs in one piece.
        for (size_t chunk : {1, 2, 3, 7, 4096})
            EXPECT_EQ(read_lines(c.bytes, chunk), c.lines) << c.name << " / " << chunk;
    }
}

TEST(BuildLineReader, ALongLineIsCutAtACharacterAndSaysHowMuchIsLeftOut) {
    // Cap 5 over "abcdé…": é's two bytes straddle the cap, so the cut comes
    // before it and both of its bytes count as left out.
    const std::string line = "abcd\xC3\xA9" + std::string(10, 'z');
    for (size_t chunk : {1, 3, 100}) {
        // The line has 4 + 2 + 10 = 16 bytes; 4 are kept, so 12 are left out. The CR belongs to
        // the line end and is not counted. The next line has to start afresh with the full cap.
        EXPECT_EQ(read_lines(line + "\r\nnext\n", chunk, 5),
                  (std::vector<std::string>{"abcd … [12 more bytes]", "next"}))
            << chunk;
    }
    // A line that ends exactly at the cap but for its CR is whole.
    EXPECT_EQ(read_lines("abcde\r\n", 1, 5), std::vector<std::string>{"abcde"});
    // An endless line keeps no more than the cap meanwhile and still ends.
    EXPECT_EQ(read_lines(std::string(100'000, 'x'), 4096),
              std::vector<std::string>{std::string(BuildLineReader::LINE_CAP, 'x') + " … [" +
                                       std::to_string(100'000 - BuildLineReader::LINE_CAP) + " more bytes]"});
}

// strip_ansi has to give the same text as removing each match of ANSI_ESCAPE, so the regular
// expression serves as the reference for it.
TEST(StripAnsi, RemovesEscapesAsThePatternDoes) {
    auto regex = text::Regex::compile(editor::ANSI_ESCAPE);
    ASSERT_TRUE(regex);
    // Besides whole escapes there are broken ones: no final letter, two escape characters in a
    // row, a sequence cut off by the end of the text, and a title sequence. What becomes of them
    // is decided by the pattern, not written down here.
    const std::string cases[] = {
        "\x1b[01m\x1b[Kmain.c:3:1:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror:\x1b[m\x1b[K oops",
        "no escapes",
        "\x1b[?25lhidden\x1b[?25h",
        "\x1b[ not one",
        "\x1b\x1b[1mx",
        "end \x1b[12",
        "\x1b]0;title\x07",
    };
    for (const std::string& text : cases) {
        std::string expected;
        size_t from = 0;
        text::MatchSpan span;
        // Copies the text between matches and goes on behind each one. The loop moves forward
        // because an escape is never an empty match.
        while (regex->search(text, from, &span) == text::MatchOutcome::Found) {
            expected += text.substr(from, span.start - from);
            from = span.end;
        }
        // What follows the last match, or the whole text when there was none.
        expected += text.substr(from);
        EXPECT_EQ(editor::strip_ansi(text), expected) << text;
    }
    // The loop shows only that the two agree. This fixes one result in plain text, so a pattern
    // and a function that both missed something would still be caught.
    EXPECT_EQ(editor::strip_ansi(cases[0]), "main.c:3:1: error: oops");
}

TEST(ParseBuildLine, ThePatternsReadTheirExamples) {
    struct Case {
        std::string line;
        std::string file;
        uint32_t line_number = 0;
        std::optional<uint32_t> column;
        BuildSeverity severity = BuildSeverity::Error;
        std::string message;
    };
    // Without a severity word the problem is an error, and the word is read whatever its case.
    // "fatal error" is an error and "remark" a note. In the last case the column is 2 to the power
    // of 32, one more than 32 bits hold: the column is dropped and the problem kept.
    const Case cases[] = {
        {"main.c:12:5: warning: implicit declaration of function 'f'", "main.c", 12, 5,
         BuildSeverity::Warning, "implicit declaration of function 'f'"},
        {"main.c:3:1: Note: declared here", "main.c", 3, 1, BuildSeverity::Note, "declared here"},
        {"main.c:7: something odd", "main.c", 7, std::nullopt, BuildSeverity::Error, "something odd"},
        {"main.c:9:", "main.c", 9, std::nullopt, BuildSeverity::Error, ""},
        {"main.c:4:2: fatal error: x.h: No such file", "main.c", 4, 2, BuildSeverity::Error,
         "x.h: No such file"},
        {"lib.rs:1:1: remark[-Rpass]: inlined", "lib.rs", 1, 1, BuildSeverity::Note, "inlined"},
        {"Makefile:12: *** missing separator.  Stop.", "Makefile", 12, std::nullopt, BuildSeverity::Error,
         "*** missing separator.  Stop."},
        {"x.cpp(3,7): error C2143: syntax error", "x.cpp", 3, 7, BuildSeverity::Error, "syntax error"},
        {"x.cpp(3,7): warning C4996: 'f': deprecated", "x.cpp", 3, 7, BuildSeverity::Warning,
         "'f': deprecated"},
        {"  File \"/tmp/t.py\", line 8, in main", "/tmp/t.py", 8, std::nullopt, BuildSeverity::Error,
         "in main"},
        {"File \"t.py\", line 2", "t.py", 2, std::nullopt, BuildSeverity::Error, ""},
        {"  --> src/main.rs:4:5", "src/main.rs", 4, 5, BuildSeverity::Error, ""},
        {"main.c:7:4294967296: error: wide", "main.c", 7, std::nullopt, BuildSeverity::Error, "wide"},
    };
    for (const Case& c : cases) {
        // A new parser for each line, so a header left waiting by one example can't change the
        // next.
        BuildLineParser parser;
        // 4 is the number of the output line. It comes back as both the first and the last line,
        // and being other than 0 it can't be mistaken for a default.
        auto found = parser.parse(c.line, 4);
        ASSERT_TRUE(found) << c.line;
        EXPECT_EQ(found->file, c.file) << c.line;
        EXPECT_EQ(found->line, c.line_number) << c.line;
        EXPECT_EQ(found->column, c.column) << c.line;
        EXPECT_EQ(found->severity, c.severity) << c.line;
        EXPECT_EQ(found->message, c.message) << c.line;
        EXPECT_EQ(found->first_output_line, 4u) << c.line;
        EXPECT_EQ(found->last_output_line, 4u) << c.line;
    }
    // Lines that are no problem: a column-less MSVC form, web addresses, a
    // line number that does not fit or is not ASCII, and the rest.
    const char* const no_problem[] = {
        "x.cpp(3): error C2143: syntax error",
        "https://example.org:443/x",
        "see http://host:80: here",
        "main.c:4294967296: error: big",
        "main.c:\xD9\xA1\xD9\xA2: error: x",
        " main.c:3: indented",
        "make: *** [all] Error 1",
        "plain text",
        "",
    };
    // A line number that does not fit drops the whole problem, unlike a column that does not fit,
    // since a problem without a line leads nowhere.
    for (const char* line : no_problem) {
        BuildLineParser parser;
        EXPECT_FALSE(parser.parse(line, 0)) << line;
    }
}

TEST(ParseBuildLine, ARustcHeaderWaitsForItsLocationLineAndIsUsedOnce) {
    BuildLineParser parser;
    EXPECT_FALSE(parser.parse("error[E0308]: mismatched types", 3));
    ASSERT_TRUE(parser.pending_header());
    EXPECT_EQ(parser.pending_header()->message, "mismatched types");
    // Lines between are read on their own and leave the header waiting.
    EXPECT_FALSE(parser.parse("   |", 4));
    // This line has a location and a severity of its own, so it is returned at once and takes
    // nothing from the waiting header.
    auto excerpt = parser.parse("src/other.rs:2: note: in between", 5);
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->severity, BuildSeverity::Note);
    ASSERT_TRUE(parser.pending_header());
    auto problem = parser.parse("  --> src/main.rs:4:5", 6);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->severity, BuildSeverity::Error);
    EXPECT_EQ(problem->message, "mismatched types");
    // The problem covers the output from its header at 3 to its location at 6, including the lines
    // between that were read on their own.
    EXPECT_EQ(problem->first_output_line, 3u);
    EXPECT_EQ(problem->last_output_line, 6u);
    EXPECT_FALSE(parser.pending_header());
    // A second location line gets nothing from the used header.
    auto alone = parser.parse("  --> src/main.rs:9:1", 7);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->message, "");
    EXPECT_EQ(alone->first_output_line, 7u);

    // A newer header replaces an older one; a warning header gives a warning.
    parser.parse("error: first", 8);
    parser.parse("warning: variable does not need to be mutable", 9);
    auto warning = parser.parse("--> a.rs:1:2", 10);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->severity, BuildSeverity::Warning);
    EXPECT_EQ(warning->first_output_line, 9u);

    // A location whose line does not fit still uses the header up.
    parser.parse("error: lost", 11);
    EXPECT_FALSE(parser.parse("--> a.rs:99999999999:1", 12));
    // If the header stayed, its message would be put on the next location line, which belongs to
    // some other problem.
    EXPECT_FALSE(parser.pending_header());
}

TEST(ResolveProblemPath, FindsTheFileFromTheFolderOrItsParents) {
    test::ScopedHome home;
    const fs::path p = home.work() / "p";
    fs::create_directories(p / "build");
    // A folder with the name of a source file, to check further down that a path which exists but
    // is no file is not accepted.
    fs::create_directories(p / "src" / "dir.c");
    fs::create_directories(p / "lib");
    for (const fs::path& file : {p / "src" / "a.c", p / "lib" / "x.c", p / "build" / "b.c"}) {
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        fclose(f);
    }
    // The link lies in p, not in build, so it is found through the parent, and the result below is
    // the link's own path and not its target.
    fs::create_symlink(p / "src" / "a.c", p / "link.c");
    const fs::path build = p / "build";
    EXPECT_EQ(editor::resolve_problem_path(build, "b.c"), build / "b.c");
    // There is no build/src, so the search moves up to p and finds the file there. This is how a
    // name relative to the project is found from its build folder.
    EXPECT_EQ(editor::resolve_problem_path(build, "src/a.c"), p / "src" / "a.c");
    // Found from the first folder, and the path comes back as joined, with the ".." still in it.
    // Paths are compared by their parts, so p/lib/x.c would not be equal.
    EXPECT_EQ(editor::resolve_problem_path(build, "../lib/x.c"), build / "../lib/x.c");
    EXPECT_EQ(editor::resolve_problem_path(build, "link.c"), p / "link.c");
    // An absolute path is taken as it is. The missing one below is not searched for in the parents
    // under its last name.
    EXPECT_EQ(editor::resolve_problem_path(build, (p / "src" / "a.c").string()), p / "src" / "a.c");
    EXPECT_EQ(editor::resolve_problem_path(build, "src/dir.c"), std::nullopt);
    EXPECT_EQ(editor::resolve_problem_path(build, "missing.c"), std::nullopt);
    EXPECT_EQ(editor::resolve_problem_path(build, "/no/such/file.c"), std::nullopt);
    EXPECT_EQ(editor::resolve_problem_path(build, ""), std::nullopt);
}

// Feeds lines in order; the problems found, with those a Go package's
// result let go where they came out.
std::vector<editor::ProblemCandidate> parse_all(BuildLineParser& parser,
                                                const std::vector<std::string>& lines) {
    std::vector<editor::ProblemCandidate> found;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto problem = parser.parse(lines[i], i)) found.push_back(std::move(*problem));
        // Asked after each line, because a package's result line can let go of several problems at
        // once while parse() returns at most one.
        for (auto& released : parser.take_released()) found.push_back(std::move(released));
    }
    return found;
}

// Go prints test failures with the bare file name and names the package only afterwards. The
// parser holds such lines until the result line, then either drops them or puts the package's
// folder in front.
TEST(ParseBuildLine, GoTestLinesWaitForTheirPackageAndAreFoundInItsFolder) {
    test::ScopedHome home;
    const fs::path module = home.work() / "app";
    // The module name has to be found past a comment line, without its quotes and without the
    // comment behind it, to give example.com/app.
    test::write_file(module / "go.mod", "// the router\nmodule \"example.com/app\" // quoted\n\ngo 1.19\n");
    fs::create_directories(module / "router");
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // file, line, message, first and last output line of each problem
        std::vector<std::tuple<std::string, uint32_t, std::string, size_t, size_t>> problems;
    };
    const std::string router = (module / "router").string();
    const Case cases[] = {
        {"a failed package's lines, a message of two lines",
         {"--- FAIL: TestRoute (0.00s)", "    route_test.go:101: Expected 2,", "         got 3",
          "    route_test.go:7: second", "FAIL", "FAIL\texample.com/app/router\t0.003s"},
         {{router + "/route_test.go", 101, "Expected 2,", 1, 2},
          {router + "/route_test.go", 7, "second", 3, 3}}},
        {"a subtest's deeper line",
         {"--- FAIL: TestA (0.00s)", "    --- FAIL: TestA/x (0.00s)", "        a_test.go:3: bad",
          "FAIL\texample.com/app\t0.01s"},
         {{module.string() + "/a_test.go", 3, "bad", 2, 2}}},
        {"a passing package's logs",
         {"=== RUN   TestB", "    b_test.go:4: log", "--- PASS: TestB", "ok  \texample.com/app/b\t0.01s"},
         {}},
        {"a package outside the module keeps the bare name",
         {"    c_test.go:9: off", "FAIL\tother.org/c\t0.01s"},
         {{"c_test.go", 9, "off", 0, 0}}},
        {"never released without a result line", {"    d_test.go:1: cut short"}, {}},
        {"vet's lines are the compiler's form",
         {"# example.com/app/router", "router/route.go:5:26: fmt.Sprintf format %d has arg"},
         {{"router/route.go", 5, "fmt.Sprintf format %d has arg", 1, 1}}},
        {"gcc's source excerpts are no problems",
         {"main.c:5:9: error: x", "    5 | int x", "      |         ^", "    1 | main.c:3: y"},
         {{"main.c", 5, "x", 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts in a subfolder, while go.mod lies one level up, so the module has to be found
        // through the parents. The subtest case then resolves to the module's folder and not to
        // this one.
        BuildLineParser parser(module / "router");
        const auto found = parse_all(parser, c.lines);
        // Fatal, because the loop below uses the same index for both lists.
        ASSERT_EQ(found.size(), c.problems.size());
        for (size_t i = 0; i < found.size(); ++i) {
            const auto& [file, line, message, first, last] = c.problems[i];
            EXPECT_EQ(found[i].file, file);
            EXPECT_EQ(found[i].line, line);
            EXPECT_EQ(found[i].message, message);
            EXPECT_EQ(found[i].first_output_line, first);
            EXPECT_EQ(found[i].last_output_line, last);
            EXPECT_EQ(found[i].severity, BuildSeverity::Error);
        }
    }
    // A new build forgets the lines still waiting.
    BuildLineParser parser(module);
    parse_all(parser, {"    e_test.go:1: old"});
    // Without this the result line of the new build would release e_test.go from the old one, as
    // it names the same package.
    parser.reset(module);
    EXPECT_TRUE(parse_all(parser, {"FAIL\texample.com/app\t0.01s"}).empty());
}

TEST(ProblemSummary, CountsErrorsThenWarnings) {
    struct Case {
        size_t errors, warnings;
        const char* text;
    };
    // A count of 0 is left out unless both are 0, and the plural begins at 2.
    const Case cases[] = {
        {0, 0, "no errors"}, {1, 0, "1 error"},    {3, 0, "3 errors"},
        {0, 1, "1 warning"}, {0, 2, "2 warnings"}, {2, 1, "2 errors, 1 warning"},
    };
    for (const Case& c : cases) EXPECT_EQ(editor::problem_summary(c.errors, c.warnings), c.text);
}
