/*
 * Follows editor settings from the stored record to the widgets that show them. Two plain tests
 * cover the text and number helpers, the font CSS and the zoom size; the others open a window and
 * check views, action states and the auto-save timer. Three copies of the settings matter here:
 * the saved record, the tab view's copy from which new views are built, and the values in each
 * view. Zooming changes the saved record and the views but leaves the tab view's copy alone, while
 * applying settings to the window or closing the language popover updates that copy as well.
 */
#include "ui/window/apply_settings.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "config/settings.h"
#include "config/editing/editing_settings.h"
#include "config/snippets/snippet_settings.h"
#include "editor/editing/auto_close.h"
#include "editor/snippets/snippets.h"
#include "editor/view/view.h"
#include "editor/editing/word_index.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/documents/opening.h"
#include "ui/documents/saving.h"

using namespace tessarin;

namespace {

using ApplySettingsTest = test::AppTest;

// A family name and size with the exact style sheet they must produce.
struct FontCssCase {
    std::string family;
    uint32_t size;
    std::string css;
};

TEST(FontCssText, EscapesEverythingThatWouldEndOrBreakTheString) {
    // Quotes and backslashes gain a backslash, while control characters become a hexadecimal
    // escape followed by a space. The space ends the escape: without it, the newline in
    // "Line\nBreak" would give \aB, and CSS would take the B as another hex digit. The name with a
    // NUL is built with an explicit length of 5, since a plain literal would stop at the NUL.
    const std::vector<FontCssCase> cases = {
        {"Monospace", 12, "textview { font-family: 'Monospace'; font-size: 12pt; }"},
        {"Tom's Mono", 9, "textview { font-family: 'Tom\\'s Mono'; font-size: 9pt; }"},
        {"Back\\slash", 14, "textview { font-family: 'Back\\\\slash'; font-size: 14pt; }"},
        {"Line\nBreak", 12, "textview { font-family: 'Line\\a Break'; font-size: 12pt; }"},
        {"Tab\tA", 12, "textview { font-family: 'Tab\\9 A'; font-size: 12pt; }"},
        {std::string("Nul\0X", 5), 12, "textview { font-family: 'Nul\\0 X'; font-size: 12pt; }"},
        {"Del\x7f", 12, "textview { font-family: 'Del\\7f '; font-size: 12pt; }"},
        {"'\\'", 72, "textview { font-family: '\\'\\\\\\''; font-size: 72pt; }"},
        {"", 8, "textview { font-family: ''; font-size: 8pt; }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editor::font_css_text(c.family, c.size), c.css) << c.family;
    }
}

TEST(ZoomedFontSize, ClampsToEightThroughSeventyTwo) {
    struct Case {
        uint32_t stored;
        int32_t delta;
        uint32_t expected;
    };
    // The limit applies to the sum, not to the stored size first: 100 - 1 gives 99 and so 72,
    // where limiting first would give 71. The extreme rows rule out wrap-around: 0 - 1 must end at
    // 8 and the largest unsigned value plus 1 at 72, though wrapped 32-bit sums would land at the
    // opposite ends.
    const std::vector<Case> cases = {
        {12, 1, 13},
        {12, -1, 11},
        {72, 1, 72},
        {8, -1, 8},
        {100, 1, 72},
        {100, -1, 72},
        {0, 1, 8},
        {0, -1, 8},
        {std::numeric_limits<uint32_t>::max(), 1, 72},
        {9, std::numeric_limits<int32_t>::min(), 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::zoomed_font_size(c.stored, c.delta), c.expected) << c.stored << " " << c.delta;
    }
}

}  // namespace

TEST_F(ApplySettingsTest, FontFamilyWithQuoteBackslashAndControlCharacterParsesCleanly) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = open();
    ui::TabView* tabs = ui::window_state(window).tab_view.get();
    ASSERT_TRUE(tabs);
    auto views = ui::views(tabs);
    ASSERT_FALSE(views.empty());
    auto& s = editor::view_state(views.front().get());
    ASSERT_TRUE(s.font_css);

    // Static: the provider outlives this function.
    static int errors = 0;
    // A static keeps its value if the test is repeated in the same process, so it is cleared
    // before each run.
    errors = 0;
    // GTK reports CSS problems through this signal while the text is being loaded, so the handler
    // has to be connected before any font is applied.
    base::connect<void(GtkCssProvider*, GtkCssSection*, GError*)>(
        s.font_css.get(), "parsing-error", [](GtkCssProvider*, GtkCssSection*, GError*) { ++errors; });

    config::Settings settings = config::default_settings();
    settings.font_family = "It's\\a\nfont";
    settings.font_size = 17;
    ui::apply_font_css(views.front().get(), settings);
    EXPECT_EQ(errors, 0);

    // The unescaped text of the same name is broken CSS.
    const char* unescaped = "textview { font-family: 'It's\\a\nfont'; font-size: 17pt; }";
    // Proves that the handler does hear errors; otherwise the zero above could come from a signal
    // that was never connected. Here the apostrophe in "It's" ends the string early. The length -1
    // means the text is NUL-terminated.
    gtk_css_provider_load_from_data(s.font_css.get(), unescaped, -1);
    EXPECT_GT(errors, 0);
    // Still the 17 recorded by apply_font_css, as loading text straight into the provider does not
    // touch the view's size.
    EXPECT_EQ(s.font_size, 17u);
}

