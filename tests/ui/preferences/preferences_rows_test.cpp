// Preferences as a user meets it: every page's groups and rows in order, and
// the one key of settings.toml each control writes. Rows that come from
// different modules must still read and behave as one window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "support/app.h"
#include "ui/preferences/preferences.h"

using namespace tessarin;

namespace {

std::string label_text(GtkWidget* label) {
    return gtk_label_get_text(GTK_LABEL(label));
}

// A check button's text: its own label, or that of the label it holds.
std::string check_text(GtkWidget* button) {
    // GTK returns null here when the button holds a child widget instead of a label of its own;
    // only then are its direct children searched.
    if (const char* own = gtk_check_button_get_label(GTK_CHECK_BUTTON(button))) return own;
    for (GtkWidget* child = gtk_widget_get_first_child(button); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_LABEL(child)) return label_text(child);
    return {};
}

// An unlisted kind of control is named by its GObject type, so it shows up in the recorded rows as
// a readable mismatch instead of being dropped.
std::string kind_of(GtkWidget* control) {
    if (GTK_IS_SPIN_BUTTON(control)) return "spin";
    if (GTK_IS_DROP_DOWN(control)) return "choice";
    if (GTK_IS_FONT_BUTTON(control)) return "font";
    if (GTK_IS_MENU_BUTTON(control)) return "picker";
    return G_OBJECT_TYPE_NAME(control);
}

// One line per thing a user sees in a group, in order.
void record_rows(GtkWidget* box, std::vector<std::string>& out) {
    // Walks the children in sibling order, which is the order they are laid out in. The tests
    // below go from specific to general: a check button is recorded without descending, so a label
    // inside it is not listed again as text, and the named box is caught before the general box
    // test.
    for (GtkWidget* child = gtk_widget_get_first_child(box); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_CHECK_BUTTON(child)) {
            out.push_back("toggle: " + check_text(child));
        } else if (GTK_IS_LABEL(child)) {
            out.push_back("text: " + label_text(child));
        } else if (GTK_IS_BOX(child) && std::string(gtk_widget_get_name(child)) == "trusted-folders") {
            // The folder list becomes a single line whatever it contains. The name is safe to turn
            // into a string because GTK falls back to the type's name when none was set.
            out.push_back("list: trusted folders");
        } else if (GTK_IS_BOX(child) &&
                   gtk_orientable_get_orientation(GTK_ORIENTABLE(child)) == GTK_ORIENTATION_HORIZONTAL &&
                   GTK_IS_LABEL(gtk_widget_get_first_child(child))) {
            GtkWidget* label = gtk_widget_get_first_child(child);
            // The widget right after the label decides the kind: a label "Tab width:" followed by
            // a spin button gives "spin: Tab width:".
            out.push_back(kind_of(gtk_widget_get_next_sibling(label)) + ": " + label_text(label));
        } else {
            // Other containers add no line of their own; their contents are recorded in place, so
            // nesting does not alter the order.
            record_rows(child, out);
        }
    }
}

// Page by page: "page: Title", then each group's "group: Title" and rows.
std::vector<std::string> record(GtkWidget* preferences) {
    std::vector<std::string> out;
    // Held in a std::function because the lambda calls itself. The search is depth first and stops
    // at the first notebook.
    std::function<GtkWidget*(GtkWidget*)> notebook_in = [&](GtkWidget* w) -> GtkWidget* {
        if (GTK_IS_NOTEBOOK(w)) return w;
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
            if (GtkWidget* found = notebook_in(c)) return found;
        return nullptr;
    };
    auto* notebook = GTK_NOTEBOOK(notebook_in(preferences));
    // The cast passes a null through, so a window without a notebook gives an empty record, which
    // fails the comparison with the expected rows.
    if (!notebook) return out;
    // A frame is a group. The walk hands its contents to record_rows and goes no deeper, so a
    // frame nested in another would add rows but no group line.
    std::function<void(GtkWidget*)> groups = [&](GtkWidget* w) {
        if (GTK_IS_FRAME(w)) {
            out.push_back(std::string("group: ") + gtk_frame_get_label(GTK_FRAME(w)));
            record_rows(gtk_frame_get_child(GTK_FRAME(w)), out);
            return;
        }
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) groups(c);
    };
    // Goes through the pages by index, so the record does not depend on which page is showing.
    for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
        GtkWidget* page = gtk_notebook_get_nth_page(notebook, i);
        const std::string title = gtk_notebook_get_tab_label_text(notebook, page);
        out.push_back("page: " + title);
        // The Shortcuts page lists commands, not settings.
        if (title != "Shortcuts") groups(page);
    }
    return out;
}

