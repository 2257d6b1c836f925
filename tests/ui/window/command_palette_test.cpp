/*
 * Drives the command palette of a real window: opening it, narrowing it by a query and running a
 * row. The palette's commands come from the window's menus, its shown vector holds indices into
 * them in row order, and its picker holds the widgets, so the tests hold these against each other.
 * fill_command_palette changes the rows at once, while text set in the entry reaches them later,
 * through the main loop. run_palette_command takes a row index, not an index into the commands.
 */
#include "ui/window/command_palette.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "base/text.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/actions.h"
#include "ui/window/menus.h"
#include "ui/window/window_shell.h"

using namespace tessarin;

namespace {

class CommandPaletteTest : public test::WindowTest {
protected:
    // The item, path and accelerator labels of each row, in order.
    struct Row {
        std::string item, path, accel;
    };
    // Reads the labels from the widgets and not from the palette's vectors, so what the user sees
    // is checked too. It relies on each row holding a box whose first three children are labels in
    // the order of Row's fields; a change to the row's layout has to be followed here.
    static std::vector<Row> rows(const ui::CommandPalette& palette) {
        std::vector<Row> out;
        GtkWidget* list = GTK_WIDGET(palette.picker->list.get());
        for (GtkWidget* row = gtk_widget_get_first_child(list); row; row = gtk_widget_get_next_sibling(row)) {
            GtkWidget* box = gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(row));
            GtkWidget* item = gtk_widget_get_first_child(box);
            GtkWidget* path = gtk_widget_get_next_sibling(item);
            GtkWidget* accel = gtk_widget_get_next_sibling(path);
            out.push_back({gtk_label_get_text(GTK_LABEL(item)), gtk_label_get_text(GTK_LABEL(path)),
                           gtk_label_get_text(GTK_LABEL(accel))});
        }
        return out;
    }
    static std::string status(const ui::CommandPalette& palette) {
        return gtk_label_get_text(palette.picker->status.get());
    }
    // The row index of the command with that name among the shown rows.
    static size_t row_of(const ui::CommandPalette& palette, std::string_view name) {
        // A row is a position in shown, not in commands: with shown {4, 0}, the name of
        // commands[0] gives row 1.
        for (size_t i = 0; i < palette.shown.size(); ++i)
            if (palette.commands[palette.shown[i]].name == name) return i;
        ADD_FAILURE() << "no row " << name;
        // Past every row, so a caller that goes on after the recorded failure doesn't get the
        // index of some other command.
        return SIZE_MAX;
    }
    // Counts the GIO criticals while it lives.
    struct CriticalCounter {
        int count = 0;
        guint id;
        // The handler keeps a pointer to count, so the counter has to stay where it was built, and
        // a copy would remove the same handler twice. Warnings of the domain are counted along
        // with the criticals.
        CriticalCounter() {
            id = g_log_set_handler(
                "GLib-GIO", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer data) { ++*static_cast<int*>(data); },
                &count);
        }
        ~CriticalCounter() { g_log_remove_handler("GLib-GIO", id); }
    };
};

TEST_F(CommandPaletteTest, BlankQueriesShowEveryCommandAndOthersTheBestMatches) {
    // More commands than a query shows.
    auto many = base::adopt_ref(g_menu_new());
    // The 200 items share one action and differ only by label, and each must stay a command of its
    // own. The window's own menus then take the total above 200.
    for (int i = 0; i < 200; ++i)
        g_menu_append(many.get(), fmt::format("Script {}", i).c_str(), "win.new-file");
    ASSERT_TRUE(ui::window_shell(window_).add_menu_section("Tools", G_MENU_MODEL(many.get())));
    auto palette = ui::show_command_palette(window_);
    const size_t all = palette->commands.size();
    ASSERT_GT(all, 200u);
    EXPECT_EQ(palette->shown.size(), all);
    EXPECT_EQ(status(*palette), base::counted(all, "command", "commands"));
    EXPECT_EQ(palette->commands.front().name, "File \u25b8 New");
    EXPECT_EQ(rows(*palette).front().item, "New");
    EXPECT_EQ(rows(*palette).front().path, "File");

    struct Case {
        std::string query;
        size_t rows;
    };
    for (const Case& c :
         std::vector<Case>{{"   ", all}, {"", all}, {"zzzzqqq", 0}, {"/", 200}, {"script", 200}}) {
        // A blank query lists everything, while "/" and "script" come to exactly 200 rows. The
        // index vector, the picker's count, the widgets and the status text must agree after each
        // refill, also when nothing matches.
        ui::fill_command_palette(*palette, c.query);
        EXPECT_EQ(palette->shown.size(), c.rows) << c.query;
        EXPECT_EQ(palette->picker->shown, c.rows) << c.query;
        EXPECT_EQ(rows(*palette).size(), c.rows) << c.query;
        EXPECT_EQ(status(*palette), base::counted(c.rows, "command", "commands")) << c.query;
    }
    // Blank: menu order.
    ui::fill_command_palette(*palette, " \t");
    for (size_t i = 0; i < palette->shown.size(); ++i) ASSERT_EQ(palette->shown[i], i);

    // Typing in the entry refills the list.
    gtk_editable_set_text(GTK_EDITABLE(palette->picker->entry.get()), "enc utf");
    // The shorter list is the sign that the delayed refill has run; read right after the text was
    // set, shown would still hold every command.
    ASSERT_TRUE(test::run_until([&] { return palette->shown.size() < all; }));
    EXPECT_EQ(palette->commands[palette->shown.front()].name,
              "Document \u25b8 Encoding \u25b8 Unicode (UTF-8)");

    // One row: the noun in the singular.
    palette->commands.resize(1);
    ui::fill_command_palette(*palette, "");
    EXPECT_EQ(status(*palette), "1 command");
}

