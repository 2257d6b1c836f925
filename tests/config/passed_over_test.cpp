// Every configuration file names what it passes over: a key its reader does
// not know, a value it cannot use. Each reader is read through its own
// loader, as the program reads it, and the log is where it must say so.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/build_commands.h"
#include "config/config_file.h"
#include "config/macros/macros_file.h"
#include "config/passed_over.h"
#include "config/project.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "config/snippets/snippets_file.h"
#include "debug/launch_settings.h"
#include "lsp/servers.h"
#include "scripts/plugins.h"
#include "scripts/script.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "ui/scripts/scripts_menu.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Checks what the configuration readers say about keys and values they cannot use. A test writes a
// file into the configuration folder of the test home, runs its loader, and looks at two outputs:
// the warnings logged under one target, and the message for the status bar, which
// take_passed_over_message hands out once and then clears. What has already been said is
// remembered outside the fixture, so it is forgotten around each test and, where table rows must
// not affect each other, between rows. Later tests check the other side: good entries survive bad
// ones, the program's own files pass silently, and huge files neither flood the output nor get
// overwritten.
class PassedOver : public test::HomeTest {
protected:
    // Cleared before as well as after, so that a test starts clean even when something outside
    // this fixture has read a configuration file.
    void SetUp() override { config::forget_passed_over(); }
    void TearDown() override { config::forget_passed_over(); }
    // The path may hold folders, as in plugins/p/plugin.toml, so the parent of the whole path is
    // made. An existing file is replaced, which lets a test change a file's text between two
    // reads.
    void write(const fs::path& relative, const std::string& text) {
        const fs::path path = home_.config_dir() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Filtered by target, so warnings from other parts of the program do not enter the counts.
    std::vector<std::string> warnings(const test::LogCapture& log) {
        return log.messages(spdlog::level::warn, "tessarin::config::passed_over");
    }
};

}  // namespace

