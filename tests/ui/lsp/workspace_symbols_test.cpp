/*
 * Tests the project-wide symbol search from the bottom up: first ranking and status texts as plain
 * functions, then the picker in a window without servers, then searches answered by scripted
 * servers. A test opens files, shows the picker and changes its query; answers come back through
 * the main loop, so results are awaited on the status label and then read from the list's widgets.
 * The state returned by show_workspace_symbols ties these together, holding the picker and a
 * generation that counts query changes. Server scripts have to be written before a file is opened,
 * because opening it is what brings its server up.
 */
#include "ui/lsp/workspace_symbols.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "support/app.h"
#include "ui/lsp/lsp_service.h"
#include "support/home.h"
#include "support/programs.h"
#include "ui/window/actions.h"
#include "ui/documents/opening.h"
#include "ui/window/services.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Expected when the view has no status message of its own to explain the missing server.
constexpr std::string_view NO_SERVER =
    "No language server is running: open one of the project's source files first";

ui::FoundSymbol found(std::string name, uint32_t kind = 12, std::optional<uint32_t> line = std::nullopt,
                      std::string container = {}) {
    ui::FoundSymbol f;
    f.symbol.name = std::move(name);
    f.symbol.kind = kind;
    f.symbol.path = "/p/src/x.rs";
    f.root = fs::path("/p");
    if (line) f.symbol.range = lsp::LspRange{{*line, 2}, {*line, 5}};
    // An empty container leaves the field unset, so the row has no "in" part to show.
    if (!container.empty()) f.symbol.container_name = container;
    return f;
}

std::vector<std::string> names(const std::vector<ui::FoundSymbol>& symbols) {
    std::vector<std::string> out;
    for (const auto& s : symbols) out.push_back(s.symbol.name);
    return out;
}

TEST(WorkspaceSymbolRanking, TiersKeepTheOrderOfArrivalAndNothingIsDropped) {
    std::vector<ui::FoundSymbol> symbols;
    for (const char* name : {"zz", "parser", "Parse", "parse_all", "p_a_r_s_e", "Parse"})
        symbols.push_back(found(name));
    // For "Parse" the two exact names come first, then the names that start with it in another
    // case, then "p_a_r_s_e", which has its letters in order but spread out, and last "zz", which
    // does not match at all. Within a tier the input order stays: "parser" before "parse_all".
    EXPECT_EQ(names(ui::rank_workspace_symbols(symbols, "Parse")),
              (std::vector<std::string>{"Parse", "Parse", "parser", "parse_all", "p_a_r_s_e", "zz"}));
    std::vector<ui::FoundSymbol> many;
    // All 450 names start with the query and share a tier, so the cap alone decides: the first 300
    // stay, s0 to s299.
    for (int i = 0; i < 450; ++i) many.push_back(found("s" + std::to_string(i)));
    const auto capped = ui::rank_workspace_symbols(many, "s");
    ASSERT_EQ(capped.size(), 300u);
    EXPECT_EQ(capped.back().symbol.name, "s299");
}

TEST(WorkspaceSymbolRanking, StatusTexts) {
    EXPECT_EQ(ui::workspace_symbol_status("Foo", 0), "No symbols match \u201cFoo\u201d");
    EXPECT_EQ(ui::workspace_symbol_status("f", 1), "1 symbol");
    EXPECT_EQ(ui::workspace_symbol_status("f", 299), "299 symbols");
    // The text is chosen from the count alone, and 300 is the ranking's cap, so a full list is
    // described as the first part of a longer one.
    EXPECT_EQ(ui::workspace_symbol_status("f", 300), "The first 300 symbols: type more to narrow them");
}

