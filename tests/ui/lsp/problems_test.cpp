// The Problems page: its rows, order and summary, Next and Previous
// Problem, and how it follows the manager, with the scripted fake server
// publishing for open files and for files that are not open.

#include "ui/lsp/problems.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "editor/lsp/diagnostics.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "editor/view/navigation.h"
#include "lsp/diagnostics.h"
#include "lsp/protocol.h"
#include "ui/lsp/code_actions.h"
#include "support/keys.h"
#include "support/manual_clock.h"
#include "ui/lsp/lsp_service.h"
#include "ui/lsp/fake_clangd_fixture.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"

using namespace tessarin;
using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;
using lsp::DiagnosticSeverity;

namespace {

// The text comes last among the arguments, so that most calls can leave it out, but it is the
// second field of the row. Line and column are stored as given, counted from zero.
ui::ProblemRow row(const char* path, uint32_t line, uint32_t column,
                   DiagnosticSeverity severity = DiagnosticSeverity::Error, std::string text = "t") {
    return ui::ProblemRow{path, std::move(text), std::nullopt, line, column, severity};
}

// Line and column are printed as the row holds them, counted from zero, whereas rows() in the
// fixture below adds one to both.
std::vector<std::string> places(const std::vector<ui::ProblemRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.path.string() + ":" + std::to_string(r.line) + ":" + std::to_string(r.column) + ":" +
                      r.text);
    return out;
}

// The range lies on one line and its end is exclusive, so 4 to 5 covers a single character.
// Severity is the protocol's number: 1 error, 2 warning, 3 information, 4 hint.
json diagnostic(uint32_t line, uint32_t from, uint32_t to, int severity, std::string message) {
    return {
        {"range",
         {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}}},
        {"severity", severity},
        {"message", std::move(message)}};
}

// A notification carries no id, so the client sends no reply to it and a script can go straight on
// to its next step.
json publish(const fs::path& path, json diagnostics) {
    return {{"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", lsp::path_to_uri(path)}, {"diagnostics", std::move(diagnostics)}}}};
}

// `count` errors, one on each line of a text of as many lines.
std::pair<json, std::string> errors_one_a_line(uint32_t count) {
    json list = json::array();
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        list.push_back(diagnostic(i, 0, 1, 1, "e" + std::to_string(i)));
        // The text is ten characters wide, so the range 0 to 1 of each diagnostic has a real
        // character to stand on.
        text += "int value;\n";
    }
    return {list, text};
}

}  // namespace

TEST(ProblemRows, SortByPathComponentsPlaceThenSeverity) {
    // Three rows share the place 0:0 in b.c, so there only the severity can put the error first.
    // The two warnings tie on severity as well and come out in the order they went in, which is
    // also the order of their texts.
    std::vector<ui::ProblemRow> rows{
        row("/w/b.c", 0, 0, DiagnosticSeverity::Warning, "b-warning"),
        row("/w/a/z.c", 3, 0, DiagnosticSeverity::Error, "z"),
        row("/w/b.c", 0, 0, DiagnosticSeverity::Error, "b-error"),
        row("/w/a.c", 9, 2, DiagnosticSeverity::Information, "a-late"),
        row("/w/a.c", 9, 1, DiagnosticSeverity::Information, "a-early"),
        row("/w/b.c", 0, 0, DiagnosticSeverity::Warning, "b-warning-2"),
    };
    ui::sort_problem_rows(rows);
    // "/w/a/z.c" orders before "/w/a.c": components, not characters.
    EXPECT_EQ(places(rows), (std::vector<std::string>{"/w/a/z.c:3:0:z", "/w/a.c:9:1:a-early",
                                                      "/w/a.c:9:2:a-late", "/w/b.c:0:0:b-error",
                                                      "/w/b.c:0:0:b-warning", "/w/b.c:0:0:b-warning-2"}));
    // Information rows are counted as notes. The three files are a/z.c, a.c and b.c; several rows
    // in one file count it once.
    EXPECT_EQ(ui::problem_rows_summary(rows), "2 errors, 2 warnings, 2 notes in 3 files");
    EXPECT_EQ(ui::problem_rows_summary({}), "No problems found by the language servers");
}