// The place given is that of the mistake itself: the key for an unknown key, the value for an
// unusable one. In the shortcuts row the name with its quotes takes columns 1 to 10 and the
// bracket is column 14, so the bad text starts at column 15. Script headers are comments and not
// TOML, and their lines carry no place.
TEST_F(PassedOver, EveryReaderNamesTheFileTheKeyAndTheValue) {
    const fs::path dir = home_.config_dir();
    const struct {
        const char* file;
        const char* text;
        std::function<void()> read;
        // Compared as a whole list, so both the number of lines and their order count. In the rows
        // with "save" and "open" only "open" may appear: one bad item does not condemn its list.
        std::vector<std::string> said;
    } cases[] = {
        {"settings.toml",
         "font_size = 13\ncolour_scheme = \"kate\"\n",
         [] { (void)config::load_settings(); },
         {"settings.toml: passed over colour_scheme (no such key), at line 2, column 1"}},
        {"shortcuts.toml",
         "\"win.find\" = [\"<Contrl>f\", \"<Control>f\"]\n",
         [] { (void)config::load_shortcut_overrides(); },
         {"shortcuts.toml: passed over win.find = \"<Contrl>f\" (not a shortcut), at line 1, column 15"}},
        {"language_servers.toml",
         "[cpp]\nenable = false\n",
         [&] { (void)lsp::load_server_overrides(dir / "language_servers.toml"); },
         {"language_servers.toml: passed over cpp.enable (no such key), at line 2, column 1"}},
        {"snippets.toml",
         "[[snippet]]\nname = \"a\"\nbody = \"b\"\nlanguage = [\"c\"]\n",
         [&] { (void)config::read_snippets_file(dir / "snippets.toml"); },
         {"snippets.toml: passed over snippet[0].language (no such key), at line 4, column 1"}},
        {"macros.toml",
         "[[macro]]\nname = \"m\"\nstep = [{ key = \"Down\" }]\n",
         [&] { (void)config::read_macros_file(dir / "macros.toml"); },
         {"macros.toml: passed over macro[0].step (no such key), at line 3, column 1"}},
        {"debug.toml",
         "[projects.\"/p\"]\nprogram = \"a\"\nargs = \"-v\"\n",
         [] { (void)debug::read_launch_settings(); },
         {"debug.toml: passed over projects.\"/p\".args (no such key), at line 3, column 1"}},
        {"x.tessarin-project",
         "name = \"x\"\nbiuld = \"make\"\n",
         [&] { (void)config::read_project_file(dir / "x.tessarin-project"); },
         {"x.tessarin-project: passed over biuld (no such key), at line 2, column 1"}},
        {"build_commands.toml",
         "[projects]\n\"/p\" = { build = \"make\", rnu = \"./a\" }\n",
         [] { (void)config::load_build_commands(); },
         {"build_commands.toml: passed over projects.\"/p\".rnu (no such key), at line 2, column 26"}},
        {"plugins/p/plugin.toml",
         "name = \"P\"\nversion = 2\n[[command]]\nname = \"x\"\nrun = \"cat\"\nlanguage = [\"c\"]\n"
         "input = \"all\"\noutput = \"notise\"\non = [\"save\", \"open\"]\n",
         [&] { (void)scripts::load_plugins(dir / "plugins"); },
         {"plugins/p/plugin.toml: passed over version (no such key), at line 2, column 1",
          "plugins/p/plugin.toml: passed over command[0].language (no such key), at line 6, column 1",
          "plugins/p/plugin.toml: passed over command[0].input = \"all\" (not a known input), at line 7, "
          "column 9",
          "plugins/p/plugin.toml: passed over command[0].output = \"notise\" (not a known output), at line "
          "8, "
          "column 10",
          "plugins/p/plugin.toml: passed over command[0].on = \"open\" (not a known event), at line 9, "
          "column 15"}},
        {"scripts/a.sh",
         "#!/bin/sh\n# tessarin-langauge: c\n# tessarin-output: notise\n# tessarin-on: save, open\ncat\n",
         [&] { (void)scripts::list_scripts(dir / "scripts"); },
         {"scripts/a.sh: passed over tessarin-langauge (no such key)",
          "scripts/a.sh: passed over tessarin-output = \"notise\" (not a known output)",
          "scripts/a.sh: passed over tessarin-on = \"open\" (not a known event)"}},
    };
    for (const auto& c : cases) {
        write(c.file, c.text);
        // A new capture for each row, made just before the read, so that it holds the lines of
        // this reader alone.
        test::LogCapture log;
        c.read();
        EXPECT_EQ(warnings(log), c.said) << c.file;
    }
}

TEST_F(PassedOver, AFileIsNamedOncePerStateOfItsText) {
    // One capture for the whole test, so the counts below add up: 1 after the first text, 2 after
    // the second key, 3 after the mistake returns.
    test::LogCapture log;
    write("settings.toml", "colour_scheme = \"kate\"\n");
    (void)config::load_settings();
    (void)config::load_settings();
    EXPECT_EQ(warnings(log).size(), 1u) << "read again unchanged";
    write("settings.toml", "colour_scheme = \"kate\"\nfont_sise = 3\n");
    (void)config::load_settings();
    EXPECT_EQ(warnings(log).size(), 2u) << "only the new key is said";
    // Reading the mended text is what clears the memory of colour_scheme. Without this read the
    // same key would count as already said, and the last load would log nothing.
    write("settings.toml", "font_size = 13\n");
    (void)config::load_settings();
    write("settings.toml", "colour_scheme = \"kate\"\n");
    (void)config::load_settings();
    EXPECT_EQ(warnings(log).size(), 3u) << "a mistake made again after a mend is said again";
    // The message gathers everything since it was last taken. colour_scheme was logged twice but
    // is listed once, and font_sise is still listed although the file no longer holds it.
    EXPECT_EQ(config::take_passed_over_message(),
              "colour_scheme (no such key), font_sise (no such key) in "
              "settings.toml: not understood, so passed over");
    EXPECT_EQ(config::take_passed_over_message(), "") << "shown once";
}

