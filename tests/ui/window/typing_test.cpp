// Keys typed through the X server, as a user types them: auto-closing,
// stepping over and surrounding, Escape with an open completion list, and
// vim mode with its command bar. The suite runs on a display of its own,
// where no other test's window takes the keyboard focus.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/editing/auto_close.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/vim/vim.h"
#include "support/app.h"
#include "support/keys.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

using namespace tessarin;
namespace fs = std::filesystem;

// A completion provider that always offers one proposal, so a test can open
// the completion list whatever the document holds.
G_DECLARE_FINAL_TYPE(TestProposal, test_proposal, TEST, PROPOSAL, GObject)
struct _TestProposal {
    // GObject casts between the instance and its parent type, so the parent struct has to stay the
    // first member.
    GObject parent_instance;
};
// No interface method is overridden: the proposal carries no data, and what its row shows is
// written by the provider's display function.
static void test_proposal_iface_init(GtkSourceCompletionProposalInterface*) {}
G_DEFINE_FINAL_TYPE_WITH_CODE(TestProposal, test_proposal, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GTK_SOURCE_TYPE_COMPLETION_PROPOSAL,
                                                    test_proposal_iface_init))
static void test_proposal_class_init(TestProposalClass*) {}
static void test_proposal_init(TestProposal*) {}

G_DECLARE_FINAL_TYPE(TestProvider, test_provider, TEST, PROVIDER, GObject)
struct _TestProvider {
    GObject parent_instance;
};
// Fills the list synchronously and ignores the context, so the word at the cursor never filters
// the proposal away. The returned store belongs to the caller.
static GListModel* test_provider_populate(GtkSourceCompletionProvider*, GtkSourceCompletionContext*,
                                          GError**) {
    GListStore* store = g_list_store_new(test_proposal_get_type());
    gpointer proposal = g_object_new(test_proposal_get_type(), nullptr);
    // The store takes a reference of its own, so the one from g_object_new is dropped right after.
    // Without that unref, each populate would leak a proposal.
    g_list_store_append(store, proposal);
    g_object_unref(proposal);
    return G_LIST_MODEL(store);
}
// Runs for one cell of a row at a time, so the column decides what is written. Columns other than
// these two stay empty.
static void test_provider_display(GtkSourceCompletionProvider*, GtkSourceCompletionContext*,
                                  GtkSourceCompletionProposal*, GtkSourceCompletionCell* cell) {
    if (gtk_source_completion_cell_get_column(cell) == GTK_SOURCE_COMPLETION_COLUMN_TYPED_TEXT)
        gtk_source_completion_cell_set_text(cell, "proposal");
    // The icon is needed by the test that measures the gap between a row's icon and its name.
    if (gtk_source_completion_cell_get_column(cell) == GTK_SOURCE_COMPLETION_COLUMN_ICON)
        gtk_source_completion_cell_set_icon_name(cell, "lang-function-symbolic");
}
static void test_provider_iface_init(GtkSourceCompletionProviderInterface* iface) {
    iface->populate = test_provider_populate;
    iface->display = test_provider_display;
}
G_DEFINE_FINAL_TYPE_WITH_CODE(TestProvider, test_provider, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GTK_SOURCE_TYPE_COMPLETION_PROVIDER,
                                                    test_provider_iface_init))
static void test_provider_class_init(TestProviderClass*) {}
static void test_provider_init(TestProvider*) {}

