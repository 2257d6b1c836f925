/*
 * Drives the symbol picker from opening it to the jump it makes, with symbols found by the
 * built-in patterns because no language server can be started. Opening returns a shared state
 * whose status reads "Loading…" until a worker's scan arrives; after that, tests filter the
 * entries and read rows, status and selection back from the widgets. One test swaps in hand-made
 * entries to pin down nesting and match order. The others cover choosing a row, Enter before the
 * scan is done, closing early, and the jump history that choosing feeds.
 */
#include "ui/search/go_to_symbol.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "ui/lsp/lsp_service.h"
#include "support/home.h"
#include "support/programs.h"
#include "ui/window/actions.h"
#include "ui/window/go_back.h"
#include "ui/documents/opening.h"
#include "ui/window/services.h"
#include "ui/window/tabs.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Follows the count in the status, as in "1 symbol found by Tessarin — No language server is
// following this document".
constexpr std::string_view NO_SERVER =
    "found by Tessarin \u2014 No language server is following this document";
// Markdown's server is not installed: the note says which one to install.
constexpr std::string_view NO_MARKDOWN_SERVER =
    "found by Tessarin \u2014 No language server (install marksman)";

class GoToSymbolTest : public test::WindowTest {
protected:
    // No language server at all: the symbols are the patterns' own and the
    // notes name what is missing, whatever this machine has installed.
    void SetUp() override {
        // Comes before the base SetUp so that the window is already created with the narrowed set
        // of programs. Only git stays available.
        test::use_only_programs(home_.work() / "bin", {"git"});
        test::WindowTest::SetUp();
    }
    // The defaulted comparison includes the margin, so expected rows must give the indent in
    // pixels as well as the texts.
    struct Row {
        std::string name, description, line;
        int margin = 0;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(const ui::OutlineState& state) {
        std::vector<Row> out;
        GtkWidget* list = GTK_WIDGET(state.picker->list.get());
        for (GtkWidget* row = gtk_widget_get_first_child(list); row; row = gtk_widget_get_next_sibling(row)) {
            GtkWidget* box = gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(row));
            // The first child of the box is skipped; name, description and line follow it in that
            // order. Reordering the row's widgets breaks this walk.
            GtkWidget* name = gtk_widget_get_next_sibling(gtk_widget_get_first_child(box));
            GtkWidget* description = gtk_widget_get_next_sibling(name);
            GtkWidget* line = gtk_widget_get_next_sibling(description);
            out.push_back({gtk_label_get_text(GTK_LABEL(name)), gtk_label_get_text(GTK_LABEL(description)),
                           gtk_label_get_text(GTK_LABEL(line)), gtk_widget_get_margin_start(box)});
        }
        return out;
    }
    static std::vector<std::string> names(const ui::OutlineState& state) {
        std::vector<std::string> out;
        for (const Row& row : rows(state)) out.push_back(row.name);
        return out;
    }
    static std::string status(const ui::OutlineState& state) {
        return gtk_label_get_text(state.picker->status.get());
    }
    static size_t selected(const ui::OutlineState& state) {
        GtkListBoxRow* row = gtk_list_box_get_selected_row(state.picker->list.get());
        // SIZE_MAX stands for no selection, so it cannot be taken for row 0.
        return row ? static_cast<size_t>(gtk_list_box_row_get_index(row)) : SIZE_MAX;
    }
    std::shared_ptr<ui::OutlineState> open_loaded() {
        auto state = ui::show_go_to_symbol(window_.get());
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void.
        // Callers therefore check the result for null themselves.
        EXPECT_TRUE(state);
        if (state) {
            EXPECT_TRUE(test::run_until([&] { return status(*state) != "Loading\u2026"; }));
        }
        return state;
    }
    static lsp::OutlineEntry entry(std::string name, std::string kind, uint32_t depth, uint32_t first,
                                   uint32_t last, std::optional<std::string> container = std::nullopt) {
        lsp::OutlineEntry e;
        e.name = std::move(name);
        e.kind_label = std::move(kind);
        e.glyph = "\u2022";
        e.depth = depth;
        e.line = first;
        e.first_line = first;
        e.last_line = last;
        e.container = std::move(container);
        return e;
    }
};

