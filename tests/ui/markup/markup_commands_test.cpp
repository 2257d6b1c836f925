/*
 * Activates the window's markup actions by name and compares the whole document afterwards, in
 * places also the cursor, the selection and the status message. Wrapping, emphasis and tag closing
 * are checked right after the action. The link command parses the document first and finishes
 * later, so its tests wait until the application is quiet. The name given to open_file matters:
 * its ending decides whether a command writes HTML or Markdown.
 */
#include "ui/markup/markup_commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

using namespace tessarin;

namespace {

class MarkupCommandsTest : public test::WindowTest {
protected:
    // Offsets count characters, not bytes. The cursor lands on the first one, and two equal
    // offsets give a bare cursor without a selection.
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
    // The label keeps the last message, so a test that expects an empty one has to clear it first.
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()));
    }
    static int cursor(TessarinEditorView* view) {
        int offset = 0;
        g_object_get(editor::text_buffer(view), "cursor-position", &offset, nullptr);
        return offset;
    }
};

}  // namespace

// The selection 2 to 5 covers the three characters of the accented word, which take five bytes in
// UTF-8. A command that took 5 as a byte offset would close its tag before the last letter.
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
        // Starts each case from the same text; otherwise the tags of the earlier cases would pile
        // up and shift the offsets.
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
    // Without a selection the cursor ends up between the tags: the opening one is 8 characters
    // long.
    EXPECT_EQ(cursor(html), 8);

    TessarinEditorView* markdown = open_file(home_.work() / "notes.md", "- one\n- two\n");
    ASSERT_TRUE(markdown);
    ASSERT_EQ(editor::language_id(markdown), "markdown");
    // All 12 characters are selected, list markers included, yet the emphasis goes inside each
    // item. The following commands select nothing anew, so they also depend on the selection the
    // previous one leaves: it must still cover both items for the second italic to remove what the
    // first added.
    select(markdown, 0, 12);
    activate("markup-italic");
    EXPECT_EQ(editor::document_text(markdown), "- *one*\n- *two*\n");
    activate("markup-italic");
    EXPECT_EQ(editor::document_text(markdown), "- one\n- two\n");
    activate("markup-bold");
    EXPECT_EQ(editor::document_text(markdown), "- **one**\n- **two**\n");
}

TEST_F(MarkupCommandsTest, WithoutADocumentNothingHappens) {
    for (const auto& view : ui::views(tabs_)) ui::remove_view(tabs_, GTK_WIDGET(view.get()));
    ASSERT_EQ(ui::current_view(tabs_), nullptr);
    for (const char* action : {"markup-bold", "markup-italic", "markup-code", "markup-ul", "markup-br"}) {
        // The actions stay enabled without a document, so activating them does reach their
        // handlers, which must cope with a null current view.
        EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(window_.get()), action)) << action;
        activate(action);
    }
    EXPECT_EQ(ui::current_view(tabs_), nullptr);
}