TEST(ProblemRows, StepTargetsWrapAndFollowTheCursor) {
    // The rows are already in list order, and the targets below are indexes into it: 0 and 1 are
    // in a.c, 2 is in b.c.
    const std::vector<ui::ProblemRow> rows{row("/w/a.c", 1, 1), row("/w/a.c", 5, 3), row("/w/b.c", 2, 0)};
    auto at = [](const char* path, uint32_t line, uint32_t column) {
        return std::optional<ui::ProblemCursor>(ui::ProblemCursor{path, line, column});
    };
    struct Case {
        const char* name;
        std::optional<size_t> selected;
        std::optional<ui::ProblemCursor> cursor;
        bool forward;
        size_t target;
    };
    // A selected row steps by one index and wraps at either end. Without one, the cursor decides:
    // next takes the first row strictly after it, previous the last row strictly before it. From
    // a.c 5:3, the place of row 1 itself, they give 2 and 0, so a caret standing on a problem does
    // not stay there. With neither, next starts at the first row and previous at the last.
    const Case cases[] = {
        {"next after the last selected wraps", 2, std::nullopt, true, 0},
        {"previous before the first selected wraps", 0, std::nullopt, false, 2},
        {"a selection wins over the cursor", 0, at("/w/b.c", 9, 0), true, 1},
        {"no cursor, next", std::nullopt, std::nullopt, true, 0},
        {"no cursor, previous", std::nullopt, std::nullopt, false, 2},
        {"after the file's last goes to the next file", std::nullopt, at("/w/a.c", 9, 0), true, 2},
        {"after everything wraps to the first", std::nullopt, at("/w/c.c", 0, 0), true, 0},
        {"previous from a problem's own place", std::nullopt, at("/w/a.c", 5, 3), false, 0},
        {"next from a problem's own place", std::nullopt, at("/w/a.c", 5, 3), true, 2},
        {"previous before everything wraps to the last", std::nullopt, at("/w/a.c", 0, 0), false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::step_problem_target(rows, c.selected, c.cursor, c.forward), c.target) << c.name;
    // With no rows there is nothing to wrap to, so the result is empty rather than index 0.
    EXPECT_EQ(ui::step_problem_target({}, std::nullopt, std::nullopt, true), std::nullopt);
}

namespace {

class Problems : public test::FakeClangdTest {
protected:
    // The panel is looked up afresh at each call and is null until the page has been made. The
    // helpers below use it unchecked, so a test has to make the page, by showing it or through
    // problems_panel, before it calls them.
    ui::ProblemsPanel* panel() { return ui::find_problems_panel(window_.get()); }
    std::string summary() { return gtk_label_get_text(panel()->summary); }
    // GTK reports an empty selection as a special position; turning it into nullopt keeps it from
    // being compared as if it were a row index.
    std::optional<size_t> selected() {
        const guint s = gtk_single_selection_get_selected(panel()->selection.get());
        return s == GTK_INVALID_LIST_POSITION ? std::nullopt : std::optional<size_t>(s);
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& r : panel()->rows)
            out.push_back(r.path.filename().string() + ":" + std::to_string(r.line + 1) + ":" +
                          std::to_string(r.column + 1) + " " + r.text);
        return out;
    }
    // The result of the activation is dropped, so a wrong action name shows up only when the test
    // checks what the action should have done.
    void activate(const char* action) {
        gtk_widget_activate_action(GTK_WIDGET(window_.get()), action, nullptr);
    }
};

}  // namespace

