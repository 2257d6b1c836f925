// The Text menu, line, bookmark and folding commands as a user runs them:
// window actions on the current document of a real window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/editing/bookmarks.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"

using namespace tessarin;

namespace {

// Counts the criticals and warnings GLib, GObject, GTK and GtkSourceView
// log while it lives.
class LogWatch {
public:
    // Registers this object's address as handler data in GLib's global table, so a LogWatch has to
    // stay at one address until it is destroyed. The ids are stored in the order of DOMAINS, which
    // the destructor relies on.
    LogWatch() {
        for (const char* domain : DOMAINS)
            ids_.push_back(g_log_set_handler(
                domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), &LogWatch::count, this));
    }
    // GLib finds a handler by domain and id together, so ids_[i] must be paired with the domain it
    // was registered for. Leaving a handler installed would let a later log message write through
    // a dangling pointer.
    ~LogWatch() {
        for (size_t i = 0; i < ids_.size(); ++i) g_log_remove_handler(DOMAINS[i], ids_[i]);
    }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    // GLib matches a log domain by its exact name, so messages logged under another domain don't
    // reach this watch.
    static constexpr const char* DOMAINS[] = {"GLib", "GLib-GObject", "Gtk", "GtkSourceView"};
    // Static because GLib calls a plain C function; the object comes back through the user data.
    // While installed it takes the place of the default handler for these domains, so a caught
    // message shows up in messages() instead of the usual log output.
    static void count(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
        static_cast<LogWatch*>(self)->messages_.push_back(std::string(domain) + ": " + message);
    }
    std::vector<guint> ids_;
    std::vector<std::string> messages_;
};

// Drives the editor through the window's action group and reads the results back from the buffer,
// the status bar and the action states. Offsets and lines in these helpers count from zero,
// whereas go_to_line() and cursor_line_column() count lines from one.
class TextActionsTest : public test::WindowTest {
protected:
    TessarinEditorView* open_text(std::string_view text, const char* name = "doc.txt") {
        return open_file(home_.work() / name, text);
    }
    // A freshly made parameter has a floating reference, which the activation consumes, so callers
    // don't release it.
    void run(const char* action, GVariant* parameter = nullptr) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, parameter);
    }
    void run(const char* action, const char* parameter) { run(action, g_variant_new_string(parameter)); }
    GtkTextBuffer* buffer(TessarinEditorView* view) { return editor::text_buffer(view); }
    // Offsets count characters, not bytes. The cursor lands at `to` and the other end of the
    // selection at `from`, because select_range() takes the insertion point first.
    void select(TessarinEditorView* view, int from, int to) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer(view), &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer(view), &b, to);
        gtk_text_buffer_select_range(buffer(view), &b, &a);
    }
    // The pair comes in ascending order wherever the cursor is; without a selection both values
    // are the cursor's offset.
    std::pair<int, int> selection(TessarinEditorView* view) {
        GtkTextIter a, b;
        gtk_text_buffer_get_selection_bounds(buffer(view), &a, &b);
        return {gtk_text_iter_get_offset(&a), gtk_text_iter_get_offset(&b)};
    }
    // Reads the line from the mark's present position, so edits that moved the mark show up in the
    // result.
    std::vector<int> bookmark_lines(TessarinEditorView* view) {
        std::vector<int> lines;
        for (auto& mark : editor::bookmarks(view)) {
            GtkTextIter at;
            gtk_text_buffer_get_iter_at_mark(buffer(view), &at, GTK_TEXT_MARK(mark.get()));
            lines.push_back(gtk_text_iter_get_line(&at));
        }
        return lines;
    }
    std::string message() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar));
    }
    // For actions with a string state. The state is returned with a reference that the pointer
    // releases, and the text is copied into the result before that happens.
    std::string state_of(const char* action) {
        base::GVariantPtr state(g_action_group_get_action_state(G_ACTION_GROUP(window_.get()), action));
        return g_variant_get_string(state.get(), nullptr);
    }
    GtkSourceView* text_widget(TessarinEditorView* view) { return editor::view_state(view).text_view; }
};

}  // namespace