class WorkspaceSymbolsTest : public test::WindowTest {
protected:
    // No language server but a test's own stand-ins: a Rust file here has
    // none, whatever this machine has installed.
    void SetUp() override {
        // Has to come before the base SetUp, which brings up the application, so that the
        // restricted set of programs is already in place when servers are looked up.
        test::use_only_programs(home_.work() / "bin", {"git"});
        test::WindowTest::SetUp();
    }
    static std::string status(const ui::WorkspaceSymbolSearch& state) {
        return gtk_label_get_text(state.picker->status.get());
    }
    static std::string entry_text(const ui::WorkspaceSymbolSearch& state) {
        return gtk_editable_get_text(GTK_EDITABLE(state.picker->entry.get()));
    }
    // The labels of each row: name, kind, place; and what stands before the
    // name: an icon's name, a kind's letter, or nothing.
    struct Row {
        std::string name, kind, place;
        std::string look;
        bool operator==(const Row&) const = default;
    };
    // Relies on the order of the widgets in a row's box: image or letter, name, kind, place. A
    // change to that layout has to be made here too.
    static std::vector<Row> rows(const ui::WorkspaceSymbolSearch& state) {
        std::vector<Row> out;
        GtkWidget* list = GTK_WIDGET(state.picker->list.get());
        for (GtkWidget* row = gtk_widget_get_first_child(list); row; row = gtk_widget_get_next_sibling(row)) {
            GtkWidget* box = gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(row));
            GtkWidget* image = gtk_widget_get_first_child(box);
            GtkWidget* name = gtk_widget_get_next_sibling(image);
            GtkWidget* kind = gtk_widget_get_next_sibling(name);
            GtkWidget* place = gtk_widget_get_next_sibling(kind);
            std::string look;
            // The icon name is asked for only when the image holds one. An empty image leaves look
            // as "", which the tests expect for kinds without a picture.
            if (GTK_IS_LABEL(image))
                look = gtk_label_get_text(GTK_LABEL(image));
            else if (gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ICON_NAME)
                look = gtk_image_get_icon_name(GTK_IMAGE(image));
            out.push_back({gtk_label_get_text(GTK_LABEL(name)), gtk_label_get_text(GTK_LABEL(kind)),
                           gtk_label_get_text(GTK_LABEL(place)), look});
        }
        return out;
    }
    void select(TessarinEditorView* view, int from, int to) {
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, to);
        // The first iterator becomes the cursor and the second the other end, so the cursor sits
        // at the start of the selection.
        gtk_text_buffer_select_range(buffer, &a, &b);
    }
};

TEST_F(WorkspaceSymbolsTest, AOneLineSelectionIsTheFirstQueryAndTheStatusSaysWhyNoServerAnswers) {
    ASSERT_TRUE(ui::action_enabled(window_.get(), G_APPLICATION(gtk_app()), "win.workspace-symbols"));
    TessarinEditorView* view = open_file(home_.work() / "m.rs", "fn parse() {}\nfn other() {}\n");
    // Offsets 3 to 8 of the first line are "parse", without the brackets.
    select(view, 3, 8);
    auto state = ui::show_workspace_symbols(window_.get());
    EXPECT_STREQ(gtk_window_get_title(state->picker->window.lock().get()), "Go to Symbol in Project");
    EXPECT_EQ(entry_text(*state), "parse");
    // No server follows a Rust file here: the view's own reason says why.
    const auto reason = editor::lsp_view(view)->status_message.value_or(std::string(NO_SERVER));
    EXPECT_TRUE(test::run_until([&] { return status(*state) == reason; })) << status(*state);

    ui::lsp_manager(G_APPLICATION(gtk_app()))->set_enabled(false);
    ui::on_workspace_symbol_query_changed(state, "x");
    // This text is set at once by the query change, and the reason replaces it only when the main
    // loop runs. That is why this check does not wait and the next one does.
    EXPECT_EQ(status(*state), "Searching\u2026");
    EXPECT_TRUE(
        test::run_until([&] { return status(*state) == "Language servers are turned off in Preferences"; }));
}

