// The Text menu's dialogs in a real window: Sort Lines, Process Lines
// Containing, Columns, Prefix/Suffix Lines and the Text Factory, each
// applied to the current document as one undo step.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/editing/columns_dialog.h"
#include "ui/window/main_window.h"
#include "ui/editing/prefix_suffix_dialog.h"
#include "ui/editing/process_lines_dialog.h"
#include "ui/editing/sort_dialog.h"
#include "ui/window/tabs.h"
#include "ui/editing/text_factory_dialog.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Each test opens a text, fills in a dialog through its widgets, clicks a button and compares the
// document. The edits are made during the click, so the text can be checked straight after it,
// while a closing dialog and a clipboard read need turns of the main loop and are waited for. A
// dialog value belongs to one dialog shown, so a test that opens another must take the new value.
// `one_undo_step` changes the document itself and therefore comes after the other checks of a
// result.
class LineDialogsTest : public test::WindowTest {
protected:
    TessarinEditorView* open_text(std::string_view text, const char* name = "doc.txt") {
        return open_file(home_.work() / name, text);
    }
    GtkTextBuffer* buffer(TessarinEditorView* view) { return editor::text_buffer(view); }
    // GTK takes the cursor position first, so the cursor ends up at `to` and the other end of the
    // selection at `from`. Offsets count characters and `to` is excluded.
    void select(TessarinEditorView* view, int from, int to) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer(view), &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer(view), &b, to);
        gtk_text_buffer_select_range(buffer(view), &b, &a);
    }
    // The smaller offset comes first whichever way the selection was made. With nothing selected
    // both are the cursor's offset, so (0, 0) means a cursor at the very start.
    std::pair<int, int> selection(TessarinEditorView* view) {
        GtkTextIter a, b;
        gtk_text_buffer_get_selection_bounds(buffer(view), &a, &b);
        return {gtk_text_iter_get_offset(&a), gtk_text_iter_get_offset(&b)};
    }
    // Undoes once and says whether that brought back `before` with nothing
    // left to undo: the change was exactly one undo step.
    ::testing::AssertionResult one_undo_step(TessarinEditorView* view, const std::string& before) {
        // The action belongs to the window and not to `view`, so `view` must be in the current tab
        // here.
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "undo", nullptr);
        const std::string now = editor::document_text(view);
        if (now != before) return ::testing::AssertionFailure() << "after one undo: " << now;
        // A matching text isn't enough: an edit recorded after an unrelated step would also come
        // back right after one undo, but would leave that step behind.
        if (gtk_text_buffer_get_can_undo(buffer(view)))
            return ::testing::AssertionFailure() << "more to undo";
        return ::testing::AssertionSuccess();
    }
    // The dialog may already be destroyed, so its pointer is only compared with the open windows.
    // It is used as a widget once it has been found among them.
    static bool is_open(GtkWindow* dialog) {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            // The list model returns a new reference for each item, which has to be released;
            // `adopt_ref` takes it over.
            auto item = base::adopt_ref(static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i)));
            if (item.get() == dialog) return gtk_widget_get_visible(GTK_WIDGET(dialog));
        }
        return false;
    }
    // The handlers run before this returns, so a test can look at their effect on the next line.
    static void click(GtkButton* button) { g_signal_emit_by_name(button, "clicked"); }
    static void tick(GtkCheckButton* check) { gtk_check_button_set_active(check, TRUE); }
    // Replaces whatever the entry held, so an entry can be filled again without clearing it first.
    static void type(GtkEntry* entry, const char* text) { gtk_editable_set_text(GTK_EDITABLE(entry), text); }
    std::string clipboard_text() {
        std::optional<std::string> text;
        gdk_clipboard_read_text_async(
            gtk_widget_get_clipboard(GTK_WIDGET(window_.get())), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<std::optional<std::string>*>(data);
                char* read = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
                *out = read ? read : "<none>";
                g_free(read);
            },
            &text);
        // The callback writes to the local variable above and is called from the main loop, so the
        // loop has to turn here before the function returns.
        test::run_until([&] { return text.has_value(); });
        return text.value_or("<no answer>");
    }
};

}  // namespace

