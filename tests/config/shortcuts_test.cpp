/*
 * Exercises the keyboard shortcut model, from parsing one accelerator text up to the file that
 * keeps changed shortcuts. The first tests use fixed texts and the built-in table. The fixture
 * tests then lay an override map and a script map over that table and ask which shortcuts a
 * command ends up with and which other commands hold one. The last tests send override maps
 * through shortcuts.toml. Order matters there: a LogCapture must exist before the call whose
 * warnings it counts, and a save that follows a faulty load must first copy the old file aside.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/shortcuts.h"
#include "config/toml_breakers.h"
#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;
using config::ShortcutOverrides;
using Strings = std::vector<std::string>;

namespace {

class ShortcutModel : public test::HomeTest {
protected:
    // The load and save functions take no path, so the tests that write the file by hand rely on
    // this being the very place those functions use.
    fs::path file() const { return home_.config_dir() / "shortcuts.toml"; }
    // What scripts declare; each test starts with none.
    config::ShortcutMap scripts_;
};

// Keeps only warnings logged under the shortcuts target, so one from elsewhere cannot upset a
// count. Tests that expect complete silence look at capture.records() instead.
Strings warnings(const test::LogCapture& capture) {
    return capture.messages(spdlog::level::warn, "tessarin::config::shortcuts");
}

}  // namespace

TEST(Accelerator, AliasesAndSpellingsAreTheSameShortcut) {
    // The false rows mark where the leniency ends: plus and equal stay two keys, Alt is not Meta,
    // Super is not Hyper, and a missing or extra modifier makes another shortcut. The two
    // non-ASCII rows need case folding that knows Unicode, since ASCII lower-casing would leave Ä
    // and Σ as they are.
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"<ctrl>A", "<Control>a", true},
        {"<Control>a", "<PRIMARY>a", true},
        {"<Ctl>a", "<control>a", true},
        {"<Control><Shift>p", "<Shift><Control>P", true},
        {"<Shft><Mod1>x", "<Alt><Shift>X", true},
        {"<Control><Control>a", "<Control>a", true},
        {"F5", "f5", true},
        {"<Control>\xc3\x84", "<Control>\xc3\xa4", true},  // Ä and ä
        {"<Super>\xce\xa3", "<super>\xcf\x83", true},      // Σ and σ
        {"<Control>plus", "<Control>equal", false},
        {"<Alt>a", "<Meta>a", false},
        {"<Super>a", "<Hyper>a", false},
        {"<Control>a", "a", false},
        {"<Control>a", "<Control><Shift>a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(config::same_shortcut(c.a, c.b), c.same);
        // Asked the other way round as well, because the answer must not depend on which spelling
        // comes first.
        EXPECT_EQ(config::same_shortcut(c.b, c.a), c.same);
    }
}

TEST(Accelerator, NormalFormHasCanonicalModifiersAndLowerCaseKey) {
    // The modifiers land in a set, so their written order is lost, and the alias MOD1 is stored as
    // alt. Comparing two parsed results therefore needs no further knowledge of spellings.
    auto n = config::parse_accelerator("<Shift><ctrl><MOD1>Page_Up");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->modifiers, (std::set<std::string>{"alt", "control", "shift"}));
    EXPECT_EQ(n->key, "page_up");

    // No trimming: a leading space makes the whole text the key name, and
    // no key has that name.
    EXPECT_FALSE(config::parse_accelerator(" <Control>A"));
}

TEST(Accelerator, MalformedTextsDoNotParseAndMatchNothing) {
    // The texts are modifiers with no key after them, an empty text, an unclosed bracket, an empty
    // modifier and an unknown one.
    for (const char* bad :
         {"<Control>", "", "<Control", "<>a", "<Foo>a", "<Control><>a", "<Shift><Control>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(config::parse_accelerator(bad));
        // Even a text compared with itself gives false: same_shortcut needs both sides to parse,
        // so two equal but broken texts do not count as one shortcut.
        EXPECT_FALSE(config::same_shortcut(bad, bad));
    }
}

TEST(DefaultShortcutTable, HoldsNinetySevenDistinctCommandsWithoutSharedShortcuts) {
    // A mismatch stops the test here, because front() and back() are undefined on an empty table.
    // Adding or removing a built-in command means changing this number and also the totals 99 and
    // 98 in later tests.
    ASSERT_EQ(config::DEFAULT_SHORTCUTS.size(), 97u);
    EXPECT_EQ(config::DEFAULT_SHORTCUTS.front().command, "app.quit");
    EXPECT_EQ(config::DEFAULT_SHORTCUTS.back().command, "win.markup-entities");
    std::set<std::string_view> commands;
    std::vector<std::string_view> accels;
    for (const auto& row : config::DEFAULT_SHORTCUTS) {
        EXPECT_TRUE(commands.insert(row.command).second) << row.command;
        // win.zoom-in is the one row with two accelerators, so 97 rows put 98 texts into accels.
        EXPECT_EQ(row.accelerators().size(), row.command == "win.zoom-in" ? 2u : 1u) << row.command;
        for (auto a : row.accelerators()) {
            EXPECT_TRUE(config::parse_accelerator(a)) << a;
            accels.push_back(a);
        }
    }
    // Each pair is compared once, 98 * 97 / 2 = 4753 in all. same_shortcut is used instead of text
    // equality so that two spellings of one shortcut are caught too.
    for (size_t i = 0; i < accels.size(); ++i)
        for (size_t j = i + 1; j < accels.size(); ++j)
            EXPECT_FALSE(config::same_shortcut(accels[i], accels[j])) << accels[i] << " / " << accels[j];
    EXPECT_EQ(config::default_shortcuts("win.zoom-in", {}), (Strings{"<Control>plus", "<Control>equal"}));
    EXPECT_EQ(config::default_shortcuts("win.add-cursor-above", {}), (Strings{"<Shift><Alt>Up"}));
    // An unknown command gives an empty list, not an error.
    EXPECT_TRUE(config::default_shortcuts("win.no-such-command", {}).empty());
}

TEST_F(ShortcutModel, OverrideListsNewShortcutsBeforeUsualOnes) {
    // The override has f before k, yet k comes out first: f is already the usual shortcut of
    // win.find, and those that are not usual move to the front.
    ShortcutOverrides ov{{"win.find", {"<Control>f", "<Control>k"}}};
    EXPECT_EQ(config::effective_shortcuts(ov, "win.find", scripts_), (Strings{"<Control>k", "<Control>f"}));
    // An empty list is not the same as no entry. It takes the usual shortcut away, while win.copy,
    // which has no entry, keeps its own.
    ov["win.find"] = {};
    EXPECT_TRUE(config::effective_shortcuts(ov, "win.find", scripts_).empty());
    EXPECT_EQ(config::effective_shortcuts(ov, "win.copy", scripts_), (Strings{"<Control>c"}));
}

TEST_F(ShortcutModel, SettingTheUsualListInItsOwnOrderRemovesTheEntry) {
    ShortcutOverrides ov;
    // The same two shortcuts in the other order count as a change and are stored. Only the exact
    // usual list, set next, removes the entry.
    config::set_shortcut_override(ov, "win.zoom-in", {"<Control>equal", "<Control>plus"}, scripts_);
    EXPECT_EQ(ov.count("win.zoom-in"), 1u);
    config::set_shortcut_override(ov, "win.zoom-in", {"<Control>plus", "<Control>equal"}, scripts_);
    EXPECT_TRUE(ov.empty());
    // Spelled differently: still an entry.
    config::set_shortcut_override(ov, "win.find", {"<Primary>f"}, scripts_);
    EXPECT_EQ(ov.at("win.find"), (Strings{"<Primary>f"}));
    // Giving back the table's own spelling removes the entry that <Primary>f left behind.
    config::set_shortcut_override(ov, "win.find", {"<Control>f"}, scripts_);
    EXPECT_TRUE(ov.empty());
}

TEST_F(ShortcutModel, ReservedShortcutIsNeverEffective) {
    // The reserved shortcut is dropped from the effective list however it is spelled. win.find
    // keeps F1, and win.copy is left with nothing: it does not fall back to its usual <Control>c.
    ShortcutOverrides ov{{"win.find", {"<Control><Shift>U", "F1"}}, {"win.copy", {"<ctrl><shift>u"}}};
    EXPECT_EQ(config::effective_shortcuts(ov, "win.find", scripts_), (Strings{"F1"}));
    EXPECT_TRUE(config::effective_shortcuts(ov, "win.copy", scripts_).empty());
    // The same filter holds for a shortcut declared by a script, here with no override involved.
    scripts_["app.run-script::a"] = {"<Shift><Control>u"};
    EXPECT_TRUE(config::effective_shortcuts({}, "app.run-script::a", scripts_).empty());
    // Two overrides and a script name this shortcut, yet no command is reported, because the
    // search goes by effective shortcuts and not by what the maps contain.
    EXPECT_TRUE(config::commands_with_shortcut(ov, "<Control><Shift>u", "win.paste", scripts_).empty());
}

TEST_F(ShortcutModel, UnknownCommandsAreListedAndConflict) {
    // Neither name is in the built-in table, so the full list has 97 + 2 = 99 entries. aaa.first
    // shows that an unknown command is listed even when its override is empty.
    ShortcutOverrides ov{{"win.gone-command", {"<Control>q"}}, {"aaa.first", {}}};
    auto all = config::all_shortcuts(ov, scripts_);
    ASSERT_EQ(all.size(), 99u);
    EXPECT_EQ(all.front(), (std::pair<std::string, Strings>{"aaa.first", {}}));
    // Strictly ascending names prove both the sorting and that no command appears twice.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].first, all[i].first);
    auto gone = std::find_if(all.begin(), all.end(), [](auto& e) { return e.first == "win.gone-command"; });
    ASSERT_NE(gone, all.end());
    EXPECT_EQ(gone->second, (Strings{"<Control>q"}));

    // The third argument names the command to leave out of the answer. Asking for win.find reports
    // both holders of <Control>q; asking for app.quit, in the next check, no longer reports
    // app.quit itself.
    EXPECT_EQ(config::commands_with_shortcut(ov, "<ctrl>Q", "win.find", scripts_),
              (Strings{"app.quit", "win.gone-command"}));
    EXPECT_EQ(config::commands_with_shortcut(ov, "<ctrl>Q", "app.quit", scripts_),
              (Strings{"win.gone-command"}));
    // A text without a key does not parse, so it conflicts with nothing.
    EXPECT_TRUE(config::commands_with_shortcut(ov, "<Control>", "win.find", scripts_).empty());
    // A shortcut taken away from its command no longer conflicts.
    ov["app.quit"] = {};
    EXPECT_EQ(config::commands_with_shortcut(ov, "<Control>q", "x", scripts_), (Strings{"win.gone-command"}));
}

TEST_F(ShortcutModel, ScriptShortcutsAreTheirCommandsUsualList) {
    scripts_["app.run-script::tidy.sh"] = {"<Control><Alt>1"};
    EXPECT_EQ(config::default_shortcuts("app.run-script::tidy.sh", scripts_), (Strings{"<Control><Alt>1"}));
    EXPECT_EQ(config::effective_shortcuts({}, "app.run-script::tidy.sh", scripts_),
              (Strings{"<Control><Alt>1"}));
    // The 97 built-in commands and the one script.
    EXPECT_EQ(config::all_shortcuts({}, scripts_).size(), 98u);
    EXPECT_EQ(config::commands_with_shortcut({}, "<Alt><Control>1", "win.find", scripts_),
              (Strings{"app.run-script::tidy.sh"}));

    ShortcutOverrides ov;
    config::set_shortcut_override(ov, "app.run-script::tidy.sh", {"F1"}, scripts_);
    EXPECT_EQ(ov.size(), 1u);
    // The entry goes once the list equals what the script declares. The setter can only tell this
    // from scripts_, so callers must pass the current map.
    config::set_shortcut_override(ov, "app.run-script::tidy.sh", {"<Control><Alt>1"}, scripts_);
    EXPECT_TRUE(ov.empty());
    // The built-in table wins over a script claiming a built-in name.
    scripts_["win.find"] = {"F1"};
    EXPECT_EQ(config::default_shortcuts("win.find", scripts_), (Strings{"<Control>f"}));
}

TEST_F(ShortcutModel, EmptyMapWritesTheHeaderAlone) {
    // The length is pinned because the next test cuts the saved text at byte 252. A changed header
    // needs both numbers changed.
    ASSERT_EQ(config::SHORTCUTS_FILE_HEADER.size(), 252u);
    ASSERT_TRUE(config::save_shortcut_overrides({}));
    std::string text = test::read_file(file());
    EXPECT_EQ(text.size(), 252u);
    EXPECT_EQ(text,
              "# Keyboard shortcuts changed from Tessarin's own, written by Preferences >\n"
              "# Shortcuts. Each command's shortcuts replace its usual ones; an empty list\n"
              "# takes them away. Shortcuts are written as GTK writes them, such as\n"
              "# \"<Control><Shift>p\" or \"F5\".\n"
              "\n");
    EXPECT_TRUE(config::load_shortcut_overrides().empty());
}

TEST_F(ShortcutModel, SavedMapReadsBackUnchanged) {
    // The script command and its shortcuts contain quotes and backslashes, which need escaping in
    // keys as well as in values.
    ShortcutOverrides ov{{"win.find", {"<Control>k", "<Control>f"}},
                         {"app.quit", {}},
                         {"app.run-script::say \"hi\" \\ there", {"<Alt>\"", "<Alt>\\"}}};
    ASSERT_TRUE(config::save_shortcut_overrides(ov));
    std::string text = test::read_file(file());
    // Skips the header. Entries come out by command name although win.find was given first, and
    // app.quit is written with its empty list, without which its usual shortcut would return on
    // the next load.
    EXPECT_EQ(text.substr(252),
              "\"app.quit\" = []\n"
              "\"app.run-script::say \\\"hi\\\" \\\\ there\" = [\"<Alt>\\\"\", \"<Alt>\\\\\"]\n"
              "\"win.find\" = [\"<Control>k\", \"<Control>f\"]\n");
    test::LogCapture capture;
    EXPECT_EQ(config::load_shortcut_overrides(), ov);
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(ShortcutModel, HandWrittenFileIsRead) {
    test::write_file(file(),
                     "# mine\n\n\"win.find\" = [ \"<Control>k\" ]\n'app.quit' = []\n"
                     "[\"win.copy\"]\n");  // a table header is not an entry
    // The table is no list of shortcuts: it alone is passed over.
    test::LogCapture capture;
    EXPECT_EQ(config::load_shortcut_overrides(),
              (ShortcutOverrides{{"app.quit", {}}, {"win.find", {"<Control>k"}}}));
    EXPECT_TRUE(warnings(capture).empty());

    // The same entries without the table give the same map, so the table neither added nor removed
    // anything.
    test::write_file(file(), "# mine\n\n\"win.find\" = [ \"<Control>k\" ]\n'app.quit' = []\n");
    EXPECT_EQ(config::load_shortcut_overrides(),
              (ShortcutOverrides{{"app.quit", {}}, {"win.find", {"<Control>k"}}}));
}

TEST_F(ShortcutModel, AMissingFileGivesNoChangesSilentlyAndOneNotUtf8GivesNoneWithAWarning) {
    test::LogCapture capture;
    EXPECT_TRUE(config::load_shortcut_overrides().empty());
    EXPECT_TRUE(capture.records().empty());
    // The bad byte is in column 25: 14 characters up to the bracket, one quote, nine for
    // <Control>, then \xff.
    test::write_file(file(), "\"win.find\" = [\"<Control>\xff\"]\n");
    EXPECT_TRUE(config::load_shortcut_overrides().empty());
    EXPECT_EQ(warnings(capture),
              std::vector<std::string>{"Ignoring " + file().string() +
                                       ": the text is not valid UTF-8 (line 1, column 25)"});
}

TEST_F(ShortcutModel, ABadlyShapedEntryCostsItselfAndBadTomlTheWholeFile) {
    // None of these is a list of strings under a quoted command name. In the third, one number
    // among the strings drops the entire list, not just that element.
    const char* entries[] = {
        "\"win.find\" = \"<Control>k\"",   "\"win.find\" = 5", "\"win.find\" = [\"<Control>k\", 5]",
        "win.find = [\"<Control>k\"]",  // unquoted: a dotted key
        "\"win.find\" = { a = [\"F1\"] }",
    };
    for (const char* bad : entries) {
        SCOPED_TRACE(bad);
        test::write_file(file(), std::string("\"app.quit\" = [\"F1\"]\n") + bad + "\n");
        test::LogCapture capture;
        EXPECT_EQ(config::load_shortcut_overrides(), (ShortcutOverrides{{"app.quit", {"F1"}}}));
        // Loading passes over such entries without a warning. The warning comes when a save is
        // about to replace the file, as the next test checks.
        EXPECT_TRUE(warnings(capture).empty());
    }
    // An array left open makes the TOML itself invalid, so the good app.quit line is lost too.
    test::write_file(file(), "\"app.quit\" = [\"F1\"]\n\"win.find\" = [\n");
    test::LogCapture capture;
    EXPECT_TRUE(config::load_shortcut_overrides().empty());
    auto w = warnings(capture);
    ASSERT_EQ(w.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // parser's own wording open.
    EXPECT_EQ(w[0].rfind("Ignoring " + file().string() + ": ", 0), 0u) << w[0];
}

TEST_F(ShortcutModel, FileThatFailedToLoadIsKeptBeforeBeingReplaced) {
    // Valid TOML, but win.find is not a list, so loading keeps app.quit alone. Saving that map
    // would lose the first line for good if the old text were not copied first.
    const std::string broken = "\"win.find\" = \"<Control>k\"\n\"app.quit\" = [\"F1\"]\n";
    test::write_file(file(), broken);
    fs::path backup = home_.config_dir() / "shortcuts.toml.bak";
    ShortcutOverrides ov = config::load_shortcut_overrides();
    config::set_shortcut_override(ov, "win.copy", {"F2"}, scripts_);
    {
        // Opened after the load, so the one warning counted here comes from the save.
        test::LogCapture capture;
        ASSERT_TRUE(config::save_shortcut_overrides(ov));
        auto w = warnings(capture);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_NE(w[0].find(backup.string()), std::string::npos) << w[0];
    }
    EXPECT_EQ(test::read_file(backup), broken);
    EXPECT_EQ(config::load_shortcut_overrides(), ov);

    // A file that loads is replaced without a copy.
    test::write_file(backup, "older");
    // The file saved above has no faulty entry, so this save must not touch the backup; a copy
    // would overwrite the marker text.
    ASSERT_TRUE(config::save_shortcut_overrides({}));
    EXPECT_EQ(test::read_file(backup), "older");
}

TEST_F(ShortcutModel, TextThatBrokeTheParserIsIgnoredWithAWarningAndKept) {
    fs::path backup = home_.config_dir() / "shortcuts.toml.bak";
    for (const std::string& bad : test::TOML_BREAKERS) {
        SCOPED_TRACE(testing::PrintToString(bad));
        test::write_file(file(), bad);
        {
            test::LogCapture capture;
            EXPECT_TRUE(config::load_shortcut_overrides().empty());
            auto w = warnings(capture);
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ(w[0].rfind("Ignoring " + file().string() + ": ", 0), 0u) << w[0];
        }
        // Refused text does not block a later save. On each pass the backup from the pass before
        // is replaced, so it must equal the current text.
        ASSERT_TRUE(config::save_shortcut_overrides({{"win.copy", {"F2"}}}));
        EXPECT_EQ(test::read_file(backup), bad);
        EXPECT_EQ(config::load_shortcut_overrides(), (ShortcutOverrides{{"win.copy", {"F2"}}}));
    }
}