TEST_F(TextActionsTest, SortLinesOnASelectionIsUndoneInOneStep) {
    TessarinEditorView* view = open_text("c\nb\na\nz\n");
    ASSERT_TRUE(view);
    select(view, 0, 6);  // three lines, ending at the start of the fourth
    run("text-sort");
    EXPECT_EQ(editor::document_text(view), "a\nb\nc\nz\n");
    // The sorted lines stay selected without the last line break: "a\nb\nc" is 5 characters,
    // although 6 were selected before.
    EXPECT_EQ(selection(view), std::make_pair(0, 5));
    run("undo");
    EXPECT_EQ(editor::document_text(view), "c\nb\na\nz\n");
    // One undo has emptied the stack, so the sort was a single step and opening the document left
    // nothing to undo.
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
}

TEST_F(TextActionsTest, WithoutSelectionTheWholeDocumentChangesAndBookmarksKeepTheirLines) {
    TessarinEditorView* view = open_text("a\nb\nc\nd\ne\na\nb\nc\nd\ne");
    ASSERT_TRUE(view);
    for (int line : {2, 9}) {
        editor::go_to_line(view, line);
        run("toggle-bookmark");
    }
    ASSERT_EQ(bookmark_lines(view), (std::vector<int>{1, 8}));
    run("text-dedup");
    EXPECT_EQ(editor::document_text(view), "a\nb\nc\nd\ne");
    EXPECT_EQ(bookmark_lines(view), (std::vector<int>{1, 4}));
    EXPECT_EQ(selection(view), std::make_pair(0, 0));
    // A second run changes nothing and adds no undo step.
    run("text-dedup");
    run("undo");
    EXPECT_EQ(editor::document_text(view), "a\nb\nc\nd\ne\na\nb\nc\nd\ne");
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
}

TEST_F(TextActionsTest, UppercaseOfASelectedSharpS) {
    TessarinEditorView* view = open_text("straße");
    ASSERT_TRUE(view);
    // The text is 6 characters but 7 bytes in UTF-8, so this range covers the whole word only when
    // counted in characters.
    select(view, 0, 6);
    run("text-uppercase");
    EXPECT_EQ(editor::document_text(view), "STRASSE");
    // The sharp s becomes two letters, so the selection has to grow from 6 to 7 characters to
    // cover the result.
    EXPECT_EQ(selection(view), std::make_pair(0, 7));
}

TEST_F(TextActionsTest, ZapGremlinsSaysWhatItDid) {
    TessarinEditorView* view = open_text("clean\n");
    ASSERT_TRUE(view);
    run("text-zap-gremlins");
    EXPECT_EQ(message(), "No invisible or control characters to remove");
    // A command that finds nothing to remove must leave the document unmodified, not replace the
    // text with an equal one.
    EXPECT_FALSE(editor::is_modified(view));
    // U+200B is the zero width space. Three of them go, while the two ordinary spaces stay.
    editor::set_text(view, "a\u200b b\u200b c\u200b");
    run("text-zap-gremlins");
    EXPECT_EQ(message(), "Removed 3 invisible or control characters");
    EXPECT_EQ(editor::document_text(view), "a b c");
}

TEST_F(TextActionsTest, HardWrapReadsTheMarginFromTheSettingsFileEachTime) {
    TessarinEditorView* view = open_text("alpha bravo charlie delta echo\nfoxtrot golf hotel india juliet\n");
    ASSERT_TRUE(view);
    test::write_file(home_.config_dir() / "settings.toml", "right_margin_position = 40\n");
    // The first line is 30 characters; adding " foxtrot" makes 38, which fits in 40, and adding "
    // golf" would make 43. So words are pulled up from the next line as well as pushed down.
    run("text-hard-wrap");
    EXPECT_EQ(editor::document_text(view),
              "alpha bravo charlie delta echo foxtrot\ngolf hotel india juliet\n");
    test::write_file(home_.config_dir() / "settings.toml", "right_margin_position = 80\n");
    // At 80 the 38 and 23 characters join with a space into one line of 62. The same open window
    // must pick up the changed file for this to happen.
    run("text-hard-wrap");
    EXPECT_EQ(editor::document_text(view),
              "alpha bravo charlie delta echo foxtrot golf hotel india juliet\n");
}