TEST_F(Problems, RowsOfOpenAndClosedFilesAndTheirPlaces) {
    const fs::path a = home_.work() / "a.c";
    const fs::path b = home_.work() / "b.c";
    // The server waits for the document to open, then publishes for a.c, which is open, and for
    // b.c, which is not. The three diagnostics of a.c are sent out of order, so the order of the
    // rows comes from the page.
    start_server(
        json::object(),
        json::array({{{"expect", "textDocument/didOpen"}},
                     {{"send", publish(a, json::array({diagnostic(1, 4, 5, 2, "unused 'x'"),
                                                       diagnostic(0, 0, 3, 4, "hint"),
                                                       diagnostic(0, 0, 3, 1, "bad type\nsecond line")}))}},
                     {{"send", publish(b, json::array({diagnostic(2, 6, 7, 3, "note here")}))}}}));
    // b.c has to be on disk because its row is opened later, and its third line is long enough for
    // the caret to reach column 7.
    test::write_file(b, "x\ny\nint zz = 1;\n");
    TessarinEditorView* view = open_file(a, "int f;\n  int x;\n");
    // Two marks for three diagnostics: the hint gets none.
    ASSERT_TRUE(test::run_until([&] { return editor::diagnostic_marks(view).size() == 2; }));
    // The publication for b.c has no view to mark, so its arrival shows in the manager's
    // diagnostics of closed files.
    ASSERT_TRUE(test::run_until([&] { return !manager().closed_diagnostics().empty(); }));

    activate("win.show-problems");
    ASSERT_TRUE(panel());
    EXPECT_TRUE(
        ui::is_page_current(ui::window_state(window_.get()).terminal_panel.get(), ui::PROBLEMS_PAGE_ID));
    // The hint has no row either, and a message of two lines keeps both in the row's text.
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.c:1:1 bad type\nsecond line", "a.c:2:5 unused 'x'",
                                                "b.c:3:7 note here"}));
    EXPECT_EQ(summary(), "1 error, 1 warning, 1 note in 2 files");

    // An open document's row shows where its mark stands now.
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(editor::text_buffer(view), &start);
    // The new first line pushes the mark of "unused 'x'" from the second line to the third, while
    // the server's own position still says the second.
    gtk_text_buffer_insert(editor::text_buffer(view), &start, "\n", 1);
    // Opening row 1 also selects it, which gives the rebuild on the next line a selection to carry
    // over.
    ui::open_problem(*panel(), 1);
    ui::rebuild_problems(window_.get());
    EXPECT_EQ(rows()[1], "a.c:3:5 unused 'x'");
    // The selection stays on the same problem though its line moved.
    EXPECT_EQ(selected(), 1u);

    // A closed file's row opens it at the place as sent.
    ui::open_problem(*panel(), 2);
    TessarinEditorView* opened = ui::current_view(window_.get());
    EXPECT_EQ(editor::document(opened).file_path, b);
    EXPECT_EQ(editor::cursor_line_column(opened), std::make_pair(3u, 7u));
}

// Shown from the command, the list has the keyboard: arrows walk it, and
// Return opens the place and gives the keyboard to the document there.
TEST_F(Problems, ArrowsWalkTheListAndReturnOpensThePlace) {
    const fs::path a = home_.work() / "a.c";
    start_server(json::object(),
                 json::array({{{"expect", "textDocument/didOpen"}},
                              {{"send", publish(a, json::array({diagnostic(0, 0, 3, 1, "bad type"),
                                                                diagnostic(1, 4, 5, 2, "unused 'x'")}))}}}));
    TessarinEditorView* view = open_file(a, "int f;\n  int x;\n");
    ASSERT_TRUE(test::run_until([&] { return editor::diagnostic_marks(view).size() == 2; }));
    // Key presses go to the active window, so it has to be active before focus or keys mean
    // anything.
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    GtkWidget* text = GTK_WIDGET(editor::text_widget(view));
    // The keyboard starts in the document, so finding it in the list afterwards shows that the
    // command moved it.
    gtk_widget_grab_focus(text);
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_has_focus(text); }));

    activate("win.show-problems");
    ASSERT_TRUE(panel());
    GtkWidget* list = GTK_WIDGET(panel()->list);
    ASSERT_TRUE(test::run_until([&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
        // Focus may rest on a row inside the list rather than on the list widget, so a descendant
        // counts too.
        return gtk_widget_get_mapped(list) && focus && (focus == list || gtk_widget_is_ancestor(focus, list));
    }));
    ASSERT_EQ(rows().size(), 2u);
    // Home gives the walk a known start, whichever row was selected when the page appeared.
    ASSERT_TRUE(test::press_keys({"Home"}));
    ASSERT_TRUE(test::run_until([&] { return selected() == 0u; }));
    ASSERT_TRUE(test::press_keys({"Down"}));
    ASSERT_TRUE(test::run_until([&] { return selected() == 1u; }));
    ASSERT_TRUE(test::press_keys({"Return"}));
    EXPECT_TRUE(test::run_until([&] { return editor::cursor_line_column(view) == std::make_pair(2u, 5u); }));
    EXPECT_TRUE(test::run_until([&] { return gtk_widget_has_focus(text); }));
}