// Tests the root itself before its children, depth first, so the first match in layout order wins.
// Returns null when nothing matches.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& pred) {
    if (pred(root)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = find_widget(child, pred)) return found;
    return nullptr;
}

// Collects the check buttons of the whole tree in layout order, those on notebook pages that are
// not showing included.
std::vector<GtkWidget*> all_checks(GtkWidget* root) {
    std::vector<GtkWidget*> out;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
        if (GTK_IS_CHECK_BUTTON(w)) out.push_back(w);
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
    };
    walk(root);
    return out;
}

// Finds a control by the text of the label before it, the same pairing record_rows relies on. A
// label with that text but no sibling after it is passed over, and the result is null when no
// label fits.
GtkWidget* control(GtkWidget* root, const std::string& label) {
    GtkWidget* found = find_widget(root, [&](GtkWidget* w) {
        return GTK_IS_LABEL(w) && label == gtk_label_get_text(GTK_LABEL(w)) && gtk_widget_get_next_sibling(w);
    });
    return found ? gtk_widget_get_next_sibling(found) : nullptr;
}

// key → its value's text in the saved settings.
std::map<std::string, std::string> saved_values() {
    // Loads the settings afresh on each call, so what is compared is what load_settings returns
    // and not the state of a widget.
    auto text = config::render_settings(config::load_settings());
    std::map<std::string, std::string> out;
    if (!text) return out;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first " = ", so "tab_width = 6" gives the key tab_width and the value 6,
        // and a value that itself contains " = " stays whole.
        const auto eq = line.find(" = ");
        out[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return out;
}

// The keys whose saved values `change` changed.
std::set<std::string> keys_changed_by(const std::function<void()>& change) {
    // The second snapshot is taken as soon as change returns, without running the main loop in
    // between, so a control has to save its setting before its signal handler returns to be seen
    // here.
    const auto before = saved_values();
    change();
    const auto after = saved_values();
    std::set<std::string> keys;
    // Catches keys that are new or hold another value. The end check comes first, as a missing key
    // has no old value to compare.
    for (const auto& [key, value] : after) {
        auto old = before.find(key);
        if (old == before.end() || old->second != value) keys.insert(key);
    }
    // A key that vanished from the settings counts as changed too; the loop above cannot see it,
    // since it only visits keys that are still there.
    for (const auto& [key, value] : before)
        if (!after.count(key)) keys.insert(key);
    return keys;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "    \"" + line + "\",\n";
    return out;
}

// Keeps a main window open for each test and remembers the preferences window built on it, so that
// TearDown can close both in order.
class PreferencesRows : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure is
        // checked before a window is opened on an application that may not have started.
        if (HasFatalFailure()) return;
        window_ = open();
    }
    void TearDown() override {
        // The preferences window goes first, while the main window it was built for is still held,
        // and both go before the base class takes the application down. If it is already gone,
        // lock gives nothing and there is nothing to destroy.
        if (auto p = preferences_.lock()) gtk_window_destroy(p.get());
        window_.reset();
        AppTest::TearDown();
    }
    GtkWidget* build() {
        GtkWindow* window = ui::build_preferences_window(window_.get());
        // Remembers the window for TearDown. There is room for one, so a test should call this
        // once.
        preferences_.set(window);
        return GTK_WIDGET(window);
    }

    base::Ref<ui::MainWindow> window_;
    // Weak because GTK itself keeps a toplevel window alive until it is destroyed; a strong
    // reference here would only prolong its life.
    base::WeakRef<GtkWindow> preferences_;
};

}  // namespace