TEST_F(LineDialogsTest, EachActionOpensItsDialogOverTheWindow) {
    ASSERT_TRUE(open_text("x\n"));
    struct Case {
        const char* action;
        const char* title;
    } cases[] = {
        {"text-sort-dialog", "Sort Lines"}, {"text-process-lines", "Process Lines Containing"},
        {"text-columns", "Columns"},        {"text-prefix-suffix", "Prefix/Suffix Lines"},
        {"text-factory", "Text Factory"},   {"apply-filter", "Apply Filter"},
    };
    for (const Case& c : cases) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), c.action, nullptr);
        GtkWindow* shown = nullptr;
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto item = base::adopt_ref(static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i)));
            const char* title = gtk_window_get_title(item.get());
            // `item` drops its reference at the end of this pass, but GTK itself holds an open
            // top-level window until it is destroyed, so `shown` stays valid until then.
            if (title && std::string(title) == c.title) shown = item.get();
        }
        // Ends the test when no title matched, since the checks below need a window.
        ASSERT_TRUE(shown) << c.action;
        EXPECT_TRUE(gtk_window_get_modal(shown)) << c.action;
        EXPECT_EQ(gtk_window_get_transient_for(shown), GTK_WINDOW(window_.get())) << c.action;
        gtk_window_destroy(shown);
    }
}

// --- Sort Lines ---------------------------------------------------------------

TEST_F(LineDialogsTest, SortingTheWholeDocumentPutsTheCursorAtTheStartAndUndoesInOneStep) {
    TessarinEditorView* view = open_text("b\na\n");
    ASSERT_TRUE(view);
    // The cursor is moved away from the start, so that finding it at 0 afterwards shows the sort
    // put it there.
    editor::go_to_line(view, 2);
    const ui::SortDialog dialog = ui::show_sort_dialog(window_);
    click(dialog.sort);
    EXPECT_EQ(editor::document_text(view), "a\nb\n");
    EXPECT_EQ(selection(view), std::make_pair(0, 0));
    // Closing isn't complete when the click returns, so it is waited for, unlike the text.
    EXPECT_TRUE(test::run_until([&] { return !is_open(dialog.window); }));
    EXPECT_TRUE(one_undo_step(view, "b\na\n"));
}

TEST_F(LineDialogsTest, SortingASelectionTakesItsWholeLinesWithAllThreeOptions) {
    TessarinEditorView* view = open_text("z\na\nB\nb\nq\n");
    ASSERT_TRUE(view);
    select(view, 3, 8);  // from inside line 2 to the start of line 5
    const ui::SortDialog dialog = ui::show_sort_dialog(window_);
    tick(dialog.descending);
    tick(dialog.case_insensitive);
    tick(dialog.remove_duplicates);
    click(dialog.sort);
    // Descending without case: B and b tie and keep their order; only B stays.
    EXPECT_EQ(editor::document_text(view), "z\nB\na\nq\n");
    // The sorted lines are selected without their last line feed: "B" is at 2, "a" at 4, and 5 is
    // just after it.
    EXPECT_EQ(selection(view), std::make_pair(2, 5));
    EXPECT_TRUE(one_undo_step(view, "z\na\nB\nb\nq\n"));
}

TEST_F(LineDialogsTest, SortingTextInOrderAddsNoUndoStep) {
    TessarinEditorView* view = open_text("a\nb\n");
    ASSERT_TRUE(view);
    // The sort gives the same text back. An edit that replaced it anyway would leave an undo step
    // that changes nothing to see.
    click(ui::show_sort_dialog(window_).sort);
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
}

// --- Process Lines Containing -------------------------------------------------