TEST_F(CommandPaletteTest, ListsOnlyEnabledCommandsWithTheirAcceleratorLabels) {
    auto commands = ui::palette_commands(window_);
    for (const auto& command : commands)
        EXPECT_TRUE(ui::action_enabled(window_, G_APPLICATION(gtk_app()), command.action)) << command.name;
    auto named = [&](std::string_view name) {
        return std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.name == name; });
    };
    // Without a project its commands are disabled; placeholders have no action.
    EXPECT_EQ(named("Project \u25b8 Close Project"), commands.end());
    auto palette_item = named("Tools \u25b8 Command Palette\u2026");
    ASSERT_NE(palette_item, commands.end());
    // The expected label is asked of GTK and not written out, because the way a shortcut is
    // spelled depends on the platform and the language.
    EXPECT_EQ(palette_item->accelerator_label,
              base::take_string(
                  gtk_accelerator_get_label(GDK_KEY_p, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK))));
    auto utf8 = named("Document \u25b8 Encoding \u25b8 Unicode (UTF-8)");
    ASSERT_NE(utf8, commands.end());
    // The action's name doesn't tell one encoding from another, so the target string has to be
    // carried along with it.
    EXPECT_EQ(utf8->action, "win.encoding");
    EXPECT_STREQ(g_variant_get_string(utf8->target.get(), nullptr), "utf-8");
    EXPECT_EQ(utf8->accelerator_label, "");
}

TEST_F(CommandPaletteTest, LabelsAreShownAsTyped) {
    auto scripts = base::adopt_ref(g_menu_new());
    // Read as Pango markup, the tags would vanish from the label and the bare & would be an error,
    // so the text comes back unchanged only if it is set as plain text.
    g_menu_append(scripts.get(), "<b>Tom & Jerry</b>", "win.new-file");
    auto labelled = base::adopt_ref(g_menu_new());
    // The label of a section joins the path like that of a submenu, which is why the row's path
    // below ends in Scripts.
    g_menu_append_section(labelled.get(), "Scripts", G_MENU_MODEL(scripts.get()));
    ASSERT_TRUE(ui::window_shell(window_).add_menu_section("Tools", G_MENU_MODEL(labelled.get())));
    auto palette = ui::show_command_palette(window_);
    ui::fill_command_palette(*palette, "tom jerry");
    ASSERT_FALSE(rows(*palette).empty());
    EXPECT_EQ(rows(*palette).front().item, "<b>Tom & Jerry</b>");
    EXPECT_EQ(rows(*palette).front().path, "Tools \u25b8 Scripts");
}

TEST_F(CommandPaletteTest, ALabelTypedInFullComesFirst) {
    auto palette = ui::show_command_palette(window_);
    struct Case {
        const char* query;
        const char* first;
    };
    // Fuzzy scores alone put Focus Mode above Vi Mode for "Vi Mode".
    for (const Case& c :
         {Case{"Vi Mode", "View \u25b8 Vi Mode"}, Case{"vi mode ", "View \u25b8 Vi Mode"},
          Case{"FOCUS MODE", "View \u25b8 Focus Mode"}, Case{"view \u25b8 vi mode", "View \u25b8 Vi Mode"}}) {
        // A trailing space and other letter case still count as the label typed in full, and so
        // does the whole name with its path, as in the last case.
        ui::fill_command_palette(*palette, c.query);
        ASSERT_FALSE(palette->shown.empty()) << c.query;
        EXPECT_EQ(palette->commands[palette->shown.front()].name, c.first) << c.query;
    }
}