TEST_F(PreferencesRows, EveryPageShowsItsGroupsAndRowsInOrder) {
    // The list is complete and exact: adding, renaming or moving a group, row or explanatory text
    // means changing it here as well. The Shortcuts page appears by title alone.
    const std::vector<std::string> expected = {
        "page: Editor",
        "group: Appearance",
        "font: Font:",
        "choice: Color Scheme:",
        "toggle: Show line numbers",
        "toggle: Highlight current line",
        "toggle: Show whitespace characters",
        "toggle: Show minimap",
        "group: Indentation",
        "spin: Tab width:",
        "toggle: Insert spaces instead of tabs",
        "toggle: Enable auto-indent",
        "toggle: Match the indentation each file already uses",
        "toggle: Follow .editorconfig files",
        "group: Text",
        "toggle: Enable word wrap",
        "toggle: Show right margin",
        "spin: Right margin position:",
        "toggle: Highlight matching brackets",
        "toggle: Suggest completions from words in open documents",
        "toggle: Use language servers (completion, problems, go to definition)",
        "toggle: Expand snippets with Tab, and offer them in completion",
        "toggle: Check spelling as you type (in code, comments and strings only)",
        "toggle: Mark lines changed since the last Git commit",
        "toggle: Vim key bindings (vi mode)",
        "group: Brackets and Quotes",
        "toggle: Type the closing bracket or quote for me",
        "text: Typing ( adds ) right after the cursor; typing ) there yourself just moves past it.",
        "text: Do it for:",
        "toggle: ( )  Parentheses",
        "toggle: [ ]  Square brackets",
        "toggle: { }  Curly braces",
        "toggle: \" \"  Double quotes",
        "toggle: ' '  Single quotes",
        "toggle: ` `  Backticks",
        "toggle: Wrap selected text in the pair",
        "text: With a word selected, typing [ turns it into [word] instead of replacing it.",
        "toggle: Also add closing quotes in plain text and Markdown",
        "text: When this is off, quotes typed in plain text and prose (Markdown, LaTeX\u2026) are left alone, "
        "as there they are mostly apostrophes. A quote typed right after a letter, as in don\u2019t, is never "
        "closed, whatever this says.",
        "page: Window",
        "group: Layout",
        "choice: Sidebar position:",
        "toggle: Show the header bar (the buttons above the menus)",
        "page: Files",
        "group: New Documents",
        "picker: Language:",
        "group: Saving",
        "toggle: Enable auto-save",
        "spin: Auto-save interval (seconds):",
        "group: Session",
        "toggle: Restore previous session on startup",
        "group: Updates",
        "toggle: Check for a new version of Tessarin once a day",
        "text: Tessarin reads a short file from updates.brenmoralgroup.com saying which version is the newest. Nothing about "
        "you or your documents is sent, and nothing is installed: a new version is offered with a link to its "
        "download page. Help \u25b8 Check for Updates looks whenever you ask.",
        "group: Trusted Folders",
        "text: Language servers that can run a project's own code (rust-analyzer running build scripts, for "
        "one) start only in these folders and the folders inside them. A document elsewhere offers to add its "
        "folder.",
        "list: trusted folders",
        "page: Shortcuts",
    };
    const auto rows = record(build());
    // On a failure the whole recorded list is printed in the same quoted form as the entries
    // above, which makes it easier to compare than the vectors' own output.
    EXPECT_EQ(rows, expected) << "shown:\n" << joined(rows);
}

