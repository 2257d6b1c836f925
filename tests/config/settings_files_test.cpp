// Whole settings.toml files as this version writes them: each reads to the
// values it holds and is written back byte for byte, so a user's file
// survives any change to how the keys are kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"

using namespace tessarin;
using config::Settings;

namespace {

// window_x, window_y and last_open_folder are missing on purpose: they are optional and, when
// unset, get no line at all. This text is also the baseline for the per-key comparison below, so a
// new setting or a changed default has to be entered here as well.
const char* const DEFAULTS_FILE =
    "window_width = 1200\n"
    "window_height = 800\n"
    "window_maximized = false\n"
    "sidebar_visible = true\n"
    "sidebar_width = 250\n"
    "preview_width = 0\n"
    "sidebar_on_right = false\n"
    "show_header_bar = true\n"
    "terminal_visible = false\n"
    "terminal_height = 200\n"
    "show_line_numbers = true\n"
    "highlight_current_line = true\n"
    "tab_width = 4\n"
    "use_spaces = true\n"
    "auto_indent = true\n"
    "word_wrap = false\n"
    "font_family = \"Monospace\"\n"
    "font_size = 12\n"
    "color_scheme = \"Adwaita-dark\"\n"
    "session_restore = true\n"
    "new_document_language = \"\"\n"
    "show_whitespace = false\n"
    "show_minimap = false\n"
    "auto_save = false\n"
    "auto_save_interval = 60\n"
    "show_right_margin = false\n"
    "right_margin_position = 80\n"
    "bracket_matching = true\n"
    "auto_close_brackets = true\n"
    "auto_close_pairs = \"([{\\\"'`\"\n"
    "auto_close_quotes_in_prose = false\n"
    "auto_close_surround = true\n"
    "recent_files_limit = 20\n"
    "word_completion = true\n"
    "vim_mode = false\n"
    "detect_indentation = true\n"
    "use_editorconfig = true\n"
    "language_servers = true\n"
    "git_changes = true\n"
    "snippets = true\n"
    "spell_check = true\n"
    "spell_language = \"\"\n"
    "file_dialog_show_hidden = false\n"
    "check_for_updates = true\n";

// Each value differs from its default, and the three optional keys are present. A key that is
// dropped, or reset to its default on the way through, therefore shows up. The negative window_x
// and the quotes inside the last folder also cover signs and escaping.
const char* const EVERY_KEY_CHANGED_FILE =
    "window_width = 1600\n"
    "window_height = 900\n"
    "window_maximized = true\n"
    "window_x = -20\n"
    "window_y = 35\n"
    "sidebar_visible = false\n"
    "sidebar_width = 310\n"
    "preview_width = 420\n"
    "sidebar_on_right = true\n"
    "show_header_bar = false\n"
    "terminal_visible = true\n"
    "terminal_height = 260\n"
    "show_line_numbers = false\n"
    "highlight_current_line = false\n"
    "tab_width = 8\n"
    "use_spaces = false\n"
    "auto_indent = false\n"
    "word_wrap = true\n"
    "font_family = \"DejaVu Sans Mono\"\n"
    "font_size = 14\n"
    "color_scheme = \"solarized-light\"\n"
    "session_restore = false\n"
    "new_document_language = \"rust\"\n"
    "show_whitespace = true\n"
    "show_minimap = true\n"
    "auto_save = true\n"
    "auto_save_interval = 120\n"
    "show_right_margin = true\n"
    "right_margin_position = 100\n"
    "bracket_matching = false\n"
    "auto_close_brackets = false\n"
    "auto_close_pairs = \"({\\\"\"\n"
    "auto_close_quotes_in_prose = true\n"
    "auto_close_surround = false\n"
    "recent_files_limit = 35\n"
    "word_completion = false\n"
    "vim_mode = true\n"
    "detect_indentation = false\n"
    "use_editorconfig = false\n"
    "language_servers = false\n"
    "git_changes = false\n"
    "snippets = false\n"
    "spell_check = false\n"
    "spell_language = \"de_DE\"\n"
    "last_open_folder = \"/home/someone/projects/caf\u00e9 \\\"x\\\"\"\n"
    "file_dialog_show_hidden = true\n"
    "check_for_updates = false\n";

// Some keys changed, the optional window place and last folder unset.
const char* const OPTIONAL_KEYS_UNSET_FILE =
    "window_width = 1024\n"
    "window_height = 700\n"
    "window_maximized = false\n"
    "sidebar_visible = true\n"
    "sidebar_width = 250\n"
    "preview_width = 0\n"
    "sidebar_on_right = false\n"
    "show_header_bar = true\n"
    "terminal_visible = false\n"
    "terminal_height = 200\n"
    "show_line_numbers = true\n"
    "highlight_current_line = true\n"
    "tab_width = 2\n"
    "use_spaces = true\n"
    "auto_indent = true\n"
    "word_wrap = false\n"
    "font_family = \"Monospace\"\n"
    "font_size = 12\n"
    "color_scheme = \"Adwaita-dark\"\n"
    "session_restore = true\n"
    "new_document_language = \"\"\n"
    "show_whitespace = false\n"
    "show_minimap = false\n"
    "auto_save = false\n"
    "auto_save_interval = 60\n"
    "show_right_margin = false\n"
    "right_margin_position = 80\n"
    "bracket_matching = true\n"
    "auto_close_brackets = true\n"
    "auto_close_pairs = \"\"\n"
    "auto_close_quotes_in_prose = false\n"
    "auto_close_surround = true\n"
    "recent_files_limit = 20\n"
    "word_completion = true\n"
    "vim_mode = true\n"
    "detect_indentation = true\n"
    "use_editorconfig = true\n"
    "language_servers = true\n"
    "git_changes = true\n"
    "snippets = true\n"
    "spell_check = false\n"
    "spell_language = \"en_GB\"\n"
    "file_dialog_show_hidden = false\n"
    "check_for_updates = false\n";

// A file a user edited by hand: comments, keys in another order, keys this
// version does not know, values TOML spells several ways.
const char* const HAND_EDITED_FILE =
    "# my settings\n"
    "check_for_updates = false  # no network\n"
    "future_key = { a = 1 }\n"
    "vim_mode = true\n"
    "tab_width = 0x10\n"
    "spell_language = 'fr_FR'\n"
    "\n"
    "font_family = \"\"\"Fira Code\"\"\"\n"
    "window_x = +7\n"
    "last_open_folder = '/srv/src'\n"
    "word_completion = false\n"
    "[plugins]\n"
    "snippets = false\n";

// What the hand-edited file is written back as: every known key in the
// file's order, nothing else.
const char* const HAND_EDITED_WRITTEN =
    "window_width = 1200\n"
    "window_height = 800\n"
    "window_maximized = false\n"
    "window_x = 7\n"
    "sidebar_visible = true\n"
    "sidebar_width = 250\n"
    "preview_width = 0\n"
    "sidebar_on_right = false\n"
    "show_header_bar = true\n"
    "terminal_visible = false\n"
    "terminal_height = 200\n"
    "show_line_numbers = true\n"
    "highlight_current_line = true\n"
    "tab_width = 16\n"
    "use_spaces = true\n"
    "auto_indent = true\n"
    "word_wrap = false\n"
    "font_family = \"Fira Code\"\n"
    "font_size = 12\n"
    "color_scheme = \"Adwaita-dark\"\n"
    "session_restore = true\n"
    "new_document_language = \"\"\n"
    "show_whitespace = false\n"
    "show_minimap = false\n"
    "auto_save = false\n"
    "auto_save_interval = 60\n"
    "show_right_margin = false\n"
    "right_margin_position = 80\n"
    "bracket_matching = true\n"
    "auto_close_brackets = true\n"
    "auto_close_pairs = \"([{\\\"'`\"\n"
    "auto_close_quotes_in_prose = false\n"
    "auto_close_surround = true\n"
    "recent_files_limit = 20\n"
    "word_completion = false\n"
    "vim_mode = true\n"
    "detect_indentation = true\n"
    "use_editorconfig = true\n"
    "language_servers = true\n"
    "git_changes = true\n"
    "snippets = true\n"
    "spell_check = true\n"
    "spell_language = \"fr_FR\"\n"
    "last_open_folder = \"/srv/src\"\n"
    "file_dialog_show_hidden = false\n"
    "check_for_updates = false\n";

// key → its value's text, from a rendered file.
std::map<std::string, std::string> values_of(const std::string& text) {
    // Values stay as raw TOML text with their quotes, so tab_width = 4 gives "4" and an empty
    // string setting gives two quote characters. That lets the expected values be compared without
    // parsing them.
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Each line must contain " = ", which holds for rendered files but not for a hand-edited
        // one with comments, blank lines or table headers. The first match is the right one even
        // if the value contains the same three characters, because key names have no spaces.
        const auto eq = line.find(" = ");
        out[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return out;
}

// One file to read, the text it must be written back as, and the values that set it apart from the
// defaults. For a file already in the written form, read and written are the same text.
struct FileCase {
    const char* name;
    const char* read;
    const char* written;
    // The keys whose values differ from the defaults, with their values.
    std::map<std::string, std::string> changed;
};

const std::vector<FileCase>& file_cases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<FileCase> cases = {
        {"defaults", DEFAULTS_FILE, DEFAULTS_FILE, {}},
        {"every key changed",
         EVERY_KEY_CHANGED_FILE,
         EVERY_KEY_CHANGED_FILE,
         {{"window_width", "1600"},
          {"window_height", "900"},
          {"window_maximized", "true"},
          {"window_x", "-20"},
          {"window_y", "35"},
          {"sidebar_visible", "false"},
          {"sidebar_width", "310"},
          {"preview_width", "420"},
          {"sidebar_on_right", "true"},
          {"show_header_bar", "false"},
          {"terminal_visible", "true"},
          {"terminal_height", "260"},
          {"show_line_numbers", "false"},
          {"highlight_current_line", "false"},
          {"tab_width", "8"},
          {"use_spaces", "false"},
          {"auto_indent", "false"},
          {"word_wrap", "true"},
          {"font_family", "\"DejaVu Sans Mono\""},
          {"font_size", "14"},
          {"color_scheme", "\"solarized-light\""},
          {"session_restore", "false"},
          {"new_document_language", "\"rust\""},
          {"show_whitespace", "true"},
          {"show_minimap", "true"},
          {"auto_save", "true"},
          {"auto_save_interval", "120"},
          {"show_right_margin", "true"},
          {"right_margin_position", "100"},
          {"bracket_matching", "false"},
          {"auto_close_brackets", "false"},
          {"auto_close_pairs", "\"({\\\"\""},
          {"auto_close_quotes_in_prose", "true"},
          {"auto_close_surround", "false"},
          {"recent_files_limit", "35"},
          {"word_completion", "false"},
          {"vim_mode", "true"},
          {"detect_indentation", "false"},
          {"use_editorconfig", "false"},
          {"language_servers", "false"},
          {"git_changes", "false"},
          {"snippets", "false"},
          {"spell_check", "false"},
          {"spell_language", "\"de_DE\""},
          {"last_open_folder", "\"/home/someone/projects/caf\u00e9 \\\"x\\\"\""},
          {"file_dialog_show_hidden", "true"},
          {"check_for_updates", "false"}}},
        {"optional keys unset",
         OPTIONAL_KEYS_UNSET_FILE,
         OPTIONAL_KEYS_UNSET_FILE,
         {{"window_width", "1024"},
          {"window_height", "700"},
          {"tab_width", "2"},
          {"auto_close_pairs", "\"\""},
          {"vim_mode", "true"},
          {"spell_check", "false"},
          {"spell_language", "\"en_GB\""},
          {"check_for_updates", "false"}}},
        {"edited by hand",
         HAND_EDITED_FILE,
         HAND_EDITED_WRITTEN,
         {{"window_x", "7"},
          {"tab_width", "16"},
          {"font_family", "\"Fira Code\""},
          {"word_completion", "false"},
          {"vim_mode", "true"},
          {"spell_language", "\"fr_FR\""},
          {"last_open_folder", "\"/srv/src\""},
          {"check_for_updates", "false"}}},
    };
    return cases;
}

}  // namespace