TEST_F(TextActionsTest, EntabAndDetabUseTheViewsTabWidth) {
    TessarinEditorView* view = open_text("        a\n    b\n");
    ASSERT_TRUE(view);
    // With a width of 8, eight leading spaces make one tab, while four don't reach a tab stop and
    // stay spaces.
    gtk_source_view_set_tab_width(text_widget(view), 8);
    run("text-entab");
    EXPECT_EQ(editor::document_text(view), "\ta\n    b\n");
    run("text-detab");
    EXPECT_EQ(editor::document_text(view), "        a\n    b\n");
}

TEST_F(TextActionsTest, ToggleCommentFollowsTheDocumentsLanguage) {
    struct Case {
        const char* language;  // an id, or none for plain text
        const char* file;
        const char* commented;
    };
    // The marker and one space go in front of the existing indentation, so four leading spaces
    // become five after the marker. A second toggle must take away exactly those two or three
    // characters.
    for (auto [language, file, commented] :
         {Case{"sh", "a.sh", "#     x\n"}, Case{"python3", "a.py", "#     x\n"},
          Case{"python", "b.py", "#     x\n"}, Case{"html", "a.html", "//     x\n"},
          Case{nullptr, "a", "//     x\n"}}) {
        // A separate file name per case gives a separate document, and the actions work on the one
        // opened last.
        TessarinEditorView* view = open_text("    x\n", file);
        ASSERT_TRUE(view);
        if (language) editor::set_language(view, language);
        run("toggle-comment");
        EXPECT_EQ(editor::document_text(view), commented) << file;
        run("toggle-comment");
        EXPECT_EQ(editor::document_text(view), "    x\n") << file;
    }
}

TEST_F(TextActionsTest, IndentationChoicesSetTheDocumentsOwnIndentation) {
    TessarinEditorView* view = open_text("x\n");
    ASSERT_TRUE(view);
    GtkSourceView* text = text_widget(view);
    run("indent-style", "tabs");
    EXPECT_FALSE(gtk_source_view_get_insert_spaces_instead_of_tabs(text));
    EXPECT_EQ(state_of("indent-style"), "tabs");
    EXPECT_EQ(state_of("indent-width"), "4");
    EXPECT_STREQ(gtk_label_get_text(ui::indentation_label(ui::window_state(window_).status_bar)), "Tabs: 4");
    run("indent");
    // The indent action follows the new style: one tab, not four spaces.
    EXPECT_EQ(editor::document_text(view), "\tx\n");

    run("indent-width", "8");
    EXPECT_EQ(gtk_source_view_get_tab_width(text), 8u);
    EXPECT_EQ(state_of("indent-width"), "8");
    // Not a number, empty, below and above GtkSourceView's tab width range of 1 to 32, and 2^32,
    // which would become 0 if cut to 32 bits. A rejected value must leave both the view and the
    // action's state at 8.
    for (const char* bad : {"x", "", "0", "33", "4294967296"}) {
        run("indent-width", bad);
        EXPECT_EQ(gtk_source_view_get_tab_width(text), 8u) << bad;
        EXPECT_EQ(state_of("indent-width"), "8") << bad;
    }
    run("indent-style", "spaces");
    // A leading plus sign is accepted, and the state is then the plain number "2", not the text
    // that was passed.
    run("indent-width", "+2");
    EXPECT_TRUE(gtk_source_view_get_insert_spaces_instead_of_tabs(text));
    EXPECT_EQ(gtk_source_view_get_indent_width(text), 2);
    EXPECT_EQ(state_of("indent-width"), "2");
    EXPECT_EQ(state_of("indent-style"), "spaces");
}

TEST_F(TextActionsTest, AGutterClickSetsABookmarkThatTheKeyRemoves) {
    TessarinEditorView* view = open_text("a\nb\nc\n");
    ASSERT_TRUE(view);
    GtkTextIter line;
    gtk_text_buffer_get_iter_at_line(buffer(view), &line, 1);
    auto click = [&](GdkModifierType state, int presses) {
        g_signal_emit_by_name(text_widget(view), "line-mark-activated", &line, 1u, state, presses);
    };
    click(GdkModifierType(0), 2);
    EXPECT_TRUE(bookmark_lines(view).empty()) << "a double press does nothing";
    click(GDK_SHIFT_MASK, 1);
    EXPECT_TRUE(bookmark_lines(view).empty()) << "Shift means the breakpoint";
    click(GdkModifierType(0), 1);
    EXPECT_EQ(bookmark_lines(view), std::vector<int>{1});

    editor::go_to_line(view, 2);
    run("toggle-bookmark");
    EXPECT_TRUE(bookmark_lines(view).empty());
}

