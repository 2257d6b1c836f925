// Tools ▸ Apply Filter in a real window: the dialog and its recent
// commands, the command run on a task thread, its output put in place of
// the text as one undo step, and every way a run can fail leaving the
// document alone.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/editing/filter_dialog.h"
#include "ui/window/main_window.h"
#include "ui/scripts/output_page.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

// The fixture drives a filter by one of two routes and then reads the result from the document,
// the status bar, an alert or the Output page. `apply` goes the whole way, through the dialog and
// a real shell command; other tests call `prepare_filter_run` and hand `finish_filter_run` an
// outcome of their own, which fixes the order of events without a process. A real run ends
// asynchronously, so a test must wait for its message, its alert or its text before it checks the
// document. Text positions are character offsets, and ranges exclude their end.
class FilterDialogTest : public test::WindowTest {
protected:
    TessarinEditorView* open_text(std::string_view text, const char* name = "doc.txt") {
        return open_file(home_.work() / name, text);
    }
    GtkTextBuffer* buffer(TessarinEditorView* view) { return editor::text_buffer(view); }
    // The cursor lands at `to` and the other end of the selection at `from`, since GTK takes the
    // cursor position first: the same state as a drag from left to right.
    void select(TessarinEditorView* view, int from, int to) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer(view), &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer(view), &b, to);
        gtk_text_buffer_select_range(buffer(view), &b, &a);
    }
    std::string message() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar));
    }
    // Runs the command through the dialog, as a user does.
    void apply(const char* command) {
        // The click only starts the run and returns while the command may still be working, so
        // callers have to wait before they read the document.
        const ui::FilterDialog dialog = ui::show_filter_dialog(window_);
        gtk_editable_set_text(GTK_EDITABLE(dialog.command), command);
        g_signal_emit_by_name(dialog.apply, "clicked");
    }
    // Waits until the run of `command` has reported back in the status bar.
    bool wait_done(const std::string& command) {
        // The match is exact and uses the command as trimmed. A second run of the same command
        // can't be satisfied by the first one's message, because starting a run puts the “Running
        // …” text there first.
        return test::run_until([&] { return message() == command + " done"; });
    }
    std::string output_page_text() {
        GtkTextView* view = ui::output_text_view(window_);
        // A page that was never created gives a text of its own, so tests can tell it from a page
        // that is empty.
        if (!view) return "<no page>";
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(gtk_text_view_get_buffer(view), &start, &end);
        return base::take_string(
            gtk_text_buffer_get_text(gtk_text_view_get_buffer(view), &start, &end, TRUE));
    }
    std::vector<std::string> recent_rows(const ui::FilterDialog& dialog) {
        std::vector<std::string> out;
        // The dialog has no list at all when nothing is remembered, so null stands for no rows.
        if (!dialog.recent) return out;
        for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(dialog.recent)); row;
             row = gtk_widget_get_next_sibling(row))
            out.emplace_back(
                gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(row)))));
        return out;
    }
};

}  // namespace

TEST_F(FilterDialogTest, ASelectionWithoutAFinalLineFeedGetsNoneBackAndOneWithOneKeepsIt) {
    TessarinEditorView* view = open_text("b\na\n--\nd\nc\n--");
    ASSERT_TRUE(view);
    // `sort` ends its last line with a line feed even when its input had none. Put back as it is,
    // "a\nb\n" would leave an empty line before the dashes, so the added line feed has to go.
    select(view, 0, 3);  // "b\na"
    apply("sort");
    ASSERT_TRUE(wait_done("sort"));
    EXPECT_EQ(editor::document_text(view), "a\nb\n--\nd\nc\n--");
    // The first result was as long as its input, so later offsets still hold: "d" is at 7 and the
    // line feed after "c" at 10, which makes 11 the end. This time the final line feed was
    // selected and must stay.
    select(view, 7, 11);  // "d\nc\n"
    apply("  sort  ");
    ASSERT_TRUE(wait_done("sort"));
    EXPECT_EQ(editor::document_text(view), "a\nb\n--\nc\nd\n--");
}

