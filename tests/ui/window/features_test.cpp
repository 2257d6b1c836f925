// A feature defined here, and nowhere else, attaches through the registry
// and reaches everything a window offers a feature.
#include "ui/window/features.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "config/settings.h"
#include "editor/view/document.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/actions.h"
#include "ui/window/apply_settings.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/documents/opening.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"
#include "ui/window/window_shell.h"

using namespace tessarin;

namespace {

// What the probe feature heard, shared by every window it attached to.
struct Heard {
    int windows = 0;
    int activations = 0;
    // Kept for comparing only: a view or document may be gone while its pointer is still listed.
    std::vector<TessarinEditorView*> views;
    std::vector<editor::Document*> documents;
    // Start, characters removed, characters inserted, and the document's version after the change.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint64_t>> changes;
    std::vector<std::pair<uint32_t, uint32_t>> font_sizes;  // (old, new)
    int closings = 0;
    // Each entry: whether the window was still in its application when its
    // shell said it closed.
    std::vector<bool> windows_closed;
    // The text each document held when it said it was loaded.
    std::vector<std::string> loaded_texts;
    std::vector<base::Connection> connections;
    // The label made by the latest attach, so with two windows open it belongs to the second.
    GtkWidget* page = nullptr;
};

// Registers a probe feature with the application and then opens a window, whose shell, views and
// documents reach the probe through its three callbacks. These write what they get into heard_,
// and the tests act on the window and compare. A second window attaches to the same record, so its
// events land beside those of the first.
class FeaturesTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function; without this check
        // the code below would go on with a half-made application.
        if (HasFatalFailure()) return;
        ui::Feature probe;
        probe.name = "probe";
        probe.attach = [this](ui::WindowShell& shell) {
            ++heard_.windows;
            shell.add_action(ui::ActionEntry{"probe-command"}, [this](ui::WindowShell& s, GVariant*) {
                ++heard_.activations;
                s.show_page("probe-page");
            });
            auto section = base::adopt_ref(g_menu_new());
            g_menu_append(section.get(), "Probe Command", "win.probe-command");
            EXPECT_TRUE(shell.add_menu_section("Tools", G_MENU_MODEL(section.get())));
            // The same section is offered to a menu that doesn't exist, which must be reported as
            // false and not lose the section added above.
            EXPECT_FALSE(shell.add_menu_section("No Such Menu", G_MENU_MODEL(section.get())));
            // The shell is asked from within its own signal, so the entry tells the state at that
            // very moment and not after the window has gone.
            heard_.connections.push_back(
                shell.closed.connect([this, &shell] { heard_.windows_closed.push_back(shell.is_open()); }));
            heard_.page = gtk_label_new("probe");
            shell.add_page("probe-page", "Probe", heard_.page);
            heard_.connections.push_back(shell.settings_changed.connect(
                [this](const config::Settings& old_settings, const config::Settings& new_settings) {
                    heard_.font_sizes.emplace_back(old_settings.font_size, new_settings.font_size);
                }));
        };
        probe.attach_view = [this](ui::WindowShell&, TessarinEditorView* view) {
            heard_.views.push_back(view);
        };
        probe.attach_document = [this](ui::WindowShell&, editor::Document& document) {
            heard_.documents.push_back(&document);
            heard_.connections.push_back(document.changed.connect([this](const editor::TextChange& c) {
                heard_.changes.emplace_back(c.start, c.removed, c.inserted, c.version);
            }));
            heard_.connections.push_back(document.closing.connect([this] { ++heard_.closings; }));
            heard_.connections.push_back(document.loaded.connect([this, &document] {
                auto view = document.view();
                // A document without a view is recorded as an empty text, which keeps the entry
                // count right and fails the comparison with the text expected.
                heard_.loaded_texts.push_back(view ? editor::document_text(view.get()) : "");
            }));
        };
        // Has to come before open(): the tests expect the first window, and the views it starts
        // with, to have passed through the probe.
        ui::register_feature(G_APPLICATION(gtk_app()), std::move(probe));
        window_ = open();
        tabs_ = ui::window_state(window_.get()).tab_view.get();
    }
    void TearDown() override {
        // The connections go first, because their handlers write to heard_ and the windows'
        // closing could still call them. The window's reference follows, before the application is
        // torn down.
        heard_.connections.clear();
        window_.reset();
        AppTest::TearDown();
    }

    Heard heard_;
    base::Ref<ui::MainWindow> window_;
    ui::TabView* tabs_ = nullptr;
};