TEST_F(ApplySettingsTest, ZoomSavesTheClampedSizeAndAppliesItToTheWindowsViews) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = open();
    ui::TabView* tabs = ui::window_state(window).tab_view.get();
    ASSERT_TRUE(tabs);
    TessarinEditorView* view = ui::views(tabs).front().get();
    // Remembered now to show at the end that no zoom step changed the tab view's copy.
    const uint32_t copy_size = ui::view_settings(tabs).font_size;

    config::Settings stored = config::load_settings();
    stored.font_size = 72;
    ASSERT_TRUE(config::save_settings(stored).has_value());
    // Zooming starts from the saved 72, not from the size the view currently has: 72 + 1 is held
    // at 72, and the view jumps to it.
    ui::change_font_size(window, 1);
    EXPECT_EQ(config::load_settings().font_size, 72u);
    EXPECT_EQ(editor::view_state(view).font_size, 72u);

    // One step down gives 71 at once, so the step beyond the limit was not stored as 73.
    ui::change_font_size(window, -1);
    EXPECT_EQ(config::load_settings().font_size, 71u);
    EXPECT_EQ(editor::view_state(view).font_size, 71u);

    // A stored size below 8 is read as the default, so the bottom is met from 8.
    stored = config::load_settings();
    stored.font_size = 8;
    ASSERT_TRUE(config::save_settings(stored).has_value());
    ui::change_font_size(window, -1);
    EXPECT_EQ(config::load_settings().font_size, 8u);

    // Saves two values behind the window's back. The reset must load this record, change the font
    // size alone and write the rest back, or the tab width of 3 would be lost.
    stored = config::load_settings();
    stored.font_size = 40;
    stored.tab_width = 3;
    ASSERT_TRUE(config::save_settings(stored).has_value());
    ui::reset_zoom(window);
    const config::Settings after = config::load_settings();
    EXPECT_EQ(after.font_size, 12u);
    EXPECT_EQ(after.tab_width, 3u);  // the rest of the record is kept
    EXPECT_EQ(editor::view_state(view).font_size, 12u);

    // New views keep being built from the tab view's copy until settings are applied.
    EXPECT_EQ(ui::view_settings(tabs).font_size, copy_size);
}

TEST_F(ApplySettingsTest, KnownSchemeIsSetAndAnUnknownIdKeepsTheColours) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = open();
    ui::TabView* tabs = ui::window_state(window).tab_view.get();
    ASSERT_TRUE(tabs);
    TessarinEditorView* view = ui::views(tabs).front().get();
    auto* buffer =
        GTK_SOURCE_BUFFER(gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor::view_state(view).text_view)));

    // The array ends with a null pointer and belongs to the scheme manager, so it is walked to the
    // null and not freed.
    const char* const* ids =
        gtk_source_style_scheme_manager_get_scheme_ids(gtk_source_style_scheme_manager_get_default());
    ASSERT_TRUE(ids && ids[0]);
    for (const char* const* id = ids; *id; ++id) {
        config::Settings settings = config::default_settings();
        settings.color_scheme = *id;
        ui::apply_settings_to_view(tabs, settings);
        GtkSourceStyleScheme* scheme = gtk_source_buffer_get_style_scheme(buffer);
        ASSERT_TRUE(scheme);
        EXPECT_STREQ(gtk_source_style_scheme_get_id(scheme), *id);
    }

    // The scheme set by the last round of the loop. The same pointer must come back after the
    // unknown id, which shows that the buffer was not reset to none or to a default.
    GtkSourceStyleScheme* before = gtk_source_buffer_get_style_scheme(buffer);
    config::Settings settings = config::default_settings();
    settings.color_scheme = "no-such-scheme";
    ui::apply_settings_to_view(tabs, settings);
    EXPECT_EQ(gtk_source_buffer_get_style_scheme(buffer), before);
    // The record keeps the id as given even though no scheme matches it; only the buffer ignores
    // it.
    EXPECT_EQ(ui::view_settings(tabs).color_scheme, "no-such-scheme");
}