TEST(SettingsFiles, DefaultsAreWrittenAsTheDefaultsFile) {
    // Ties the defaults in the code to the text above. If the two drift apart, this test names the
    // cause directly, while the comparison in the next test would fail for less obvious reasons.
    auto written = config::render_settings(config::default_settings());
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, DEFAULTS_FILE);
}

TEST(SettingsFiles, EachFileReadsToItsValuesAndIsWrittenBackByteForByte) {
    // The keys and values every case starts from; a case lists just what it changes.
    const auto defaults = values_of(DEFAULTS_FILE);
    for (const FileCase& c : file_cases()) {
        SCOPED_TRACE(c.name);
        auto parsed = config::parse_settings(c.read);
        ASSERT_TRUE(parsed) << parsed.error().message;
        // A record may equal the defaults only when the case changes nothing, so this checks that
        // comparison sees a change in each of the other files.
        EXPECT_EQ(*parsed == config::default_settings(), c.changed.empty());

        auto written = config::render_settings(*parsed);
        ASSERT_TRUE(written) << written.error().message;
        // In the hand-edited case the comments, the unknown key and the plugins table are gone
        // after writing. Numbers come back in plain decimal, 0x10 as 16 and +7 as 7, and the
        // strings come back in double quotes whatever quoting the user chose.
        EXPECT_EQ(*written, c.written);

        // Every value read is the one the file gave, by key.
        auto values = values_of(*written);
        // Each key with a default must hold either the changed value or that default. In the
        // hand-edited file, snippets = false stands under the plugins table and is a different key
        // from the top-level snippets, so the expected value there is still true.
        for (const auto& [key, value] : defaults) {
            auto changed = c.changed.find(key);
            const std::string expected = changed == c.changed.end() ? value : changed->second;
            // Indexing a map with a missing key gives an empty string, so a key absent from the
            // written file is reported as a mismatch under its name.
            EXPECT_EQ(values[key], expected) << key;
        }
        // Covers the optional keys window_x, window_y and last_open_folder, which have no line in
        // the defaults and so are not visited by the loop above.
        for (const auto& [key, value] : c.changed) EXPECT_EQ(values[key], value) << key;

        // Read again, the written file gives the same settings.
        auto again = config::parse_settings(*written);
        // Writing must lose nothing that the first reading understood, even where the two texts
        // differ, as they do for the hand-edited file.
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == *parsed);
        // A clone has to carry both the plain fields and the keyed feature values, and the cases
        // change both kinds.
        EXPECT_TRUE(config::clone_settings(*parsed) == *parsed);
    }
}