TEST_F(FeaturesTest, TheActionIsInstalledAfterTheTablesAndRuns) {
    EXPECT_EQ(heard_.windows, 1);
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), "probe-command");
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(g_action_get_enabled(action));
    auto installed = ui::installed_actions(window_.get());
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.back().name, "probe-command") << "a feature's actions come after the tables'";

    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "probe-command", nullptr);
    EXPECT_EQ(heard_.activations, 1);
}

TEST_F(FeaturesTest, TheMenuSectionEndsItsMenu) {
    std::vector<ui::MenuCommand> commands;
    // Flattens the menus into full names in menu order, so the last name beginning with Tools is
    // the end of that menu.
    ui::collect_menu_commands(G_MENU_MODEL(ui::window_state(window_.get()).menu_model.get()), "", commands);
    std::vector<std::string> tools;
    for (auto& command : commands)
        if (command.name.starts_with("Tools")) tools.push_back(command.name);
    ASSERT_FALSE(tools.empty());
    EXPECT_EQ(tools.back(), "Tools \u25b8 Probe Command");
}

TEST_F(FeaturesTest, ThePageJoinsTheBottomPanelAndShowsOnRequest) {
    auto& panel = ui::window_state(window_.get()).terminal_panel;
    ASSERT_TRUE(panel);
    GtkNotebook* notebook = ui::terminal_panel_notebook(panel.get());
    // gtk_notebook_page_num gives -1 for a widget that isn't a page of the notebook, so 0 or more
    // means the label was added.
    const int index = gtk_notebook_page_num(notebook, heard_.page);
    ASSERT_GE(index, 0);
    // The probe's handler calls show_page, which has to reveal the panel as well as choose the
    // page.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "probe-command", nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(panel.get())));
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), index);

    ui::WindowShell& shell = ui::window_shell(window_.get());
    EXPECT_FALSE(shell.show_page("unknown"));
    // From here on the id counts as unknown, like one never added, and heard_.page may point to a
    // label that no longer exists.
    shell.remove_page("probe-page");
    EXPECT_FALSE(shell.show_page("probe-page"));
}

TEST_F(FeaturesTest, EveryNewViewAndItsDocumentAreAttachedAndCloseOnce) {
    // The window may start with views of its own, so the counts below are taken relative to these.
    const size_t before = heard_.views.size();
    EXPECT_EQ(before, ui::views(tabs_).size()) << "the restored session's views too";
    ui::new_document(window_.get());
    ui::new_document(window_.get());
    auto views = ui::views(tabs_);
    ASSERT_EQ(heard_.views.size(), before + 2);
    ASSERT_EQ(heard_.documents.size(), heard_.views.size());
    EXPECT_EQ(heard_.views.back(), views.back().get());
    EXPECT_EQ(heard_.documents.back(), editor::document_of(views.back().get()));

    // views still holds a reference, so the view outlives its removal and closing has to come from
    // the removal itself. The clear below drops that reference, which must not announce it a
    // second time.
    ui::remove_view(tabs_, GTK_WIDGET(views.back().get()));
    EXPECT_EQ(heard_.closings, 1);
    views.clear();
    EXPECT_EQ(heard_.closings, 1) << "closing is heard once, though the view goes afterwards";
}