TEST_F(FilterDialogTest, TheWholeDocumentKeepsTheCursorLineAndUndoesInOneStep) {
    const std::string text = "one\ntwo\nthree\nfour\n";
    TessarinEditorView* view = open_text(text);
    ASSERT_TRUE(view);
    editor::go_to_line(view, 3);
    apply("tr a-z A-Z");
    // Read without turning the main loop: the message is already set when the click returns.
    EXPECT_EQ(message(), "Running tr a-z A-Z… The document is read-only until it ends; Escape stops it.");
    ASSERT_TRUE(wait_done("tr a-z A-Z"));
    EXPECT_EQ(editor::document_text(view), "ONE\nTWO\nTHREE\nFOUR\n");
    EXPECT_EQ(editor::cursor_line_column(view), std::make_pair(3u, 1u));
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "undo", nullptr);
    EXPECT_EQ(editor::document_text(view), text);
    // Had the deletion and the insertion been recorded apart, one undo would leave another to do.
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
}

TEST_F(FilterDialogTest, EmptyOutputDeletesTheSelectionAndAMebibyteGoesThroughCat) {
    TessarinEditorView* view = open_text("keep drop keep");
    ASSERT_TRUE(view);
    // Offsets 5 to 10 are "drop " with its space. `true` succeeds and prints nothing, which counts
    // as a result, so the range is replaced by nothing.
    select(view, 5, 10);
    apply("true");
    ASSERT_TRUE(wait_done("true"));
    EXPECT_EQ(editor::document_text(view), "keep keep");

    std::string big;
    // The size is tested before each append, so the text ends with the first row that reaches
    // 1,048,576 bytes. That is more than a pipe usually holds: `cat` would block if all input were
    // written before any output was read. The two-byte letters can also fall across the edge of a
    // read.
    for (int i = 0; big.size() < (1u << 20); ++i) big += "row " + std::to_string(i) + " ünïcode\n";
    // Setting the text this way clears GTK's undo history, so the step found below can only come
    // from the filter.
    gtk_text_buffer_set_text(buffer(view), big.data(), int(big.size()));
    apply("cat");
    ASSERT_TRUE(wait_done("cat"));
    EXPECT_EQ(editor::document_text(view), big);
    // Nothing changed, yet the filter's one step is there to undo.
    EXPECT_TRUE(gtk_text_buffer_get_can_undo(buffer(view)));
}

TEST_F(FilterDialogTest, AFailingCommandLeavesTheDocumentAndShowsItsErrorsOnTheOutputPage) {
    TessarinEditorView* view = open_text("text\n");
    ASSERT_TRUE(view);
    apply("echo partial; printf '\\n  oops: bad\\nmore\\n\\n' >&2; exit 1");
    const auto [message, detail] = take_alert();
    EXPECT_EQ(message, "Script");
    // The alert quotes the first line of the error output that isn't blank, with its indent kept:
    // hence three spaces after the colon, one from the message and two from the line.
    EXPECT_EQ(
        detail,
        "echo partial; printf '\\n  oops: bad\\nmore\\n\\n' >&2; exit 1 failed (exit code 1):   oops: bad");
    // The page shows the command, an empty line and the error output, which starts with a line
    // feed of its own and loses one of the two at its end. What the command printed to standard
    // output is left out.
    EXPECT_EQ(output_page_text(),
              "echo partial; printf '\\n  oops: bad\\nmore\\n\\n' >&2; exit 1\n\n\n  oops: bad\nmore\n");
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(ui::window_state(window_).terminal_panel.get())));
    EXPECT_EQ(editor::document_text(view), "text\n");
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
}

TEST_F(FilterDialogTest, FailuresWithoutOutputUnknownCommandsAndSignalsAreReported) {
    TessarinEditorView* view = open_text("text\n");
    ASSERT_TRUE(view);
    struct Case {
        const char* command;
        // Only the start is compared, because the wording for an unknown command is the shell's
        // own. `false` prints nothing, so no quoted line follows; in the last case `$$` is the
        // shell itself, which dies by a signal without an exit code, and standard output is quoted
        // because there are no errors.
        std::string detail_start;
    } cases[] = {
        {"false", "false failed (exit code 1)"},
        {"tessarin-no-such-command", "tessarin-no-such-command failed (exit code 127): "},
        {"echo on stdout; kill -KILL $$", "echo on stdout; kill -KILL $$ failed (stopped): on stdout"},
    };
    for (const Case& c : cases) {
        apply(c.command);
        const auto [message, detail] = take_alert();
        EXPECT_EQ(message, "Script") << c.command;
        EXPECT_TRUE(detail.starts_with(c.detail_start)) << detail;
    }
    EXPECT_EQ(editor::document_text(view), "text\n");
}

