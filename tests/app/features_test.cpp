// The editor's own per-view behaviours (drafts, auto-closing, the word
// index, vim mode) join each view of a window through the application's
// feature list, from the window's settings, and end with the document.
#include "app/features.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gtksourceview/gtksource.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "config/editing/editing_settings.h"
#include "config/vim/vim_settings.h"
#include "editor/editing/auto_close.h"
#include "editor/view/document.h"
#include "editor/documents/drafts.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "editor/vim/vim.h"
#include "editor/editing/word_index.h"
#include "support/app.h"
#include "support/line_marks.h"
#include "ui/window/apply_settings.h"
#include "ui/documents/opening.h"
#include "ui/window/tabs.h"

using namespace tessarin;

namespace {

class ViewFeatures : public test::WindowTest {
protected:
    // A new document of the window after its settings became `settings`.
    TessarinEditorView* new_view_with(const config::Settings& settings) {
        ui::apply_settings_to_window(window_.get(), settings);
        ui::new_document(window_.get());
        return ui::views(tabs_).back().get();
    }
};

TEST_F(ViewFeatures, ANewViewTakesThemFromTheWindowsSettings) {
    struct Case {
        const char* what;
        bool vim;
        bool words;
        bool brackets;
    };
    for (const Case& c : {Case{"all on", true, true, true}, Case{"all off", false, false, false}}) {
        SCOPED_TRACE(c.what);
        config::Settings settings = config::clone_settings(ui::view_settings(tabs_));
        settings[config::VIM_MODE] = c.vim;
        settings[config::WORD_COMPLETION] = c.words;
        settings.auto_close_brackets = c.brackets;
        TessarinEditorView* view = new_view_with(settings);
        EXPECT_EQ(editor::vim_mode(view), c.vim);
        EXPECT_EQ(editor::word_completion(view), c.words);
        EXPECT_TRUE(editor::words_indexed(view)) << "every document's words are offered elsewhere";
        EXPECT_EQ(editor::auto_close_options(view).brackets, c.brackets);
        // Drafts follow the edits: the first one schedules a draft.
        editor::insert_at_cursor(view, "x");
        EXPECT_TRUE(editor::document(view).draft_timer.active());
    }
}

TEST_F(ViewFeatures, TheyEndWhenTheDocumentCloses) {
    config::Settings settings = config::clone_settings(ui::view_settings(tabs_));
    settings[config::VIM_MODE] = true;
    auto view = base::take_ref(new_view_with(settings));
    editor::insert_at_cursor(view.get(), "unsaved");
    editor::keep_draft(view.get());
    ASSERT_TRUE(editor::document(view.get()).draft_id);
    const std::filesystem::path draft = *editor::draft_path(*editor::document(view.get()).draft_id);
    ASSERT_TRUE(std::filesystem::exists(draft));

    editor::document(view.get()).close();
    EXPECT_FALSE(editor::vim_mode(view.get()));
    EXPECT_FALSE(editor::words_indexed(view.get()));
    EXPECT_FALSE(std::filesystem::exists(draft));
    EXPECT_FALSE(editor::document(view.get()).draft_id);
}

// The diagnostics' underline tags and the misspelling tag come with every
// view of a window as the first tags of its buffer, in this rising priority
// (where tags meet, the higher one's looks win), with their looks.
TEST_F(ViewFeatures, EveryViewGetsTheDiagnosticAndMisspellingTagsBelowAllOthers) {
    struct Tag {
        const char* name;
        std::optional<PangoUnderline> underline;  // none: no looks of its own
        GdkRGBA colour;
    };
    const Tag tags[] = {
        {"lsp-error", PANGO_UNDERLINE_ERROR, {0.88f, 0.11f, 0.14f, 1.0f}},
        {"lsp-warning", PANGO_UNDERLINE_ERROR, {0.9f, 0.45f, 0.0f, 1.0f}},
        {"lsp-info", PANGO_UNDERLINE_SINGLE, {0.21f, 0.52f, 0.89f, 1.0f}},
        {"misspelled", std::nullopt, {}},
    };
    // The window's first view and one made later.
    ui::new_document(window_.get());
    const auto views = ui::views(tabs_);
    ASSERT_EQ(views.size(), 2u);
    for (const auto& view : views) {
        GtkTextTagTable* table = gtk_text_buffer_get_tag_table(editor::text_buffer(view.get()));
        for (int priority = 0; priority < int(std::size(tags)); ++priority) {
            const Tag& t = tags[priority];
            SCOPED_TRACE(t.name);
            GtkTextTag* tag = gtk_text_tag_table_lookup(table, t.name);
            ASSERT_TRUE(tag);
            EXPECT_EQ(gtk_text_tag_get_priority(tag), priority);
            gboolean underline_set = FALSE;
            PangoUnderline underline = PANGO_UNDERLINE_NONE;
            GdkRGBA* colour = nullptr;
            g_object_get(tag, "underline-set", &underline_set, "underline", &underline, "underline-rgba",
                         &colour, nullptr);
            EXPECT_EQ(bool(underline_set), t.underline.has_value());
            if (t.underline) {
                EXPECT_EQ(underline, *t.underline);
                ASSERT_TRUE(colour);
                EXPECT_TRUE(gdk_rgba_equal(colour, &t.colour));
            }
            if (colour) gdk_rgba_free(colour);
        }
    }
}

// Each feature that puts marks in the gutter gives every view of a window
// the looks of its marks: the icon (or the drawn disc of a breakpoint), the
// line's background and the priority among marks on one line. The gutter
// asks its renderers for mark tooltips.
TEST_F(ViewFeatures, EveryViewGetsTheLooksOfEachFeaturesGutterMarks) {
    struct Category {
        const char* name;
        const char* icon;  // null: a drawn image
        std::optional<GdkRGBA> background;
        int priority;
    };
    const Category categories[] = {
        {"bookmark", "user-bookmarks-symbolic", GdkRGBA{0.21f, 0.52f, 0.89f, 0.18f}, 10},
        {"breakpoint", nullptr, GdkRGBA{0.85f, 0.2f, 0.2f, 0.16f}, 20},
        {"execution", "go-next-symbolic", GdkRGBA{0.95f, 0.78f, 0.2f, 0.32f}, 30},
        {"lsp-error", "dialog-error-symbolic", std::nullopt, 28},
        {"lsp-warning", "dialog-warning-symbolic", std::nullopt, 18},
        {"lsp-info", "dialog-information-symbolic", std::nullopt, 4},
        {"build-error", "dialog-error-symbolic", GdkRGBA{0.88f, 0.11f, 0.14f, 0.16f}, 30},
        {"build-warning", "dialog-warning-symbolic", GdkRGBA{0.9f, 0.38f, 0.0f, 0.14f}, 20},
        {"build-note", "dialog-information-symbolic", std::nullopt, 5},
    };
    // The window's first view and one made later.
    ui::new_document(window_.get());
    const auto views = ui::views(tabs_);
    ASSERT_EQ(views.size(), 2u);
    for (const auto& view : views) {
        GtkSourceView* text = editor::text_widget(view.get());
        ASSERT_TRUE(text);
        EXPECT_TRUE(gtk_source_view_get_show_line_marks(text));
        for (const Category& c : categories) {
            SCOPED_TRACE(c.name);
            int priority = -1;
            GtkSourceMarkAttributes* attrs = gtk_source_view_get_mark_attributes(text, c.name, &priority);
            ASSERT_TRUE(attrs);
            EXPECT_EQ(priority, c.priority);
            GdkRGBA background{};
            const bool has_background = gtk_source_mark_attributes_get_background(attrs, &background);
            ASSERT_EQ(has_background, c.background.has_value());
            if (c.background) {
                EXPECT_TRUE(gdk_rgba_equal(&background, &*c.background));
            }
            if (c.icon) {
                EXPECT_STREQ(gtk_source_mark_attributes_get_icon_name(attrs), c.icon);
                continue;
            }
            // A red disc fading out at its edge on a clear square.
            const GdkPixbuf* disc = gtk_source_mark_attributes_get_pixbuf(attrs);
            ASSERT_TRUE(disc);
            ASSERT_EQ(gdk_pixbuf_get_width(disc), 32);
            ASSERT_EQ(gdk_pixbuf_get_height(disc), 32);
            ASSERT_TRUE(gdk_pixbuf_get_has_alpha(disc));
            const guchar* pixels = gdk_pixbuf_read_pixels(disc);
            const int stride = gdk_pixbuf_get_rowstride(disc);
            auto pixel = [&](int x, int y) { return pixels + y * stride + x * 4; };
            EXPECT_EQ(std::vector<int>(pixel(16, 16), pixel(16, 16) + 4),
                      (std::vector<int>{217, 48, 48, 255}));
            EXPECT_EQ(pixel(0, 0)[3], 0);
            EXPECT_EQ(pixel(3, 16)[3], 38) << "the one-pixel soft edge";
        }
        const auto renderers = test::line_mark_renderers(GTK_WIDGET(text));
        ASSERT_EQ(renderers.size(), 1u);
        EXPECT_TRUE(gtk_widget_get_has_tooltip(renderers[0]));
    }
}

}  // namespace