TEST_F(FeaturesTest, EachEditIsOneChangeWithItsRangeAndVersion) {
    ui::new_document(window_.get());
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_NE(view, nullptr);
    editor::Document* document = editor::document_of(view);
    ASSERT_NE(document, nullptr);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    // Whatever making the document recorded is dropped, and the version is read afterwards, so the
    // expected versions count from here.
    heard_.changes.clear();
    const uint64_t start = document->version();

    GtkTextIter at;
    gtk_text_buffer_get_start_iter(buffer, &at);
    gtk_text_buffer_insert(buffer, &at, "h\u00e9llo\n", -1);  // 6 characters, 7 bytes
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, 1);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, 3);
    gtk_text_buffer_delete(buffer, &b, &a);  // reversed ends still give the range
    // A grouped edit keeps the order of its parts.
    gtk_text_buffer_begin_user_action(buffer);
    // The delete made this iterator invalid, so it has to be fetched again before it is used.
    gtk_text_buffer_get_end_iter(buffer, &at);
    gtk_text_buffer_insert(buffer, &at, "ab", -1);
    gtk_text_buffer_get_start_iter(buffer, &a);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, 1);
    gtk_text_buffer_delete(buffer, &a, &b);
    gtk_text_buffer_end_user_action(buffer);

    using Change = std::tuple<uint32_t, uint32_t, uint32_t, uint64_t>;
    const std::vector<Change> expected = {
        {0, 0, 6, start + 1}, {1, 2, 0, start + 2}, {4, 0, 2, start + 3}, {0, 1, 0, start + 4}};
    EXPECT_EQ(heard_.changes, expected);
    EXPECT_EQ(document->version(), start + 4);
    EXPECT_EQ(editor::document_text(view), "lo\nab");
}

TEST_F(FeaturesTest, SettingsChangedCarriesTheOldAndTheNewSettings) {
    // Works on a clone, so the settings in use keep the old size until the new ones are applied
    // and the signal can carry both.
    config::Settings settings = config::clone_settings(ui::view_settings(tabs_));
    const uint32_t old_size = settings.font_size;
    settings.font_size = old_size + 3;
    ui::apply_settings_to_window(window_.get(), settings);
    ASSERT_EQ(heard_.font_sizes.size(), 1u);
    EXPECT_EQ(heard_.font_sizes[0], std::make_pair(old_size, old_size + 3));
    EXPECT_EQ(ui::window_shell(window_.get()).settings().font_size, old_size + 3);
}

// Closing is heard as the window leaves its application, once, whoever
// still holds the window; another window's features hear nothing of it.
TEST_F(FeaturesTest, ClosedIsHeardOnceWhenTheWindowLeavesItsApplication) {
    auto other = open();
    ASSERT_EQ(heard_.windows, 2);
    EXPECT_TRUE(heard_.windows_closed.empty());
    // window_ still holds the object after this, so the signal has to come from leaving the
    // application and not from the last reference going.
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    EXPECT_EQ(heard_.windows_closed, std::vector<bool>{false});
    EXPECT_TRUE(ui::window_shell(other.get()).is_open());
    // Gone from the application, it never leaves it again.
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    // Drops the fixture's reference, so the object itself may go now; the count must stay at one.
    window_.reset();
    EXPECT_EQ(heard_.windows_closed.size(), 1u);
    gtk_window_destroy(GTK_WINDOW(other.get()));
    EXPECT_EQ(heard_.windows_closed, (std::vector<bool>{false, false}));
}

TEST_F(FeaturesTest, LoadedIsHeardOnceTheWholeTextIsIn) {
    struct Case {
        const char* name;
        size_t piece;  // bytes read per turn of the main loop
    };
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
    // The 200 lines come to 1690 bytes: 10 of 7, 90 of 8 and 100 of 9. A piece of 1 << 20 bytes
    // takes them in one read, while pieces of 64 need 27.
    for (const Case& c : {Case{"at-once.txt", 1 << 20}, Case{"in-pieces.txt", 64}}) {
        SCOPED_TRACE(c.name);
        heard_.loaded_texts.clear();
        ui::set_load_piece_bytes(tabs_, c.piece, c.piece);
        const auto path = home_.work() / c.name;
        test::write_file(path, text);
        ui::open_path(window_.get(), path);
        ASSERT_TRUE(test::run_until([&] { return !heard_.loaded_texts.empty(); }));
        // Comparing the whole vector catches a signal sent after the first piece, which would have
        // recorded only part of the text.
        EXPECT_EQ(heard_.loaded_texts, std::vector<std::string>{text});
    }
}

}  // namespace
