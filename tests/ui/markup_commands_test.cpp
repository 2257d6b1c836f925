/*
 * Drives the window's markup actions by name and compares the whole document text afterwards. HTML
 * documents get tags around the selection or at the cursor, while Markdown documents get emphasis
 * marks that a second activation removes. The actions work on the current document, so each test
 * opens or removes documents before it activates anything.
 */
#include "ui/markup_commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "editor/view.h"
#include "editor/view_access.h"
#include "support/app.h"
#include "ui/main_window.h"
#include "ui/tabs.h"

using namespace tessarin;

namespace {

class MarkupCommandsTest : public test::WindowTest {
protected:
    // The cursor goes to insert and the other end of the selection to bound. Both count
    // characters, not bytes.
    void select(TessarinEditorView* view, int insert, int bound) {
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, insert);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, bound);
        gtk_text_buffer_select_range(buffer, &a, &b);
    }
    void activate(const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, nullptr);
    }
    static int cursor(TessarinEditorView* view) {
        int offset = 0;
        g_object_get(editor::text_buffer(view), "cursor-position", &offset, nullptr);
        return offset;
    }
};

}  // namespace

TEST_F(MarkupCommandsTest, WrapCommandsWrapTheSelectionInTheirTags) {
    struct Case {
        const char* action;
        const char* expected;
    } cases[] = {
        {"markup-bold", "a <strong>\u00e9t\u00e9</strong> b"},
        {"markup-italic", "a <em>\u00e9t\u00e9</em> b"},
        {"markup-code", "a <code>\u00e9t\u00e9</code> b"},
        {"markup-p", "a <p>\u00e9t\u00e9</p> b"},
        {"markup-h1", "a <h1>\u00e9t\u00e9</h1> b"},
        {"markup-h2", "a <h2>\u00e9t\u00e9</h2> b"},
        {"markup-h3", "a <h3>\u00e9t\u00e9</h3> b"},
        {"markup-ul", "a <ul>\n\u00e9t\u00e9\n</ul> b"},
        {"markup-li", "a <li>\u00e9t\u00e9</li> b"},
        {"markup-blockquote", "a <blockquote>\u00e9t\u00e9</blockquote> b"},
        {"markup-pre", "a <pre>\u00e9t\u00e9</pre> b"},
        // Tags inserted at the cursor keep the selection's text.
        {"markup-br", "a <br>\n\u00e9t\u00e9 b"},
        {"markup-hr", "a <hr>\n\u00e9t\u00e9 b"},
    };
    TessarinEditorView* view = open_file(home_.work() / "page.html", "");
    ASSERT_TRUE(view);
    for (const auto& c : cases) {
        editor::set_text(view, "a \u00e9t\u00e9 b");
        select(view, 2, 5);
        activate(c.action);
        EXPECT_EQ(editor::document_text(view), c.expected) << c.action;
    }
}

TEST_F(MarkupCommandsTest, BoldAndItalicToggleEmphasisOnlyInMarkdown) {
    TessarinEditorView* html = open_file(home_.work() / "page.html", "");
    ASSERT_TRUE(html);
    activate("markup-bold");
    EXPECT_EQ(editor::document_text(html), "<strong></strong>");
    // "<strong>" is 8 characters long, so the cursor sits between the tags, ready for typing.
    EXPECT_EQ(cursor(html), 8);

    TessarinEditorView* markdown = open_file(home_.work() / "notes.md", "- one\n- two\n");
    ASSERT_TRUE(markdown);
    ASSERT_EQ(editor::language_id(markdown), "markdown");
    // Each line is 6 characters with its newline, so 0 to 12 selects both. The marks go inside
    // each list item, after "- ", not around the whole selection.
    select(markdown, 0, 12);
    activate("markup-italic");
    EXPECT_EQ(editor::document_text(markdown), "- *one*\n- *two*\n");
    // Nothing is selected again here: the first activation has to leave a selection that still
    // covers both items, or the marks would not all come off.
    activate("markup-italic");
    EXPECT_EQ(editor::document_text(markdown), "- one\n- two\n");
    activate("markup-bold");
    EXPECT_EQ(editor::document_text(markdown), "- **one**\n- **two**\n");
}

TEST_F(MarkupCommandsTest, WithoutADocumentNothingHappens) {
    for (const auto& view : ui::views(tabs_)) ui::remove_view(tabs_, GTK_WIDGET(view.get()));
    ASSERT_EQ(ui::current_view(tabs_), nullptr);
    for (const char* action : {"markup-bold", "markup-italic", "markup-code", "markup-ul", "markup-br"}) {
        // The actions stay enabled without a document, so activating them reaches their handlers,
        // which must cope with having no current view.
        EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(window_.get()), action)) << action;
        activate(action);
    }
    EXPECT_EQ(ui::current_view(tabs_), nullptr);
}
