/*
 * Exercises the Preferences window together with the settings record behind it. Two plain tests
 * cover the lookup of colour schemes and the text built from bracket pairs; the others build the
 * window over a real main window, work its controls and read the settings back with load_settings.
 * Controls are found by walking the widget tree for a label text or widget name, so a changed
 * wording breaks the search. The fixture opens the main window first, a test then builds
 * Preferences over it, and teardown destroys Preferences before the main window is released.
 */
#include "ui/preferences/preferences.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "config/updates/update_settings.h"
#include "config/lsp/lsp_settings.h"
#include "config/vim/vim_settings.h"
#include "editor/view/view.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/documents/language_picker.h"

using namespace tessarin;
using config::Settings;

namespace {

TEST(ColorSchemeRow, KnownIdsGiveTheirRowAndAnythingElseAdwaitaDark) {
    // Asking for the id of row i must give i back, so two rows with the same id would fail here:
    // one lookup cannot return both numbers.
    for (std::size_t i = 0; i < ui::COLOR_SCHEMES.size(); ++i)
        EXPECT_EQ(ui::color_scheme_row(ui::COLOR_SCHEMES[i].id), i) << ui::COLOR_SCHEMES[i].id;
    // Row 1 is the fallback for an empty or unknown id. The label check below ties that number to
    // its scheme, so moving rows in the table breaks this test.
    for (const char* id : {"Adwaita-dark", "", "nope", "adwaita-dark", "Kate"})
        EXPECT_EQ(ui::color_scheme_row(id), 1u) << id;
    EXPECT_STREQ(ui::COLOR_SCHEMES[1].label, "Adwaita Dark");
}

// Position in the array decides the character: flags 2 and 5 give "{`", and flags 0, 3 and 4 give
// the round bracket and the two quotes.
TEST(AutoClosePairsText, OpeningCharactersOfThePairsThatAreOnInTableOrder) {
    struct Case {
        std::array<bool, 6> on;
        std::string pairs;
    };
    // With all six flags on, the text must equal the default of Settings, so a change to the pair
    // table has to be matched in that default.
    const std::vector<Case> cases = {
        {{true, true, true, true, true, true}, Settings{}.auto_close_pairs},
        {{false, false, true, false, false, true}, "{`"},
        {{false, false, false, false, false, false}, ""},
        {{true, false, false, true, true, false}, "(\"'"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::auto_close_pairs_text(c.on), c.pairs);
}

// The first widget below `root` (itself included) that satisfies `pred`.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& pred) {
    // The widget itself is tested before its children, so the search runs depth first in tree
    // order and an outer match wins over one nested inside it.
    if (pred(root)) return root;
    // The sibling links also reach the inner widgets that GTK builds into its composite controls,
    // so a loose predicate can stop at one of those.
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = find_widget(child, pred)) return found;
    return nullptr;
}

// Gives null when no check button carries exactly this label, which is why callers assert on the
// result first. The cast itself lets null through.
GtkCheckButton* check(GtkWidget* root, const std::string& label) {
    return GTK_CHECK_BUTTON(find_widget(root, [&](GtkWidget* w) {
        if (!GTK_IS_CHECK_BUTTON(w)) return false;
        // A check button without a text label returns null here, and a std::string must not be
        // compared with a null pointer.
        const char* own = gtk_check_button_get_label(GTK_CHECK_BUTTON(w));
        return own && label == own;
    }));
}

// A widget that was given no name reports its type name, so there is a string to compare in either
// case.
GtkWidget* named(GtkWidget* root, const std::string& name) {
    return find_widget(root, [&](GtkWidget* w) { return name == gtk_widget_get_name(w); });
}

// The control of the row whose label reads `label`.
GtkWidget* control(GtkWidget* root, const std::string& label) {
    // A row puts its control directly after its label, so the next sibling is the control. A label
    // with the same text but nothing after it is passed over and the search goes on.
    GtkWidget* found = find_widget(root, [&](GtkWidget* w) {
        return GTK_IS_LABEL(w) && label == gtk_label_get_text(GTK_LABEL(w)) && gtk_widget_get_next_sibling(w);
    });
    return found ? gtk_widget_get_next_sibling(found) : nullptr;
}

// The new state differs from the old one, so the button emits its change signals and the connected
// handlers have run when this returns.
void toggle(GtkCheckButton* button) {
    gtk_check_button_set_active(button, !gtk_check_button_get_active(button));
}