namespace {

// Opens files in the window, gives them the keyboard focus and reads back text, cursor and vim
// state. Keys are handled in the main loop, so tests wait for a result with run_until instead of
// reading it straight after a key press.
class TypingTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it is checked
        // here before window_ is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get()))) << "The window never became active.";
    }
    // A file with `content` opened and focused, the cursor at `cursor` (the end when negative).
    TessarinEditorView* open_focused(const std::string& name, std::string_view content, int cursor = -1) {
        TessarinEditorView* view = open_file(home_.work() / name, content);
        if (!view) return nullptr;
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter iter;
        // GTK takes an offset of -1 as the end of the buffer, which is what makes the default
        // argument work.
        gtk_text_buffer_get_iter_at_offset(buffer, &iter, cursor);
        gtk_text_buffer_place_cursor(buffer, &iter);
        gtk_widget_grab_focus(GTK_WIDGET(view));
        // An ASSERT cannot be used in a function that returns a value. If the focus never arrives,
        // the failure is recorded and the view is still returned.
        EXPECT_TRUE(test::run_until(
            [&] { return gtk_widget_has_focus(GTK_WIDGET(editor::view_state(view).text_view)); }));
        return view;
    }
    // The offset counts characters, not bytes, and starts at 0, like the offsets of text
    // iterators.
    static int cursor(TessarinEditorView* view) {
        int offset = 0;
        g_object_get(editor::text_buffer(view), "cursor-position", &offset, nullptr);
        return offset;
    }
    // Waits until the text and the cursor are as expected.
    static bool settles_at(TessarinEditorView* view, const std::string& text, int at) {
        // Text and cursor are compared in the same poll, so a moment when just one of them is
        // right does not count.
        return test::run_until([&] { return editor::document_text(view) == text && cursor(view) == at; });
    }
    // Goes through the window's action, as a menu item would. The new variant is floating and is
    // consumed by the call, so there is nothing to free.
    void set_vim_mode(bool on) {
        g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                           g_variant_new_boolean(on));
    }
    static std::string bar_text(TessarinEditorView* view) {
        return gtk_label_get_text(editor::vim_command_bar(view)->left);
    }
    static bool inserting(TessarinEditorView* view) {
        return bar_text(view).find("INSERT") != std::string::npos;
    }
    // The cursor goes to `insert` and the other end of the selection to `bound`. `insert` may be
    // the larger offset, which selects with the cursor at the end.
    static void select(TessarinEditorView* view, int insert, int bound) {
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, insert);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, bound);
        gtk_text_buffer_select_range(buffer, &a, &b);
    }
    // Each call adds one more provider to the view's completion, so a test that calls it twice has
    // two by then. The completion keeps its own reference; the local one is released on return.
    static bool show_completion(TessarinEditorView* view) {
        GtkSourceCompletion* completion = gtk_source_view_get_completion(editor::view_state(view).text_view);
        auto provider = base::adopt_ref(g_object_new(test_provider_get_type(), nullptr));
        gtk_source_completion_add_provider(completion, GTK_SOURCE_COMPLETION_PROVIDER(provider.get()));
        gtk_source_completion_show(completion);
        return test::run_until([&] { return editor::completion_visible(view); });
    }
};

}  // namespace

TEST_F(TypingTest, TypedOpenersCloseAndTypedClosersStepOver) {
    // Three cases must not simply pair. In b.c the typed closer moves over the one just inserted,
    // giving "()" with the cursor at 2 and not "())". In c.c Home puts the cursor before a word,
    // so "(" stays alone. In e.md an apostrophe stays single, while f.md shows that a parenthesis
    // still pairs in the same kind of file.
    struct Case {
        const char* file;
        const char* content;
        std::vector<std::string> keys;
        const char* expected;
        int cursor;
    } cases[] = {
        {"a.c", "", {"parenleft"}, "()", 1},          {"b.c", "", {"parenleft", "parenright"}, "()", 2},
        {"c.c", "x", {"Home", "parenleft"}, "(x", 1}, {"d.c", "x = ", {"quotedbl"}, "x = \"\"", 5},
        {"e.md", "", {"apostrophe"}, "'", 1},         {"f.md", "", {"parenleft"}, "()", 1},
    };
    for (const auto& c : cases) {
        TessarinEditorView* view = open_focused(c.file, c.content);
        // Stops the whole table, since the later steps would use a null view.
        ASSERT_TRUE(view) << c.file;
        ASSERT_TRUE(test::press_keys(c.keys));
        EXPECT_TRUE(settles_at(view, c.expected, c.cursor))
            << c.file << ": " << editor::document_text(view) << " at " << cursor(view);
    }
}

TEST_F(TypingTest, TypedOpenerSurroundsTheSelection) {
    TessarinEditorView* view = open_focused("a.c", "x word");
    ASSERT_TRUE(view);
    // Selects "word", offsets 2 to 6, with the cursor at its end. The opening bracket then shifts
    // the word to 3 to 7, so the cursor is expected at 7, before the closing bracket.
    select(view, 6, 2);
    ASSERT_TRUE(test::press_keys({"bracketleft"}));
    EXPECT_TRUE(settles_at(view, "x [word]", 7));
    GtkTextIter start, end;
    // Returns false for an empty selection, so this also checks that the word is still selected
    // after being surrounded.
    ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(editor::text_buffer(view), &start, &end));
    EXPECT_EQ(gtk_text_iter_get_offset(&start), 3);
    EXPECT_EQ(gtk_text_iter_get_offset(&end), 7);
}