TEST_F(Problems, RowsOfALongPublicationAreAllThereWhileItIsMarked) {
    const fs::path a = home_.work() / "a.c";
    json list = json::array();
    std::string text;
    for (uint32_t i = 0; i < 3000; ++i) {
        list.push_back(diagnostic(i, 1, 3, 2, "w" + std::to_string(i)));
        text += "int v;\n";
    }
    start_server(json::object(),
                 json::array({{{"expect", "textDocument/didOpen"}}, {{"send", publish(a, list)}}}));
    TessarinEditorView* view = open_file(a, text);
    // With no time to spend in a slice, marking is spread over many turns of the main loop, so the
    // wait below can stop while some marks are set and others are not.
    editor::set_diagnostic_slice_budget(view, 0);
    ASSERT_TRUE(test::run_until([&] { return !editor::diagnostic_marks(view).empty(); }));
    ASSERT_TRUE(editor::marking_diagnostics(view));
    // Marking is still going on here, so the marks alone would give too few rows; the full 3000
    // have to come from the publication.
    auto listed = ui::collect_problem_rows(manager(), {base::take_ref(view)});
    ASSERT_EQ(listed.size(), 3000u);
    EXPECT_EQ(listed[2999].line, 2999u);
    EXPECT_EQ(listed[2999].text, "w2999");

    ASSERT_TRUE(test::run_until([&] { return !editor::marking_diagnostics(view); }));
    // The same call after marking has ended must give the same count and places, now read from the
    // marks.
    listed = ui::collect_problem_rows(manager(), {base::take_ref(view)});
    ASSERT_EQ(listed.size(), 3000u);
    EXPECT_EQ(listed[2999].line, 2999u);
    EXPECT_EQ(listed[2999].column, 1u);
}

TEST_F(Problems, APublicationPastTheCapSaysHowManyAreNotShown) {
    const fs::path a = home_.work() / "a.c";
    json list = json::array();
    // The diagnostics are all identical, so a full count at the end also shows that equal ones are
    // not merged.
    for (size_t i = 0; i < lsp::MAX_KEPT_DIAGNOSTICS + 2; ++i) list.push_back(diagnostic(0, 0, 1, 1, "e"));
    start_server(json::object(),
                 json::array({{{"expect", "textDocument/didOpen"}}, {{"send", publish(a, list)}}}));
    open_file(a, "int v;\n");
    ASSERT_TRUE(test::run_until([&] { return manager().diagnostics_not_shown() == 2; }));
    activate("win.show-problems");
    ASSERT_TRUE(panel());
    // A list longer than PROBLEMS_AT_ONCE is filled in over several turns, so the rows are counted
    // only after the rebuild has ended.
    ASSERT_TRUE(test::run_until([&] { return !ui::rebuilding_problems(window_.get()); }));
    EXPECT_EQ(panel()->rows.size(), lsp::MAX_KEPT_DIAGNOSTICS);
    // The figures are errors, warnings, notes and files. The two that were dropped appear only in
    // the added words and not in the error count.
    EXPECT_EQ(summary(), lsp::problem_summary(lsp::MAX_KEPT_DIAGNOSTICS, 0, 0, 1) + "; 2 more not shown");
}