TEST_F(TextActionsTest, NextAndPreviousBookmarkMoveTheCursor) {
    TessarinEditorView* view = open_text("0\n1\n2\n3\n4\n5\n");
    ASSERT_TRUE(view);
    for (int line : {2, 5}) {
        editor::go_to_line(view, line);
        run("toggle-bookmark");
    }
    editor::go_to_line(view, 3);
    run("next-bookmark");
    EXPECT_EQ(editor::cursor_line_column(view).first, 5u);
    run("next-bookmark");
    EXPECT_EQ(editor::cursor_line_column(view).first, 2u);
    run("previous-bookmark");
    EXPECT_EQ(editor::cursor_line_column(view).first, 5u);
    run("clear-bookmarks");
    EXPECT_TRUE(editor::bookmarks(view).empty());
    // With no bookmarks left the cursor stays where it was.
    run("next-bookmark");
    EXPECT_EQ(editor::cursor_line_column(view).first, 5u);
}

TEST_F(TextActionsTest, FoldAndUnfoldACFunction) {
    TessarinEditorView* view = open_text("int f(void) {\n    int a = 1;\n    return a;\n}\n", "f.c");
    ASSERT_TRUE(view);
    GtkTextBuffer* b = buffer(view);
    editor::go_to_line(view, 1);
    run("fold-current");
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(b), "fold-hidden");
    ASSERT_TRUE(tag);
    GtkTextIter inside, closing;
    gtk_text_buffer_get_iter_at_line(b, &inside, 2);
    gtk_text_buffer_get_iter_at_line(b, &closing, 3);
    EXPECT_TRUE(gtk_text_iter_has_tag(&inside, tag));
    EXPECT_FALSE(gtk_text_iter_has_tag(&closing, tag));
    // Folding hides text with a tag and removes nothing, so the document's text must still include
    // the hidden lines.
    EXPECT_EQ(editor::document_text(view), "int f(void) {\n    int a = 1;\n    return a;\n}\n");
    run("unfold-all");
    gtk_text_buffer_get_iter_at_line(b, &inside, 2);
    EXPECT_FALSE(gtk_text_iter_has_tag(&inside, tag));
}

TEST_F(TextActionsTest, NoCommandLogsACriticalOnAnyDocument) {
    const char* actions[] = {
        "text-uppercase",
        "text-lowercase",
        "text-title-case",
        "text-toggle-case",
        "text-sort",
        "text-sort-desc",
        "text-dedup",
        "text-reverse",
        "text-add-line-numbers",
        "text-remove-line-numbers",
        "text-hard-wrap",
        "text-remove-line-breaks",
        "text-trim-trailing",
        "text-entab",
        "text-detab",
        "text-zap-gremlins",
        "text-straighten-quotes",
        "text-educate-quotes",
        "move-line-up",
        "move-line-down",
        "duplicate-line",
        "delete-line",
        "toggle-comment",
        "indent",
        "unindent",
        "toggle-bookmark",
        "next-bookmark",
        "previous-bookmark",
        "clear-bookmarks",
        "fold-current",
        "unfold-all",
    };
    TessarinEditorView* view = open_text("");
    ASSERT_TRUE(view);
    // Starts after the document is open, so messages from opening it aren't counted.
    LogWatch watch;
    // Covers no text, a lone line break, a line without one, mixed CR LF and CR endings, and a
    // block with braces, quotes, tabs and a zero width space.
    for (const char* text : {"", "\n", "x", "a\r\nb\r", "{\n  a\n}\n\u200b'q' \"z\"\n\t\t  end"}) {
        for (const char* action : actions) {
            for (bool selected : {false, true}) {
                // Sets the text again before an action, so the changes of the previous one don't
                // carry over into it.
                editor::set_text(view, text);
                if (selected) select(view, 0, gtk_text_buffer_get_char_count(buffer(view)));
                run(action);
            }
        }
    }
    // Comparing with an empty list makes a failure print the messages themselves.
    EXPECT_EQ(watch.messages(), std::vector<std::string>{});
}