TEST_F(TypingTest, EscapeClosesAnOpenCompletionListBeforeTheText) {
    TessarinEditorView* view = open_focused("a.txt", "alpha");
    ASSERT_TRUE(view);
    ASSERT_TRUE(show_completion(view));
    // A chord with Escape is not Escape; Caps Lock does not matter.
    EXPECT_FALSE(editor::on_escape_hide_completion(view, GDK_KEY_Escape, GDK_SHIFT_MASK));
    EXPECT_TRUE(editor::completion_visible(view));
    EXPECT_TRUE(editor::on_escape_hide_completion(view, GDK_KEY_Escape, GDK_LOCK_MASK)) << "consumed";
    EXPECT_FALSE(editor::completion_visible(view));

    // The direct calls above closed the list. It is opened again to check the same thing with a
    // real key press.
    ASSERT_TRUE(show_completion(view));
    ASSERT_TRUE(test::press_keys({"Escape"}));
    EXPECT_TRUE(test::run_until([&] { return !editor::completion_visible(view); }));
    EXPECT_EQ(editor::document_text(view), "alpha");
}

TEST_F(TypingTest, EscapeInVimClosesTheCompletionListAndLeavesInsertMode) {
    // At a line's start vim's Escape does not move the cursor, which would
    // close the list by itself.
    TessarinEditorView* view = open_focused("a.txt", "");
    ASSERT_TRUE(view);
    set_vim_mode(true);
    ASSERT_TRUE(test::press_keys({"i"}));
    // Insert mode must be reached before the list opens; otherwise the "i" could still be on its
    // way when the list is checked.
    ASSERT_TRUE(test::run_until([&] { return inserting(view); }));
    ASSERT_TRUE(show_completion(view));
    // The list closes here too, but the result is false, unlike without vim, so the key is still
    // passed on. The direct call itself sends nothing to vim, so insert mode remains for the
    // second half.
    EXPECT_FALSE(editor::on_escape_hide_completion(view, GDK_KEY_Escape, GdkModifierType(0)))
        << "goes on to vim";
    EXPECT_FALSE(editor::completion_visible(view));

    ASSERT_TRUE(show_completion(view));
    ASSERT_TRUE(test::press_keys({"Escape"}));
    // One key press has to do both, so both are tested in the same condition.
    EXPECT_TRUE(test::run_until([&] { return !editor::completion_visible(view) && !inserting(view); }))
        << "list shown: " << editor::completion_visible(view) << ", bar: " << bar_text(view);
}

TEST_F(TypingTest, VimModeClosesBracketsWhileInsertingAndSavesFromTheBar) {
    TessarinEditorView* view = open_focused("a.c", "");
    ASSERT_TRUE(view);
    set_vim_mode(true);
    // Read without waiting: the action's state change has to reach the view before the call
    // returns.
    ASSERT_TRUE(editor::vim_mode(view));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(editor::vim_command_bar(view)->box)));

    // Normal mode: "(" is vim's motion; then insert mode closes it.
    ASSERT_TRUE(test::press_keys({"parenleft", "i"}));
    ASSERT_TRUE(test::run_until([&] { return inserting(view); })) << bar_text(view);
    // Keys arrive in order, so once insert mode shows, the earlier "(" has been handled. Had it
    // been auto-closed in normal mode, the text would be "()" here.
    EXPECT_EQ(editor::document_text(view), "");
    ASSERT_TRUE(test::press_keys({"parenleft"}));
    EXPECT_TRUE(settles_at(view, "()", 1));

    // Escape leaves insert mode first; otherwise ":w" would be typed into the text.
    ASSERT_TRUE(test::press_keys({"Escape", "colon", "w", "Return"}));
    EXPECT_TRUE(test::run_until([&] { return test::read_file(home_.work() / "a.c") == "()"; }));
    EXPECT_FALSE(editor::is_modified(view));
}

TEST_F(TypingTest, VimQuitAsksFirstAboutUnsavedChanges) {
    TessarinEditorView* view = open_focused("a.c", "");
    ASSERT_TRUE(view);
    set_vim_mode(true);
    // The typed "x" makes the document modified, which is what turns the quit command into a
    // question.
    ASSERT_TRUE(test::press_keys({"i", "x", "Escape", "colon", "q", "Return"}));
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(test::string_property(alert, "text"), "Save changes to \u201ca.c\u201d before closing?");
    // While the question is open, the tab must still be there and be the current one.
    EXPECT_EQ(ui::current_view(tabs_), view);
}