TEST_F(LineDialogsTest, AnUnclosedParenthesisIsAnInvalidPatternAndChangesNothing) {
    TessarinEditorView* view = open_text("a(b\n\nc\n");
    ASSERT_TRUE(view);
    const ui::ProcessLinesDialog dialog = ui::show_process_lines_dialog(window_);
    // As plain text "(" would match the first line; it is an error only because the next line
    // makes it a regular expression.
    type(dialog.pattern, "(");
    tick(dialog.regular_expression);
    click(dialog.apply);
    EXPECT_EQ(take_alert(), std::make_pair(std::string("Invalid pattern"),
                                           std::string("missing closing parenthesis at offset 1")));
    EXPECT_EQ(editor::document_text(view), "a(b\n\nc\n");
    // After an error the dialog stays, with its entry and its options, so the pattern can be
    // corrected in place.
    EXPECT_TRUE(is_open(dialog.window));
    // The same dialog, corrected, then works.
    type(dialog.pattern, "^$");
    // The regular expression box is still ticked from before, which is what makes "^$" mean an
    // empty line.
    click(dialog.apply);
    EXPECT_EQ(editor::document_text(view), "a(b\nc\n");
}

TEST_F(LineDialogsTest, RemovingEmptyLinesIsOneUndoStep) {
    TessarinEditorView* view = open_text("a\n\nb\n\n\nc\n");
    ASSERT_TRUE(view);
    const ui::ProcessLinesDialog dialog = ui::show_process_lines_dialog(window_);
    type(dialog.pattern, "^$");
    tick(dialog.regular_expression);
    click(dialog.apply);
    // Three empty lines go. The empty rest after the final line feed isn't counted as a line, so
    // "c" keeps its line feed.
    EXPECT_EQ(editor::document_text(view), "a\nb\nc\n");
    EXPECT_TRUE(test::run_until([&] { return !is_open(dialog.window); }));
    EXPECT_TRUE(one_undo_step(view, "a\n\nb\n\n\nc\n"));
}

TEST_F(LineDialogsTest, KeepingOrRemovingEveryLineLeavesTheFinalLineFeed) {
    TessarinEditorView* view = open_text("x\ny\n");
    ASSERT_TRUE(view);
    ui::ProcessLinesDialog dialog = ui::show_process_lines_dialog(window_);
    // Plain text: "X" finds "x" only through the case option ticked next.
    type(dialog.pattern, "X");
    tick(dialog.case_insensitive);
    gtk_drop_down_set_selected(dialog.action, 1);  // keep only
    click(dialog.apply);
    EXPECT_EQ(editor::document_text(view), "x\n");
    dialog = ui::show_process_lines_dialog(window_);
    type(dialog.pattern, "x");
    click(dialog.apply);
    // Removing the only line still leaves the final line feed, so the result is "\n" and not an
    // empty document.
    EXPECT_EQ(editor::document_text(view), "\n");
}

