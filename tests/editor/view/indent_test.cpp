// The effective indentation of a view: settings, then the detected
// indentation, then EditorConfig, then the document's own choice.

#include <gtest/gtest.h>
#include <gtksourceview/gtksource.h>

#include "config/settings.h"
#include "editor/view/document.h"
#include "editor/view/indent.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "support/home.h"

using namespace tessarin;

namespace {

// Drives the indentation code through tables of cases, each run against a fresh editor view.
// Settings go in when the view is created, the other sources are written straight into the view's
// inputs, and one call to apply_indentation then carries the result to the text widget. The first
// test checks both the computed value and the widget for each mix of sources; the second checks
// that out-of-range numbers are bounded only on the widget. Fields left out of a row keep the
// defaults below.
struct Inputs {
    const char* name;
    bool use_spaces = true;
    uint32_t tab_width = 4;
    bool show_margin = false;
    bool detect = true;
    std::optional<text::DetectedIndent> detected = std::nullopt;
    bool use_editorconfig = true;
    text::EditorConfigProperties editorconfig = {};
    std::optional<editor::OwnIndentation> own = std::nullopt;
    editor::EffectiveIndentation want = {};
};

// Sets the indent size as well as the tab width, so a width of 3 is wanted as an explicit indent
// width of 3, not as an unset one.
text::EditorConfigProperties ec_tabs_width(uint32_t w) {
    text::EditorConfigProperties p;
    p.indent_style = text::IndentStyle::Tabs;
    p.tab_width = w;
    p.indent_size = text::Columns{w};
    return p;
}

text::EditorConfigProperties ec_margin(uint32_t column) {
    text::EditorConfigProperties p;
    p.max_line_length = column;
    return p;
}

// Unlike an absent indent_size, this value clears a width found earlier: detected spaces of 2 end
// up with no indent width, and indents follow the tab width of 4.
text::EditorConfigProperties ec_use_tab_width() {
    text::EditorConfigProperties p;
    p.indent_size = text::UseTabWidth{};
    return p;
}

}  // namespace