TEST_F(Problems, ALongListIsReadInSlicesAndShownWholeInTheOrderOfOneAtOnce) {
    // An open file and two that are not; one of those sorts before the
    // open one. Lines go backwards, so each file's rows need their sort.
    const fs::path open = home_.work() / "m.c";
    const fs::path before = home_.work() / "a.c";
    const fs::path after = home_.work() / "z.c";
    auto list = [](uint32_t count, const std::string& word) {
        json out = json::array();
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(
                diagnostic(count - 1 - i, i % 3, i % 3 + 1, int(1 + i % 4), word + std::to_string(i)));
        return out;
    };
    std::string text;
    for (int i = 0; i < 1200; ++i) text += "int value;\n";
    start_server(json::object(), json::array({{{"expect", "textDocument/didOpen"}},
                                              {{"send", publish(open, list(1200, "m"))}},
                                              {{"send", publish(before, list(900, "a"))}},
                                              {{"send", publish(after, list(800, "z"))}}}));
    TessarinEditorView* view = open_file(open, text);
    ASSERT_TRUE(test::run_until([&] {
        return manager().closed_diagnostics().size() == 2 && editor::diagnostic_marks(view).size() == 900 &&
               !editor::marking_diagnostics(view);
    }));
    // Up to PROBLEMS_AT_ONCE a rebuild would not be split, and the rest of the test would prove
    // nothing.
    ASSERT_GT(1200u + 900u + 800u, ui::PROBLEMS_AT_ONCE);

    // This makes the page without showing it, so the slow rebuild started below is the one that is
    // watched.
    ui::problems_panel(window_.get());
    ui::set_problems_slice_budget(window_.get(), 0);
    ui::rebuild_problems(window_.get());
    ASSERT_TRUE(ui::rebuilding_problems(window_.get()));
    // The page keeps the list before until the new one is whole.
    size_t slices = 0;
    while (ui::rebuilding_problems(window_.get())) {
        // The list before was empty, so a single row seen here would mean that a half-read list
        // had reached the page.
        EXPECT_TRUE(panel()->rows.empty());
        // The blocking form waits for an event instead of spinning, and relies on the rebuild
        // having its next slice queued.
        g_main_context_iteration(nullptr, TRUE);
        ++slices;
    }
    EXPECT_GT(slices, 10u);
    // Nothing changes between the sliced reading and this one, so the two lists can be compared
    // row by row, order included.
    const auto at_once = ui::collect_problem_rows(manager(), {base::take_ref(view)});
    // Hints are left out: a quarter of each file's list.
    ASSERT_EQ(at_once.size(), 900u + 675u + 600u);
    EXPECT_EQ(panel()->rows, at_once);
    // The list view is given its first rows a few a turn.
    EXPECT_TRUE(test::run_until(
        [&] { return g_list_model_get_n_items(G_LIST_MODEL(panel()->model.get())) == at_once.size(); }));
    EXPECT_EQ(panel()->rows.front().path, before);
    EXPECT_EQ(panel()->rows.back().path, after);
    EXPECT_EQ(summary(), ui::problem_rows_summary(at_once));
}

TEST_F(Problems, AFileWhoseKeptDiagnosticsGoWhileALongListIsReadIsNeverPartlyListed) {
    const fs::path open = home_.work() / "a.c";
    const fs::path going = home_.work() / "b.c";
    const fs::path staying = home_.work() / "c.c";
    // Two closed files of 1500 errors make 3000 rows, enough for the rebuild to be split.
    const auto [many, text] = errors_one_a_line(1500);
    start_server(json::object(), json::array({{{"expect", "textDocument/didOpen"}},
                                              {{"send", publish(going, many)}},
                                              {{"send", publish(staying, many)}}}));
    test::write_file(going, text);
    open_file(open, "int a;\n");
    ASSERT_TRUE(test::run_until([&] { return manager().closed_diagnostics().size() == 2; }));
    ui::problems_panel(window_.get());
    ui::set_problems_slice_budget(window_.get(), 0);
    ui::rebuild_problems(window_.get());
    // A slice into the first file's rows; then it opens, and its kept
    // diagnostics go to its view.
    ASSERT_TRUE(g_main_context_iteration(nullptr, TRUE));
    ASSERT_TRUE(ui::rebuilding_problems(window_.get()));
    TessarinEditorView* opened = open_file(going, text);
    // Only c.c is still kept as a closed file; the slices still to come can no longer read b.c
    // from there.
    ASSERT_EQ(manager().closed_diagnostics().size(), 1u);
    ASSERT_TRUE(test::run_until([&] { return !ui::rebuilding_problems(window_.get()); }));
    auto count = [&](const fs::path& path) {
        return std::count_if(panel()->rows.begin(), panel()->rows.end(),
                             [&](const ui::ProblemRow& row) { return row.path == path; });
    };
    // Left out, unless the refresh the opening asked for came first and
    // listed it whole from its view.
    EXPECT_TRUE(count(going) == 0 || count(going) == 1500) << count(going);
    EXPECT_EQ(count(staying), 1500);

    // In the end both files are listed whole, 1500 rows each; a.c has no problems and adds none.
    // Waiting for the rebuild to end as well keeps the comparison below off a list that is about
    // to be replaced.
    ASSERT_TRUE(test::run_until(
        [&] { return panel()->rows.size() == 3000 && !ui::rebuilding_problems(window_.get()); }));
    // What each row says. A view still marking its diagnostics when the page
    // was rebuilt is listed from its publication, with the server's
    // positions (a loaded machine makes that likely); once marked, from its
    // marks: the same rows either way.
    auto shown = [](const std::vector<ui::ProblemRow>& rows) {
        std::vector<std::tuple<std::string, std::string, uint32_t, uint32_t, int>> out;
        for (const ui::ProblemRow& row : rows)
            out.emplace_back(row.path.string(), row.text, row.line, row.column, int(row.severity));
        return out;
    };
    EXPECT_EQ(shown(panel()->rows), shown(ui::collect_problem_rows(manager(), {base::take_ref(opened)})));
}