// Holds a main window, its current view and a weak reference to Preferences. The weak reference
// lets a test see whether closing really destroyed the window.
class PreferencesTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // A fatal failure in the base set-up only leaves that function, so it is checked here
        // before a window is opened on top of it.
        if (HasFatalFailure()) return;
        window_ = open();
        view_ = ui::current_view(window_.get());
    }
    void TearDown() override {
        // A test may have closed Preferences already, so it is destroyed only while the weak
        // reference still locks. It goes before the main window it is transient for.
        if (auto p = preferences_.lock()) gtk_window_destroy(p.get());
        window_.reset();
        AppTest::TearDown();
    }
    // Points preferences_ at the newest window only, so a test that builds several must close the
    // earlier ones itself.
    GtkWidget* build() {
        GtkWindow* window = ui::build_preferences_window(window_.get());
        preferences_.set(window);
        return GTK_WIDGET(window);
    }
    GtkTextView* text() { return GTK_TEXT_VIEW(editor::view_state(view_).text_view); }
    bool settings_file_exists() { return std::filesystem::exists(home_.config_dir() / "settings.toml"); }

    base::Ref<ui::MainWindow> window_;
    TessarinEditorView* view_ = nullptr;
    base::WeakRef<GtkWindow> preferences_;
};

}  // namespace

TEST_F(PreferencesTest, BuildsTheFourPagesForTheOpeningWindowWithoutWritingAnything) {
    GtkWidget* prefs = build();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(prefs)), "Preferences");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(prefs)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(prefs)), GTK_WINDOW(window_.get()));
    // Preferences is no main window: the application does not track it.
    EXPECT_EQ(g_list_length(gtk_application_get_windows(gtk_app())), 1u);

    auto* notebook = GTK_NOTEBOOK(find_widget(prefs, [](GtkWidget* w) { return GTK_IS_NOTEBOOK(w); }));
    ASSERT_TRUE(notebook);
    std::vector<std::string> titles;
    for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i)
        titles.emplace_back(
            gtk_notebook_get_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, i)));
    EXPECT_EQ(titles, (std::vector<std::string>{"Editor", "Window", "Files", "Shortcuts"}));
    // Filling the controls from the settings must not count as a change by the user, or just
    // opening the window would create the file.
    EXPECT_FALSE(settings_file_exists());
}

TEST_F(PreferencesTest, ChecksAndSpinButtonsWriteTheirKeyAndKeepEarlierChanges) {
    GtkWidget* prefs = build();
    struct CheckCase {
        const char* label;
        // Some keys are plain members and others are looked up with a key object such as VIM_MODE,
        // so a function reads them instead of a member pointer.
        std::function<bool(const Settings&)> key;
    };
    const std::vector<CheckCase> checks = {
        {"Show minimap", [](const Settings& s) { return s.show_minimap; }},
        {"Show whitespace characters", [](const Settings& s) { return s.show_whitespace; }},
        {"Enable auto-indent", [](const Settings& s) { return s.auto_indent; }},
        {"Follow .editorconfig files", [](const Settings& s) { return s.use_editorconfig; }},
        {"Vim key bindings (vi mode)", [](const Settings& s) { return s[config::VIM_MODE]; }},
        {"Use language servers (completion, problems, go to definition)",
         [](const Settings& s) { return s[config::LANGUAGE_SERVERS]; }},
        {"Enable auto-save", [](const Settings& s) { return s.auto_save; }},
        {"Restore previous session on startup", [](const Settings& s) { return s.session_restore; }},
        {"Check for a new version of Tessarin once a day",
         [](const Settings& s) { return s[config::CHECK_FOR_UPDATES]; }},
    };
    for (const auto& c : checks) {
        GtkCheckButton* button = check(prefs, c.label);
        ASSERT_TRUE(button) << c.label;
        // Reading the stored value first keeps the defaults out of the table: the button must show
        // this value, and one toggle must store its opposite.
        const bool before = c.key(config::load_settings());
        EXPECT_EQ(gtk_check_button_get_active(button), before) << c.label;
        toggle(button);
        EXPECT_EQ(c.key(config::load_settings()), !before) << c.label;
    }

    struct SpinCase {
        const char* label;
        double value;
        uint32_t Settings::*key;
        uint32_t stored;
    };
    // Values beyond a limit are stored as that limit: 40 for the tab width becomes 16, and 10 for
    // the right margin becomes 40.
    const std::vector<SpinCase> spins = {
        {"Tab width:", 8, &Settings::tab_width, 8},
        {"Tab width:", 40, &Settings::tab_width, 16},
        {"Right margin position:", 120, &Settings::right_margin_position, 120},
        {"Right margin position:", 10, &Settings::right_margin_position, 40},
        {"Auto-save interval (seconds):", 300, &Settings::auto_save_interval, 300},
    };
    for (const auto& c : spins) {
        GtkWidget* spin = control(prefs, c.label);
        ASSERT_TRUE(spin && GTK_IS_SPIN_BUTTON(spin)) << c.label;
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), c.value);
        EXPECT_EQ(config::load_settings().*c.key, c.stored) << c.label;
    }

    // Every save wrote the whole shared record.
    const Settings saved = config::load_settings();
    // The flags were flipped once from their defaults and the spin buttons saved afterwards. A
    // save made from an outdated copy would have put a flag back.
    for (const auto& c : checks) EXPECT_NE(c.key(saved), c.key(Settings{})) << c.label;
}