TEST(Indentation, LaterSourcesOverrideEarlierOnes) {
    test::ScopedHome home;
    TESSARIN_REQUIRE_DISPLAY();
    // Each want lists tabs, tab width, indent width, margin shown and margin column. The 80 comes
    // from the default settings, which no row changes. In the last row EditorConfig gives tabs of
    // 3 and the document's own choice is 2 spaces, so the tab width stays 3 while the indent width
    // becomes 2.
    const Inputs cases[] = {
        {.name = "settings alone", .want = {false, 4, std::nullopt, false, 80}},
        {.name = "settings with tabs",
         .use_spaces = false,
         .tab_width = 8,
         .want = {true, 8, std::nullopt, false, 80}},
        {.name = "detected spaces of 2",
         .detected = text::DetectedIndent{false, 2},
         .want = {false, 4, 2u, false, 80}},
        {.name = "detection switched off",
         .detect = false,
         .detected = text::DetectedIndent{true, std::nullopt},
         .want = {false, 4, std::nullopt, false, 80}},
        {.name = "EditorConfig tabs of 3 over detected spaces",
         .detected = text::DetectedIndent{false, 2},
         .editorconfig = ec_tabs_width(3),
         .want = {true, 3, 3u, false, 80}},
        {.name = "EditorConfig ignored when off",
         .use_editorconfig = false,
         .editorconfig = ec_tabs_width(3),
         .want = {false, 4, std::nullopt, false, 80}},
        {.name = "max_line_length shows the margin even when the setting is off",
         .editorconfig = ec_margin(100),
         .want = {false, 4, std::nullopt, true, 100}},
        {.name = "indent_size tab unsets a detected width",
         .detected = text::DetectedIndent{false, 2},
         .editorconfig = ec_use_tab_width(),
         .want = {false, 4, std::nullopt, false, 80}},
        {.name = "own tabs of 6 win over everything",
         .editorconfig = ec_tabs_width(3),
         .own = editor::OwnIndentation{6, true},
         .want = {true, 6, std::nullopt, false, 80}},
        {.name = "own spaces keep the tab width",
         .editorconfig = ec_tabs_width(3),
         .own = editor::OwnIndentation{2, false},
         .want = {false, 3, 2u, false, 80}},
    };
    for (const Inputs& c : cases) {
        SCOPED_TRACE(c.name);
        config::Settings settings = config::default_settings();
        settings.use_spaces = c.use_spaces;
        settings.tab_width = c.tab_width;
        settings.show_right_margin = c.show_margin;
        settings.detect_indentation = c.detect;
        settings.use_editorconfig = c.use_editorconfig;
        auto* view = editor::new_editor_view(settings);
        // A new widget has a floating reference; sinking it makes this loop the owner, and the
        // unref at the end of the body releases it.
        g_object_ref_sink(view);
        auto& s = editor::indentation_inputs(view);
        s.detected_indent = c.detected;
        s.editorconfig = c.editorconfig;
        s.own_indent = c.own;
        int settings_changes = 0;
        // Connected after the view is built, so only what apply_indentation emits is counted.
        auto counting = editor::document(view).settings_changed.connect([&] { ++settings_changes; });
        editor::apply_indentation(view);
        EXPECT_EQ(editor::effective_indentation(view), c.want);
        GtkSourceView* text = editor::text_widget(view);
        EXPECT_EQ(!gtk_source_view_get_insert_spaces_instead_of_tabs(text), c.want.tabs);
        EXPECT_EQ(gtk_source_view_get_tab_width(text), c.want.tab_width);
        // GtkSourceView uses -1 for an indent width that follows the tab width, which is how an
        // unset width must arrive.
        EXPECT_EQ(gtk_source_view_get_indent_width(text),
                  c.want.indent_width ? static_cast<int>(*c.want.indent_width) : -1);
        EXPECT_EQ(gtk_source_view_get_show_right_margin(text) != FALSE, c.want.margin_shown);
        if (c.want.margin_shown) {
            EXPECT_EQ(gtk_source_view_get_right_margin_position(text), c.want.margin_column);
        }
        // Several values may change in one call, yet listeners must hear of it exactly once.
        EXPECT_EQ(settings_changes, 1);
        g_object_unref(view);
    }
}

TEST(Indentation, ValuesBeyondTheTextWidgetsRangesAreBroughtIntoThem) {
    test::ScopedHome home;
    TESSARIN_REQUIRE_DISPLAY();
    struct Case {
        uint32_t tab_width;
        uint32_t margin_column;
        std::optional<uint32_t> own_spaces;
        guint want_tab_width;
        guint want_margin;
        int want_indent;
    };
    // The widget takes tab widths of 1 to 32, margins of 1 to 1000 and indent widths up to 32. An
    // own width of 0 must become 1, while no own width stays -1.
    const Case cases[] = {
        {0, 0, std::nullopt, 1, 1, -1},
        {100, 5000, 0u, 32, 1000, 1},
        {16, 120, 64u, 16, 120, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab_width);
        config::Settings settings = config::default_settings();
        settings.tab_width = c.tab_width;
        settings.show_right_margin = true;
        settings.right_margin_position = c.margin_column;
        auto* view = editor::new_editor_view(settings);
        g_object_ref_sink(view);
        // Own spaces leave the tab width alone, so the second row can test a tab width of 100 and
        // an indent of 0 together.
        if (c.own_spaces)
            editor::indentation_inputs(view).own_indent = editor::OwnIndentation{*c.own_spaces, false};
        editor::apply_indentation(view);
        // What the view works out stays as given; only the widget is bounded.
        EXPECT_EQ(editor::effective_indentation(view).tab_width, c.tab_width);
        GtkSourceView* text = editor::text_widget(view);
        EXPECT_EQ(gtk_source_view_get_tab_width(text), c.want_tab_width);
        EXPECT_EQ(gtk_source_view_get_right_margin_position(text), c.want_margin);
        EXPECT_EQ(gtk_source_view_get_indent_width(text), c.want_indent);
        g_object_unref(view);
    }
}
