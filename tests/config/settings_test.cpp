/*
 * Checks how the editor's settings travel between a Settings value and settings.toml, and how the
 * configuration and cache folders are found. Tests place raw text at that path in a test home,
 * load or save, then compare whole Settings values, file bytes and captured warnings. Loading
 * falls back to the complete defaults when a file can't be read or parsed. Saving looks at what is
 * on disk first: unchanged values leave it alone, and text that a rewrite would lose goes to
 * settings.toml.bak beforehand. The last tests change environment variables, because folder lookup
 * depends on them.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/recent_files.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/spelling/spelling_settings.h"
#include "config/updates/update_settings.h"
#include "config/shortcuts.h"
#include "text/paths.h"
#include "support/child.h"
#include "config/toml_breakers.h"
#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;
using config::Settings;

namespace {

// The order here is the expected order of lines in a saved file, so a new setting must be added at
// its written position. It holds 47 names; window_x, window_y and last_open_folder are left out of
// the file while unset, which gives the 44 lines checked below.
const std::vector<std::string> KEYS_IN_ORDER = {"window_width",
                                                "window_height",
                                                "window_maximized",
                                                "window_x",
                                                "window_y",
                                                "sidebar_visible",
                                                "sidebar_width",
                                                "preview_width",
                                                "sidebar_on_right",
                                                "show_header_bar",
                                                "terminal_visible",
                                                "terminal_height",
                                                "show_line_numbers",
                                                "highlight_current_line",
                                                "tab_width",
                                                "use_spaces",
                                                "auto_indent",
                                                "word_wrap",
                                                "font_family",
                                                "font_size",
                                                "color_scheme",
                                                "session_restore",
                                                "new_document_language",
                                                "show_whitespace",
                                                "show_minimap",
                                                "auto_save",
                                                "auto_save_interval",
                                                "show_right_margin",
                                                "right_margin_position",
                                                "bracket_matching",
                                                "auto_close_brackets",
                                                "auto_close_pairs",
                                                "auto_close_quotes_in_prose",
                                                "auto_close_surround",
                                                "recent_files_limit",
                                                "word_completion",
                                                "vim_mode",
                                                "detect_indentation",
                                                "use_editorconfig",
                                                "language_servers",
                                                "git_changes",
                                                "snippets",
                                                "spell_check",
                                                "spell_language",
                                                "last_open_folder",
                                                "file_dialog_show_hidden",
                                                "check_for_updates"};

// A final newline adds no empty element, so a file of 44 terminated lines gives 44 entries. Blank
// lines in the middle are kept as empty strings.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Saved lines look like "font_size = 17", so the text before the first space is the key. With no
// space, find gives npos and the whole line comes back.
std::string key_of(const std::string& line) {
    return line.substr(0, line.find(' '));
}

// Filters on both level and logger target, so messages about passed-over keys, logged under
// another target, don't count as settings warnings.
std::vector<std::string> warnings(const test::LogCapture& capture) {
    return capture.messages(spdlog::level::warn, "tessarin::config::settings");
}

// Searching backwards from position 0 can match at index 0 alone, so this tests the prefix without
// scanning the rest. A string shorter than the prefix gives false.
bool starts_with(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Gives each test the home_ of HomeTest. The path is merely computed: tests that need a file there
// create it themselves, and a test that writes nothing starts with none.
class SettingsFile : public test::HomeTest {
protected:
    fs::path file() const { return home_.config_dir() / "settings.toml"; }
};

}  // namespace

TEST_F(SettingsFile, MissingOrEmptyFileGivesDefaultsSilently) {
    // One capture spans both loads, so a message from either the missing file or the empty one
    // fails the check at the end.
    test::LogCapture capture;
    EXPECT_EQ(config::load_settings(), config::default_settings());
    test::write_file(file(), "");
    EXPECT_EQ(config::load_settings(), config::default_settings());
    EXPECT_TRUE(capture.records().empty());
}

// The other tests compare against default_settings() itself and would not notice a changed
// default. Here values are spelled out, so changing one of them has to be done on purpose.
TEST_F(SettingsFile, DefaultsMatchTheTable) {
    Settings s = config::default_settings();
    EXPECT_EQ(s.window_width, 1200);
    EXPECT_EQ(s.window_height, 800);
    EXPECT_FALSE(s.window_x.has_value());
    EXPECT_EQ(s.font_family, "Monospace");
    EXPECT_EQ(s.color_scheme, "Adwaita-dark");
    EXPECT_EQ(s.auto_close_pairs, "([{\"'`");
    EXPECT_EQ(s.recent_files_limit, 20u);
    EXPECT_EQ(s.tab_width, 4u);
    EXPECT_TRUE(s[config::CHECK_FOR_UPDATES]);
    EXPECT_FALSE(s.last_open_folder.has_value());
}

TEST_F(SettingsFile, OnlyFontSizeSetKeepsOtherDefaults) {
    test::write_file(file(), "font_size = 14\n");
    // Comparing the whole value, not just font_size, shows that one key in the file doesn't
    // disturb the rest.
    Settings expected = config::default_settings();
    expected.font_size = 14;
    EXPECT_EQ(config::load_settings(), expected);
}

TEST_F(SettingsFile, RangeLimitsAreAccepted) {
    // The unsigned 32-bit keys have narrower ranges of their own: their ends.
    test::write_file(file(),
                     "window_width = -2147483648\nwindow_x = 2147483647\ntab_width = 16\n"
                     "font_size = 8\nrecent_files_limit = 9223372036854775807\n");
    Settings s = config::load_settings();
    EXPECT_EQ(s.window_width, INT32_MIN);
    EXPECT_EQ(s.window_x, INT32_MAX);
    EXPECT_EQ(s.tab_width, 16u);
    EXPECT_EQ(s.font_size, 8u);
    // The largest signed 64-bit value, which is also the largest integer a TOML file is sure to
    // hold. The field itself is able to hold more, which is why saving has a limit of its own.
    EXPECT_EQ(s.recent_files_limit, 9223372036854775807ull);
}

TEST_F(SettingsFile, WrongTypeOrRangeGivesAllDefaultsAndOneWarning) {
    // Each entry breaks one rule: wrong type, no implicit conversion (4.0 is not an integer, 1 is
    // not a boolean), or one step past a range. 2147483648 is one above the signed 32-bit maximum,
    // -2147483649 one below the minimum, and 4294967296 one above the unsigned 32-bit maximum.
    const char* cases[] = {
        "tab_width = -1",          "tab_width = \"4\"",          "show_minimap = 1",
        "tab_width = 4.0",         "window_width = 2147483648",  "window_x = -2147483649",
        "font_size = 4294967296",  "recent_files_limit = -1",    "font_family = 3",
        "last_open_folder = true", "window_maximized = \"yes\"", "sidebar_visible = [true]",
        "this is not toml",
        "font_size = 13",  // duplicate key
    };
    for (const char* bad : cases) {
        SCOPED_TRACE(bad);
        // Two valid, non-default lines come before the bad one. If loading kept what it had
        // understood so far, font_size 14 and vim_mode would show up in the comparison with the
        // defaults. The first line also makes "font_size = 13" a duplicate.
        test::write_file(file(), std::string("font_size = 14\nvim_mode = true\n") + bad + "\n");
        test::LogCapture capture;
        EXPECT_EQ(config::load_settings(), config::default_settings());
        auto w = warnings(capture);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_TRUE(starts_with(w[0], "Failed to parse settings file: ")) << w[0];
    }
}

TEST_F(SettingsFile, UnreadableFileGivesDefaultsAndReadWarning) {
    // Invalid UTF-8 is a read failure, not a parse failure.
    test::write_file(file(), "font_family = \"Mono\xff\"\n");
    {
        test::LogCapture capture;
        EXPECT_EQ(config::load_settings(), config::default_settings());
        auto w = warnings(capture);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_TRUE(starts_with(w[0], "Failed to read settings file: ")) << w[0];
    }
    // The regular file has to go first, since a folder can't be created at a path a file occupies.
    // A folder there is the second kind of read failure.
    fs::remove(file());
    fs::create_directories(file());
    {
        test::LogCapture capture;
        EXPECT_EQ(config::load_settings(), config::default_settings());
        auto w = warnings(capture);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_TRUE(starts_with(w[0], "Failed to read settings file: ")) << w[0];
    }
}

TEST_F(SettingsFile, SaveWritesKeysInDeclarationOrderAndReadsBack) {
    Settings s = config::default_settings();
    s.font_size = 17;
    s.word_wrap = true;
    s.recent_files_limit = 9223372036854775807ull;
    // The save must succeed before the file is read back, otherwise the checks below would report
    // on a file that isn't there.
    ASSERT_TRUE(config::save_settings(s));
    auto lines = lines_of(test::read_file(file()));
    // Leaves out the three optional settings, which are unset at this point. They are absent from
    // the file rather than written with an empty value, since TOML has no null.
    std::vector<std::string> expected_keys;
    for (auto& k : KEYS_IN_ORDER)
        if (k != "window_x" && k != "window_y" && k != "last_open_folder") expected_keys.push_back(k);
    // Must stop the test on a mismatch, because the loop indexes expected_keys by line number and
    // would run past its end if the file had more lines.
    ASSERT_EQ(lines.size(), 44u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(key_of(lines[i]), expected_keys[i]) << lines[i];
    EXPECT_EQ(config::load_settings(), s);

    // With all three optional values set, the full list applies and the file grows from 44 to 47
    // lines. The negative position and the non-ASCII quotes in the folder also have to come back
    // unchanged.
    s.window_x = -5;
    s.window_y = 30;
    s.last_open_folder = fs::path("/home/someone/“quoted” dir");
    ASSERT_TRUE(config::save_settings(s));
    lines = lines_of(test::read_file(file()));
    ASSERT_EQ(lines.size(), 47u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(key_of(lines[i]), KEYS_IN_ORDER[i]) << lines[i];
    EXPECT_EQ(config::load_settings(), s);
}

TEST_F(SettingsFile, TextsWithQuotesBackslashesAndControlsRoundTrip) {
    Settings s = config::default_settings();
    // Covers characters that a TOML basic string must escape: the double quote and backslash here,
    // then a newline and the control characters 0x7f and 0x01 in the next value. The accented text
    // and check mark are valid UTF-8.
    s.font_family = "My \"Quoted\" \\Font\\ 'x'";
    s[config::SPELL_LANGUAGE] = "tab\there\nnew line\x7f\x01";
    s.new_document_language = "\xc3\xa9t\xc3\xa9 ✓";
    ASSERT_TRUE(config::save_settings(s));
    // Starts after the save, so the check for silence concerns the load alone.
    test::LogCapture capture;
    Settings back = config::load_settings();
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(back.font_family, s.font_family);
    EXPECT_EQ(back[config::SPELL_LANGUAGE], s[config::SPELL_LANGUAGE]);
    EXPECT_EQ(back.new_document_language, s.new_document_language);
    // This default mixes brackets with both quote characters and a backtick, so it tests quoting
    // even though the test never sets it.
    EXPECT_EQ(back.auto_close_pairs, "([{\"'`");
    EXPECT_EQ(back, s);
}

TEST_F(SettingsFile, TheUsersLinesSurviveASaveThatChangesNothingAndAreKeptBeforeOneThatDoes) {
    // A hand-written file: a comment, a misspelt key and a table.
    const std::string mine =
        "# my settings\n"
        "colour_scheme = \"kate\"\n"
        "font_size = 14 # larger\n"
        "\n"
        "[editor]\n"
        "tab_width = 2\n";
    test::write_file(file(), mine);
    fs::path backup = home_.config_dir() / "settings.toml.bak";
    test::LogCapture capture;
    Settings s = config::load_settings();
    // The keys it does not know are named (what is passed over is told),
    // and nothing else is said.
    for (const test::LogRecord& record : capture.records())
        EXPECT_TRUE(record.target == "tessarin::config::passed_over" &&
                    (record.message.find("colour_scheme") != std::string::npos ||
                     record.message.find("editor") != std::string::npos))
            << record.target << ": " << record.message;
    EXPECT_EQ(s.font_size, 14u);

    // A close that stores the same values leaves the file as it is.
    ASSERT_TRUE(config::save_settings(s));
    // Compared byte for byte: the comment, the unknown key and the table would all be lost in a
    // rewrite, so equal values must not cause one.
    EXPECT_EQ(test::read_file(file()), mine);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(warnings(capture).empty());

    // A change writes the file whole, after keeping the old one beside it
    // and saying so; a second change says nothing more.
    s.window_width = 900;
    ASSERT_TRUE(config::save_settings(s));
    // The copy holds the text from before the change, so the lines the rewrite drops can still be
    // found there.
    EXPECT_EQ(test::read_file(backup), mine);
    std::string text = test::read_file(file());
    // The rewritten file holds known keys only. The '#' check also relies on no saved value
    // containing that character.
    EXPECT_EQ(text.find("colour_scheme"), std::string::npos);
    EXPECT_EQ(text.find('#'), std::string::npos);
    EXPECT_NE(text.find("font_size = 14\n"), std::string::npos);
    EXPECT_NE(text.find("window_width = 900\n"), std::string::npos);
    auto w = warnings(capture);
    // The capture has been running since before the load, so its count is cumulative: one here,
    // and still one after the next save, whose starting file is program-written and has nothing to
    // lose.
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find(backup.string()), std::string::npos) << w[0];
    s.window_width = 901;
    ASSERT_TRUE(config::save_settings(s));
    EXPECT_EQ(test::read_file(backup), mine);
    EXPECT_EQ(warnings(capture).size(), 1u);

    // A file of known keys only, in its own order, is rewritten with no copy.
    fs::remove(backup);
    test::write_file(file(), "font_size = 15\ntab_width = 3\n");
    s = config::load_settings();
    s.font_size = 16;
    ASSERT_TRUE(config::save_settings(s));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(config::load_settings(), s);
}

// A plain search for '#' would mistake string content for a comment. The cases cover both quote
// styles, an escaped quote that doesn't end the string, and a multi-line string with '#' at the
// start of a line. An empty comment still counts, as does one after a closing triple quote.
TEST(SettingsComments, AHashInsideAStringIsNoComment) {
    // Only the comment decides whether a copy is kept before a rewrite.
    const struct {
        const char* text;
        // Whether settings.toml.bak must exist after the save.
        bool kept;
    } cases[] = {
        {"font_family = \"A#B\"\n", false},         {"font_family = 'A#B'\n", false},
        {"font_family = \"A\\\"#\"\n", false},      {"font_family = \"\"\"a\n#b\"\"\"\n", false},
        {"font_family = \"A\" # note\n", true},     {"#\nfont_size = 9\n", true},
        {"font_family = \"\"\"a\"\"\" #x\n", true},
    };
    for (const auto& c : cases) {
        // A new home for each case, so a copy kept for one can't be mistaken for the result of the
        // next.
        test::ScopedHome home;
        const fs::path path = home.config_dir() / "settings.toml";
        test::write_file(path, c.text);
        Settings s = config::load_settings();
        // None of the texts sets window_width and its default is 1200, so 700 is a real change.
        // Without it the save would leave the file alone and no case would produce a copy.
        s.window_width = 700;
        ASSERT_TRUE(config::save_settings(s)) << c.text;
        EXPECT_EQ(fs::exists(home.config_dir() / "settings.toml.bak"), c.kept) << c.text;
    }
}

TEST_F(SettingsFile, SaveRefusesWhatTomlCannotHold) {
    test::write_file(file(), "font_size = 14\n");
    Settings s = config::default_settings();
    // A path on Linux may hold arbitrary bytes, but TOML text must be UTF-8, so this folder can't
    // be written down.
    s.last_open_folder = fs::path("/tmp/bad\xff");
    auto r = config::save_settings(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");

    s = config::default_settings();
    // One more than 9223372036854775807, the signed 64-bit maximum. It fits the unsigned field but
    // could not be read back as a TOML integer.
    s.recent_files_limit = 9223372036854775808ull;
    EXPECT_FALSE(config::save_settings(s));

    // A text that is not UTF-8 would make the whole file unreadable.
    s = config::default_settings();
    s.font_family = "Mono\xfe";
    EXPECT_FALSE(config::save_settings(s));

    // Checked after all three refusals: a save that fails must leave the previous file whole, not
    // truncated or half written.
    EXPECT_EQ(test::read_file(file()), "font_size = 14\n");
}

TEST_F(SettingsFile, SaveCreatesTheFolderAndReportsWhenItCannot) {
    // Confirms that the test home starts without the folder, so the save is really what creates
    // it.
    ASSERT_FALSE(fs::exists(home_.config_dir()));
    ASSERT_TRUE(config::save_settings(config::default_settings()));
    EXPECT_TRUE(fs::is_regular_file(file()));

    // The folder is removed so that a regular file can take its name. No folder can then be
    // created there, and the save has to report failure.
    fs::remove_all(home_.config_dir());
    test::write_file(home_.config_dir(), "a file where the folder should be");
    EXPECT_FALSE(config::save_settings(config::default_settings()));
}

TEST_F(SettingsFile, SymlinkedFileIsFollowedForReadingAndWriting) {
    fs::path real = home_.work() / "real-settings.toml";
    test::write_file(real, "font_size = 9\n");
    // Creating a symlink does not create its parent folder, and nothing has been saved yet in this
    // home.
    fs::create_directories(home_.config_dir());
    fs::create_symlink(real, file());
    EXPECT_EQ(config::load_settings().font_size, 9u);

    Settings s = config::default_settings();
    s.font_size = 21;
    ASSERT_TRUE(config::save_settings(s));
    // A save that replaced the path itself would turn the link into a regular file and leave the
    // real one at its old content. The link must stay and the target must change.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_NE(test::read_file(real).find("font_size = 21\n"), std::string::npos);
    EXPECT_EQ(config::load_settings().font_size, 21u);
}

TEST_F(SettingsFile, FileThatFailedToParseIsKeptOnceBeforeBeingReplaced) {
    // The second line has the wrong type, so the whole file is rejected and even the valid
    // font_size = 14 is not loaded. It survives only in the copy.
    const std::string broken = "font_size = 14\ntab_width = \"eight\"\n# my notes\n";
    test::write_file(file(), broken);
    fs::path backup = home_.config_dir() / "settings.toml.bak";

    // A window closing stores its size into the defaults it was given.
    Settings s = config::load_settings();
    s.window_width = 900;
    {
        test::LogCapture capture;
        ASSERT_TRUE(config::save_settings(s));
        auto w = warnings(capture);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_NE(w[0].find(backup.string()), std::string::npos) << w[0];
    }
    EXPECT_EQ(test::read_file(backup), broken);
    Settings expected = config::default_settings();
    // Built from defaults with font_size left alone: the 14 from the broken file must not slip
    // into the rewritten one.
    expected.window_width = 900;
    EXPECT_EQ(config::load_settings(), expected);

    // The replaced file loads now: later saves leave the copy alone.
    test::write_file(backup, "edited by the user\n");
    ASSERT_TRUE(config::save_settings(expected));
    EXPECT_EQ(test::read_file(backup), "edited by the user\n");

    // The same broken text again is not copied a second time.
    test::write_file(file(), broken);
    test::write_file(backup, broken);
    // The copy already equals the broken text, so nothing new needs keeping and no warning is due,
    // although the file itself is still replaced.
    test::LogCapture capture;
    ASSERT_TRUE(config::save_settings(expected));
    EXPECT_TRUE(warnings(capture).empty());
    EXPECT_EQ(test::read_file(backup), broken);
}

TEST_F(SettingsFile, TextThatBrokeTheParserGivesDefaultsAWarningAndABackup) {
    fs::path backup = home_.config_dir() / "settings.toml.bak";
    // The home is shared by the whole loop, so a copy from an earlier text is still there when the
    // next is saved. It has to be replaced by the current text for the comparison to hold.
    for (const std::string& bad : test::TOML_BREAKERS) {
        SCOPED_TRACE(testing::PrintToString(bad));
        test::write_file(file(), bad);
        {
            test::LogCapture capture;
            EXPECT_EQ(config::load_settings(), config::default_settings());
            auto w = warnings(capture);
            ASSERT_EQ(w.size(), 1u);
            EXPECT_TRUE(starts_with(w[0], "Failed to parse settings file: ")) << w[0];
        }
        // The values equal the defaults that the load gave, yet the file must still be written,
        // since text that can't be parsed holds no values to count as unchanged.
        ASSERT_TRUE(config::save_settings(config::default_settings()));
        EXPECT_EQ(test::read_file(backup), bad);
        EXPECT_EQ(config::load_settings(), config::default_settings());
    }
}

TEST_F(SettingsFile, FileThatIsNotUtf8IsKeptBeforeBeingReplaced) {
    // The byte 0xe9 is an accented letter in Latin-1 but not valid UTF-8 here, so this is a read
    // failure rather than a parse failure. The copy must keep that byte as it is.
    const std::string latin1 = "font_family = \"Caf\xe9\"\n";
    test::write_file(file(), latin1);
    // No load comes first, so the save itself has to inspect the file on disk instead of relying
    // on an earlier load having noticed the problem.
    ASSERT_TRUE(config::save_settings(config::default_settings()));
    EXPECT_EQ(test::read_file(home_.config_dir() / "settings.toml.bak"), latin1);
}

TEST_F(SettingsFile, SaveFailsWithoutTouchingTheFileWhenTheCopyCannotBeKept) {
    const std::string broken = "font_size = \"big\"\n";
    test::write_file(file(), broken);
    // A folder in the way of the copy.
    fs::create_directories(home_.config_dir() / "settings.toml.bak" / "x");
    EXPECT_FALSE(config::save_settings(config::default_settings()));
    EXPECT_EQ(test::read_file(file()), broken);
}

// A settings or state file that is a FIFO would hold up the start until
// something wrote to it: it reads as unreadable, at once.
TEST_F(SettingsFile, SettingsAndStateFilesThatAreFifosAreNotWaitedOn) {
    const struct {
        const char* name;
        // Loads the file and tells whether the result equals that of having none. If a loader
        // opened the FIFO in blocking mode, this call would hang instead of returning false.
        std::function<bool()> gives_defaults;
    } cases[] = {
        {"settings.toml", [] { return config::load_settings() == config::default_settings(); }},
        {"shortcuts.toml", [] { return config::load_shortcut_overrides().empty(); }},
        {"session.json",
         [this] { return config::read_session(home_.config_dir() / "session.json") == config::Session{}; }},
        {"recent_files.json", [] { return config::load_recent_files().files.empty(); }},
    };
    // Needed because mkfifo does not create missing parent folders.
    fs::create_directories(home_.config_dir());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path fifo = home_.config_dir() / c.name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_TRUE(c.gives_defaults());
        // Reading must leave the path as it was. The settings.toml FIFO also has to remain for the
        // save after the loop.
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    // Saving over one is refused the same way.
    auto saved = config::save_settings(config::default_settings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "\u201csettings.toml\u201d is not a regular file");
}

TEST_F(SettingsFile, XdgConfigHomeMustBeAbsolute) {
    // A relative or empty value is ignored, as the XDG base directory rules ask, instead of being
    // resolved against the current folder. The answer is then the same as with the variable unset.
    for (const char* value : {"cfg", "", "./cfg"}) {
        SCOPED_TRACE(value);
        g_setenv("XDG_CONFIG_HOME", value, TRUE);
        EXPECT_EQ(text::config_dir(), home_.home() / ".config" / "tessarin");
    }
    g_unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(text::config_dir(), home_.home() / ".config" / "tessarin");
    g_setenv("XDG_CONFIG_HOME", "/somewhere/else", TRUE);
    EXPECT_EQ(text::config_dir(), fs::path("/somewhere/else/tessarin"));
}

TEST_F(SettingsFile, CacheFolderFollowsTheSameRules) {
    EXPECT_EQ(text::cache_dir(), home_.cache() / "tessarin");
    // A relative value is ignored here too, and the folder falls back to .cache under the home.
    g_setenv("XDG_CACHE_HOME", "rel", TRUE);
    EXPECT_EQ(text::cache_dir(), home_.home() / ".cache" / "tessarin");
}

TEST_F(SettingsFile, EmptyUnsetOrRelativeHomeFallsBackToThePasswordDatabase) {
    // An empty value is treated as unset, so the lookup has to go on to HOME, which is what this
    // test varies.
    g_setenv("XDG_CONFIG_HOME", "", TRUE);
    const passwd* pw = getpwuid(getuid());
    ASSERT_TRUE(pw && pw->pw_dir && *pw->pw_dir == '/')
        << "the tests' user needs a home in the password database";
    // Copied into a path of its own before config_dir() runs: getpwuid may return static storage
    // that a later lookup overwrites.
    const fs::path expected = fs::path(pw->pw_dir) / ".config" / "tessarin";
    for (const char* home : {"", "home", "./home"}) {
        SCOPED_TRACE(home);
        g_setenv("HOME", home, TRUE);
        EXPECT_EQ(text::config_dir(), expected);
    }
    g_unsetenv("HOME");
    EXPECT_EQ(text::config_dir(), expected);
}

// Without any home the program's files would land in whatever folder it was
// started from: no folder is given, and saying so is left to the callers.
TEST_F(SettingsFile, WithoutAHomeThereIsNoConfigurationFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a home folder";
    // The lambda returns text instead of using test macros: the first wrong answer comes back as a
    // description, and if all goes well the error message itself does. The comparison below thus
    // checks both the behaviour and the wording.
    std::string failure = test::run_without_home(home_.root(), home_.work(), [&]() -> std::string {
        auto dir = text::config_dir();
        if (dir) return "config_dir gave " + dir->string();
        if (dir.error().kind != base::ErrorKind::NotFound) return "wrong kind: " + dir.error().message;
        if (text::cache_dir()) return "cache_dir gave a folder";
        if (config::save_settings(config::default_settings())) return "settings were saved";
        // Loading has no error to return, so without a folder it must simply give the defaults,
        // just as with a missing file.
        if (config::load_settings() != config::default_settings()) return "settings were read";
        return dir.error().message;
    });
    EXPECT_EQ(failure,
              "there is no home folder to keep settings and unsaved changes in: HOME is not an absolute path "
              "and the password database names no home for this user");
    // The refused save must not have left a file in the work folder either.
    EXPECT_TRUE(fs::is_empty(home_.work()));
}
