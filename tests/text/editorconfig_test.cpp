/*
 * Checks how .editorconfig files are found, merged, limited and cached for a path. Typically a
 * test writes small files into a project folder of a temporary home, resolves a path below it and
 * compares the properties as one line of text; ignored settings are checked through the captured
 * log. The lookup tests go through EditorConfigLookups, which has a worker do the reading, gives
 * up at a deadline and keeps answers while the files' stamps hold. HeldReader wraps the real
 * reader there, to count reads and to hold a worker as long as a test needs.
 */
#include "text/editorconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/home.h"
#include "support/hostile_editorconfig.h"
#include "support/log_capture.h"

namespace tessarin::text {
namespace {

using test::hostile_editorconfig;
using test::plant_hostile_editorconfig;
using test::write_file;

// The log target whose messages the tests capture; what other parts log does not disturb the
// counts.
const std::string TARGET = "tessarin::text::editorconfig";

// Writes the properties that are set, in a fixed order, as one line. Unset ones leave no trace, so
// comparing the whole line also proves that nothing else was set. An empty result becomes
// "(none)".
std::string describe(const EditorConfigProperties& p) {
    std::string s;
    auto add = [&](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
    if (p.indent_style) add(*p.indent_style == IndentStyle::Tabs ? "style=tabs" : "style=spaces");
    if (p.indent_size) {
        // The size is either a column count or a reference to the tab width. In the cases below
        // the reference stays as "size=tab" where no tab width is given, and turns into a number
        // where one is.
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

    // Replaces the project's file on each call, so one case leaves nothing behind for the next.
    // The root flag keeps files above the project out of the result.
    std::string resolve_with(const std::string& section_body) {
        write_file(project() / ".editorconfig", "root = true\n[*]\n" + section_body);
        return describe(resolve_editorconfig(project() / "file.txt"));
    }
};

// A value that does not parse or is out of range leaves its property unset, as if the line were
// absent. Indent sizes run from 1 to 32, so 32 is kept and 33 dropped; line lengths run from 1 to
// 4294967295, and one more is dropped, not wrapped. The indentation keys fill each other in:
// "indent_size = 2" alone also gives tab_width 2, but a tab_width of 4 beside it stays 4.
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

// The describing line shows the id of the encoding alone, so the other fields of the row are
// checked here: utf-16le asks for a byte order mark though its name does not say so.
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
    // From the outer file come size 3, crlf, tab width 5 and max 90. The nearer file sets the size
    // to 7 and its later section to 6. The outer tab width survives because the nearer file does
    // not name one.
    EXPECT_EQ(describe(resolve_editorconfig(project() / "sub" / "deep" / "main.c")),
              "size=6 tab_width=5 eol=crlf max=90");
    // No section that matches sets a tab width here, so it follows the final size of 7 and not the
    // outer 3: the fallback is worked out after the files are merged.
    EXPECT_EQ(describe(resolve_editorconfig(project() / "sub" / "notes.txt")), "size=7 tab_width=7 eol=crlf");
    EXPECT_EQ(describe(resolve_editorconfig(project() / "top.txt")), "size=3 tab_width=3 eol=crlf");
}

// The settings above the project must not leak in: max=80 would show in the result if the walk
// went on past the project's root flag.
TEST_F(EditorConfig, RootFileStopsTheWalk) {
    write_file(home_.work() / ".editorconfig", "root = true\n[*]\nmax_line_length = 80\nindent_size = 2\n");
    write_file(project() / ".editorconfig", "root = true\n[*]\nindent_size = 4\n");
    write_file(project() / "a" / ".editorconfig", "[*]\nend_of_line = lf\n");
    EXPECT_EQ(describe(resolve_editorconfig(project() / "a" / "f.txt")), "size=4 tab_width=4 eol=lf");
}

// If the mark stuck to the word root, the flag would be lost and max=80 from the folder above
// would show up.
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
    // Asked from the trace level up: finding no file is normal and leaves no message at all.
    EXPECT_TRUE(capture.at_least(spdlog::level::trace, TARGET).empty());
}

// The nearer file is valid and still loses its tab width: an error inside a section discards the
// whole result, not just the file that has it.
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

// A bad line above the first section costs only the file it stands in, without a warning, and the
// walk goes on to the folders above. A bad line inside a section still empties the result and
// warns, even when another file was skipped for its preamble, as the last case shows.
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
        // The outermost file is the same in every case and gives size=3. It is missing from the
        // result only if the walk stops early or everything is ignored; in the second case it
        // shows that the middle file's root flag was not honoured.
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
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked.
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(project());
    auto p = resolve_editorconfig("src/../src/tool.py");
    std::filesystem::current_path(saved);
    EXPECT_EQ(describe(p), "size=4 tab_width=4");
}

TEST_F(EditorConfig, ChainedWildcardsCountAlongOnePath) {
    struct Case {
        const char* glob;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"*", 1},
        {"**", 1},
        {"***", 1},
        {"*.c", 1},
        {"**/*.{js,ts}", 2},
        {"src/**/test/**/*.c", 3},
        // Alternatives count by the largest; they never chain.
        {"{*.json,*.yml,*.yaml,*.md,*.js,*.ts,*.tsx,*.css,*.scss}", 1},
        {"{a/**/*.c,*.h}", 2},
        {"*{*,a}", 2},
        {"{{*,*/*}/x,y}*", 3},
        // An unclosed brace is literal, so its parts chain.
        {"{a*,b*,c*", 3},
        {"\\*x", 0},
        {"**a**a**a**ac", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(chained_wildcards(c.glob), c.count) << c.glob;
}

TEST_F(EditorConfig, FilesOverTheLimitsAreRefusedWithTheReason) {
    std::string many_sections = "root = true\n";
    // 1001 sections, one more than the 1000 accepted.
    for (int i = 0; i < 1001; ++i) many_sections += "[f" + std::to_string(i) + "]\nindent_size = 2\n";
    std::string large = "root = true\n[*]\nindent_size = 2\n";
    while (large.size() <= 1024 * 1024) large += "# padding padding padding padding padding padding\n";
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // what follows the file's path
    } cases[] = {
        {"a glob chaining many wildcards", hostile_editorconfig(),
         ": the section on line 2 chains 30 wildcards, more than the 8 read"},
        {"too many sections", many_sections, " has more than 1000 sections"},
        {"too large", large, fmt::format(" holds {} bytes, more than the 1048576 read", large.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Supplies the path to look up. The .editorconfig planted with it is then overwritten by
        // the text of the case.
        std::filesystem::path file = plant_hostile_editorconfig(project());
        write_file(project() / ".editorconfig", c.text);
        test::LogCapture capture;
        EXPECT_EQ(describe(resolve_editorconfig(file)), "(none)");
        // One message is expected, with the exact reason: the first limit that is exceeded refuses
        // all settings for the path.
        auto warnings = capture.messages(spdlog::level::warn, TARGET);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "Ignoring .editorconfig settings for " + file.string() + ": " +
                                   (project() / ".editorconfig").string() + c.reason);
    }
}

TEST_F(EditorConfig, LimitsFollowTheFilesTheReaderTakes) {
    // Above a root file nothing is read, so nothing there is held against
    // the limits; a root flag in a preamble the reader skips does not stop it.
    write_file(home_.work() / ".editorconfig", hostile_editorconfig());
    write_file(project() / ".editorconfig", "root = true\n[*.c]\nindent_size = 3\n");
    // The project's file is a root, so the file above it with its many wildcards is never held
    // against the limits.
    EXPECT_EQ(describe(resolve_editorconfig(project() / "f.c")), "size=3 tab_width=3");
    write_file(project() / ".editorconfig", "root = true\nbroken\n[*.c]\nindent_size = 3\n");
    // The broken line makes the reader skip this file together with its root flag. The walk
    // therefore reaches the folder above, whose file exceeds the limit, and everything is refused.
    EXPECT_EQ(describe(resolve_editorconfig(project() / "f.c")), "(none)");
    // Without the limits the same files are read as before.
    write_file(home_.work() / ".editorconfig", "root = true\n[*]\ntab_width = 5\n");
    // The project's file is still skipped for its preamble, so its indent_size of 3 does not
    // appear. The tab width of 5 from above also supplies the size.
    EXPECT_EQ(describe(resolve_editorconfig(project() / "f.c", UNLIMITED_EDITORCONFIG)),
              "size=5 tab_width=5");
    // A pipe would hold the reader for ever.
    std::filesystem::remove(project() / ".editorconfig");
    // Nothing opens this pipe for writing, so an ordinary open for reading would block. The test
    // ending at all shows that the kind of file is checked first.
    ASSERT_EQ(mkfifo((project() / ".editorconfig").c_str(), 0600), 0);
    test::LogCapture capture;
    EXPECT_EQ(describe(resolve_editorconfig(project() / "f.c")), "(none)");
    EXPECT_EQ(
        capture.messages(spdlog::level::warn, TARGET),
        std::vector<std::string>{"Ignoring .editorconfig settings for " + (project() / "f.c").string() +
                                 ": " + (project() / ".editorconfig").string() + " is not a regular file"});
}

// A reader that holds the files of one folder until released, and counts.
class HeldReader {
public:
    // The folder is compared with the parent of the path as given. One that no test file lies in,
    // such as "/nowhere", gives a reader that counts and never waits.
    explicit HeldReader(std::filesystem::path held) : held_(std::move(held)) {}

    // The function keeps a pointer to this object, so the object must outlive every worker that
    // may still be running it, even after the lookups themselves are gone.
    EditorConfigLookups::Reader reader() {
        return [this](const std::filesystem::path& file) {
            // Counted before the wait, so a test can tell that a worker has arrived while it is
            // still held.
            ++calls_;
            if (file.parent_path() == held_) {
                std::unique_lock lock(mutex_);
                // The predicate covers a release that came before the wait as well as spurious
                // wakeups. The lock ends with this block, so the reading below is done without it.
                released_cv_.wait(lock, [&] { return released_; });
            }
            auto answer = read_editorconfig(file);
            ++returned_;
            return answer;
        };
    }
    // The flag is set under the mutex so that a reader between its test of the flag and its sleep
    // cannot miss the notification. It is never cleared: later reads of the folder pass straight
    // through.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        released_cv_.notify_all();
    }
    int calls() const { return calls_; }
    int returned() const { return returned_; }

private:
    std::filesystem::path held_;
    // Atomic because workers raise the counts while the test's own thread reads them.
    std::atomic<int> calls_{0};
    std::atomic<int> returned_{0};
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

class EditorConfigLookupsTest : public EditorConfig {
protected:
    // Answers kept at once, since the files of these tests are all new, and
    // time enough for any real read on a busy machine.
    static EditorConfigLookupSettings settled_at_once() {
        EditorConfigLookupSettings settings;
        settings.settle = std::chrono::milliseconds(0);
        settings.deadline = std::chrono::seconds(30);
        return settings;
    }
};

TEST_F(EditorConfigLookupsTest, AnswersAreKeptWhileTheFilesKeepTheirStamps) {
    write_file(project() / ".editorconfig", "root = true\n[*]\nindent_size = 3\n");
    EditorConfigLookups lookups(settled_at_once());
    HeldReader counting("/nowhere");
    lookups.set_reader(counting.reader());
    EXPECT_EQ(describe(lookups.resolve(project() / "a.txt")), "size=3 tab_width=3");
    EXPECT_EQ(describe(lookups.resolve(project() / "a.txt")), "size=3 tab_width=3");
    EXPECT_EQ(counting.calls(), 1);
    // Another file of the folder is matched on its own.
    EXPECT_EQ(describe(lookups.resolve(project() / "b.txt")), "size=3 tab_width=3");
    // An answer belongs to one path, not to its folder: the sections may match b.txt differently,
    // so it costs a second read.
    EXPECT_EQ(counting.calls(), 2);

    // The steps run in order on the same folder, each starting from what the one before left. Each
    // must cost exactly one new read, which shows that the kept answer for a.txt was dropped.
    struct Change {
        const char* name;
        std::function<void()> apply;
        const char* expected;
    } changes[] = {
        {"the file grows",
         [&] { write_file(project() / ".editorconfig", "root = true\n[*]\nindent_size = 4\n\n"); },
         "size=4 tab_width=4"},
        {"a nearer file appears",
         [&] {
             std::filesystem::create_directories(project() / "sub");
             write_file(project() / ".editorconfig", "root = true\n[*]\nindent_size = 4\n\n");
         },
         "size=4 tab_width=4"},
        {"a file is replaced by another",
         [&] {
             // This text is as long as the one it replaces, so the size cannot tell the two files
             // apart.
             write_file(project() / "new", "root = true\n[*]\nindent_size = 6\n\n");
             std::filesystem::rename(project() / "new", project() / ".editorconfig");
         },
         "size=6 tab_width=6"},
        {"the file goes", [&] { std::filesystem::remove(project() / ".editorconfig"); }, "(none)"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply();
        int before = counting.calls();
        EXPECT_EQ(describe(lookups.resolve(project() / "a.txt")), c.expected);
        EXPECT_EQ(counting.calls(), before + 1);
    }
}

TEST_F(EditorConfigLookupsTest, ARewriteOfTheSameSizeIsSeenAtOnce) {
    // Within the file system's clock tick a rewrite can keep every stamp:
    // answers from files changed so recently are not kept.
    EditorConfigLookups lookups;
    // The four texts have the same length and follow each other quickly. An answer kept from one
    // round would show the digit before.
    for (char digit : std::string("3456")) {
        write_file(project() / ".editorconfig",
                   std::string("root = true\n[*]\nindent_size = ") + digit + "\n");
        EXPECT_EQ(describe(lookups.resolve(project() / "a.txt")),
                  fmt::format("size={0} tab_width={0}", digit));
    }
}

TEST_F(EditorConfigLookupsTest, PastTheDeadlineTheWorkerIsLeftAloneAndItsAnswerOnlyFillsTheCache) {
    write_file(project() / "slow" / ".editorconfig", "root = true\n[*]\nindent_size = 3\n");
    write_file(project() / "quick" / ".editorconfig", "root = true\n[*]\nindent_size = 5\n");
    auto settings = settled_at_once();
    // The slow folder's reader is held until released, so this deadline is certain to pass,
    // however fast the machine is.
    settings.deadline = std::chrono::milliseconds(1);
    EditorConfigLookups lookups(settings);
    HeldReader held(project() / "slow");
    lookups.set_reader(held.reader());
    test::LogCapture capture;

    const auto first = project() / "slow" / "a.txt";
    const auto second = project() / "slow" / "b.txt";
    EXPECT_EQ(describe(lookups.resolve(first)), "(none)");
    // The deadline may pass before the worker has even entered the reader. Waiting for the call
    // makes sure that it is held from here on.
    ASSERT_TRUE(test::run_until([&] { return held.calls() == 1; }));
    // The folder's worker is still held: no second one starts for it.
    EXPECT_EQ(describe(lookups.resolve(second)), "(none)");
    EXPECT_TRUE(lookups.running_in(project() / "slow"));
    // Other folders go on as usual.
    lookups.set_settings(settled_at_once());
    EXPECT_EQ(describe(lookups.resolve(project() / "quick" / "a.txt")), "size=5 tab_width=5");
    EXPECT_EQ(
        capture.messages(spdlog::level::warn, TARGET),
        (std::vector<std::string>{
            "Ignoring .editorconfig settings for " + first.string() + ": reading them took longer than 1 ms",
            "Ignoring .editorconfig settings for " + second.string() + ": an earlier lookup in " +
                (project() / "slow").string() + " has not finished yet"}));

    held.release();
    ASSERT_TRUE(test::run_until([&] { return !lookups.running_in(project() / "slow"); }));
    // Two reads so far: a.txt in the slow folder and a.txt in the quick one. The refused lookup of
    // the second path never reached the reader.
    EXPECT_EQ(held.calls(), 2);
    EXPECT_EQ(describe(lookups.resolve(first)), "size=3 tab_width=3");
    // No new read: the late answer was dropped for the caller that gave up, but kept for the next
    // one.
    EXPECT_EQ(held.calls(), 2);
    EXPECT_EQ(describe(lookups.resolve(second)), "size=3 tab_width=3");
    // The second path was refused earlier and has no kept answer, so it is read now.
    EXPECT_EQ(held.calls(), 3);
}

TEST_F(EditorConfigLookupsTest, ALateAnswerAfterTheLookupsAreGoneIsDropped) {
    write_file(project() / ".editorconfig", "root = true\n[*]\nindent_size = 3\n");
    // Declared outside the block because the worker still uses it after the lookups are destroyed.
    HeldReader held(project());
    {
        auto settings = settled_at_once();
        settings.deadline = std::chrono::milliseconds(1);
        EditorConfigLookups lookups(settings);
        lookups.set_reader(held.reader());
        EXPECT_EQ(describe(lookups.resolve(project() / "a.txt")), "(none)");
    }
    // Released only after the lookups are destroyed, so the worker is sure to finish too late. A
    // count of returned reads is not enough to wait for, as the completion may still be queued on
    // the main context; the test waits until that is empty too.
    held.release();
    // The worker's completion finds its lookups gone and drops the answer;
    // the sanitizer builds watch that it touches nothing.
    EXPECT_TRUE(test::run_until([&] { return held.returned() == 1 && !g_main_context_pending(nullptr); }));
}

TEST_F(EditorConfigLookupsTest, TheHostileFileIsRefusedByTheLimitsWithoutAWorkerLeftRunning) {
    const auto file = plant_hostile_editorconfig(project());
    EditorConfigLookups lookups;
    test::LogCapture capture;
    EXPECT_EQ(describe(lookups.resolve(file)), "(none)");
    // Checked right after the answer: the lookup has really ended, and was not merely given up at
    // the deadline.
    EXPECT_FALSE(lookups.running_in(file.parent_path()));
    // The warning names the wildcard limit and not the time, so it was the limit that refused the
    // file.
    EXPECT_EQ(capture.messages(spdlog::level::warn, TARGET),
              std::vector<std::string>{"Ignoring .editorconfig settings for " + file.string() + ": " +
                                       (project() / ".editorconfig").string() +
                                       ": the section on line 2 chains 30 wildcards, more than the 8 read"});
}

}  // namespace
}  // namespace tessarin::text