TEST_F(LineDialogsTest, APatternTooCostlyForALineStopsWithTheLineNumberAndChangesNothing) {
    // The third line is 10,000 characters long. Its "!" parts the run of "a" from the "b", so an
    // attempt that starts at the first "a" can't end in a match.
    const std::string text = "ab\nb\n" + std::string(9'998, 'a') + "!b\n";
    TessarinEditorView* view = open_text(text);
    ASSERT_TRUE(view);
    const ui::ProcessLinesDialog dialog = ui::show_process_lines_dialog(window_);
    // Either branch of the group matches an "a", so a run of n letters can be read in 2 to the
    // power n ways, and a backtracking matcher tries them before it gives up.
    type(dialog.pattern, "(a|a)*b");
    tick(dialog.regular_expression);
    click(dialog.apply);
    EXPECT_EQ(take_alert(), std::make_pair(std::string("Invalid pattern"),
                                           std::string("The pattern is too costly to match on line 3.")));
    EXPECT_EQ(editor::document_text(view), text);
    EXPECT_TRUE(is_open(dialog.window));
}

TEST_F(LineDialogsTest, CopyingMatchingLinesOpensANewDocumentFromTheSelectionAsSelected) {
    TessarinEditorView* view = open_text("keep a\nkeep b\nother\nkeep c\n");
    ASSERT_TRUE(view);
    // Copying takes the selection exactly, without widening it to whole lines: the first line
    // counts as "a", not "keep a". "keep b" and "other" contain no "a", and "keep c" lies outside.
    select(view, 5, 20);  // "a\nkeep b\nother": the first line's selected part only
    const ui::ProcessLinesDialog dialog = ui::show_process_lines_dialog(window_);
    type(dialog.pattern, "a");
    gtk_drop_down_set_selected(dialog.action, 2);
    click(dialog.apply);
    TessarinEditorView* copy = ui::current_view(window_);
    ASSERT_NE(copy, view);
    EXPECT_EQ(editor::document_text(copy), "a\n");
    // The copy has no path: it isn't tied to a file, not even the one its lines came from.
    EXPECT_FALSE(editor::document(copy).file_path);
    EXPECT_EQ(editor::document_text(view), "keep a\nkeep b\nother\nkeep c\n");
    // Nothing matches: still a new, empty document.
    const ui::ProcessLinesDialog second = ui::show_process_lines_dialog(window_);
    // The first copy is now the current document, so this second search runs on its single line
    // "a".
    type(second.pattern, "zzz");
    gtk_drop_down_set_selected(second.action, 2);
    click(second.apply);
    // The original, the first copy and the empty one.
    EXPECT_EQ(ui::views(tabs_).size(), 3u);
    EXPECT_EQ(editor::document_text(ui::current_view(window_)), "");
}

TEST_F(LineDialogsTest, AnEmptyPatternDoesNothing) {
    TessarinEditorView* view = open_text("a\n");
    ASSERT_TRUE(view);
    const ui::ProcessLinesDialog dialog = ui::show_process_lines_dialog(window_);
    click(dialog.apply);
    // Gives a late closing or alert the chance to happen before the checks that neither did.
    test::drain_main_context();
    EXPECT_TRUE(is_open(dialog.window));
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

// --- Columns -------------------------------------------------------------------

TEST_F(LineDialogsTest, CopyingAColumnGivesOneLinePerLineAndLeavesTheDocument) {
    TessarinEditorView* view = open_text("a,b,c\nd\n");
    ASSERT_TRUE(view);
    const ui::ColumnsDialog dialog = ui::show_columns_dialog(window_);
    // Spaces around the number are accepted, and columns count from 1.
    type(dialog.column, " 2 ");
    click(dialog.apply);
    // The second line has no second column and gives an empty line, so each result line still
    // matches a line of the document. The final line feed is copied as well.
    EXPECT_EQ(clipboard_text(), "b\n\n");
    EXPECT_EQ(editor::document_text(view), "a,b,c\nd\n");
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
    EXPECT_TRUE(test::run_until([&] { return !is_open(dialog.window); }));
}

TEST_F(LineDialogsTest, CutCopiesWhatItRemovesFromTheWholeLinesOfTheSelection) {
    const std::string text = "k,l\nab,cd,ef\ngh,ij\n";
    TessarinEditorView* view = open_text(text);
    ASSERT_TRUE(view);
    // Offset 8 is the "d" of "cd" and 18 is just before the last line feed. Cutting widens this to
    // both whole lines, so "cd" is copied entire although its "c" wasn't selected.
    select(view, 8, 18);  // from "d,ef" in line 2 to the end of line 3
    ui::ColumnsDialog dialog = ui::show_columns_dialog(window_);
    type(dialog.column, "2");
    gtk_drop_down_set_selected(dialog.action, 1);
    click(dialog.apply);
    EXPECT_EQ(clipboard_text(), "cd\nij");
    // A delimiter goes with its column: "ab,cd,ef" becomes "ab,ef", and "gh,ij" becomes "gh" with
    // no comma left over.
    EXPECT_EQ(editor::document_text(view), "k,l\nab,ef\ngh\n");
    EXPECT_TRUE(one_undo_step(view, text));
    // Copy alone keeps to the selection as selected.
    select(view, 8, 18);
    dialog = ui::show_columns_dialog(window_);
    type(dialog.column, "2");
    click(dialog.apply);
    // The same selection read as it stands begins with "d,ef", whose second column is "ef" and not
    // "cd".
    EXPECT_EQ(clipboard_text(), "ef\nij");
}

TEST_F(LineDialogsTest, DeletingTheFirstColumnEmptiesALineWithoutTheDelimiter) {
    TessarinEditorView* view = open_text("a;b\nc\n");
    ASSERT_TRUE(view);
    const ui::ColumnsDialog dialog = ui::show_columns_dialog(window_);
    gtk_drop_down_set_selected(dialog.delimiter, 2);  // semicolon
    type(dialog.column, "0");                         // a bad number means the first column
    gtk_drop_down_set_selected(dialog.action, 2);
    click(dialog.apply);
    // "a;b" loses "a" and the semicolon. "c" has no semicolon, so the whole line is its first
    // column; the line is emptied but not removed.
    EXPECT_EQ(editor::document_text(view), "b\n\n");
    EXPECT_TRUE(one_undo_step(view, "a;b\nc\n"));
}

// --- Prefix/Suffix Lines ----------------------------------------------------------

TEST_F(LineDialogsTest, EnterInTheSuffixEntryAppliesToEveryLineEmptyOnesToo) {
    TessarinEditorView* view = open_text("a\n\nc\n");
    ASSERT_TRUE(view);
    const ui::PrefixSuffixDialog dialog = ui::show_prefix_suffix_dialog(window_);
    type(dialog.prefix, "- ");
    type(dialog.suffix, ";");
    // GTK sends this signal when Enter is pressed in an entry, so the dialog is applied here
    // without its button.
    g_signal_emit_by_name(dialog.suffix, "activate");
    // The empty second line is a line like the others and gets both texts. Nothing is added after
    // the final line feed, where no line begins.
    EXPECT_EQ(editor::document_text(view), "- a;\n- ;\n- c;\n");
    EXPECT_TRUE(test::run_until([&] { return !is_open(dialog.window); }));
    EXPECT_TRUE(one_undo_step(view, "a\n\nc\n"));
}

TEST_F(LineDialogsTest, BothEntriesEmptyCloseTheDialogWithoutAChange) {
    TessarinEditorView* view = open_text("a\n");
    ASSERT_TRUE(view);
    const ui::PrefixSuffixDialog dialog = ui::show_prefix_suffix_dialog(window_);
    // Empty entries are a complete request to change nothing, so the dialog closes, whereas an
    // empty pattern in Process Lines Containing keeps its dialog open.
    click(dialog.apply);
    EXPECT_TRUE(test::run_until([&] { return !is_open(dialog.window); }));
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
}

// --- Text Factory ------------------------------------------------------------------

namespace {

// Reads the labels as shown, which can differ from the step names in `dialog.chain`. Each child of
// the list must be a row that holds a label directly.
std::vector<std::string> row_texts(GtkListBox* list) {
    std::vector<std::string> out;
    for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(list)); row;
         row = gtk_widget_get_next_sibling(row))
        out.emplace_back(gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(row)))));
    return out;
}