TEST_F(CommandPaletteTest, RunningARowClosesThePaletteAndActivatesItsCommand) {
    // The text is plain ASCII, whose bytes are the same in UTF-8 and Windows-1252, so switching
    // between the two has nothing to convert.
    open_file(home_.work() / "a.txt", "text\n");
    GAction* encoding = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), "encoding");
    auto encoding_state = [&] {
        // g_action_get_state hands over a reference, which the GVariantPtr holds until the string
        // has been copied out.
        return std::string(
            g_variant_get_string(base::GVariantPtr(g_action_get_state(encoding)).get(), nullptr));
    };

    auto palette = ui::show_command_palette(window_);
    // Weak references here and for the window, so that the test itself keeps neither alive. After
    // the reset below the palette lives only through what the open picker holds, and it must be
    // gone once its command has run.
    std::weak_ptr<ui::CommandPalette> weak = palette;
    base::WeakRef<GtkWindow> picker_window(palette->picker->window.lock().get());
    ui::fill_command_palette(*palette, "1252");
    ASSERT_FALSE(palette->shown.empty());
    EXPECT_EQ(palette->commands[palette->shown.front()].name,
              "Document \u25b8 Encoding \u25b8 Western (Windows-1252, ISO-8859-1)");
    palette.reset();
    // Enter in the entry runs the selected row, row 0.
    g_signal_emit_by_name(weak.lock()->picker->entry.get(), "activate");
    EXPECT_EQ(encoding_state(), "windows-1252");
    EXPECT_FALSE(weak.lock());
    EXPECT_TRUE(test::run_until([&] { return !picker_window.lock(); }));

    // The first Encoding item runs `win.encoding` with "utf-8".
    palette = ui::show_command_palette(window_);
    ui::run_palette_command(palette, row_of(*palette, "Document \u25b8 Encoding \u25b8 Unicode (UTF-8)"));
    EXPECT_EQ(encoding_state(), "utf-8");

    // About runs on the application.
    GAction* about = g_action_map_lookup_action(G_ACTION_MAP(gtk_app()), "about");
    int abouts = 0;
    base::connect<void(GSimpleAction*, GVariant*)>(about, "activate",
                                                   [&abouts](GSimpleAction*, GVariant*) { ++abouts; });
    palette = ui::show_command_palette(window_);
    ui::run_palette_command(palette, row_of(*palette, "Help \u25b8 About Tessarin"));
    EXPECT_EQ(abouts, 1);
    // An index past the rows does nothing.
    palette = ui::show_command_palette(window_);
    // shown.size() is the first index without a row. The palette stays open here, whereas running
    // a real row closes it.
    ui::run_palette_command(palette, palette->shown.size());
    EXPECT_TRUE(palette->picker->window.lock());
}

// Return typed right after the last letter comes before the entry's delayed
// "search-changed", while the rows are still every command with File ▸ New
// first: it runs the best match for the text typed.
TEST_F(CommandPaletteTest, EnterRunsTheBestMatchForTheTextTypedBeforeTheListFollowedIt) {
    std::map<std::string, int> runs;
    for (const char* name : {"new-file", "play-macro-repeatedly"}) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), name);
        ASSERT_TRUE(action) << name;
        base::connect<void(GSimpleAction*, GVariant*)>(
            action, "activate", [&runs, name](GSimpleAction*, GVariant*) { ++runs[name]; });
    }
    auto palette = ui::show_command_palette(window_);
    ASSERT_EQ(palette->commands[palette->shown.front()].name, "File \u25b8 New");
    gtk_editable_set_text(GTK_EDITABLE(palette->picker->entry.get()), "play macro repeatedly");
    // Nothing may turn the main loop between setting the text and the activate below, or the
    // delayed signal could refill the list first. This makes sure the rows are still the old ones.
    ASSERT_EQ(palette->shown.size(), palette->commands.size()) << "the list followed the text at once";
    g_signal_emit_by_name(palette->picker->entry.get(), "activate");
    // Comparing the whole map also rules out a second run and a run of new-file, the stale first
    // row, which would add a key of its own.
    EXPECT_EQ(runs, (std::map<std::string, int>{{"play-macro-repeatedly", 1}}));
}

TEST_F(CommandPaletteTest, ACommandDisabledOrGoneMeanwhileDoesNothing) {
    GAction* new_file = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), "new-file");
    int runs = 0;
    base::connect<void(GSimpleAction*, GVariant*)>(new_file, "activate",
                                                   [&runs](GSimpleAction*, GVariant*) { ++runs; });
    CriticalCounter criticals;

    auto palette = ui::show_command_palette(window_);
    const size_t row = row_of(*palette, "File \u25b8 New");
    // Disabled only after the palette listed it, so its row is still there and the state has to be
    // looked at when the row is run.
    g_simple_action_set_enabled(G_SIMPLE_ACTION(new_file), FALSE);
    ui::run_palette_command(palette, row);
    EXPECT_EQ(runs, 0);
    // The palette closes even though its command could not run.
    EXPECT_FALSE(palette->picker->window.lock());

    g_simple_action_set_enabled(G_SIMPLE_ACTION(new_file), TRUE);
    palette = ui::show_command_palette(window_);
    const size_t close_tab = row_of(*palette, "File \u25b8 Close Tab");
    g_action_map_remove_action(G_ACTION_MAP(window_.get()), "close-tab");
    ui::run_palette_command(palette, close_tab);
    // The counter was set up before the first palette, so it covers both runs: neither the
    // disabled action nor the removed one may draw a complaint from GIO.
    EXPECT_EQ(criticals.count, 0);
}

}  // namespace