TEST_F(PreferencesTest, UnknownSchemeShowsAdwaitaDarkAndAChoiceIsSavedAndAppliedAtOnce) {
    Settings stored = config::load_settings();
    stored.color_scheme = "no-such-scheme";
    // Stored before the window is built, because the drop-down gets its first selection from the
    // settings at that time.
    ASSERT_TRUE(config::save_settings(stored));
    GtkWidget* prefs = build();
    GtkWidget* schemes = control(prefs, "Color Scheme:");
    ASSERT_TRUE(schemes && GTK_IS_DROP_DOWN(schemes));
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(schemes)), 1u);

    // The file and the buffer are read right after this call without running the main loop, so the
    // handler has to save and apply before it returns.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(schemes), 5);
    EXPECT_EQ(config::load_settings().color_scheme, "solarized-dark");
    auto* buffer = GTK_SOURCE_BUFFER(gtk_text_view_get_buffer(text()));
    GtkSourceStyleScheme* scheme = gtk_source_buffer_get_style_scheme(buffer);
    ASSERT_TRUE(scheme);
    EXPECT_STREQ(gtk_source_style_scheme_get_id(scheme), "solarized-dark");
}

TEST_F(PreferencesTest, FontChoiceStoresFamilyAndWholePointsAndAppliesThem) {
    GtkWidget* prefs = build();
    GtkWidget* font = control(prefs, "Font:");
    ASSERT_TRUE(font && GTK_IS_FONT_CHOOSER(font));
    EXPECT_EQ(test::string_property(font, "font"), "Monospace 12");

    // The bold style is not stored, and 15.7 points are cut to 15 where rounding would give 16.
    // The test owns the description and frees it after the call.
    PangoFontDescription* desc = pango_font_description_from_string("Serif Bold 15.7");
    gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(font), desc);
    pango_font_description_free(desc);
    const Settings saved = config::load_settings();
    EXPECT_EQ(saved.font_family, "Serif");
    EXPECT_EQ(saved.font_size, 15u);
    EXPECT_EQ(editor::view_state(view_).font_size, 15u);
}

TEST_F(PreferencesTest, ClosingBracketsSwitchGreysThePairsAndThePairsRebuildTheKeyInTableOrder) {
    GtkWidget* prefs = build();
    auto* close = GTK_CHECK_BUTTON(named(prefs, "close-brackets"));
    ASSERT_TRUE(close);
    GtkWidget* paren = named(prefs, "close-(");
    ASSERT_TRUE(paren);
    GtkWidget* sub = gtk_widget_get_parent(gtk_widget_get_parent(paren));  // grid, then the sub-box
    EXPECT_TRUE(gtk_widget_get_sensitive(sub));

    // Switching the feature off greys the sub-box and stores only that flag. The pairs keep both
    // their ticks and their stored text.
    gtk_check_button_set_active(close, FALSE);
    EXPECT_FALSE(gtk_widget_get_sensitive(sub));
    Settings saved = config::load_settings();
    EXPECT_FALSE(saved.auto_close_brackets);
    EXPECT_EQ(saved.auto_close_pairs, Settings{}.auto_close_pairs);
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(paren)));

    // Four pairs go off, which leaves "{`". This works on the greyed buttons because insensitivity
    // blocks user input, not changes made from code.
    for (const char* name : {"close-(", "close-[", "close-\"", "close-'"}) {
        GtkWidget* button = named(prefs, name);
        ASSERT_TRUE(button) << name;
        gtk_check_button_set_active(GTK_CHECK_BUTTON(button), FALSE);
    }
    EXPECT_EQ(config::load_settings().auto_close_pairs, "{`");
    // The quote returns to its place in the table, between the other two. Appending it as the
    // latest change would give "{`'" instead.
    gtk_check_button_set_active(GTK_CHECK_BUTTON(named(prefs, "close-'")), TRUE);
    EXPECT_EQ(config::load_settings().auto_close_pairs, "{'`");
    for (const char* name : {"close-around-selection", "close-quotes-in-prose", "close-`", "close-{"})
        EXPECT_TRUE(named(prefs, name)) << name;
}