std::vector<std::string> saved_names(GtkDropDown* drop_down) {
    std::vector<std::string> out;
    GListModel* model = gtk_drop_down_get_model(drop_down);
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
        // The model returns a new reference for each item; `adopt_ref` takes it over, and the text
        // is copied before it is released.
        auto item = base::adopt_ref(GTK_STRING_OBJECT(g_list_model_get_item(model, i)));
        out.emplace_back(gtk_string_object_get_string(item.get()));
    }
    return out;
}

// `position` is the place in the drop-down of steps, counted from 0. The new step goes to the end
// of the chain, whatever row is selected.
void add_step(const ui::TextFactoryDialog& dialog, guint position) {
    gtk_drop_down_set_selected(dialog.step, position);
    g_signal_emit_by_name(dialog.add, "clicked");
}

// For an index with no row GTK returns null, and selecting null clears the selection.
void select_row(const ui::TextFactoryDialog& dialog, int index) {
    gtk_list_box_select_row(dialog.steps, gtk_list_box_get_row_at_index(dialog.steps, index));
}

}  // namespace

TEST_F(LineDialogsTest, TheChainIsBuiltMovedAndTrimmedRowByRow) {
    ASSERT_TRUE(open_text("x\n"));
    const ui::TextFactoryDialog dialog = ui::show_text_factory_dialog(window_);
    add_step(dialog, 0);   // UPPERCASE
    add_step(dialog, 4);   // Sort Lines
    add_step(dialog, 15);  // Hard Wrap at 80
    EXPECT_EQ(row_texts(dialog.steps),
              (std::vector<std::string>{"UPPERCASE", "Sort Lines", "Hard Wrap at 80"}));
    select_row(dialog, 2);
    click(dialog.move_up);
    // The chain holds step names, not labels. It is read through a pointer in the dialog value, so
    // it shows the state after each click although `dialog` is const.
    EXPECT_EQ(*dialog.chain, (std::vector<std::string>{"uppercase", "hard-wrap-80", "sort"}));
    // The selection moves with the step from row 2 to row 1. Without that the next click would
    // move the step that took its old place.
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(dialog.steps)), 1);
    click(dialog.move_up);
    click(dialog.move_up);  // at the top: nothing
    EXPECT_EQ(*dialog.chain, (std::vector<std::string>{"hard-wrap-80", "uppercase", "sort"}));
    // Row 2 is now "sort", the last one, so moving down does nothing and Remove then takes "sort".
    select_row(dialog, 2);
    click(dialog.move_down);  // at the bottom: nothing
    click(dialog.remove);
    EXPECT_EQ(*dialog.chain, (std::vector<std::string>{"hard-wrap-80", "uppercase"}));
    // Removing a row selects no other, so a second click on Remove can't take another step by
    // accident.
    EXPECT_EQ(gtk_list_box_get_selected_row(dialog.steps), nullptr);
    click(dialog.remove);  // no row selected: nothing
    EXPECT_EQ(dialog.chain->size(), 2u);
}

