// Placeholders in Build and Run commands: what each expands to, how each
// inserted name is quoted for where it lands, which commands are refused,
// and, with the real shells, that a hostile name is only ever one word.

#include "text/command_expansion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/process.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// The braces mark where with() puts the file name in its displayed form, while %f is fixed text,
// so the cases that expect this refusal all use that placeholder.
const std::string QUOTES =
    "The command has %f inside quotes, where the name “{}” could be read as part of the "
    "command. Take out the quotes around %f: Tessarin quotes names itself.";
const std::string REREAD =
    "The name “{}” has characters this command could read as part of the command. "
    "Rename the file, or simplify the command.";

// Fills only the first pair of braces. The message must contain one: without it find returns npos
// and replace throws std::out_of_range.
std::string with(const std::string& message, const std::string& value) {
    std::string out = message;
    out.replace(out.find("{}"), 2, value);
    return out;
}

struct Case {
    const char* label;
    std::string command;
    // Empty when no saved document is open: %p still expands then, since it needs only the folder,
    // but %f is refused.
    std::optional<fs::path> file;
    std::string expected;  // the expansion, or the refusal when `refused`
    bool refused = false;
};

}  // namespace

TEST(CommandExpansion, PlaceholdersExpandAndNamesAreQuotedForWhereTheyLand) {
    // Files below this folder expand relative to it, so /p/src/main.c becomes src/main.c, while
    // /q/x.c lies outside and stays absolute.
    const fs::path folder = "/p";
    // The surroundings decide how a name is treated: a;b.c gains single quotes as a bare argument,
    // is refused after eval, which parses its text again, and leaves %f unexpanded in a comment.
    // Likewise a b.c goes in as it is between double quotes, yet gets its own quotes inside $(...)
    // there, because a substitution starts a fresh quoting context.
    const Case cases[] = {
        {"nested names", "cc -o %e %f", "/p/src/main.c", "cc -o src/main src/main.c"},
        {"run the output", "./%e", "/p/src/main.c", "./src/main"},
        {"folder of a top file", "%d", "/p/main.c", "."},
        {"folder of a nested file", "%d", "/p/src/main.c", "src"},
        {"name", "%n", "/p/src/main.c", "main.c"},
        {"project folder", "%p", "/p/main.c", "/p"},
        {"outside the folder", "%f", "/q/x.c", "/q/x.c"},
        {"space", "cc %f", "/p/my file.c", "cc 'my file.c'"},
        {"single quote", "cc %f", "/p/it's.c", "cc 'it'\\''s.c'"},
        {"leading hyphen", "rm %f", "/p/-rf.c", "rm ./-rf.c"},
        {"leading hyphen in quotes", "rm \"%f\"", "/p/-rf.c", "rm \"./-rf.c\""},
        {"name in double quotes", "cat \"%f\"", "/p/a b.c", "cat \"a b.c\""},
        {"dollar in double quotes", "cat \"%f\"", "/p/a$b.c", with(QUOTES, "a$b.c"), true},
        {"substitution in quotes", "echo \"$(wc -l %f)\"", "/p/a b.c", "echo \"$(wc -l 'a b.c')\""},
        {"eval with a semicolon", "eval cat %f", "/p/a;b.c", with(REREAD, "a;b.c"), true},
        {"eval with a plain name", "eval cat %f", "/p/a b.c", "eval cat 'a b.c'"},
        {"semicolon without eval", "cat %f", "/p/a;b.c", "cat 'a;b.c'"},
        {"words holding eval", "evaluate showcase %f", "/p/a;b.c", "evaluate showcase 'a;b.c'"},
        {"backquote in a comment", "cat %f # `x`", "/p/a;b.c", with(REREAD, "a;b.c"), true},
        {"plain name in a comment", "make # for %f", "/p/a b.c", "make # for a b.c"},
        {"hostile name in a comment", "make # for %f", "/p/a;b.c", "make # for %f"},
        {"number sign inside a word", "a#%f", "/p/a;b.c", "a#'a;b.c'"},
        {"trailing percent", "echo 100%", "/p/a.c", "echo 100%"},
        {"double percent", "echo %%f", "/p/a.c", "echo %f"},
        {"escaped percent", "echo \\%f", "/p/a.c", "echo \\%f"},
        {"unknown letters", "%x %F", "/p/a.c", "%x %F"},
        {"no document, folder", "make -C %p", std::nullopt, "make -C /p"},
        {"no document, file", "cc %f", std::nullopt,
         "The command uses %f for the current document, but no saved document is open.", true},
        {"single-quoted placeholder", "echo '%f'", "/p/a'b.c", with(QUOTES, "a\\'b.c"), true},
        {"line feed shown escaped", "cat \"%f\"", "/p/a\nb", with(QUOTES, "a\\nb"), true},
        {"next-line control shown escaped", "cat \"%f\"", "/p/a\u0085b", with(QUOTES, "a\\u{85}b"), true},
        {"extension of a dot file", "%e", "/p/.bashrc", ".bashrc"},
    };
    for (const Case& c : cases) {
        // The result holds either the command or an error text, so each branch asserts which one
        // it is before reading it.
        auto got = text::expand_command(c.command, c.file, folder);
        if (c.refused) {
            ASSERT_FALSE(got) << c.label << ": " << *got;
            EXPECT_EQ(got.error(), c.expected) << c.label;
        } else {
            ASSERT_TRUE(got) << c.label << ": " << got.error();
            EXPECT_EQ(*got, c.expected) << c.label;
        }
    }
}