TEST_F(FilterDialogTest, OutputThatIsNotUtf8IsRefusedAndTheTimeLimitStopsACommand) {
    TessarinEditorView* view = open_text("text\n");
    ASSERT_TRUE(view);
    // Octal 351 is the byte E9, which opens a three-byte sequence in UTF-8 and here has nothing
    // after it. The second command prints a zero byte, which is refused with the same message.
    // Both commands exit with 0, so success alone doesn't let output in.
    for (const char* command : {"printf 'caf\\351'", "printf 'a\\000b'"}) {
        apply(command);
        EXPECT_EQ(take_alert(), std::make_pair(std::string("Script"),
                                               std::string(command) + " printed text that is not UTF-8"));
    }
    // Started without the dialog in order to pass a short limit; 300 ms appears in the alert as
    // 0.3 seconds.
    ui::start_filter_run(window_, view, "sleep 30", 300ms);
    EXPECT_EQ(
        take_alert(),
        std::make_pair(std::string("Script"),
                       std::string("sleep 30 could not be run: it took longer than 0.3 seconds, so it was "
                                   "stopped")));
    EXPECT_EQ(editor::document_text(view), "text\n");
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
}

TEST_F(FilterDialogTest, ClosingTheDocumentDropsTheOutcome) {
    TessarinEditorView* view = open_text("text\n");
    ASSERT_TRUE(view);
    // Preparing a run starts no process. The outcome is handed over below by hand, so the closing
    // is certain to come first.
    auto run = ui::prepare_filter_run(window_, view, "tr a-z A-Z");
    ASSERT_TRUE(run);
    ui::close_current_tab(tabs_);
    test::drain_main_context();
    // The run refers to its view weakly. If it kept the view alive, the outcome would still find a
    // document to work on after its tab had gone.
    ASSERT_TRUE(run->view.lock() == nullptr);
    ui::finish_filter_run(*run, scripts::ScriptResult{"TEXT\n", "", 0});
    // The other kind of outcome, an error text in place of a result. It would normally raise an
    // alert, so this checks that it stays silent too.
    scripts::ScriptOutcome failed = tl::unexpected<std::string>("the command failed");
    ui::finish_filter_run(*run, failed);
    test::drain_main_context();
    EXPECT_TRUE(test::open_message_dialogs().empty());
    EXPECT_EQ(output_page_text(), "<no page>");
}

TEST_F(FilterDialogTest, RunsAtOnceEachReplaceTheirOwnRangeAndEditsInsideAreNeverReplaced) {
    TessarinEditorView* view = open_text("aaa\nmid\nbbb\n");
    ASSERT_TRUE(view);
    select(view, 0, 3);
    auto first = ui::prepare_filter_run(window_, view, "tr a-z A-Z");
    // A run keeps the range selected when it was prepared, so selecting something else for the
    // second leaves the first at 0 to 3.
    select(view, 8, 11);
    auto second = ui::prepare_filter_run(window_, view, "tr a-z A-Z");
    ASSERT_TRUE(first && second);
    // Text put at the first range's end while it runs (read-only stops
    // typing, not every edit): the output does not take its place, it goes
    // to the Output page, and the user is told.
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer(view), &at, 3);
    gtk_text_buffer_insert(buffer(view), &at, "!", -1);
    // The "!" has moved "bbb" from 8–11 to 9–12, so a stored number would now miss it: the range
    // has to follow edits made before it. Finishing in reverse order shows that neither run
    // depends on the other.
    ui::finish_filter_run(*second, scripts::ScriptResult{"BBB", "", 0});
    ui::finish_filter_run(*first, scripts::ScriptResult{"AAA", "", 0});
    EXPECT_EQ(editor::document_text(view), "aaa!\nmid\nBBB\n");
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(test::string_property(alert, "secondary-text"),
              "tr a-z A-Z was not applied: the text it was given changed while it ran. Its output is on the "
              "Output page.");
    gtk_window_destroy(GTK_WINDOW(alert));
    gtk_text_buffer_set_text(buffer(view), "aaa\nmid\nBBB\n", -1);
    // Through real commands on task threads, too.
    select(view, 4, 7);
    ui::start_filter_run(window_, view, "tr a-z A-Z");
    select(view, 0, 3);
    ui::start_filter_run(window_, view, "tr A-Z a-z");
    // Either run may end first, so the wait is for the text and not for a message. The second run
    // gives back "aaa" as it was; the visible change is "MID".
    ASSERT_TRUE(test::run_until([&] { return editor::document_text(view) == "aaa\nMID\nBBB\n"; }));
}