// Two fake servers on PATH before the application reads it: one for C
// and one for Python, each playing the script the test writes for it.
class WorkspaceSymbolsWithServers : public WorkspaceSymbolsTest {
protected:
    void SetUp() override {
        const fs::path bin = home_.work() / "bin";
        for (const char* name : {"clangd", "pyright-langserver"}) {
            // The wrapper carries the name the application looks for and runs the Python server
            // with the script file of the same name, such as clangd.json. exec replaces the shell,
            // so the process the application started is the server itself.
            test::write_file(bin / name, "#!/bin/sh\nexec '" + test::PYTHON + "' '" +
                                             std::string(TESSARIN_SOURCE_DIR) +
                                             "/tests/fixtures/fake_lsp_server.py' '" +
                                             (home_.work() / name).string() + ".json'\n");
            fs::permissions(bin / name, fs::perms(0755));
        }
        // Runs last, because the wrappers must be in place and executable before the application
        // starts.
        WorkspaceSymbolsTest::SetUp();
    }
    void TearDown() override {
        // The application's clients, waited for longer than its own end does.
        auto registry = ui::lsp_manager(G_APPLICATION(app_.get()))->client_registry();
        // The registry was taken out beforehand because this ends the application. Holding it lets
        // the clients still be shut down afterwards, with up to five seconds for them to finish.
        WorkspaceSymbolsTest::TearDown();
        lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
    }
    // Puts the initialize exchange in front of the steps, so a test lists just what comes after
    // it. The name must be one of the two that SetUp made wrappers for.
    void script(const std::string& name, const nlohmann::json& capabilities, const nlohmann::json& steps) {
        nlohmann::json all =
            nlohmann::json::array({{{"expect", "initialize"}, {"reply", {{"capabilities", capabilities}}}}});
        for (const auto& step : steps) all.push_back(step);
        test::write_file(home_.work() / (name + ".json"), all.dump());
    }
    bool running(TessarinEditorView* view) {
        auto& manager = *ui::lsp_manager(G_APPLICATION(gtk_app()));
        return test::run_until([&] {
            // A client that does not exist yet counts as not running, so this can be called right
            // after opening a file.
            auto client = manager.client_for_view(*editor::lsp_view(view));
            return client && client->state() == lsp::ClientState::Running;
        });
    }
};

TEST_F(WorkspaceSymbolsWithServers, ADocumentWhoseServerCannotSearchSaysSoEvenWhenAnotherFindsNothing) {
    script("clangd", {{"workspaceSymbolProvider", true}},
           nlohmann::json::array({{{"expect", "workspace/symbol"}, {"reply", nlohmann::json::array()}}}));
    script("pyright-langserver", nlohmann::json::object(), nlohmann::json::array());
    ASSERT_TRUE(running(open_file(home_.work() / "p" / "c.c", "int x;\n")));
    // Opened last, so the Python file is the current document. Its server offers no search, and
    // that reason must win over the C server's empty result, which alone would read as no match.
    TessarinEditorView* py = open_file(home_.work() / "p" / "m.py", "import markup\n");
    ASSERT_TRUE(running(py));

    auto state = ui::show_workspace_symbols(window_.get());
    ui::on_workspace_symbol_query_changed(state, "Markup");
    EXPECT_TRUE(test::run_until([&] {
        return status(*state) == "pyright-langserver cannot search the project";
    })) << status(*state);
}