TEST_F(LineDialogsTest, SavingWritesTheChainUnderTheTrimmedNameAndRefusesBadNames) {
    ASSERT_TRUE(open_text("x\n"));
    const fs::path folder = home_.config_dir() / "factories";
    const ui::TextFactoryDialog dialog = ui::show_text_factory_dialog(window_);
    // The dialog opens normally although no factory has been saved yet.
    EXPECT_TRUE(saved_names(dialog.saved).empty());
    add_step(dialog, 0);
    add_step(dialog, 4);
    type(dialog.name, "  mine ");
    click(dialog.save);
    EXPECT_EQ(test::read_file(folder / "mine.json"), "[\n  \"uppercase\",\n  \"sort\"\n]");
    // The list is filled anew as part of saving, so the new name can be chosen without reopening
    // the dialog.
    EXPECT_EQ(saved_names(dialog.saved), (std::vector<std::string>{"mine"}));
    EXPECT_TRUE(is_open(dialog.window));

    // One name starts with a dot, one would lead into another folder, and one breaks neither rule
    // but is refused for its 201 characters, with the same message.
    for (const std::string& name : {std::string(".hidden"), std::string("a/b"), std::string(201, 'n')}) {
        type(dialog.name, name.c_str());
        click(dialog.save);
        EXPECT_EQ(
            take_alert(),
            std::make_pair(std::string("Save Text Factory"),
                           "“" + name +
                               "” can't be a factory's name: it is used as a file name, so it can't contain "
                               "“/” or start with a dot."));
    }
    // Only spaces, so nothing is left after trimming. This has its own message, because no name
    // was given that could be called wrong.
    type(dialog.name, "   ");
    click(dialog.save);
    EXPECT_EQ(take_alert(), std::make_pair(std::string("Save Text Factory"),
                                           std::string("Please enter a name for the factory.")));
    EXPECT_EQ(saved_names(dialog.saved), (std::vector<std::string>{"mine"}));
}