TEST(SettingsFiles, TheEditorsOwnKeysReadAsTheFileSays) {
    // The round trip compares text with text, so two fields swapped alike in reading and writing
    // would pass it. Looking at the fields themselves catches that.
    auto parsed = config::parse_settings(EVERY_KEY_CHANGED_FILE);
    ASSERT_TRUE(parsed);
    const Settings& s = *parsed;
    EXPECT_EQ(s.window_width, 1600);
    EXPECT_EQ(s.window_x, -20);
    EXPECT_EQ(s.window_y, 35);
    EXPECT_EQ(s.font_family, "DejaVu Sans Mono");
    EXPECT_EQ(s.tab_width, 8u);
    EXPECT_EQ(s.recent_files_limit, 35u);
    // The file spells this value with an escaped quote; the field holds the three plain
    // characters, without the backslash.
    EXPECT_EQ(s.auto_close_pairs, "({\"");
    EXPECT_FALSE(s.bracket_matching);
    // Here too the escapes are undone, and the text arrives as a path.
    EXPECT_EQ(s.last_open_folder, std::filesystem::path("/home/someone/projects/caf\u00e9 \"x\""));
}

// A wrong value of any key, the features' keys included, rejects the file
// and names the key and its place.
TEST(SettingsFiles, WrongTypesAreNamedByKeyAndPlace) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"font_size = 14\nvim_mode = 1\n",
         "value of \u201cvim_mode\u201d must be a boolean, not an integer (line 2, column 12)"},
        {"check_for_updates = \"yes\"\n",
         "value of \u201ccheck_for_updates\u201d must be a boolean, not a string (line 1, column "
         "21)"},
        {"spell_language = false\n",
         "value of \u201cspell_language\u201d must be a string, not a boolean (line 1, column "
         "18)"},
        {"snippets = [true]\n",
         "value of \u201csnippets\u201d must be a boolean, not an array (line 1, column 12)"},
        {"tab_width = -1\n",
         "value -1 of \u201ctab_width\u201d is out of range (0 to 4294967295) (line 1, column 13)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = config::parse_settings(c.text);
        // Stops here if the text is accepted, because there would be no error to read in the next
        // line.
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, c.message);
    }
}