TEST_F(GoToSymbolTest, AMarkdownDocumentListsItsHeadingsIndentedFoundByThePatterns) {
    // Without a document the action does nothing.
    while (ui::current_view(tabs_)) ui::close_current_tab(tabs_);
    EXPECT_FALSE(ui::show_go_to_symbol(window_.get()));
    ASSERT_TRUE(ui::action_enabled(window_.get(), G_APPLICATION(gtk_app()), "win.goto-symbol"));
    TessarinEditorView* view =
        open_file(home_.work() / "notes.md", "# Intro\ntext\n## Setup\n### Notes ###\n");
    ASSERT_TRUE(view);
    ASSERT_EQ(editor::document(view).language_name, "Markdown");
    auto state = open_loaded();
    ASSERT_TRUE(state);
    // Headings are indented by two spaces in the name for each level, so "Notes" gets four, and
    // the margin stays 6 for all three. The closing ### is not part of the name.
    EXPECT_EQ(rows(*state), (std::vector<Row>{{"Intro", "heading", "line 1", 6},
                                              {"  Setup", "heading", "line 3", 6},
                                              {"    Notes", "heading", "line 4", 6}}));
    EXPECT_EQ(status(*state), fmt::format("3 symbols {}", NO_MARKDOWN_SERVER));
    // The cursor at the start: the last symbol starting at or above it.
    EXPECT_EQ(selected(*state), 0u);

    // Blanks around the query and its case are ignored: "  SET " finds "Setup". The message for no
    // match quotes the query as it was searched, trimmed and in lower case.
    ui::show_outline_results(*state, "  SET ");
    EXPECT_EQ(status(*state), fmt::format("1 of 3 symbols {}", NO_MARKDOWN_SERVER));
    ui::show_outline_results(*state, " Foo ");
    EXPECT_EQ(status(*state), fmt::format("No symbols match \u201cfoo\u201d {}", NO_MARKDOWN_SERVER));
    EXPECT_TRUE(rows(*state).empty());
}

TEST_F(GoToSymbolTest, NestedEntriesIndentTierOrderAndTheSymbolAtTheCursor) {
    open_file(home_.work() / "s.rs", "struct S {}\n");
    auto state = open_loaded();
    ASSERT_TRUE(state);
    // The fields are replaced only after open_loaded has seen the scan finish, so that its result
    // is not still on the way.
    state->source_note = "from server";
    // S spans lines 0-9 holding a (2-4) and b (5-8); then free-standing names.
    state->entries = {entry("S", "struct", 0, 0, 9),        entry("a", "method", 1, 2, 4, "S"),
                      entry("b", "method", 1, 5, 8, "S"),   entry("ba", "function", 0, 10, 10),
                      entry("xaxb", "function", 0, 11, 11), entry("abc", "function", 0, 12, 12),
                      entry("Ab", "function", 0, 13, 13)};
    state->entries[1].detail = "fn a()";
    state->cursor_line = 3;
    ui::show_outline_results(*state, "");
    const auto all = rows(*state);
    ASSERT_EQ(all.size(), 7u);
    // Depth 1 adds 18 to the margin, giving 24 against 6. Once a query is typed the list is flat:
    // the same row is back at 6 and names its container in the description instead.
    EXPECT_EQ(all[1].margin, all[0].margin + 18);
    EXPECT_EQ(all[1].description, "fn a()");
    // The cursor on line 3 lies in S and in a: the later (innermost) one.
    EXPECT_EQ(selected(*state), 1u);
    EXPECT_EQ(status(*state), "7 symbols from server");

    ui::show_outline_results(*state, "a");
    EXPECT_EQ(rows(*state).front(), (Row{"a", "fn a() \u2014 in S", "line 3", 6}));
    // An exact name wins over a longer one: "b" comes before "ba", although both begin with the
    // query.
    ui::show_outline_results(*state, "b");
    EXPECT_EQ(rows(*state).front(), (Row{"b", "method \u2014 in S", "line 6", 6}));
    ui::show_outline_results(*state, "ab");
    // Three grades of match in order: "Ab" equals the query apart from case, "abc" starts with it,
    // and "xaxb" only has its letters in sequence. "ba" has them the wrong way round and is left
    // out.
    EXPECT_EQ(names(*state), (std::vector<std::string>{"Ab", "abc", "xaxb"}));
    EXPECT_EQ(status(*state), "3 of 7 symbols from server");
    // With a query the best match is selected, whatever symbol the cursor is in.
    EXPECT_EQ(selected(*state), 0u);

    // Above every symbol: row 0.
    state->entries.erase(state->entries.begin(), state->entries.begin() + 3);
    state->cursor_line = 1;
    ui::show_outline_results(*state, "");
    EXPECT_EQ(selected(*state), 0u);
    // Leaves only "ba", to check the singular. A typed query gives the "of" form even when it
    // matches everything.
    state->entries.resize(1);
    ui::show_outline_results(*state, "");
    EXPECT_EQ(status(*state), "1 symbol from server");
    ui::show_outline_results(*state, "b");
    EXPECT_EQ(status(*state), "1 of 1 symbol from server");
}

