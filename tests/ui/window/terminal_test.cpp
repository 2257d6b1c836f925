// The bottom panel: its header and terminal pages, the page registry (pages
// by id in their order, shown and current, removed, closed by the user), and
// Run pages with real shells under VTE: their end lines, their process
// groups, a prompting program answered by typing, and stopping them.

#include "ui/window/terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <vte/vte.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/process_groups.h"
#include "support/app.h"
#include "support/home.h"
#include "support/keys.h"
#include "support/log_capture.h"
#include "support/test_shell.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string screen(VteTerminal* terminal) {
    char* text = vte_terminal_get_text(terminal, nullptr, nullptr, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

bool shows(VteTerminal* terminal, const std::string& wanted) {
    return test::run_until([&] { return screen(terminal).find(wanted) != std::string::npos; });
}

class TerminalPanelTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        window_ = GTK_WINDOW(gtk_window_new());
        // Room for every line a test reads: VTE gives only what is on screen.
        gtk_window_set_default_size(window_, 1000, 700);
        panel_ = base::sink_ref(ui::new_terminal_panel());
        ui::set_process_groups(panel_.get(), &groups_);
        gtk_window_set_child(window_, GTK_WIDGET(panel_.get()));
        gtk_widget_set_visible(GTK_WIDGET(panel_.get()), FALSE);
        gtk_window_present(window_);
    }
    void TearDown() override {
        if (panel_) ui::stop_run(panel_.get());
        if (window_) gtk_window_destroy(window_);
        groups_.stop_all(500ms);
    }
    GtkNotebook* notebook() { return ui::terminal_panel_notebook(panel_.get()); }
    // The tab titles in notebook order.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (int i = 0; i < gtk_notebook_get_n_pages(notebook()); ++i) {
            GtkWidget* tab = gtk_notebook_get_tab_label(notebook(), gtk_notebook_get_nth_page(notebook(), i));
            GtkWidget* label = GTK_IS_LABEL(tab) ? tab : gtk_widget_get_first_child(tab);
            out.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
        }
        return out;
    }
    GtkWidget* page() { return gtk_label_new("content"); }
    bool tabs_shown() { return gtk_notebook_get_show_tabs(notebook()); }
    // The header button with this tooltip.
    GtkButton* header_button(const char* tooltip) {
        GtkWidget* header = gtk_widget_get_first_child(GTK_WIDGET(panel_.get()));
        for (GtkWidget* c = gtk_widget_get_first_child(header); c; c = gtk_widget_get_next_sibling(c)) {
            const char* tip = gtk_widget_get_tooltip_text(c);
            if (GTK_IS_BUTTON(c) && tip && std::string(tip) == tooltip) return GTK_BUTTON(c);
        }
        return nullptr;
    }
    // Runs `command` and waits until its end line is shown.
    VteTerminal* run_to_end(const std::string& command, const fs::path& folder) {
        ui::run_in_terminal(panel_.get(), command, folder.string());
        VteTerminal* terminal = ui::run_terminal(panel_.get());
        EXPECT_TRUE(test::run_until([&] {
            const std::string text = screen(terminal);
            return text.find("[Finished.]") != std::string::npos ||
                   text.find("[Exited with") != std::string::npos ||
                   text.find("[Stopped.]") != std::string::npos;
        })) << screen(terminal);
        return terminal;
    }

    GtkWindow* window_ = nullptr;
    base::Ref<TessarinTerminalPanel> panel_;
    base::ProcessGroups groups_;
};

}  // namespace

