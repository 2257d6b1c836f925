// Where the keyboard goes after the user leaves the text: a tab switch of
// any kind, a menu-bar command, a bar or a dialog closing. Keys go through
// the X server as a user's keys do; the suite runs on a display of its own.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
#include "support/keys.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"

using namespace tessarin;

namespace {

// The shown toplevel windows other than `main`.
std::vector<GtkWindow*> other_windows(GtkWindow* main) {
    std::vector<GtkWindow*> out;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (window != main && gtk_widget_get_visible(GTK_WIDGET(window))) out.push_back(window);
        g_object_unref(window);
    }
    return out;
}

class KeyboardFocusTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get()))) << "The window never became active.";
    }

    TessarinEditorView* open(const char* name, const char* content) {
        TessarinEditorView* view = open_file(home_.work() / name, content);
        EXPECT_TRUE(view && test::run_until([&] { return editor::document_text(view) == content; }));
        return view;
    }

    // Makes `view` current with the caret at the end of its text and the
    // keyboard in it.
    void start_in(TessarinEditorView* view) {
        GtkNotebook* notebook = ui::notebook_of(tabs_, GTK_WIDGET(view));
        gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, GTK_WIDGET(view)));
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_place_cursor(buffer, &end);
        GtkWidget* text = GTK_WIDGET(editor::text_widget(view));
        gtk_widget_grab_focus(text);
        ASSERT_TRUE(test::run_until([&] { return gtk_widget_has_focus(text); }));
    }

    // Waits until a window besides the main one is shown, then until none is.
    bool dialog_comes_and_goes(const std::function<bool()>& close) {
        GtkWindow* main = GTK_WINDOW(window_.get());
        if (!test::run_until([&] { return !other_windows(main).empty(); })) return false;
        GtkWindow* dialog = other_windows(main).front();
        if (!test::run_until([&] { return gtk_window_is_active(dialog); })) return false;
        if (!close()) return false;
        return test::run_until([&] { return other_windows(main).empty(); });
    }
};

}  // namespace

// Whatever way the user leaves the text, the next keys land in the current
// document, at its caret.
TEST_F(KeyboardFocusTest, TypingAfterATabSwitchOrAClosedDialogGoesIntoTheDocument) {
    TessarinEditorView* a = open("a.txt", "alpha");
    TessarinEditorView* b = open("b.txt", "beta");
    TessarinEditorView* g = open("c.txt", "gamma");
    ASSERT_TRUE(a && b && g);

    struct Case {
        const char* way;
        TessarinEditorView* from;
        std::function<bool()> act;
        TessarinEditorView* typed_into;
        const char* expected;
    };
    const Case cases[] = {
        {"Ctrl+Page Down", a, [] { return test::press_keys({"ctrl+Next"}); }, b, "betax"},
        {"Ctrl+Page Down wrapping", g, [] { return test::press_keys({"ctrl+Next"}); }, a, "alphax"},
        {"Ctrl+Page Up", b, [] { return test::press_keys({"ctrl+Prior"}); }, a, "alphax"},
        {"Home after a tab switch", a,
         [] {
             return test::press_keys({"ctrl+Next", "Home"});
         },
         b, "xbeta"},
        {"Go to Line", b,
         [&] {
             return test::press_keys({"ctrl+g"}) && dialog_comes_and_goes([] {
                        return test::press_keys({"1", "Return"});
                    });
         },
         b, "xbeta"},
        {"Go to Line cancelled", g,
         [&] {
             return test::press_keys({"ctrl+g"}) &&
                    dialog_comes_and_goes([] { return test::press_keys({"Escape"}); });
         },
         g, "gammax"},
        {"the find bar closed", b,
         [] {
             return test::press_keys({"ctrl+f", "q", "Escape"});
         },
         b, "betax"},
        {"the command palette closed", g,
         [&] {
             return test::press_keys({"ctrl+shift+p"}) &&
                    dialog_comes_and_goes([] { return test::press_keys({"Escape"}); });
         },
         g, "gammax"},
    };
    for (const Case& c : cases) {
        // Every case starts from the three files as they were.
        for (auto [view, text] : {std::pair{a, "alpha"}, {b, "beta"}, {g, "gamma"}})
            gtk_text_buffer_set_text(editor::text_buffer(view), text, -1);
        start_in(c.from);
        ASSERT_TRUE(c.act()) << c.way;
        ASSERT_TRUE(test::press_keys({"x"})) << c.way;
        EXPECT_TRUE(test::run_until([&] { return editor::document_text(c.typed_into) == c.expected; }))
            << c.way << ": \"" << editor::document_text(c.typed_into) << "\"";
    }
}