// A view that begins (or ends) marking its diagnostics after the page began
// but before it read that view is read as it is then, not left out.
TEST_F(Problems, AViewWhoseMarkingBeginsBeforeItsRowsAreReadIsListedWhole) {
    const fs::path open = home_.work() / "a.c";
    const auto [many, text] = errors_one_a_line(2500);
    // The list has to be long enough to be split, or no turn would be left between the start of
    // the rebuild and the reading of the view.
    ASSERT_GT(2500u, ui::PROBLEMS_AT_ONCE);
    start_server(json::object(),
                 json::array({{{"expect", "textDocument/didOpen"}}, {{"send", publish(open, many)}}}));
    TessarinEditorView* view = open_file(open, text);
    ASSERT_TRUE(test::run_until(
        [&] { return editor::diagnostic_marks(view).size() == 2500 && !editor::marking_diagnostics(view); }));
    ui::problems_panel(window_.get());
    ui::set_problems_slice_budget(window_.get(), 0);
    ui::rebuild_problems(window_.get());
    ASSERT_TRUE(ui::rebuilding_problems(window_.get()));
    auto served = editor::lsp_view(view);
    ASSERT_TRUE(served);
    // Showing the same diagnostics again starts the marking over without changing what should be
    // listed. The text is plain ASCII, so the positions mean the same in any encoding.
    served->show_diagnostics(served->diagnostics(), lsp::PositionEncoding::Utf16);
    // The order matters: marking was finished when the rebuild began and is under way again before
    // the view's rows are read.
    ASSERT_TRUE(editor::marking_diagnostics(view));
    ASSERT_TRUE(test::run_until([&] { return !ui::rebuilding_problems(window_.get()); }));
    EXPECT_EQ(panel()->rows.size(), 2500u);
}

TEST_F(Problems, QuickFixAsksWithTheDiagnosticsOfTheCaretsLine) {
    const fs::path a = home_.work() / "a.c";
    const json unused = diagnostic(0, 4, 5, 2, "unused 'a'");
    const json fix = json::array({{{"title", "remove it"}, {"kind", "quickfix"}}});
    // The server must announce code actions when it starts. The script holds two expected requests
    // with a reply each, one for each caret position below.
    start_server({{"codeActionProvider", true}},
                 json::array({{{"expect", "textDocument/didOpen"}},
                              {{"send", publish(a, json::array({unused}))}},
                              {{"expect", "textDocument/codeAction"}, {"reply", fix}},
                              {{"expect", "textDocument/codeAction"}, {"reply", fix}}}));
    TessarinEditorView* view = open_file(a, "int a;      // a\nint b;\n");
    ASSERT_TRUE(test::run_until([&] { return editor::diagnostic_marks(view).size() == 1; }));
    // On the marked line but well past the diagnostic's range, then on the
    // next line.
    const std::pair<uint32_t, uint32_t> carets[] = {{1, 14}, {2, 3}};
    for (size_t i = 0; i < 2; ++i) {
        editor::go_to_line_column(view, carets[i].first, carets[i].second);
        ui::request_code_actions(view, window_.get());
        // Waiting for each request before moving the caret keeps the two apart and in order, so
        // that asked[0] and asked[1] match the carets.
        ASSERT_TRUE(test::run_until([&] { return received("textDocument/codeAction").size() == i + 1; }));
    }
    const auto asked = received("textDocument/codeAction");
    // The diagnostic goes back to the server just as it was published, picked by its line and not
    // by whether its range holds the caret.
    EXPECT_EQ(asked[0]["params"]["context"]["diagnostics"], json::array({unused}));
    EXPECT_EQ(asked[0]["params"]["range"]["start"], json({{"line", 0}, {"character", 13}}))
        << "the range is still the caret";
    // A line without diagnostics sends an empty list, not a missing field.
    EXPECT_EQ(asked[1]["params"]["context"]["diagnostics"], json::array());
}