TEST_F(TypingTest, ControlKeysReachVimWhileItIsOn) {
    // The document needs some text: in an empty one, Select All could not produce a selection and
    // the checks below would prove nothing.
    TessarinEditorView* view = open_focused("a.txt", "five", 0);
    ASSERT_TRUE(view);
    set_vim_mode(true);
    // Vim's visual block, not Paste; Control+A goes to vim, not to Select All.
    ASSERT_TRUE(test::press_keys({"ctrl+v"}));
    EXPECT_TRUE(test::run_until([&] { return bar_text(view).find("VISUAL BLOCK") != std::string::npos; }))
        << bar_text(view);
    // The pending command shows at the bar's right.
    ASSERT_TRUE(test::press_keys({"Escape", "ctrl+a"}));
    GtkLabel* pending = editor::vim_command_bar(view)->right;
    EXPECT_TRUE(test::run_until([&] { return std::string(gtk_label_get_text(pending)) == "^A"; }))
        << gtk_label_get_text(pending);
    // Checked after "^A" has appeared, when the key has surely been handled. The Escape before it
    // ended the visual block, so no selection is left over from there.
    EXPECT_FALSE(gtk_text_buffer_get_has_selection(editor::text_buffer(view)));

    set_vim_mode(false);
    // The same key with vim off, which shows that the missing selection above was vim's doing.
    ASSERT_TRUE(test::press_keys({"ctrl+a"}));
    EXPECT_TRUE(
        test::run_until([&] { return gtk_text_buffer_get_has_selection(editor::text_buffer(view)); }));
}

TEST_F(TypingTest, VimWriteQuitSavesAndClosesTheTabItCameFrom) {
    // Opened first, so that a.c is the current tab when the keys are typed and a second tab
    // remains when it closes.
    TessarinEditorView* keep = open_focused("keep.c", "");
    TessarinEditorView* view = open_focused("a.c", "");
    ASSERT_TRUE(keep && view);
    // Closing the tab destroys the view and leaves `view` dangling, so its end is observed through
    // a weak reference.
    base::WeakRef<TessarinEditorView> weak(view);
    set_vim_mode(true);
    // The first "x" is text typed in insert mode; the second, after the colon, is the command that
    // writes and closes.
    ASSERT_TRUE(test::press_keys({"i", "x", "Escape", "colon", "x", "Return"}));
    EXPECT_TRUE(test::run_until([&] { return !weak.lock(); })) << "the tab closed";
    EXPECT_EQ(test::read_file(home_.work() / "a.c"), "x");
    EXPECT_EQ(ui::current_view(tabs_), keep);
}

// A proposal's icon stands apart from its name: the two drawn touching read
// as one glyph over another.
TEST_F(TypingTest, ACompletionRowsIconStandsApartFromItsName) {
    TessarinEditorView* view = open_focused("a.c", "x");
    ASSERT_TRUE(view);
    ASSERT_TRUE(show_completion(view));
    // The rows' cells, found by their columns' style classes.
    GtkWidget* icon = nullptr;
    GtkWidget* name = nullptr;
    // A std::function, because the lambda has to call itself. It goes depth first from the text
    // view, keeps the first match of each kind and skips cells that are not mapped.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
        if (gtk_widget_get_mapped(widget) && GTK_SOURCE_IS_COMPLETION_CELL(widget)) {
            if (!icon && gtk_widget_has_css_class(widget, "icon")) icon = widget;
            if (!name && gtk_widget_has_css_class(widget, "typed-text")) name = widget;
        }
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
            walk(c);
    };
    graphene_rect_t image_bounds, label_bounds;
    ASSERT_TRUE(test::run_until([&] {
        // Cleared on each poll, since rows may be rebuilt between polls and the old pointers could
        // then be stale.
        icon = name = nullptr;
        walk(GTK_WIDGET(editor::view_state(view).text_view));
        // The widgets inside the cells are measured, because the cells themselves may touch even
        // when their contents do not. The chain stops at the first null, so no bounds are computed
        // for a missing widget. Both bounds are relative to the view, which makes their x values
        // comparable, and the width check waits for the icon to be laid out.
        return icon && name && gtk_source_completion_cell_get_widget(GTK_SOURCE_COMPLETION_CELL(icon)) &&
               gtk_source_completion_cell_get_widget(GTK_SOURCE_COMPLETION_CELL(name)) &&
               gtk_widget_compute_bounds(
                   gtk_source_completion_cell_get_widget(GTK_SOURCE_COMPLETION_CELL(icon)), GTK_WIDGET(view),
                   &image_bounds) &&
               gtk_widget_compute_bounds(
                   gtk_source_completion_cell_get_widget(GTK_SOURCE_COMPLETION_CELL(name)), GTK_WIDGET(view),
                   &label_bounds) &&
               image_bounds.size.width > 0;
    }));
    // The gap runs from the icon's right edge to the name's left edge. An icon at x 10 and 16 wide
    // ends at 26, so a name at 30 passes with 4 and one at 28 fails with 2. Overlapping widgets
    // give a negative gap.
    EXPECT_GE(label_bounds.origin.x - (image_bounds.origin.x + image_bounds.size.width), 4.0f);
}