TEST_F(PreferencesTest, LanguageControlShowsTheStoredLanguageOrPlainTextAndStoresTheChoice) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    for (const Case& c : {Case{"rust", "Rust"}, Case{"", "Plain Text"}, Case{"gone-language", "Plain Text"},
                          Case{"def", "Plain Text"}}) {  // "def" exists but is hidden
        Settings stored = config::load_settings();
        stored.new_document_language = c.stored;
        ASSERT_TRUE(config::save_settings(stored));
        GtkWidget* prefs = build();
        GtkWidget* picker = control(prefs, "Language:");
        ASSERT_TRUE(picker && GTK_IS_MENU_BUTTON(picker));
        EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(picker)), c.shown) << c.stored;
        // Closed within the loop, since the next build() overwrites the only reference that
        // TearDown could use to destroy it.
        gtk_window_destroy(GTK_WINDOW(prefs));
    }

    GtkWidget* prefs = build();
    GtkWidget* list = ui::language_picker_list(control(prefs, "Language:"));
    GtkSearchEntry* entry = ui::language_list_entry(list);
    // The id finds the language as well as its name would, and "activate" is the signal that Enter
    // sends from the entry.
    gtk_editable_set_text(GTK_EDITABLE(entry), "python3");
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(config::load_settings().new_document_language, "python3");
    gtk_editable_set_text(GTK_EDITABLE(entry), "plain text");
    g_signal_emit_by_name(entry, "activate");
    // Plain Text has no id of its own in the settings: it is stored as the empty string, which the
    // second case above shows as Plain Text again.
    EXPECT_EQ(config::load_settings().new_document_language, "");
}

TEST_F(PreferencesTest, EveryWayOfClosingAppliesTheSavedChangesToTheOpeningWindow) {
    struct Case {
        const char* how;
        std::function<void(GtkWidget*)> close;
    };
    const std::vector<Case> cases = {
        {"window manager", [](GtkWidget* prefs) { gtk_window_close(GTK_WINDOW(prefs)); }},
        {"Close button",
         [](GtkWidget* prefs) {
             GtkWidget* button = find_widget(prefs, [](GtkWidget* w) {
                 return GTK_IS_BUTTON(w) && !GTK_IS_CHECK_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
                        std::string(gtk_button_get_label(GTK_BUTTON(w))) == "Close";
             });
             // A failed assertion returns only from this lambda. The test then goes on, and the
             // check that Preferences is gone fails as well.
             ASSERT_TRUE(button);
             g_signal_emit_by_name(button, "clicked");
         }},
    };
    // The stored value carries over, so the first case flips word wrap away from its default and
    // the second flips it back. Both directions are covered.
    for (const auto& c : cases) {
        GtkWidget* prefs = build();
        // gtk_window_close does nothing to a window that is not realized, so the window has to be
        // shown first.
        gtk_window_present(GTK_WINDOW(prefs));
        GtkCheckButton* wrap = check(prefs, "Enable word wrap");
        ASSERT_TRUE(wrap);
        toggle(wrap);
        const bool wrapped = gtk_check_button_get_active(wrap);
        EXPECT_EQ(config::load_settings().word_wrap, wrapped) << c.how;
        // Saved only: the open view keeps its look until Preferences closes.
        EXPECT_EQ(gtk_text_view_get_wrap_mode(text()), wrapped ? GTK_WRAP_NONE : GTK_WRAP_WORD) << c.how;

        c.close(prefs);
        // No main loop runs in between, so closing must have destroyed the window and applied the
        // settings by the time the call returns.
        EXPECT_FALSE(preferences_.lock()) << c.how;
        EXPECT_EQ(gtk_text_view_get_wrap_mode(text()), wrapped ? GTK_WRAP_WORD : GTK_WRAP_NONE) << c.how;
    }
}

TEST_F(PreferencesTest, WindowPageChangesTheOpeningWindowAtOnce) {
    GtkWidget* prefs = build();
    gtk_window_present(GTK_WINDOW(prefs));
    // The header bar has to be there at the start, or finding none after the switch would prove
    // nothing.
    ASSERT_TRUE(gtk_window_get_titlebar(GTK_WINDOW(window_.get())));

    GtkCheckButton* header = check(prefs, "Show the header bar (the buttons above the menus)");
    ASSERT_TRUE(header);
    gtk_check_button_set_active(header, FALSE);
    EXPECT_FALSE(config::load_settings().show_header_bar);
    EXPECT_FALSE(gtk_window_get_titlebar(GTK_WINDOW(window_.get())));
    EXPECT_TRUE(preferences_.lock());

    GtkWidget* side = control(prefs, "Sidebar position:");
    ASSERT_TRUE(side && GTK_IS_DROP_DOWN(side));
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(side)), 0u);
    // Row 0 is the left side and row 1 the right, where the sidebar becomes the end child of the
    // main pane.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(side), 1);
    EXPECT_TRUE(config::load_settings().sidebar_on_right);
    GtkPaned* paned = ui::window_state(window_.get()).main_paned.get();
    ASSERT_TRUE(paned);
    EXPECT_EQ(gtk_paned_get_end_child(paned), GTK_WIDGET(ui::window_state(window_.get()).sidebar.get()));
}
