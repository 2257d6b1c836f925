// The bottom panel's page registry: pages by id in their order, shown and
// current, removed, and closed by the user with the page-closed event.

#include "ui/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/gobject.h"
#include "support/home.h"

using namespace tessarin;

namespace {

// Puts the panel, hidden, into a presented window, as showing a page is expected to reveal it.
class TerminalPanelTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        window_ = GTK_WINDOW(gtk_window_new());
        // The test keeps its own reference beside the window's, so the panel pointer outlasts the
        // window's destruction in TearDown.
        panel_ = base::sink_ref(ui::new_terminal_panel());
        gtk_window_set_child(window_, GTK_WIDGET(panel_.get()));
        gtk_widget_set_visible(GTK_WIDGET(panel_.get()), FALSE);
        gtk_window_present(window_);
    }
    void TearDown() override {
        // Still null if SetUp ended before creating the window. GTK itself holds a toplevel
        // window, so it must be destroyed explicitly.
        if (window_) gtk_window_destroy(window_);
    }
    // The tab titles in notebook order.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        GtkNotebook* notebook = ui::terminal_panel_notebook(panel_.get());
        for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
            GtkWidget* tab = gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, i));
            // A tab is either a plain label or a container with the label as its first child, as
            // for pages that have a close button.
            GtkWidget* label = GTK_IS_LABEL(tab) ? tab : gtk_widget_get_first_child(tab);
            out.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
        }
        return out;
    }
    // Returned floating, so the container it is added to becomes its owner.
    GtkWidget* page() { return gtk_label_new("content"); }

    GtkWindow* window_ = nullptr;
    base::Ref<TessarinTerminalPanel> panel_;
};

}  // namespace

TEST_F(TerminalPanelTest, PagesTakeTheirOrderAndShowingOneSelectsItAndShowsThePanel) {
    TessarinTerminalPanel* panel = panel_.get();
    // The last argument is the order: 50, 0, 10 and 10 give Terminal, Build, Problems, Output.
    // Build and Problems tie at 10 and stay in the order they were added.
    ui::add_page(panel, "output", "Output", page(), true, 50);
    ui::add_page(panel, "terminal", "Terminal", page(), false, 0);
    ui::add_page(panel, "build", "Build", page(), false, 10);
    ui::add_page(panel, "problems", "Problems", page(), false, 10);
    // An id added again keeps its first page.
    ui::add_page(panel, "build", "Other", page(), false, 0);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal", "Build", "Problems", "Output"}));
    // Adding pages neither reveals the panel nor makes any page count as current.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(panel)));
    EXPECT_FALSE(ui::is_page_current(panel, "build"));

    EXPECT_TRUE(ui::show_page(panel, "build"));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(panel)));
    EXPECT_TRUE(ui::is_page_current(panel, "build"));
    // A page can be asked about by its widget as well as by its id.
    EXPECT_TRUE(ui::is_page_current(panel, ui::page_widget(panel, "build")));
    EXPECT_FALSE(ui::is_page_current(panel, "terminal"));
    // An unknown id is refused with false.
    EXPECT_FALSE(ui::show_page(panel, "no-such-page"));
    // A hidden panel has no current page.
    gtk_widget_set_visible(GTK_WIDGET(panel), FALSE);
    EXPECT_FALSE(ui::is_page_current(panel, "build"));
}

TEST_F(TerminalPanelTest, RemovedAndUserClosedPagesLeaveAndOnlyTheUsersCloseIsHeard) {
    TessarinTerminalPanel* panel = panel_.get();
    std::vector<std::string> closed;
    auto listening = ui::on_page_closed(panel, [&](const std::string& id) { closed.push_back(id); });
    GtkWidget* kept = page();
    // Keeps the content alive when closing takes it out of the notebook, so that the same widget
    // can be added again at the end.
    base::Ref<GtkWidget> hold = base::take_ref(kept);
    ui::add_page(panel, "a", "A", kept, true);
    ui::add_page(panel, "b", "B", page(), true);
    ui::remove_page(panel, "b");
    // Removing an id that has already gone does nothing.
    ui::remove_page(panel, "b");
    EXPECT_EQ(titles(), (std::vector<std::string>{"A"}));
    // Removal by the program is not reported; the listener is for closes by the user.
    EXPECT_TRUE(closed.empty());

    // The close button of A's tab.
    GtkNotebook* notebook = ui::terminal_panel_notebook(panel);
    GtkWidget* tab = gtk_notebook_get_tab_label(notebook, kept);
    // The close button is the last child of a closable page's tab, after the label.
    GtkWidget* button = gtk_widget_get_last_child(tab);
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(closed, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(titles().empty());
    // The id is forgotten along with the page, which is what lets add_page accept it again below
    // instead of ignoring it as a duplicate.
    EXPECT_EQ(ui::page_widget(panel, "a"), nullptr);
    // The owner may bring it back.
    ui::add_page(panel, "a", "A", kept, true);
    EXPECT_TRUE(ui::show_page(panel, "a"));
    EXPECT_TRUE(ui::is_page_current(panel, "a"));
}