TEST_F(LineDialogsTest, LoadingReplacesTheChainOrSaysWhyItCannot) {
    const fs::path folder = home_.config_dir() / "factories";
    test::write_file(folder / "Bad.json", "{\"steps\": []}");
    test::write_file(folder / "good.json", "[\"reverse\", \"rot13\"]");
    test::write_file(folder / "number.json", "[\"sort\", 3]");
    // The byte FF never occurs in UTF-8. It follows the bracket and the quote, which is why the
    // error names column 3.
    test::write_file(folder / "utf8.json", "[\"\xff\"]");
    // A folder whose name ends like a factory's. It is listed as "x" like the rest and fails only
    // when it is read.
    fs::create_directories(folder / "x.json");
    ASSERT_TRUE(open_text("x\n"));
    const ui::TextFactoryDialog dialog = ui::show_text_factory_dialog(window_);
    EXPECT_EQ(saved_names(dialog.saved),
              (std::vector<std::string>{"Bad", "good", "number", "utf8", "x"}));  // byte order
    // Puts "dedup" in the chain, so that a failed load which cleared or half replaced it would be
    // noticed.
    add_step(dialog, 6);
    struct Case {
        // The place in the sorted list above: 0 is "Bad", 2 "number", 3 "utf8" and 4 "x". Place 1,
        // "good", is left for the load that works.
        guint position;
        const char* detail;
    } failures[] = {
        {0, "invalid type: object, expected an array of strings"},
        {2, "invalid type: number, expected a string"},
        {3, "the text is not valid UTF-8 at line 1 column 3"},
        {4, "Is a directory"},
    };
    for (const Case& c : failures) {
        gtk_drop_down_set_selected(dialog.saved, c.position);
        click(dialog.load);
        const auto [message, detail] = take_alert();
        EXPECT_EQ(message, "Load failed");
        // Only a part is looked for, as the alert may say more around it.
        EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
        // "number" starts with a good step, "sort", and still adds nothing: a file is taken whole
        // or not at all.
        EXPECT_EQ(*dialog.chain, (std::vector<std::string>{"dedup"}));
    }
    gtk_drop_down_set_selected(dialog.saved, 1);
    click(dialog.load);
    // The loaded steps replace "dedup" and aren't added to it. "reverse" is shown by its label,
    // while "rot13" is shown by the name in the file, and no alert opens for it.
    EXPECT_EQ(row_texts(dialog.steps), (std::vector<std::string>{"Reverse Lines", "rot13"}));
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

TEST_F(LineDialogsTest, ApplyingTheChainTakesWholeLinesAsOneUndoStep) {
    TessarinEditorView* view = open_text("one two\nthree\n");
    ASSERT_TRUE(view);
    select(view, 4, 6);  // "tw", inside the first line
    ui::TextFactoryDialog dialog = ui::show_text_factory_dialog(window_);
    add_step(dialog, 0);
    click(dialog.apply);
    // Two selected letters are enough to take their whole line, "one two"; the line "three" isn't
    // touched.
    EXPECT_EQ(editor::document_text(view), "ONE TWO\nthree\n");
    EXPECT_TRUE(test::run_until([&] { return !is_open(dialog.window); }));
    EXPECT_TRUE(one_undo_step(view, "one two\nthree\n"));
    // A chain whose result is the text adds no step, and still closes.
    gtk_text_buffer_set_text(buffer(view), "A\n", -1);
    dialog = ui::show_text_factory_dialog(window_);
    // Uppercasing "A" gives "A" again, so the result equals the text.
    add_step(dialog, 0);
    click(dialog.apply);
    EXPECT_TRUE(test::run_until([&] { return !is_open(dialog.window); }));
    // Setting the text directly cleared the undo history, so a step found here could only have
    // come from applying the chain.
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
}
