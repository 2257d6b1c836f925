#include "ui/search/go_to_line.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/actions.h"
#include "ui/window/tabs.h"

using namespace tessarin;

namespace {

TEST(ParseLineNumber, AWholeSigned32BitDecimalNumberAndNothingElse) {
    // Both ends of the 32-bit range are paired with the number one past them: 2147483647 parses,
    // 2147483648 gives nullopt and is not clamped. Zero and negatives do parse, since limiting to
    // the document's lines comes later. The last string has an explicit length of 2, so its NUL
    // reaches the parser; reading it as a C string would see a plain "5".
    const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
        {"1", 1},
        {"42", 42},
        {"+7", 7},
        {"007", 7},
        {"0", 0},
        {"-2", -2},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"12:5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5\n", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"abc", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"1,000", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
        {std::string("5\0", 2), std::nullopt},
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(ui::parse_line_number(text), line) << '"' << text << '"';
}

class GoToLineTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before window_ is used.
        if (HasFatalFailure()) return;
        view_ = ui::current_view(window_);
        ASSERT_TRUE(view_);
        std::string text;
        // Twenty lines ending in a newline and then "last" make 21 lines, the number that too
        // large inputs are clamped to.
        for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
        text += "last";
        editor::set_text(view_, text);
        editor::place_cursor_at_line(view_, 5);
    }
    // The cursor's line, from 1.
    int line() { return int(editor::cursor_line_column(view_).first); }
    int column() { return int(editor::cursor_line_column(view_).second); }
    // Opens the dialog through its command, as the menu does.
    GtkWindow* open_dialog() {
        // The dialog is the one toplevel missing from this earlier list. The main loop is not
        // turned in between, so the action has to create the window before it returns; otherwise
        // the result is null.
        const auto before = toplevels();
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "goto-line", nullptr);
        for (GtkWindow* w : toplevels())
            if (std::find(before.begin(), before.end(), w) == before.end()) return w;
        return nullptr;
    }
    static std::vector<GtkWindow*> toplevels() {
        std::vector<GtkWindow*> out;
        GListModel* all = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
            // g_list_model_get_item returns a new reference, which is dropped again at the end of
            // each pass. The pointers handed out are therefore borrowed and hold no window alive,
            // which gone() depends on.
            auto w = base::adopt_ref(static_cast<GtkWindow*>(g_list_model_get_item(all, i)));
            out.push_back(w.get());
        }
        return out;
    }
    static bool gone(const base::WeakRef<GtkWindow>& dialog) {
        return test::run_until([&] { return !dialog.lock(); });
    }

    // Borrowed from the current tab, so it must not be used once that tab is closed.
    TessarinEditorView* view_ = nullptr;
};

}  // namespace

TEST_F(GoToLineTest, TheDialogIsASmallModalWindowWithANumberEntryCancelAndGo) {
    EXPECT_TRUE(ui::action_enabled(window_, G_APPLICATION(app_.get()), "win.goto-line"));
    GtkWindow* dialog = open_dialog();
    ASSERT_TRUE(dialog);
    const base::WeakRef<GtkWindow> weak(dialog);
    EXPECT_STREQ(gtk_window_get_title(dialog), "Go to Line");
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_FALSE(gtk_window_get_resizable(dialog));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window_.get()));
    int width = 0, height = 0;
    gtk_window_get_default_size(dialog, &width, &height);
    EXPECT_EQ(width, 300);
    const ui::GoToLineParts parts = ui::go_to_line_parts(dialog);
    ASSERT_TRUE(parts.entry && parts.go && parts.cancel);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(parts.entry)), "");
    EXPECT_STREQ(gtk_entry_get_placeholder_text(parts.entry), "Line number");
    EXPECT_EQ(gtk_entry_get_input_purpose(parts.entry), GTK_INPUT_PURPOSE_DIGITS);
    EXPECT_STREQ(gtk_button_get_label(parts.go), "Go");
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(parts.go), "suggested-action"));
    EXPECT_STREQ(gtk_button_get_label(parts.cancel), "Cancel");

    g_signal_emit_by_name(parts.cancel, "clicked");
    EXPECT_TRUE(gone(weak));
    EXPECT_EQ(line(), 5);
}

TEST_F(GoToLineTest, GoAndEnterMoveToAValidLineClampedAndAnyOtherTextOnlyCloses) {
    struct Case {
        const char* text;
        int line;  // where the cursor ends, from line 5 column 3
    };
    const std::vector<Case> cases = {
        {"1", 1},  {"12", 12},  {"+7", 7},  {"0", 1},           {"-2147483648", 1}, {"99999", 21},
        {"-3", 1}, {"12:5", 5}, {" 5", 5},  {"5 ", 5},          {"2147483648", 5},  {"+", 5},
        {"", 5},   {"abc", 5},  {"3.0", 5}, {"2147483647", 21},
    };
    bool by_enter = false;
    for (const auto& c : cases) {
        for (bool enter : {false, true}) {
            by_enter = enter;
            editor::place_cursor_at_line(view_, 5);
            GtkTextIter iter;
            GtkTextBuffer* buffer = editor::text_buffer(view_);
            gtk_text_buffer_get_iter_at_line_offset(buffer, &iter, 4, 2);
            gtk_text_buffer_place_cursor(buffer, &iter);
            GtkWindow* dialog = open_dialog();
            ASSERT_TRUE(dialog);
            const base::WeakRef<GtkWindow> weak(dialog);
            const ui::GoToLineParts parts = ui::go_to_line_parts(dialog);
            gtk_editable_set_text(GTK_EDITABLE(parts.entry), c.text);
            if (by_enter)
                g_signal_emit_by_name(parts.entry, "activate");
            else
                g_signal_emit_by_name(parts.go, "clicked");
            EXPECT_TRUE(gone(weak)) << c.text;
            EXPECT_EQ(line(), c.line) << '"' << c.text << (by_enter ? "\" by Enter" : "\" by Go");
            // A move lands at the start of the line; no move leaves the column.
            EXPECT_EQ(column(), c.line == 5 ? 3 : 1) << c.text;
        }
    }
}

TEST_F(GoToLineTest, WithoutADocumentTheDialogStillOpensAndGoOnlyCloses) {
    // SetUp's text was never saved, so the modified flag is cleared before the tab is closed.
    editor::set_modified(view_, false);
    ui::close_current_tab(tabs_);
    ASSERT_TRUE(test::run_until([&] { return ui::current_view(window_) == nullptr; }));
    GtkWindow* dialog = open_dialog();
    ASSERT_TRUE(dialog);
    const base::WeakRef<GtkWindow> weak(dialog);
    const ui::GoToLineParts parts = ui::go_to_line_parts(dialog);
    gtk_editable_set_text(GTK_EDITABLE(parts.entry), "3");
    g_signal_emit_by_name(parts.go, "clicked");
    EXPECT_TRUE(gone(weak));
}