TEST_F(MarkupCommandsTest, LinkShapesAndRefusals) {
    struct Case {
        const char* file;
        const char* text;
        int insert, bound;
        const char* expected;
        int cursor;  // -1: not checked
        const char* status;
    } cases[] = {
        {"n.md", "", 0, 0, "[]()", 1, ""},
        {"n.md", "a words b", 2, 7, "a [words]() b", 10, ""},
        {"n.md", "see https://x.org now", 4, 17, "see [](https://x.org) now", 5, ""},
        {"n.md", "- item", 0, 6, "- [item]()", 9, ""},
        {"n.md", "one\ntwo", 0, 7, "[one\ntwo]()", 10, ""},
        {"n.md", "go http://x.org/a(b", 3, 19, "go [](<http://x.org/a(b>)", 4, ""},
        {"n.md", "a\n\nb", 0, 4, "a\n\nb", -1,
         "A link can't reach across paragraphs, list items or quotes: select words within one."},
        {"n.md", "- a\n- b", 0, 7, "- a\n- b", -1,
         "A link can't reach across paragraphs, list items or quotes: select words within one."},
        {"n.md", "> a\n> b", 2, 7, "> a\n> b", -1,
         "A link can't reach across paragraphs, list items or quotes: select words within one."},
        {"n.md", "x [t](u)", 0, 4, "x [t](u)", -1, "The selection has a link in it already."},
        {"p.html", "", 0, 0, "<a href=\"\"></a>", 9, ""},
        {"p.html", "a words", 2, 7, "a <a href=\"\">words</a>", 11, ""},
        {"p.html", "https://x.org", 0, 13, "<a href=\"https://x.org\"></a>", 24, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The number in front gives each case a file of its own, such as 0n.md and 1n.md, while
        // the ending still picks the language.
        TessarinEditorView* view = open_file(home_.work() / (std::to_string(index++) + c.file), c.text);
        ASSERT_TRUE(view);
        // Clears the message of the case before, so that an expected empty status means this case
        // reported nothing.
        ui::show_status_message(window_, "");
        select(view, c.insert, c.bound);
        activate("markup-anchor");
        // Needed for the refusals as well: their text is unchanged from the start, so an early
        // check would pass before the command had decided anything.
        ASSERT_TRUE(test::run_until_quiet());
        EXPECT_EQ(editor::document_text(view), c.expected) << c.text;
        if (c.cursor >= 0) {
            EXPECT_EQ(cursor(view), c.cursor) << c.text;
        }
        EXPECT_EQ(status(), c.status) << c.text;
        editor::set_modified(view, false);
    }
}

// Offset 5 lies inside "the text", with nothing selected. Removing the link leaves its 8
// characters selected from 2 to 10, with the cursor at the end, which is what lets the same
// command link them again.
TEST_F(MarkupCommandsTest, LinkInsideALinkUnlinksAndSelectsItsText) {
    TessarinEditorView* view = open_file(home_.work() / "u.md", "a [the text](http://u) b [](http://bare)");
    ASSERT_TRUE(view);
    select(view, 5, 5);
    activate("markup-anchor");
    ASSERT_TRUE(test::run_until_quiet());
    EXPECT_EQ(editor::document_text(view), "a the text b [](http://bare)");
    GtkTextIter s, e;
    ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(editor::text_buffer(view), &s, &e));
    EXPECT_EQ(gtk_text_iter_get_offset(&s), 2);
    EXPECT_EQ(gtk_text_iter_get_offset(&e), 10);
    EXPECT_EQ(cursor(view), 10);
    // Again on that selection: a new link.
    activate("markup-anchor");
    ASSERT_TRUE(test::run_until_quiet());
    EXPECT_EQ(editor::document_text(view), "a [the text]() b [](http://bare)");
    // A link without text becomes its address.
    select(view, 18, 18);
    // Offset 18 is between the empty brackets of the second link: the text before it, "a [the
    // text]() b ", is 17 characters long.
    activate("markup-anchor");
    ASSERT_TRUE(test::run_until_quiet());
    EXPECT_EQ(editor::document_text(view), "a [the text]() b http://bare");
}

TEST_F(MarkupCommandsTest, LinkAppliesToTheTextAsItIsOnceParsed) {
    TessarinEditorView* view = open_file(home_.work() / "e.md", "a word");
    ASSERT_TRUE(view);
    select(view, 2, 6);
    activate("markup-anchor");
    // A second Link while the first parses does nothing; an edit meanwhile
    // makes the command parse the new text.
    activate("markup-anchor");
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(editor::text_buffer(view), &start);
    // Moves the selected word from 2 to 6 on to 3 to 7. Offsets kept from the first parse would
    // put the brackets around " wor".
    gtk_text_buffer_insert(editor::text_buffer(view), &start, "X", 1);
    ASSERT_TRUE(test::run_until_quiet());
    EXPECT_EQ(editor::document_text(view), "Xa [word]()");
}

// The innermost element still open gets closed: first the paragraph, then, once that has its end
// tag, the div around it. Elements that take no end tag, such as br and img, are passed over, as
// is a self-closed tag. With nothing open the text stays as it is, and an upper-case tag is closed
// in lower case.
TEST_F(MarkupCommandsTest, CloseCurrentTag) {
    struct Case {
        const char* before;
        const char* expected;
    } cases[] = {
        {"<div><p>text", "<div><p>text</p>"},
        {"<div><p>text</p>", "<div><p>text</p></div>"},
        {"<div><br><img src=\"x\">", "<div><br><img src=\"x\"></div>"},
        {"<p/>", "<p/>"},
        {"</b>", "</b>"},
        {"<DIV>", "<DIV></div>"},
    };
    TessarinEditorView* view = open_file(home_.work() / "t.html", "");
    ASSERT_TRUE(view);
    for (const auto& c : cases) {
        // The tail after the cursor shows that the end tag goes in at the cursor and not at the
        // end of the document.
        editor::set_text(view, std::string(c.before) + "|after");
        select(view, static_cast<int>(g_utf8_strlen(c.before, -1)),
               static_cast<int>(g_utf8_strlen(c.before, -1)));
        activate("markup-close-tag");
        EXPECT_EQ(editor::document_text(view), std::string(c.expected) + "|after") << c.before;
    }
}