TEST_F(TerminalPanelTest, ANewPanelHasOneTerminalAndNewTerminalsShowTheTabs) {
    TessarinTerminalPanel* panel = panel_.get();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal"}));
    EXPECT_FALSE(tabs_shown());
    EXPECT_EQ(ui::panel_title(panel), "Terminal");

    g_signal_emit_by_name(header_button("New Terminal"), "clicked");
    g_signal_emit_by_name(header_button("New Terminal"), "clicked");
    EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 3);
    EXPECT_TRUE(tabs_shown());
    EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 2);
    EXPECT_EQ(ui::panel_title(panel), "Terminal");
    EXPECT_EQ(ui::panel_terminals(panel).size(), 3u);

    // Picking a tool page's tab titles the panel after it, and back.
    ui::add_page(panel, "build", "Build", page(), false, 10);
    gtk_notebook_set_current_page(notebook(), 3);
    EXPECT_EQ(ui::panel_title(panel), "Build");
    gtk_notebook_set_current_page(notebook(), 0);
    EXPECT_EQ(ui::panel_title(panel), "Terminal");
}

TEST_F(TerminalPanelTest, PagesTakeTheirOrderAndShowingOneSelectsItAndShowsThePanel) {
    TessarinTerminalPanel* panel = panel_.get();
    ui::add_page(panel, "output", "Output", page(), true, 50);
    ui::add_page(panel, "build", "Build", page(), false, 10);
    ui::add_page(panel, "problems", "Problems", page(), false, 10);
    // An id added again keeps its first page.
    ui::add_page(panel, "build", "Other", page(), false, 0);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal", "Build", "Problems", "Output"}));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(panel)));
    EXPECT_FALSE(ui::is_page_current(panel, "build"));

    EXPECT_TRUE(ui::show_page(panel, "build"));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(panel)));
    EXPECT_TRUE(ui::is_page_current(panel, "build"));
    EXPECT_TRUE(ui::is_page_current(panel, ui::page_widget(panel, "build")));
    EXPECT_EQ(ui::panel_title(panel), "Build");
    EXPECT_FALSE(ui::show_page(panel, "no-such-page"));
    // A closable page's title is its label's.
    EXPECT_TRUE(ui::show_page(panel, "output"));
    EXPECT_EQ(ui::panel_title(panel), "Output");
    // Showing a widget that is a page already adds no copy.
    ui::show_page(panel, ui::page_widget(panel, "build"), "Build again");
    EXPECT_EQ(titles().size(), 4u);
    EXPECT_TRUE(ui::is_page_current(panel, "build"));

    // Close Terminal hides the panel; it has no current page then.
    g_signal_emit_by_name(header_button("Close Terminal"), "clicked");
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(panel)));
    EXPECT_FALSE(ui::is_page_current(panel, "build"));
    EXPECT_EQ(titles().size(), 4u);
}