TEST_F(FilterDialogTest, CommandsAreRememberedTrimmedOnceEachAndOfferedAgain) {
    ASSERT_TRUE(open_text("x\n"));
    const ui::FilterDialog first = ui::show_filter_dialog(window_);
    EXPECT_EQ(first.recent, nullptr);
    gtk_window_destroy(first.window);
    // The list goes from "sort -u" to "cat", "sort -u" and then to "sort -u", "cat": a repeated
    // command moves to the front and isn't added twice.
    for (const char* command : {"  sort -u ", "cat", "sort -u"}) {
        apply(command);
        ASSERT_TRUE(test::run_until([&] { return message().ends_with(" done"); }));
        // The wait accepts any message ending in “ done”, so the last one is cleared before the
        // next run.
        ui::show_status_message(window_, "");
    }
    EXPECT_EQ(test::read_file(home_.config_dir() / "recent_filters.json"), "[\n  \"sort -u\",\n  \"cat\"\n]");
    const ui::FilterDialog dialog = ui::show_filter_dialog(window_);
    ASSERT_TRUE(dialog.recent);
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(dialog.recent), "boxed-list"));
    EXPECT_EQ(recent_rows(dialog), (std::vector<std::string>{"sort -u", "cat"}));
    gtk_list_box_select_row(dialog.recent, gtk_list_box_get_row_at_index(dialog.recent, 1));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(dialog.command)), "cat");
    // The cursor is after the last of the three letters, so typing continues the command.
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(dialog.command)), 3);
    // An empty command does nothing and keeps the dialog.
    gtk_editable_set_text(GTK_EDITABLE(dialog.command), "   ");
    g_signal_emit_by_name(dialog.apply, "clicked");
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(dialog.window)));
}

TEST_F(FilterDialogTest, TheDocumentIsReadOnlyWhileAFilterRunsAndEscapeStopsIt) {
    TessarinEditorView* view = open_text("abc\n");
    ASSERT_TRUE(view);
    GtkTextView* text = GTK_TEXT_VIEW(editor::view_state(view).text_view);
    ASSERT_TRUE(gtk_text_view_get_editable(text));
    // Typed text would be replaced unseen by the output: typing is refused
    // while the run lasts, and the status says so.
    apply("sleep 60; tr a-z A-Z");
    // The lock is in place as soon as the click returns, which leaves no moment in which typing
    // could slip in.
    EXPECT_FALSE(gtk_text_view_get_editable(text));
    EXPECT_EQ(message(),
              "Running sleep 60; tr a-z A-Z… The document is read-only until it ends; Escape stops it.");
    // Stop, as Escape in the document does.
    EXPECT_TRUE(ui::stop_filter_runs(view));
    // Stopping takes effect through the main loop, so its message has to be waited for. It isn't
    // treated as a failure: no alert opens and the text stays.
    ASSERT_TRUE(test::run_until([&] { return message() == "sleep 60; tr a-z A-Z was stopped"; }))
        << message();
    EXPECT_TRUE(gtk_text_view_get_editable(text));
    EXPECT_EQ(editor::document_text(view), "abc\n");
    EXPECT_TRUE(test::open_message_dialogs().empty());
    // A run that ends well hands the document back editable, too.
    apply("tr a-z A-Z");
    ASSERT_TRUE(wait_done("tr a-z A-Z"));
    EXPECT_EQ(editor::document_text(view), "ABC\n");
    EXPECT_TRUE(gtk_text_view_get_editable(text));
}

TEST_F(FilterDialogTest, AnEndlessPrinterIsStoppedAtTheOutputCap) {
    TessarinEditorView* view = open_text("text\n");
    ASSERT_TRUE(view);
    auto run = ui::prepare_filter_run(window_, view, "yes");
    ASSERT_TRUE(run);
    // The cap must be set before the run is moved into the task. A small one lets `yes`, which
    // never ends by itself, reach it quickly.
    run->output_cap = 1 << 20;
    ui::spawn_filter_task(std::move(*run));
    EXPECT_EQ(
        take_alert(),
        std::make_pair(std::string("Script"),
                       std::string("yes could not be run: it printed more than 1 MiB, so it was stopped")));
    EXPECT_EQ(editor::document_text(view), "text\n");
    EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(editor::view_state(view).text_view)));
}