TEST_F(Problems, NextAndPreviousWalkTheListFromTheCursor) {
    const fs::path a = home_.work() / "a.c";
    start_server(json::object(),
                 json::array({{{"expect", "textDocument/didOpen"}},
                              {{"send", publish(a, json::array({diagnostic(0, 0, 1, 1, "first"),
                                                                diagnostic(2, 1, 2, 2, "second")}))}}}));
    TessarinEditorView* view = open_file(a, "a\nb\nc d\n");
    ASSERT_TRUE(test::run_until([&] { return editor::diagnostic_marks(view).size() == 2; }));
    // The caret stands between the two problems, on the second line, so next has to pick row 1 and
    // not simply the first row.
    editor::go_to_line_column(view, 2, 1);
    // The page has not been shown yet in this test; the command makes it by itself.
    activate("win.next-error");
    ASSERT_TRUE(panel());
    EXPECT_EQ(selected(), 1u);
    EXPECT_EQ(editor::cursor_line_column(view), std::make_pair(3u, 2u));
    // From here the selected row leads: next wraps from row 1 to row 0, and previous wraps back to
    // row 1.
    activate("win.next-error");
    EXPECT_EQ(selected(), 0u);
    activate("win.previous-error");
    EXPECT_EQ(selected(), 1u);
}

TEST_F(Problems, ABurstOfNotificationsGivesOneRebuild) {
    // Time moves only when the test advances this clock, so the delay can be checked to the
    // millisecond.
    test::ManualClock clock;
    ui::show_problems(window_.get());
    ASSERT_TRUE(panel());
    EXPECT_EQ(summary(), "No problems found by the language servers");
    // The notifications come at 0, 10 and so on up to 90 ms, and the clock stands at 100 ms after
    // the loop.
    for (int i = 0; i < 10; ++i) {
        manager().notify_listeners();
        clock.advance(10ms);
    }
    EXPECT_EQ(ui::problems_refresh_count(window_.get()), 0u);
    // Showing the page rebuilds at once; the pending refresh still comes.
    ui::show_problems(window_.get());
    // The clock reaches 289 ms, and the refresh comes at 290, which is 200 ms after the last
    // notification at 90. Each notification thus restarts the wait. Showing the page neither
    // restarts it nor adds to the count.
    clock.advance(189ms);
    EXPECT_EQ(ui::problems_refresh_count(window_.get()), 0u);
    clock.advance(1ms);
    EXPECT_EQ(ui::problems_refresh_count(window_.get()), 1u);
    // A further second brings nothing: the ten notifications led to one refresh, with none left
    // over.
    clock.advance(1s);
    EXPECT_EQ(ui::problems_refresh_count(window_.get()), 1u);
}

namespace {

class ProblemsRealPylsp : public test::WindowTest {
protected:
    void TearDown() override {
        // The application's clients, waited for longer than its own end does.
        auto registry = ui::lsp_manager(G_APPLICATION(app_.get()))->client_registry();
        test::WindowTest::TearDown();
        lsp::shutdown_all_clients(*registry, 5s);
    }
};

}  // namespace

TEST_F(ProblemsRealPylsp, AClosedFilesRowsGoWhenTheServerClearsThem) {
    const fs::path project = home_.work() / "py";
    test::write_file(project / "setup.py", "");
    lsp::LspManager& manager = *ui::lsp_manager(G_APPLICATION(app_.get()));
    manager.on_trust_folder(project);
    // The unused import is the one thing to complain about, which gives one mark here and one
    // warning in the summary.
    TessarinEditorView* view = open_file(project / "a.py", "import os\n");
    ASSERT_TRUE(test::run_until([&] { return editor::diagnostic_marks(view).size() == 1; }));
    ui::show_problems(window_.get());
    ui::ProblemsPanel* panel = ui::find_problems_panel(window_.get());
    ASSERT_EQ(panel->rows.size(), 1u);
    EXPECT_EQ(panel->rows[0].path, project / "a.py");
    EXPECT_EQ(std::string(gtk_label_get_text(panel->summary)), "1 warning in 1 file");

    // Closing the tab leaves the file without a view, so any rows it still had would have to come
    // from the manager's diagnostics of closed files.
    ui::remove_view(tabs_, GTK_WIDGET(view));
    ASSERT_TRUE(test::run_until([&] {
        // The server clears its diagnostics in its own time, so the page is rebuilt at each check
        // until the rows are gone. The panel pointer taken earlier stays in use across these
        // rebuilds.
        ui::rebuild_problems(window_.get());
        return panel->rows.empty();
    }));
    EXPECT_EQ(std::string(gtk_label_get_text(panel->summary)), "No problems found by the language servers");
}