TEST_F(TerminalPanelTest, RemovedAndUserClosedPagesLeaveAndOnlyTheUsersCloseIsHeard) {
    TessarinTerminalPanel* panel = panel_.get();
    std::vector<std::string> closed;
    auto listening = ui::on_page_closed(panel, [&](const std::string& id) { closed.push_back(id); });
    GtkWidget* kept = page();
    base::Ref<GtkWidget> hold = base::take_ref(kept);
    ui::add_page(panel, "a", "A", kept, true);
    ui::add_page(panel, "b", "B", page(), true);
    ui::remove_page(panel, "b");
    ui::remove_page(panel, "b");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal", "A"}));
    EXPECT_TRUE(closed.empty());

    // The close button of A's tab.
    GtkWidget* tab = gtk_notebook_get_tab_label(notebook(), kept);
    GtkWidget* button = gtk_widget_get_last_child(tab);
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(closed, (std::vector<std::string>{"a"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal"}));
    EXPECT_FALSE(tabs_shown());
    EXPECT_EQ(ui::page_widget(panel, "a"), nullptr);
    // The owner may bring it back.
    ui::add_page(panel, "a", "A", kept, true);
    EXPECT_TRUE(ui::show_page(panel, "a"));
    EXPECT_TRUE(ui::is_page_current(panel, "a"));
}

TEST_F(TerminalPanelTest, ARunEndsWithItsOutcomeInBoldAfterTheCommandLine) {
    const fs::path folder = home_.work();
    fs::create_directories(folder);
    struct Case {
        std::string command;
        std::string end;
    };
    for (const Case& c : {Case{"echo hi", "[Finished.]"}, Case{"exit 3", "[Exited with code 3.]"},
                          Case{"kill -TERM $$", "[Stopped.]"}}) {
        VteTerminal* terminal = run_to_end(c.command, folder);
        const std::string text = screen(terminal);
        EXPECT_EQ(text.find("$ " + c.command), 0u) << text;
        EXPECT_NE(text.find(c.end), std::string::npos) << text;
        EXPECT_EQ(ui::run_pid(panel_.get()), 0);
    }
    EXPECT_EQ(ui::run_end_text(0), "Finished.");
    EXPECT_EQ(ui::run_end_text(3 << 8), "Exited with code 3.");
    EXPECT_EQ(ui::run_end_text(SIGKILL), "Stopped.");
    // Only the newest Run has a page, at the end, selected.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal", "Run"}));
    EXPECT_TRUE(ui::is_page_current(panel_.get(), ui::RUN_PAGE_ID));
    EXPECT_EQ(groups_.size(), 0u);
}

TEST_F(TerminalPanelTest, TheCommandLineShowsControlCharactersButRunsUnchanged) {
    const fs::path folder = home_.work();
    fs::create_directories(folder);
    VteTerminal* terminal = run_to_end("true\necho \x1b[0mdone", folder);
    const std::string text = screen(terminal);
    EXPECT_NE(text.find("$ true\necho ^[[0mdone\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ndone\n"), std::string::npos) << text;
}

TEST_F(TerminalPanelTest, TheRunLeadsItsOwnGroupWithDefaultSignalsAndOnlyTheStandardDescriptors) {
    const fs::path folder = home_.work();
    fs::create_directories(folder);
    VteTerminal* terminal = run_to_end(
        "echo \"group=$(cut -d' ' -f5 /proc/$$/stat) pid=$$\"; "
        // The shell reads its own masks with builtins: a shell blocks every
        // signal while it forks, and a child reading the shell's status
        // then sees that passing mask.
        "while read -r line; do case $line in SigIgn:*|SigBlk:*) echo \"$line\";; esac; done < "
        "/proc/$$/status; "
        // What a program the command starts inherits, less the listing's own
        // handle on the folder it lists.
        "echo fds=$(ls -l /proc/self/fd | awk '/->/ && $NF !~ /^\\/proc\\// { print $(NF-2) }' | tr '\\n' ' "
        "')",
        folder);
    const std::string text = screen(terminal);
    const size_t group = text.find("\ngroup=") + 1;
    ASSERT_NE(group, 0u) << text;
    const std::string pid_part = text.substr(text.find("pid=", group) + 4);
    const std::string group_part = text.substr(group + 6);
    EXPECT_EQ(group_part.substr(0, group_part.find(' ')), pid_part.substr(0, pid_part.find('\n'))) << text;
    // The standard signals (1 to 31) are neither ignored nor blocked. The
    // C library keeps 32 and up for itself, so a disposition of those set
    // by whatever started the tests cannot be reset by anyone.
    for (const char* field : {"SigIgn:\t", "SigBlk:\t"}) {
        const size_t at = text.find(field);
        ASSERT_NE(at, std::string::npos) << text;
        const unsigned long long mask = std::stoull(text.substr(at + 8, 16), nullptr, 16);
        EXPECT_EQ(mask & 0x7fffffffULL, 0u) << field << text;
    }
    EXPECT_NE(text.find("fds=0 1 2\n"), std::string::npos) << text;
}

TEST_F(TerminalPanelTest, AProgramThatPromptsIsAnsweredByTyping) {
    const fs::path folder = home_.work();
    fs::create_directories(folder);
    ui::run_in_terminal(panel_.get(), "printf 'Name? '; read name; echo \"Hello, $name\"", folder.string());
    VteTerminal* terminal = ui::run_terminal(panel_.get());
    // The page's first line echoes the command, prompt and all: the
    // program's own prompt is the one at the start of a line.
    ASSERT_TRUE(shows(terminal, "\nName? ")) << screen(terminal);
    vte_terminal_feed_child(terminal, "Ada\r", -1);
    EXPECT_TRUE(shows(terminal, "Hello, Ada")) << screen(terminal);
    EXPECT_TRUE(shows(terminal, "[Finished.]")) << screen(terminal);
}

TEST_F(TerminalPanelTest, TwoRunsInOneTurnLeaveOnlyTheSecondRunningAndStopStopsIt) {
    const fs::path folder = home_.work();
    fs::create_directories(folder);
    ui::run_in_terminal(panel_.get(), "echo first; exec sleep 30", folder.string());
    VteTerminal* first = ui::run_terminal(panel_.get());
    base::Ref<VteTerminal> hold_first = base::take_ref(first);
    ui::run_in_terminal(panel_.get(), "echo second; exec sleep 30", folder.string());
    VteTerminal* second = ui::run_terminal(panel_.get());
    ASSERT_NE(first, second);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal", "Run"}));

    ASSERT_TRUE(test::run_until([&] { return ui::run_pid(panel_.get()) > 0; }));
    ASSERT_TRUE(shows(second, "\nsecond\n"));
    // The first, replaced before it started, is stopped as soon as it
    // starts: its group leaves the list when its shell ends.
    EXPECT_TRUE(test::run_until([&] { return groups_.size() == 1; }));
    EXPECT_TRUE(groups_.contains(ui::run_pid(panel_.get())));

    ui::stop_run(panel_.get());
    EXPECT_EQ(ui::run_pid(panel_.get()), 0);
    EXPECT_TRUE(shows(second, "[Stopped.]")) << screen(second);
    EXPECT_TRUE(test::run_until([&] { return groups_.size() == 0; }));
}

TEST_F(TerminalPanelTest, AMissingFolderSaysTheRunCouldNotStart) {
    ui::run_in_terminal(panel_.get(), "echo never", (home_.work() / "gone").string());
    VteTerminal* terminal = ui::run_terminal(panel_.get());
    EXPECT_TRUE(shows(terminal, "[Could not run the program: ")) << screen(terminal);
    EXPECT_EQ(ui::run_pid(panel_.get()), 0);
    EXPECT_EQ(screen(terminal).find("\nnever\n"), std::string::npos);
    // Stop has nothing to signal.
    ui::stop_run(panel_.get());
}

TEST_F(TerminalPanelTest, AtTheEndARunThatIgnoresSigtermIsKilled) {
    const fs::path folder = home_.work();
    fs::create_directories(folder);
    ui::run_in_terminal(panel_.get(), "trap '' TERM; echo ready; sleep 300", folder.string());
    VteTerminal* terminal = ui::run_terminal(panel_.get());
    // The command's own line says "ready" too, before the trap is set.
    ASSERT_TRUE(shows(terminal, "\nready\n"));
    ASSERT_TRUE(test::run_until([&] { return ui::run_pid(panel_.get()) > 0; }));
    const pid_t group = ui::run_pid(panel_.get());
    groups_.stop_all(500ms);
    EXPECT_TRUE(shows(terminal, "[Stopped.]")) << screen(terminal);
    EXPECT_TRUE(test::run_until([&] { return kill(-group, 0) != 0; }));
}

TEST_F(TerminalPanelTest, TerminalPagesRunTheUsersShellWhenFirstShown) {
    // Without SHELL the shell is bash.
    g_unsetenv("SHELL");
    gtk_widget_set_visible(GTK_WIDGET(panel_.get()), TRUE);
    VteTerminal* terminal = ui::panel_terminals(panel_.get()).front();
    ASSERT_TRUE(test::run_until([&] { return vte_terminal_get_pty(terminal) != nullptr; }));
    vte_terminal_feed_child(terminal, "echo \"$0\" | tr a-z A-Z\r", -1);
    EXPECT_TRUE(shows(terminal, "/BIN/BASH")) << screen(terminal);

    // A SHELL that does not exist leaves its page empty, and says nothing.
    g_setenv("SHELL", (home_.work() / "no-such-shell").c_str(), TRUE);
    test::LogCapture log("tessarin::ui::terminal=debug");
    ui::new_terminal(panel_.get());
    VteTerminal* missing = ui::panel_terminals(panel_.get()).back();
    ASSERT_TRUE(test::run_until(
        [&] { return !log.messages(spdlog::level::debug, "tessarin::ui::terminal").empty(); }));
    EXPECT_EQ(screen(missing).find_first_not_of(" \n"), std::string::npos) << screen(missing);
}

// A shell that ends, by `exit` or by Ctrl+D, says so on its page; Return
// there starts a new one on the same page.
TEST_F(TerminalPanelTest, AShellThatEndsSaysSoAndReturnStartsANewOneOnItsPage) {
    g_setenv("SHELL", test::controlled_bash(home_.work()).c_str(), TRUE);
    gtk_widget_set_visible(GTK_WIDGET(panel_.get()), TRUE);
    VteTerminal* terminal = ui::panel_terminals(panel_.get()).front();
    ASSERT_TRUE(test::make_active(window_));
    gtk_widget_grab_focus(GTK_WIDGET(terminal));
    const std::string ended = "[The shell ended. Press Return for a new shell.]";
    auto count = [&](const std::string& text) {
        const std::string all = screen(terminal);
        int found = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
        return found;
    };
    struct Case {
        const char* way;
        std::vector<std::string> keys;
    };
    const Case cases[] = {{"exit", {"e", "x", "i", "t", "Return"}}, {"Ctrl+D", {"ctrl+d"}}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        ++round;
        const fs::path answer = home_.work() / ("answer-" + std::to_string(round));
        ASSERT_TRUE(test::run_until([&] { return count("test$ ") >= round; })) << screen(terminal);
        ASSERT_TRUE(test::press_keys(c.keys));
        EXPECT_TRUE(test::run_until([&] { return count(ended) == round; })) << screen(terminal);
        const int prompts = count("test$ ");
        ASSERT_TRUE(test::press_keys({"Return"}));
        // Keys typed before the new shell is there have nowhere to go.
        ASSERT_TRUE(test::run_until([&] { return count("test$ ") > prompts; })) << screen(terminal);
        ASSERT_TRUE(test::type_keys("echo $((6*7)) > " + answer.string() + "\n"));
        EXPECT_TRUE(test::run_until([&] { return test::read_file(answer) == "42\n"; })) << screen(terminal);
        EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 1);
    }
}

// The clipboard's text once a read of it gives `wanted`.
bool clipboard_holds(GdkClipboard* clipboard, const std::string& wanted) {
    struct Read {
        bool pending = false;
        std::string text;
    };
    auto read = std::make_shared<Read>();
    return test::run_until([&] {
        if (read->text.find(wanted) != std::string::npos) return true;
        if (read->pending) return false;
        read->pending = true;
        gdk_clipboard_read_text_async(
            clipboard, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Read>> held(static_cast<std::shared_ptr<Read>*>(data));
                char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
                (*held)->text = text ? text : "";
                g_free(text);
                (*held)->pending = false;
            },
            new std::shared_ptr<Read>(read));
        return false;
    });
}

// A right-click on a terminal offers Copy, Paste and Select All, and each
// does what it says to the shell's page.
TEST_F(TerminalPanelTest, ARightClickOffersCopyPasteAndSelectAll) {
    g_setenv("SHELL", test::controlled_bash(home_.work()).c_str(), TRUE);
    gtk_widget_set_visible(GTK_WIDGET(panel_.get()), TRUE);
    VteTerminal* terminal = ui::panel_terminals(panel_.get()).front();
    GtkWidget* widget = GTK_WIDGET(terminal);
    ASSERT_TRUE(shows(terminal, "test$ "));
    ASSERT_TRUE(test::make_active(window_));

    ASSERT_TRUE(test::click_at(widget, 40, 20, 3));
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(test::run_until([&] {
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
            if (GTK_IS_POPOVER_MENU(c) && gtk_widget_get_visible(c)) menu = c;
        return menu != nullptr;
    }));
    GMenuModel* model = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(menu));
    std::vector<std::string> labels;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        char* label = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        labels.emplace_back(label ? label : "");
        g_free(label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Copy", "Paste", "Select All"}));
    gtk_popover_popdown(GTK_POPOVER(menu));

    GdkClipboard* clipboard = gtk_widget_get_clipboard(widget);
    ASSERT_TRUE(gtk_widget_activate_action(widget, "terminal.select-all", nullptr));
    EXPECT_TRUE(vte_terminal_get_has_selection(terminal));
    ASSERT_TRUE(gtk_widget_activate_action(widget, "terminal.copy", nullptr));
    EXPECT_TRUE(clipboard_holds(clipboard, "test$ "));

    const fs::path pasted = home_.work() / "pasted.txt";
    gdk_clipboard_set_text(clipboard, ("echo pasted > " + pasted.string()).c_str());
    ASSERT_TRUE(gtk_widget_activate_action(widget, "terminal.paste", nullptr));
    ASSERT_TRUE(shows(terminal, "echo pasted"));
    vte_terminal_feed_child(terminal, "\r", -1);
    EXPECT_TRUE(test::run_until([&] { return test::read_file(pasted) == "pasted\n"; })) << screen(terminal);
}

namespace {

class ToggleTerminalTest : public test::WindowTest {};

}  // namespace

// A tool page left current when the panel hid (Debug, whose first button is
// Continue, where Return would start the debugger) never takes the keys of
// Toggle Terminal: the panel comes back at the shell the user was last in,
// with the keyboard in it.
TEST_F(ToggleTerminalTest, ShowingThePanelShowsTheLastShellWithTheKeyboardInIt) {
    TessarinTerminalPanel* panel = ui::terminal_panel_of(window_.get());
    ASSERT_TRUE(panel);
    GtkWidget* debug = gtk_button_new_with_label("Continue");
    ui::add_page(panel, "debug", "Debug", debug);
    ui::new_terminal(panel);
    const std::vector<VteTerminal*> shells = ui::panel_terminals(panel);
    ASSERT_EQ(shells.size(), 2u);
    GtkNotebook* notebook = ui::terminal_panel_notebook(panel);
    GtkRoot* root = GTK_ROOT(window_.get());
    auto toggle = [&] {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "toggle-terminal", nullptr);
    };
    auto current = [&] {
        return gtk_notebook_get_nth_page(notebook, gtk_notebook_get_current_page(notebook));
    };
    auto page_of = [](VteTerminal* t) { return gtk_widget_get_parent(GTK_WIDGET(t)); };

    struct Case {
        const char* way;
        VteTerminal* shell_before;  // the shell page current before the tool page
        const char* tool_page;      // then current as the panel hides; null: the shell stays
        VteTerminal* expected;
    };
    const Case cases[] = {
        {"from Debug, the newest shell", shells[1], "debug", shells[1]},
        {"from Debug, the older shell", shells[0], "debug", shells[0]},
        {"from a shell", shells[1], nullptr, shells[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, page_of(c.shell_before)));
        if (c.tool_page) {
            ASSERT_TRUE(ui::show_page(panel, c.tool_page));
            gtk_widget_grab_focus(debug);
        }
        gtk_widget_set_visible(GTK_WIDGET(panel), TRUE);
        toggle();
        ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(panel)));
        toggle();
        ASSERT_TRUE(gtk_widget_get_visible(GTK_WIDGET(panel)));
        EXPECT_EQ(current(), page_of(c.expected));
        EXPECT_TRUE(test::run_until([&] { return gtk_root_get_focus(root) == GTK_WIDGET(c.expected); }));
        EXPECT_EQ(ui::panel_title(panel), "Terminal");
    }
}