// The counterpart of the rows with mistakes: the same files with the right spellings, such as
// color_scheme for colour_scheme and enabled for enable. It fails if a reader reports a key that
// it does know.
TEST_F(PassedOver, KnownKeysAndValuesSayNothing) {
    write("settings.toml", "font_size = 13\ncolor_scheme = \"kate\"\n");
    write("language_servers.toml", "[cpp]\nenabled = false\n[python3]\ncommand = [\"pylsp\"]\n");
    write(
        "plugins/p/plugin.toml",
        "name = \"P\"\n[[command]]\nname = \"x\"\nrun = \"cat\"\nlanguages = [\"c\"]\ninput = \"document\"\n"
        "output = \"notice\"\non = [\"save\"]\nshortcut = \"<Control><Alt>j\"\n");
    write("scripts/a.sh",
          "#!/bin/sh\n# tessarin-name: A\n# tessarin-output: panel\n# tessarin-on: save\ncat\n");
    test::LogCapture log;
    (void)config::load_settings();
    (void)lsp::load_server_overrides(home_.config_dir() / "language_servers.toml");
    const scripts::LoadedPlugins plugins = scripts::load_plugins(home_.config_dir() / "plugins");
    const std::vector<scripts::Script> found = scripts::list_scripts(home_.config_dir() / "scripts");
    EXPECT_EQ(warnings(log), std::vector<std::string>{});
    ASSERT_EQ(plugins.commands.size(), 1u);
    // A command also carries its own list of what could not be used, apart from the log, and that
    // must be empty too. The size is asserted first because element 0 is read here.
    EXPECT_TRUE(plugins.commands[0].unusable.empty());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].unusable.empty());
}