TEST_F(GoToSymbolTest, ChoosingInAnUntitledDocumentMovesTheCursorWithoutHistory) {
    ui::new_document(window_.get());
    TessarinEditorView* view = ui::current_view(tabs_);
    editor::set_language(view, "c");
    editor::set_text(view, "#include <stdio.h>\n\nint main(void) {\n  return 0;\n}\n");
    auto state = open_loaded();
    ASSERT_TRUE(state);
    ASSERT_EQ(names(*state), (std::vector<std::string>{"main"}));
    EXPECT_EQ(status(*state), fmt::format("1 symbol {}", NO_SERVER));
    // The symbols are already loaded, so Enter moves the cursor within this call and the loop need
    // not turn. An untitled document has no path to go back to, hence the empty history.
    g_signal_emit_by_name(state->picker->entry.get(), "activate");
    EXPECT_EQ(editor::cursor_line_column(view), (std::pair<uint32_t, uint32_t>{3, 1}));
    EXPECT_TRUE(ui::go_back_history(window_.get()).empty());
}

// Enter typed before the symbols came (they are scanned on a worker) goes
// to the best match for the text typed once they are here.
TEST_F(GoToSymbolTest, EnterBeforeTheSymbolsCameGoesToTheBestMatchOnceTheyAre) {
    TessarinEditorView* view =
        open_file(home_.work() / "tool.py", "import os\n\nclass Tool:\n    def run(self):\n        pass\n");
    // Not open_loaded, which would wait until the symbols are here and so miss the state under
    // test.
    auto state = ui::show_go_to_symbol(window_.get());
    ASSERT_TRUE(state);
    ASSERT_EQ(status(*state), "Loading\u2026");
    gtk_editable_set_text(GTK_EDITABLE(state->picker->entry.get()), "run");
    g_signal_emit_by_name(state->picker->entry.get(), "activate");
    EXPECT_TRUE(test::run_until([&] { return editor::cursor_line_column(view).first == 4; }))
        << status(*state);
}

TEST_F(GoToSymbolTest, ChoosingInASavedDocumentRemembersThePlaceLeft) {
    const fs::path path = home_.work() / "tool.py";
    TessarinEditorView* view =
        open_file(path, "import os\n\nclass Tool:\n    def run(self):\n        pass\n");
    auto state = open_loaded();
    ASSERT_TRUE(state);
    ASSERT_EQ(names(*state), (std::vector<std::string>{"Tool", "run"}));
    ui::on_outline_chosen(state, 1);
    EXPECT_TRUE(test::run_until([&] { return editor::cursor_line_column(view).first == 4; }));
    EXPECT_EQ(ui::go_back_history(window_.get()), (std::deque<ui::JumpPosition>{{path, 0}}));
    // Past the rows nothing happens.
    ui::on_outline_chosen(state, 7);
}

TEST_F(GoToSymbolTest, WithServersOffTheNoteSaysSoAndClosingEarlyLeavesNothing) {
    ui::lsp_manager(G_APPLICATION(gtk_app()))->set_enabled(false);
    open_file(home_.work() / "a.go", "func main() {}\n");
    auto state = open_loaded();
    ASSERT_TRUE(state);
    EXPECT_EQ(status(*state),
              "1 symbol found by Tessarin \u2014 Language servers are turned off in Preferences");

    std::weak_ptr<ui::OutlineState> weak;
    {
        auto early = ui::show_go_to_symbol(window_.get());
        weak = early;
        // The window is held only weakly by the picker; the temporary from lock() keeps it alive
        // until the close call has returned.
        gtk_window_close(early->picker->window.lock().get());
    }
    // Checked before the loop turns again: closing must drop the window's hold on the state at
    // once, and the running scan must not own it either.
    EXPECT_TRUE(weak.expired());
    // The scan it started finds the window gone.
    EXPECT_TRUE(test::run_until_quiet());
}

TEST_F(GoToSymbolTest, JumpHistoryKeepsTheNewestHundredPlaces) {
    const fs::path a = home_.work() / "a.txt";
    const fs::path b = home_.work() / "b.txt";
    open_file(a, "one\ntwo\n");
    open_file(b, "three\n");
    // Each jump goes to the other file, starting from b, so all 120 leave a place worth recording
    // and the limit is passed. The last one, i = 119, goes from a to b, which makes a the newest
    // entry, at the back.
    for (int i = 0; i < 120; ++i) ui::jump_to_location(window_.get(), i % 2 ? b : a, 1, 1);
    const auto& history = ui::go_back_history(window_.get());
    EXPECT_EQ(history.size(), ui::GO_BACK_LIMIT);
    EXPECT_EQ(history.back().path, a);
    EXPECT_EQ(ui::current_path(tabs_), b);
}

}  // namespace