// The bottom panel's buttons hand the keyboard on: New Terminal to the new
// terminal (so Return runs in its shell instead of opening yet another),
// Close Terminal back to the document.
TEST_F(KeyboardFocusTest, ThePanelsButtonsLeaveTheKeyboardWhereTheUserTypesNext) {
    TessarinEditorView* view = open("a.txt", "alpha");
    ASSERT_TRUE(view);
    TessarinTerminalPanel* panel = ui::terminal_panel_of(window_.get());
    ASSERT_TRUE(panel);
    gtk_widget_set_visible(GTK_WIDGET(panel), TRUE);
    start_in(view);
    auto button = [&](const char* tooltip) -> GtkWidget* {
        GtkWidget* header = gtk_widget_get_first_child(GTK_WIDGET(panel));
        for (GtkWidget* c = gtk_widget_get_first_child(header); c; c = gtk_widget_get_next_sibling(c)) {
            const char* tip = gtk_widget_get_tooltip_text(c);
            if (GTK_IS_BUTTON(c) && tip && std::string(tip) == tooltip) return c;
        }
        return nullptr;
    };
    auto click = [&](GtkWidget* widget) {
        return test::wait_for_paint(widget) && test::click_at(widget, gtk_widget_get_width(widget) / 2.0,
                                                              gtk_widget_get_height(widget) / 2.0);
    };
    GtkRoot* root = GTK_ROOT(window_.get());
    auto focus_name = [&] {
        GtkWidget* focus = gtk_root_get_focus(root);
        return std::string(focus ? G_OBJECT_TYPE_NAME(focus) : "nothing");
    };
    GtkNotebook* pages = ui::terminal_panel_notebook(panel);

    ASSERT_TRUE(click(button("New Terminal")));
    ASSERT_TRUE(test::run_until([&] { return ui::panel_terminals(panel).size() == 2; }));
    GtkWidget* terminal = GTK_WIDGET(ui::panel_terminals(panel).back());
    EXPECT_TRUE(test::run_until([&] { return gtk_root_get_focus(root) == terminal; })) << focus_name();
    const int page_count = gtk_notebook_get_n_pages(pages);
    ASSERT_TRUE(test::press_keys({"Return"}));
    test::drain_main_context();
    EXPECT_EQ(gtk_notebook_get_n_pages(pages), page_count);

    ASSERT_TRUE(click(button("Close Terminal")));
    ASSERT_TRUE(test::run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(panel)); }));
    GtkWidget* text = GTK_WIDGET(editor::text_widget(view));
    EXPECT_TRUE(test::run_until([&] { return gtk_root_get_focus(root) == text; })) << focus_name();
    ASSERT_TRUE(test::press_keys({"x"}));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == "alphax"; }))
        << editor::document_text(view);

    // The toggle does the same both ways: into the shown terminal, back
    // into the text.
    ASSERT_TRUE(test::press_keys({"F4"}));
    EXPECT_TRUE(test::run_until([&] { return gtk_root_get_focus(root) == terminal; })) << focus_name();
    ASSERT_TRUE(test::press_keys({"F4"}));
    EXPECT_TRUE(test::run_until([&] { return gtk_root_get_focus(root) == text; })) << focus_name();
    ASSERT_TRUE(test::press_keys({"y"}));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == "alphaxy"; }))
        << editor::document_text(view);
}