TEST_F(ApplySettingsTest, ChangedSettingsReachEveryOpenView) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = open();
    ui::TabView* tabs = ui::window_state(window).tab_view.get();
    ASSERT_TRUE(tabs);
    // A second page is added before the change, so the test would fail if only the current view
    // were updated.
    ui::add_view(tabs, "second", editor::new_editor_view(config::default_settings()));
    auto views = ui::views(tabs);
    ASSERT_GE(views.size(), 2u);

    config::Settings settings = config::default_settings();
    settings.show_line_numbers = false;
    settings.word_wrap = true;
    settings.highlight_current_line = false;
    settings.show_minimap = true;
    settings.use_spaces = false;
    settings.tab_width = 8;
    settings.show_right_margin = true;
    settings.right_margin_position = 100;
    settings.auto_close_pairs = "([";
    // Snippets are reached by key rather than as a plain member, so this also covers the keyed
    // part of the record.
    settings[config::SNIPPETS] = false;
    settings.font_size = 20;
    ui::apply_settings_to_window(window, settings);

    for (auto& view : views) {
        auto& s = editor::view_state(view.get());
        GtkSourceView* text = s.text_view;
        EXPECT_FALSE(gtk_source_view_get_show_line_numbers(text));
        EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(text)), GTK_WRAP_WORD);
        EXPECT_FALSE(gtk_source_view_get_highlight_current_line(text));
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(s.minimap)));
        EXPECT_FALSE(gtk_source_view_get_insert_spaces_instead_of_tabs(text));
        EXPECT_EQ(gtk_source_view_get_tab_width(text), 8u);
        EXPECT_TRUE(gtk_source_view_get_show_right_margin(text));
        EXPECT_EQ(gtk_source_view_get_right_margin_position(text), 100u);
        EXPECT_EQ(editor::auto_close_options(view.get()).pairs, "([");
        EXPECT_FALSE(editor::snippets_enabled(view.get()));
        EXPECT_EQ(s.font_size, 20u);
    }
    // The tab view's copy must equal the whole record, so that views opened later start with the
    // same settings.
    EXPECT_EQ(ui::view_settings(tabs), settings);
}

TEST_F(ApplySettingsTest, LanguagePopoverStoresTheNewDocumentLanguageAndAppliesOnClose) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = open();
    ui::TabView* tabs = ui::window_state(window).tab_view.get();
    ASSERT_TRUE(tabs);

    // The button is never placed in a window, so this reference is what keeps it alive for the
    // checks below.
    auto button = base::take_ref(GTK_BUTTON(gtk_button_new_with_label("Start New Documents as Rust")));
    ui::set_new_document_language(button.get(), "Rust", std::string("rust"), nullptr);
    EXPECT_EQ(config::load_settings().new_document_language, "rust");
    EXPECT_STREQ(gtk_button_get_label(button.get()), "New documents start as Rust");
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(button.get())));

    // The button is optional, and having no language id is stored as an empty string.
    ui::set_new_document_language(nullptr, "Plain Text", std::nullopt, nullptr);
    EXPECT_EQ(config::load_settings().new_document_language, "");

    // Changes the saved record without applying it. Closing the popover must therefore load the
    // record again and push it into the views.
    config::Settings stored = config::load_settings();
    stored.show_line_numbers = false;
    ASSERT_TRUE(config::save_settings(stored).has_value());
    ui::on_language_popover_closed(nullptr, window);
    EXPECT_FALSE(
        gtk_source_view_get_show_line_numbers(editor::view_state(ui::views(tabs).front().get()).text_view));
    EXPECT_EQ(ui::view_settings(tabs), stored);
}

// The features that follow the settings hear them however they are applied:
// the window's whole record, or the record pushed into its views when the
// language popover closes.
TEST_F(ApplySettingsTest, AppliedSettingsReachTheFeaturesThatFollowThem) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = open();
    ui::TabView* tabs = ui::window_state(window).tab_view.get();
    ASSERT_TRUE(tabs);
    TessarinEditorView* view = ui::views(tabs).front().get();
    // Reads the bare string, so the expected values carry no quotes. It is copied before the
    // variant is released, because the characters belong to the variant; an action without a state
    // gives an empty string.
    auto action_state = [&](const char* name) {
        GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(window.get()), name);
        std::string value = state ? g_variant_get_string(state, nullptr) : "";
        if (state) g_variant_unref(state);
        return value;
    };

    config::Settings settings = config::clone_settings(ui::view_settings(tabs));
    settings.auto_close_pairs = "([";
    // Inverting the view's present value guarantees a real change whatever the default is.
    settings[config::WORD_COMPLETION] = !editor::word_completion(view);
    settings.auto_save = true;
    settings.use_spaces = false;
    settings.tab_width = 3;
    ui::apply_settings_to_window(window, settings);
    EXPECT_EQ(editor::auto_close_options(view).pairs, "([");
    EXPECT_EQ(editor::word_completion(view), settings[config::WORD_COMPLETION]);
    EXPECT_TRUE(ui::auto_save_timer_running(window));
    EXPECT_EQ(action_state("indent-style"), "tabs");
    EXPECT_EQ(action_state("indent-width"), "3");

    // Both values change again before the second route, so the results of the first cannot satisfy
    // the checks. This time the record is only saved, and closing the popover has to deliver it.
    settings.auto_close_pairs = "{";
    settings[config::WORD_COMPLETION] = !settings[config::WORD_COMPLETION];
    ASSERT_TRUE(config::save_settings(settings).has_value());
    ui::on_language_popover_closed(nullptr, window);
    EXPECT_EQ(editor::auto_close_options(view).pairs, "{");
    EXPECT_EQ(editor::word_completion(view), settings[config::WORD_COMPLETION]);

    // Turning the setting off must also stop a timer that is already running.
    settings.auto_save = false;
    ui::apply_settings_to_window(window, settings);
    EXPECT_FALSE(ui::auto_save_timer_running(window));
}