// A server another window started for another project knows nothing of
// this window's project: its symbols would open files of that project.
TEST_F(WorkspaceSymbolsWithServers, OnlyTheServersOfTheWindowsProjectAreAsked) {
    auto symbol = [](const char* name, const fs::path& file) {
        nlohmann::json start = {{"line", 0}, {"character", 0}};
        nlohmann::json end = {{"line", 0}, {"character", 1}};
        nlohmann::json location = {{"uri", "file://" + file.string()},
                                   {"range", {{"start", start}, {"end", end}}}};
        return nlohmann::json{{"name", name}, {"kind", 12}, {"location", location}};
    };
    const fs::path py = home_.work() / "py" / "m.py";
    const fs::path c = home_.work() / "other" / "c.c";
    // This server has an answer ready, so if it were asked by mistake its symbol would show up and
    // the count would be 2.
    script("clangd", {{"workspaceSymbolProvider", true}},
           nlohmann::json::array({{{"expect", "workspace/symbol"},
                                   {"reply", nlohmann::json::array({symbol("markup_c", c)})}}}));
    script("pyright-langserver", {{"workspaceSymbolProvider", true}},
           nlohmann::json::array({{{"expect", "workspace/symbol"},
                                   {"reply", nlohmann::json::array({symbol("markup_py", py)})}}}));
    // The sidebar's root sets the window's project to the py directory, which leaves the C file in
    // other outside it.
    ui::set_sidebar_root(ui::sidebar_of(window_.get()), py.parent_path());
    ASSERT_TRUE(running(open_file(py, "def markup(): pass\n")));
    // A second window of the same application starts the C server, so both servers are running
    // when the first window searches.
    auto other = open();
    test::write_file(c, "int markup;\n");
    ui::open_path(other.get(), c);
    ASSERT_TRUE(running(ui::current_view(other.get())));

    auto state = ui::show_workspace_symbols(window_.get());
    ui::on_workspace_symbol_query_changed(state, "markup");
    ASSERT_TRUE(test::run_until([&] { return status(*state) == "1 symbol"; })) << status(*state);
    ASSERT_EQ(rows(*state).size(), 1u);
    EXPECT_EQ(rows(*state).front().name, "markup_py");
}

TEST_F(WorkspaceSymbolsTest, ASelectionOverTwoLinesOrABlankQueryAsksToType) {
    TessarinEditorView* view = open_file(home_.work() / "m.rs", "fn parse() {}\nfn other() {}\n");
    // The first line with its newline takes 14 characters, so a selection from 3 to 18 reaches
    // into the second line and is not used as a query.
    select(view, 3, 18);
    auto state = ui::show_workspace_symbols(window_.get());
    EXPECT_EQ(entry_text(*state), "");
    EXPECT_EQ(status(*state), "Type to search the project");
    // A query typed past is never shown: the blank one after it wins.
    ui::on_workspace_symbol_query_changed(state, "pa");
    ui::on_workspace_symbol_query_changed(state, "   ");
    EXPECT_EQ(status(*state), "Type to search the project");
    // Gives an answer to "pa" the chance to arrive, which must not replace the prompt.
    test::drain_main_context();
    EXPECT_EQ(status(*state), "Type to search the project");
    // Both query changes counted, the blank one as well, while opening the picker with no query
    // did not.
    EXPECT_EQ(state->generation, 2u);
}

TEST_F(WorkspaceSymbolsTest, RowsShowKindContainerAndPlaceAndChoosingOpensTheFile) {
    const fs::path root = home_.work() / "proj";
    const fs::path file = root / "src/lib.rs";
    open_file(file, "one\ntwo\nthree\n");
    auto state = ui::show_workspace_symbols(window_.get());
    auto a = found("Alpha", 24, 2, "Outer");
    a.symbol.path = file;
    a.root = root;
    auto b = found("beta", 0);
    b.symbol.path = file;
    b.root = std::nullopt;
    ui::workspace_symbol_row(*state, {a, b});
    EXPECT_EQ(rows(*state), (std::vector<Row>{{"Alpha", "event in Outer", "src/lib.rs:3", ""},
                                              {"beta", "symbol", file.string(), ""}}));
    // A function's letter alone: the toolkit's icon draws it over braces.
    ui::workspace_symbol_row(*state, {found("f", 12), found("v", 13)});
    EXPECT_EQ(rows(*state).front().look, "\u0192");
    EXPECT_EQ(rows(*state).back().look, "lang-variable-symbolic");

    ui::workspace_symbol_row(*state, {a, b});
    // Without a range: line 1, column 1.
    editor::go_to_line(ui::current_view(tabs_), 3);
    ui::on_workspace_symbol_chosen(state, 1);
    EXPECT_TRUE(
        test::run_until([&] { return editor::cursor_line_column(ui::current_view(tabs_)).first == 1; }));
    EXPECT_EQ(ui::current_path(tabs_), file);
    EXPECT_EQ(editor::cursor_line_column(ui::current_view(tabs_)), (std::pair<uint32_t, uint32_t>{1, 1}));
}

}  // namespace