TEST(CommandExpansion, RereadSyntaxIsFoundAnywhereButInsideLongerWords) {
    // Keywords count only as whole words: x;eval matches because the semicolon ends a word,
    // evaluate does not. Near misses matter too: << and $((1)) match, a single < and $(x) do not.
    for (const char* command :
         {"a `b`", "${x}", "cat <<EOF", "$'x'", "$((1))", "$%", "$\"x\"", "case x in", "eval x", "x;eval"})
        EXPECT_TRUE(text::has_reread_syntax(command)) << command;
    for (const char* command : {"evaluate", "showcase", "Eval", "cases", "$(x)", "$x", "a < b"})
        EXPECT_FALSE(text::has_reread_syntax(command)) << command;
}

TEST(CommandExpansion, TheRunLineShowsControlCharactersVisibly) {
    EXPECT_EQ(text::command_display_form("a\nb"), "a\r\nb");
    // Caret notation flips bit 0x40: ESC is 0x1b and becomes 0x5b, the bracket, so the color
    // sequence shows as text. In the same way 0x0d gives M and 0x7f gives a question mark.
    EXPECT_EQ(text::command_display_form("x\x1b[31my"), "x^[[31my");
    EXPECT_EQ(text::command_display_form("a\rb\x7f\tc"), "a^Mb^?\tc");
    EXPECT_EQ(text::command_display_form("a\u0085b é"), "a<U+0085>b é");
}

// Every accepted expansion of a hostile name, run by the real shells,
// prints exactly the name and runs nothing the name holds.
TEST(CommandExpansion, HostileNamesReachTheRealShellsAsOneWord) {
    test::ScopedHome home;
    const fs::path folder = home.work() / "proj";
    fs::create_directories(folder);
    // None of these files is created, since the commands only print the name they are given.
    const std::string hostile[] = {
        "$(touch marker)",
        "`touch marker`",
        "a;touch marker",
        "a\ntouch marker",
        "it's \"q\"",
        "back\\slash",
        "-rf",
        "*",
        "#x",
        "a\u0085b",
        "a\xff\xfe.c",
        "a b&touch marker|x",
        "$HOME",
        "~",
    };
    // %s is not a placeholder, so it reaches printf untouched. In the eval shape the inner single
    // quotes survive the first parse and protect the format in the second.
    const std::string shapes[] = {
        "printf '[%s]\\n' %f",          "printf '[%s]\\n' \"%f\"",  "printf '[%s]\\n' \"$(printf '%s' %f)\"",
        "eval printf \"'[%s]\\n'\" %f", "printf '[%s]\\n' %f # %f",
    };
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        for (const std::string& name : hostile) {
            for (const std::string& shape : shapes) {
                auto command = text::expand_command(shape, folder / name, folder);
                // Refusing a pair is an acceptable outcome here; only commands that would really
                // run are checked.
                if (!command) continue;
                base::ProcessCommand run;
                run.program = shell;
                run.args = {"-c", *command};
                run.folder = folder;
                auto done = base::run_process(run);
                ASSERT_TRUE(done) << shape;
                // Names the file system gives as bytes that are not UTF-8 reach
                // the shell with U+FFFD in their place.
                std::string shown = name;
                if (name == "a\xff\xfe.c") shown = "a\uFFFD\uFFFD.c";
                // A name starting with one of these characters is expected with ./ in front, so
                // -rf prints as ./-rf.
                if (!shown.empty() && std::string("-*#~$`'\"").find(shown[0]) != std::string::npos &&
                    shown[0] != '.')
                    shown = "./" + shown;
                // printf repeats its format for extra arguments, so a name split at a space would
                // print two bracketed lines and fail the comparison.
                EXPECT_EQ(done->output, "[" + shown + "]\n") << shell << " " << *command;
                // The shell runs in this folder, so an executed touch marker would leave its file
                // here.
                EXPECT_FALSE(fs::exists(folder / "marker")) << shell << " " << *command;
            }
        }
    }
}