TEST_F(PreferencesRows, EachToggleWritesItsOwnKeyAndNoOther) {
    // Maps a toggle's text to the key it writes. The six bracket and quote toggles share
    // auto_close_pairs, as each switches one part of that single value, so the 30 labels here lead
    // to 25 keys.
    const std::map<std::string, std::string> key_of = {
        {"Show line numbers", "show_line_numbers"},
        {"Highlight current line", "highlight_current_line"},
        {"Show whitespace characters", "show_whitespace"},
        {"Show minimap", "show_minimap"},
        {"Insert spaces instead of tabs", "use_spaces"},
        {"Enable auto-indent", "auto_indent"},
        {"Match the indentation each file already uses", "detect_indentation"},
        {"Follow .editorconfig files", "use_editorconfig"},
        {"Enable word wrap", "word_wrap"},
        {"Show right margin", "show_right_margin"},
        {"Highlight matching brackets", "bracket_matching"},
        {"Suggest completions from words in open documents", "word_completion"},
        {"Use language servers (completion, problems, go to definition)", "language_servers"},
        {"Expand snippets with Tab, and offer them in completion", "snippets"},
        {"Check spelling as you type (in code, comments and strings only)", "spell_check"},
        {"Mark lines changed since the last Git commit", "git_changes"},
        {"Vim key bindings (vi mode)", "vim_mode"},
        {"Type the closing bracket or quote for me", "auto_close_brackets"},
        {"( )  Parentheses", "auto_close_pairs"},
        {"[ ]  Square brackets", "auto_close_pairs"},
        {"{ }  Curly braces", "auto_close_pairs"},
        {"\" \"  Double quotes", "auto_close_pairs"},
        {"' '  Single quotes", "auto_close_pairs"},
        {"` `  Backticks", "auto_close_pairs"},
        {"Wrap selected text in the pair", "auto_close_surround"},
        {"Also add closing quotes in plain text and Markdown", "auto_close_quotes_in_prose"},
        {"Show the header bar (the buttons above the menus)", "show_header_bar"},
        {"Enable auto-save", "auto_save"},
        {"Restore previous session on startup", "session_restore"},
        {"Check for a new version of Tessarin once a day", "check_for_updates"},
    };
    GtkWidget* prefs = build();
    gtk_window_present(GTK_WINDOW(prefs));
    std::set<std::string> seen;
    for (GtkWidget* button : all_checks(prefs)) {
        const std::string label = check_text(button);
        SCOPED_TRACE(label);
        auto key = key_of.find(label);
        // A toggle missing from the table stops the test, with its label in the trace, so a new
        // toggle needs an entry here.
        ASSERT_NE(key, key_of.end()) << "a toggle the table does not know";
        seen.insert(label);
        auto* check = GTK_CHECK_BUTTON(button);
        // Inverts the current state instead of setting a fixed one: GTK signals nothing when the
        // state stays the same, and a toggle that was already on would then appear to write no
        // key.
        const auto changed =
            keys_changed_by([&] { gtk_check_button_set_active(check, !gtk_check_button_get_active(check)); });
        // Comparing whole sets catches both a toggle that writes nothing and one that also touches
        // another key.
        EXPECT_EQ(changed, std::set<std::string>{key->second});
        // And back: the key returns to what it was.
        const auto back =
            keys_changed_by([&] { gtk_check_button_set_active(check, !gtk_check_button_get_active(check)); });
        EXPECT_EQ(back, std::set<std::string>{key->second});
    }
    // Each label seen is known to be in the table, so equal sizes mean that no entry was left
    // without its toggle.
    EXPECT_EQ(seen.size(), key_of.size());
}

TEST_F(PreferencesRows, EachOtherControlWritesItsOwnKeys) {
    GtkWidget* prefs = build();
    gtk_window_present(GTK_WINDOW(prefs));
    const struct {
        const char* label;
        // The change has to move the control away from its present value. Setting a tab width that
        // was already 6, for instance, would change no key and fail the comparison.
        std::function<void(GtkWidget*)> change;
        std::set<std::string> keys;
    } cases[] = {
        {"Tab width:", [](GtkWidget* w) { gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), 6); }, {"tab_width"}},
        {"Right margin position:",
         [](GtkWidget* w) { gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), 99); },
         {"right_margin_position"}},
        {"Auto-save interval (seconds):",
         [](GtkWidget* w) { gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), 90); },
         {"auto_save_interval"}},
        {"Color Scheme:", [](GtkWidget* w) { gtk_drop_down_set_selected(GTK_DROP_DOWN(w), 3); }, {"color_scheme"}},
        {"Sidebar position:",
         [](GtkWidget* w) { gtk_drop_down_set_selected(GTK_DROP_DOWN(w), 1); },
         {"sidebar_on_right"}},
        {"Font:",
         [](GtkWidget* w) {
             // "Serif 15" carries both a family and a size, which is why this one control is
             // expected to write two keys. The chooser does not take over the description, so it
             // is freed here.
             PangoFontDescription* desc = pango_font_description_from_string("Serif 15");
             gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(w), desc);
             pango_font_description_free(desc);
         },
         {"font_family", "font_size"}},
    };
    // The changes are not undone and add up from case to case. That does no harm, because
    // keys_changed_by takes a new snapshot before each change and reports only the difference.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        GtkWidget* w = control(prefs, c.label);
        // Stops at a label that leads to no control, before change is handed a null widget.
        ASSERT_TRUE(w);
        EXPECT_EQ(keys_changed_by([&] { c.change(w); }), c.keys);
    }
}