// The kind of mistake decides how much is lost. In these rows a duplicate key or bad UTF-8 costs
// the whole file, while an unknown key costs only itself. A wrong type costs the whole of
// settings.toml, but in the other files only the entry or the value.
TEST_F(PassedOver, EveryReaderTellsEachKindOfMistakeOnceInTheStatusBar) {
    const fs::path dir = home_.config_dir();
    const std::function<void()> settings = [] { (void)config::load_settings(); };
    const std::function<void()> shortcuts = [] { (void)config::load_shortcut_overrides(); };
    const std::function<void()> servers = [&] {
        (void)lsp::load_server_overrides(dir / "language_servers.toml");
    };
    // The library is built anew on each call, so the second read of a row does not start from what
    // the first one loaded.
    const std::function<void()> snippets = [&] {
        config::SnippetLibrary library(dir / "snippets.toml");
        (void)config::load_snippets(library);
    };
    const std::function<void()> macros = [] { (void)config::load_saved_macros(); };
    const std::function<void()> debug = [] { (void)debug::read_launch_settings(); };
    const std::function<void()> builds = [] { (void)config::load_build_commands(); };
    const std::function<void()> plugins = [&] { (void)scripts::load_plugins(dir / "plugins"); };
    // Integers are kept by settings.toml alone; only it has a range to
    // leave, and only some readers have values to refuse.
    const struct {
        const char* kind;
        const char* file;
        std::string text;
        // A reference to one of the functions above, so that many rows can share a loader. Those
        // functions have to live as long as the table.
        const std::function<void()>& read;
        // Only the start of the message. Some rows stop at the opening bracket, because the reason
        // after it is longer or comes from the parser. For settings.toml, tab_width = -1 does not
        // fit the unsigned field and costs the whole file, whereas 0 fits the field but not the
        // range 1 to 16 and costs that key alone.
        std::string said;
    } cases[] = {
        {"unknown key", "settings.toml", "colour_scheme = \"kate\"\n", settings,
         "colour_scheme (no such key) in settings.toml"},
        {"wrong type", "settings.toml", "font_size = 14\ntab_width = \"4\"\n", settings,
         "the whole settings.toml (value of \u201ctab_width\u201d must be an integer, not a string "
         "(line 2, "
         "column 13))"},
        {"duplicate key", "settings.toml", "font_size = 1\nfont_size = 2\n", settings,
         "the whole settings.toml ("},
        {"bad UTF-8", "settings.toml", "# caf\xe9\nfont_size = 3\n", settings,
         "the whole settings.toml (the file is not valid UTF-8 text (line 1, column 6))"},
        {"out of range", "settings.toml", "tab_width = -1\n", settings,
         "the whole settings.toml (value -1 of \u201ctab_width\u201d is out of range"},
        {"out of the usable range", "settings.toml", "font_size = 300\n", settings,
         "font_size = 300 (out of range: 8 to 72) in settings.toml"},
        {"out of the usable range", "settings.toml", "tab_width = 0\n", settings,
         "tab_width = 0 (out of range: 1 to 16) in settings.toml"},
        {"out of the usable range", "settings.toml", "auto_save_interval = 1\n", settings,
         "auto_save_interval = 1 (out of range: 5 to 600) in settings.toml"},
        {"out of the usable range", "settings.toml", "right_margin_position = 2000\n", settings,
         "right_margin_position = 2000 (out of range: 40 to 200) in settings.toml"},

        {"unknown value", "shortcuts.toml", "\"win.find\" = [\"<Contrl>f\"]\n", shortcuts,
         "win.find = \"<Contrl>f\" (not a shortcut) in shortcuts.toml"},
        {"unknown key name", "shortcuts.toml", "\"win.focus-mode\" = [\"<Control>Retrun\"]\n", shortcuts,
         "win.focus-mode = \"<Control>Retrun\" (not a shortcut) in shortcuts.toml"},
        {"wrong type", "shortcuts.toml", "\"win.find\" = \"<Control>f\"\n", shortcuts,
         "win.find = \"<Control>f\" (not a list of shortcuts) in shortcuts.toml"},
        {"duplicate key", "shortcuts.toml", "\"win.find\" = []\n\"win.find\" = []\n", shortcuts,
         "the whole shortcuts.toml ("},
        {"bad UTF-8", "shortcuts.toml", "# caf\xe9\n\"win.find\" = []\n", shortcuts,
         "the whole shortcuts.toml (the text is not valid UTF-8 (line 1, column 6))"},

        {"unknown key", "language_servers.toml", "[cpp]\nenable = false\n", servers,
         "cpp.enable (no such key) in language_servers.toml"},
        {"wrong type", "language_servers.toml", "[cpp]\nenabled = \"no\"\n", servers,
         "cpp (enabled must be a boolean, not a string (line 2, column 11)) in language_servers.toml"},
        {"duplicate key", "language_servers.toml", "[cpp]\nenabled = false\nenabled = true\n", servers,
         "the whole language_servers.toml ("},
        {"bad UTF-8", "language_servers.toml", "# caf\xe9\n[cpp]\nenabled = false\n", servers,
         "the whole language_servers.toml ("},

        {"unknown key", "snippets.toml", "[[snippet]]\nname = \"a\"\nbody = \"b\"\nlanguage = [\"c\"]\n",
         snippets, "snippet[0].language (no such key) in snippets.toml"},
        {"wrong type", "snippets.toml", "[[snippet]]\nname = 1\nbody = \"b\"\n", snippets, "snippet[0] ("},
        {"unclosed place", "snippets.toml", "[[snippet]]\nname = \"a\"\nbody = \"x ${1:value\"\n", snippets,
         "snippet[0] (snippet 1: the body's \u201c${1:value\u201d is not closed with "
         "\u201c}\u201d (line 3, column 8)) in snippets.toml"},
        {"duplicate key", "snippets.toml", "[[snippet]]\nname = \"a\"\nname = \"b\"\nbody = \"b\"\n",
         snippets, "the whole snippets.toml ("},
        {"bad UTF-8", "snippets.toml", "# caf\xe9\n[[snippet]]\nname = \"a\"\nbody = \"b\"\n", snippets,
         "the whole snippets.toml ("},

        {"unknown key", "macros.toml",
         "[[macro]]\nname = \"m\"\nsteps = [{ key = \"Down\", kye = \"Up\" }]\n", macros,
         "macro[0].steps[0].kye (no such key) in macros.toml"},
        {"wrong type", "macros.toml", "[[macro]]\nname = \"m\"\nsteps = [{ key = 1 }]\n", macros,
         "macro[0] (a step holds a text as one of type, text, key, vim or action"},
        {"duplicate key", "macros.toml", "[[macro]]\nname = \"a\"\nname = \"b\"\n", macros,
         "the whole macros.toml ("},
        {"bad UTF-8", "macros.toml", "# caf\xe9\n[[macro]]\nname = \"a\"\n", macros,
         "the whole macros.toml ("},

        {"unknown key", "debug.toml", "[projects.\"/p\"]\nprogram = \"a\"\nargs = \"-v\"\n", debug,
         "projects.\"/p\".args (no such key) in debug.toml"},
        {"wrong type", "debug.toml", "[projects.\"/p\"]\nprogram = \"a\"\nstop_at_start = \"yes\"\n", debug,
         "projects.\"/p\".stop_at_start = \"yes\" (not a boolean) in debug.toml"},
        {"duplicate key", "debug.toml", "[projects.\"/p\"]\nprogram = \"a\"\nprogram = \"b\"\n", debug,
         "the whole debug.toml ("},
        {"bad UTF-8", "debug.toml", "# caf\xe9\n[projects.\"/p\"]\nprogram = \"a\"\n", debug,
         "the whole debug.toml ("},

        {"unknown key", "build_commands.toml", "[projects]\n\"/p\" = { build = \"make\", rnu = \"./a\" }\n",
         builds, "projects.\"/p\".rnu (no such key) in build_commands.toml"},
        {"wrong type", "build_commands.toml", "[projects]\n\"/p\" = { build = 1 }\n", builds,
         "projects.\"/p\" ("},
        {"duplicate key", "build_commands.toml", "[projects]\n\"/p\" = []\n\"/p\" = []\n", builds,
         "the whole build_commands.toml ("},
        {"bad UTF-8", "build_commands.toml", "# caf\xe9\n[projects]\n", builds,
         "the whole build_commands.toml ("},

        {"unknown key", "plugins/p/plugin.toml",
         "[[command]]\nname = \"x\"\nrun = \"cat\"\nouptut = \"notice\"\n", plugins,
         "command[0].ouptut (no such key) in plugins/p/plugin.toml"},
        {"unknown value", "plugins/p/plugin.toml",
         "[[command]]\nname = \"x\"\nrun = \"cat\"\noutput = \"notise\"\n", plugins,
         "command[0].output = \"notise\" (not a known output) in plugins/p/plugin.toml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", " + c.kind);
        // The files of earlier rows go, so the message can only be about this row's file. The
        // write that follows makes the folder again.
        fs::remove_all(dir);
        write(c.file, c.text);
        c.read();
        const std::string said = config::take_passed_over_message();
        EXPECT_TRUE(said.starts_with(c.said)) << said;
        EXPECT_TRUE(said.ends_with(config::PASSED_OVER_ENDING)) << said;
        EXPECT_NE(said.find(c.file), std::string::npos) << said;
        // The text has not changed since the first read, so the second one must add nothing to the
        // message that was just taken.
        c.read();
        EXPECT_EQ(config::take_passed_over_message(), "") << "told once";
        // Several rows in turn write the same file name, so what was said about one text must not
        // carry over to the next row.
        config::forget_passed_over();
    }
}

TEST_F(PassedOver, AnEntryThatCannotBeUsedCostsOnlyItself) {
    const fs::path dir = home_.config_dir();
    // The first macro's only step has a misspelt key and is thus of no kind. parse_macros would
    // refuse this whole text, but the loader keeps the second macro.
    write("macros.toml",
          "[[macro]]\nname = \"bad\"\nsteps = [{ kye = \"Down\" }]\n[[macro]]\nname = \"good\"\nsteps = [{ "
          "key = \"Down\" }]\n");
    EXPECT_EQ(config::load_saved_macros(),
              (std::vector<config::Macro>{{"good", {config::Step::key("Down")}}}));
    write("snippets.toml",
          "[[snippet]]\nname = 1\nbody = \"b\"\n[[snippet]]\nname = \"good\"\nbody = \"g\"\n");
    auto snippets = config::read_snippets_file(dir / "snippets.toml");
    ASSERT_TRUE(snippets) << snippets.error();
    ASSERT_EQ(snippets->size(), 1u);
    EXPECT_EQ((*snippets)[0].name, "good");
    write("language_servers.toml", "[cpp]\nenabled = \"no\"\n[go]\nenabled = false\n");
    auto servers = lsp::load_server_overrides(dir / "language_servers.toml");
    // The entry is missing altogether, not present with default values, so nothing from a
    // half-understood table takes effect.
    EXPECT_EQ(servers.count("cpp"), 0u);
    // Asserted because at() in the next check would throw if the entry were missing.
    ASSERT_EQ(servers.count("go"), 1u);
    EXPECT_EQ(servers.at("go").enabled, false);
    // The shortcut itself is well formed, but the value has to be a list, so win.find is dropped
    // and win.save stays.
    write("shortcuts.toml", "\"win.find\" = \"<Control>f\"\n\"win.save\" = [\"<Control>s\"]\n");
    auto shortcuts = config::load_shortcut_overrides();
    EXPECT_EQ(shortcuts.count("win.find"), 0u);
    EXPECT_EQ(shortcuts.count("win.save"), 1u);
    write("build_commands.toml", "[projects]\n\"/a\" = { build = 1 }\n\"/b\" = { build = \"make\" }\n");
    auto builds = config::load_build_commands();
    EXPECT_EQ(builds.projects.count("/a"), 0u);
    EXPECT_EQ(builds.projects.count("/b"), 1u);
}

TEST_F(PassedOver, AValueThatCannotBeUsedKeepsTheDefaultOrTheUsualKeys) {
    const struct {
        const char* text;
        // A pointer to a member lets each row name the field it checks, so one loop serves them
        // all. It takes uint32_t fields only.
        uint32_t config::Settings::*field;
        // The value expected after loading: the default when the file's number is out of range,
        // otherwise that number. For font_size the range is 8 to 72, so 300 and 7 both give 12,
        // while 72 is the upper edge and is kept.
        uint32_t kept;
    } settings_cases[] = {
        {"font_size = 300\n", &config::Settings::font_size, 12},
        {"font_size = 7\n", &config::Settings::font_size, 12},
        {"font_size = 72\n", &config::Settings::font_size, 72},
        {"tab_width = 0\n", &config::Settings::tab_width, 4},
        {"tab_width = 16\n", &config::Settings::tab_width, 16},
        {"auto_save_interval = 1\n", &config::Settings::auto_save_interval, 60},
        {"auto_save_interval = 5\n", &config::Settings::auto_save_interval, 5},
        {"right_margin_position = 0\n", &config::Settings::right_margin_position, 80},
    };
    for (const auto& c : settings_cases) {
        SCOPED_TRACE(c.text);
        // A good key stands before the tested one, to show that a number out of range does not
        // cost the rest of the file.
        write("settings.toml", std::string("font_family = \"Serif\"\n") + c.text);
        const config::Settings settings = config::load_settings();
        EXPECT_EQ(settings.*c.field, c.kept);
        EXPECT_EQ(settings.font_family, "Serif") << "the file's other keys stand";
    }

    const struct {
        const char* text;
        // The keys in force afterwards. When no listed shortcut can be read, the usual
        // <Control><Alt>f applies; when one of two can, that one alone counts; an empty list is a
        // valid choice and leaves the action without keys.
        std::vector<std::string> keys;
    } shortcut_cases[] = {
        {"\"win.focus-mode\" = [\"<Control>Retrun\"]\n", {"<Control><Alt>f"}},
        {"\"win.focus-mode\" = [\"<Control>Retrun\", \"F12\"]\n", {"F12"}},
        {"\"win.focus-mode\" = []\n", {}},
    };
    for (const auto& c : shortcut_cases) {
        SCOPED_TRACE(c.text);
        write("shortcuts.toml", c.text);
        EXPECT_EQ(config::effective_shortcuts(config::load_shortcut_overrides(), "win.focus-mode", {}),
                  c.keys);
    }

    // The first body opens a place and never closes it, so it is dropped. In the second, TOML
    // turns the two backslashes into one, which makes the dollar sign plain text, so there is
    // nothing to close. In the third, the inner brace closes place 2 and the outer one place 1.
    write("snippets.toml",
          "[[snippet]]\nname = \"open\"\nbody = \"f(${1:value\"\n[[snippet]]\nname = \"escaped\"\n"
          "body = \"a \\\\${1:b\"\n[[snippet]]\nname = \"closed\"\nbody = \"${1:a ${2:b}}$0\"\n");
    auto snippets = config::read_snippets_file(home_.config_dir() / "snippets.toml");
    ASSERT_TRUE(snippets) << snippets.error();
    std::vector<std::string> names;
    for (const auto& snippet : *snippets) names.push_back(snippet.name);
    // The names are compared in file order, so the surviving snippets must also keep their order.
    EXPECT_EQ(names, (std::vector<std::string>{"escaped", "closed"}));
}

TEST_F(PassedOver, EveryFileTheProgramWritesPassesItsOwnReaderSilently) {
    const fs::path dir = home_.config_dir();
    // Made before the first write, so it covers the writers as well as the readers.
    test::LogCapture log;

    config::Settings settings = config::default_settings();
    settings.window_x = 10;
    // A negative position is a valid value, so the reader must not report it as out of range.
    settings.window_y = -5;
    settings.last_open_folder = home_.work();
    ASSERT_TRUE(config::save_settings(settings));
    EXPECT_EQ(config::load_settings(), settings);

    // An empty list is written too, since it means that an action has no shortcut and must be read
    // without complaint.
    ASSERT_TRUE(config::save_shortcut_overrides({{"win.find", {"<Control><Shift>f"}}, {"win.save", {}}}));
    (void)config::load_shortcut_overrides();

    // Every kind of step, as Save Macro… writes them, Vi Mode's keys too.
    const std::vector<config::Macro> macros = {
        {"all",
         {config::Step::type("a"), config::Step::text("b"), config::Step::key("Down"),
          config::Step::action("encoding", "'utf-8'"), config::Step::action("undo"),
          config::Step::vim("A;<Esc>j0"), config::Step::vim("hi<Esc>j0", config::Step::VimMode::Insert)}}};
    ASSERT_TRUE(config::write_macros_file(macros, dir / "macros.toml"));
    EXPECT_EQ(config::load_saved_macros(), macros);

    ASSERT_TRUE(config::write_snippets_file(config::builtin_snippets(), dir / "snippets.toml"));
    ASSERT_TRUE(config::read_snippets_file(dir / "snippets.toml"));

    debug::LaunchSettings launch;
    launch.projects["/p"] = debug::Launch{"a.out", "-v", "build", true, false};
    ASSERT_TRUE(debug::write_launch_settings(launch));
    EXPECT_EQ(debug::read_launch_settings(), launch);

    config::BuildCommands builds;
    builds.projects["/p"] = config::Saved{"make", "./a"};
    ASSERT_TRUE(config::write_build_commands(builds));
    EXPECT_EQ(config::load_build_commands(), builds);

    // This text and the example script below are constants of the program, so the test puts them
    // in place itself before reading them.
    write("language_servers.toml", std::string(lsp::SERVER_OVERRIDES_TEMPLATE));
    (void)lsp::load_server_overrides(dir / "language_servers.toml");

    write("scripts/sort-lines-example.sh", std::string(ui::SCRIPTS_EXAMPLE));
    const auto scripts = scripts::list_scripts(dir / "scripts");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(scripts[0].unusable.empty());

    EXPECT_EQ(config::take_passed_over_message(), "");
    // Wider than warnings(): a record of any target counts, and each must lie below warn, so debug
    // and info lines are allowed but errors are not.
    for (const test::LogRecord& record : log.records())
        EXPECT_LT(record.level, spdlog::level::warn) << record.target << ": " << record.message;
}

// A broken file can hold any number of mistakes, each of any length. The test limits three things:
// the number of log lines, the length of a line, and the length of the message.
TEST_F(PassedOver, WhatIsSaidIsBoundedHoweverLargeTheFile) {
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"a key of 10 MB", std::string(10'000'000, 'k') + " = 1\n"},
        {"200,000 unknown keys",
         [] {
             // Built in a lambda that is called on the spot, as the table needs an expression. The
             // text comes to 2,288,890 bytes, which is below the limit of 4,194,304 for a
             // configuration file, so this row is about the number of keys and not the file size.
             std::string text;
             for (int i = 0; i < 200'000; ++i) text += fmt::format("k{} = 1\n", i);
             return text;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both rows use debug.toml, so the first row's record has to go before the second is read.
        config::forget_passed_over();
        write("debug.toml", c.text);
        test::LogCapture log;
        (void)debug::read_launch_settings();
        const auto said = warnings(log);
        // With the next check this caps the log at 21 lines of 2,000 bytes, that is 42,000 bytes
        // for 200,000 unknown keys.
        EXPECT_LE(said.size(), 21u);
        for (const std::string& line : said) EXPECT_LE(line.size(), 2000u);
        EXPECT_LE(config::take_passed_over_message().size(), 2000u);
    }
}

TEST_F(PassedOver, ConfigurationFilesLargerThanTheLimitAreRefusedUnreadAndNotWrittenOver) {
    // Comment lines only: read whole, any of them would be a valid file.
    std::string large;
    while (large.size() <= config::CONFIG_FILE_LIMIT_BYTES) large += "# " + std::string(97, 'x') + "\n";
    const fs::path dir = home_.config_dir();
    const struct {
        const char* file;
        std::function<void()> read;
        // Gives whether the writer reported success. It runs with the large file still in place.
        std::function<bool()> write;
    } cases[] = {
        {"settings.toml", [] { (void)config::load_settings(); },
         [] { return bool(config::save_settings(config::default_settings())); }},
        {"shortcuts.toml", [] { (void)config::load_shortcut_overrides(); },
         [] { return bool(config::save_shortcut_overrides({})); }},
        {"macros.toml", [] { (void)config::load_saved_macros(); },
         [&] { return bool(config::write_macros_file({}, dir / "macros.toml")); }},
        {"snippets.toml",
         [&] {
             config::SnippetLibrary library(dir / "snippets.toml");
             (void)config::load_snippets(library);
         },
         [&] { return bool(config::write_snippets_file({}, dir / "snippets.toml")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The text is made of 100-byte lines, so it ends at 4,194,400 bytes, the first multiple of
        // 100 above the limit. As it holds comments only, its size is the one reason to refuse it.
        write(c.file, large);
        c.read();
        const std::string said = config::take_passed_over_message();
        EXPECT_TRUE(said.starts_with(fmt::format("the whole {} (", c.file))) << said;
        EXPECT_NE(said.find("the file is larger than a configuration file may be (at most 4,194,304 bytes)"),
                  std::string::npos)
            << said;
        // Saving must fail here: the program has not read what the file holds, so writing its own
        // state would destroy the user's content.
        EXPECT_FALSE(c.write());
        // A failed save must also leave the file at its full length, neither cut short nor
        // replaced.
        EXPECT_EQ(fs::file_size(dir / c.file), large.size());
    }
}
