/*
 * Checks how open documents react when their files change on disk, and the commands that reload a
 * file or change its encoding and line endings. A change is noticed through a file monitor with a
 * debounced check, through a direct check, or when the window becomes active. An unmodified
 * document is reloaded silently, while a modified one shows a banner and waits for the user's
 * choice. The fixture counts loads and settings events. Tests that must control the debounce
 * create a ManualClock before they write to the file; the others wait in real time.
 */
#include "ui/documents/watch.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/gobject.h"
#include "ui/window/banner_probe.h"
#include "ui/documents/opening.h"
#include "editor/editing/bookmarks.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "support/app.h"
#include "support/manual_clock.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::banner_button;
using test::banner_shown;
using test::banner_text;
using test::open_message_dialogs;
using test::string_property;

namespace {

// The assertion returns from this helper alone, so after a missing button the test itself carries
// on with a failure recorded.
void click(GtkWidget* button) {
    ASSERT_TRUE(button);
    g_signal_emit_by_name(button, "clicked");
}

std::string action_state(GActionGroup* group, const char* name) {
    GVariant* state = g_action_group_get_action_state(group, name);
    if (!state) return {};
    // The string belongs to the variant and is copied before the variant is released. An action
    // without a state gives an empty string.
    std::string out = g_variant_get_string(state, nullptr);
    g_variant_unref(state);
    return out;
}

class WatchTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        // Becoming active re-checks every file; let that happen before a test
        // writes files, so it can't interleave with what the test watches.
        // The suite runs on a display of its own, where nothing else takes
        // the focus.
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get()))) << "The window never became active.";
        // The states this work keeps, whatever the window's own tables hold.
        for (const char* name : {"line-ending", "encoding", "indent-style", "indent-width"}) {
            // Adding an action replaces one of the same name in the map, so each test starts with
            // these four states empty. The map holds its own reference, and the one made here is
            // released at the end of the round.
            auto action = base::adopt_ref(
                g_simple_action_new_stateful(name, G_VARIANT_TYPE_STRING, g_variant_new_string("")));
            g_action_map_add_action(G_ACTION_MAP(window_.get()), G_ACTION(action.get()));
        }
    }
    // Opens a file with `content` and counts the loads that follow.
    TessarinEditorView* open(const std::string& name, std::string_view content) {
        // path_ names the file opened last. A test with several files has to save the earlier path
        // before it calls this again.
        path_ = home_.work() / name;
        test::write_file(path_, content);
        ui::open_path(window_, path_);
        TessarinEditorView* view = ui::current_view(tabs_);
        // A reload announces itself as a load of the whole text; the
        // settings event also tells of late EditorConfig answers.
        if (view) {
            loaded_ = editor::document_of(view)->loaded.connect([this] { ++loads_; });
            settings_changed_ =
                editor::document_of(view)->settings_changed.connect([this] { ++settings_changes_; });
        }
        // Both counters are zeroed after the connections are made, so the tests count from a
        // document that is already open.
        settings_changes_ = 0;
        loads_ = 0;
        return view;
    }
    GActionGroup* actions() { return G_ACTION_GROUP(window_.get()); }
    // Lets the monitor's events of what was written arrive and their
    // debounced check run, until the document has been loaded; then runs
    // the check any later event would lead to, and every timer left.
    void settle(test::ManualClock& clock, TessarinEditorView* view) {
        const auto debounce = std::chrono::milliseconds(ui::MONITOR_DEBOUNCE_MS);
        // Real file events and manual timers have to meet here: run_until turns the main loop so
        // that monitor events arrive, and each poll moves the clock by one debounce so that a
        // check started by such an event comes due.
        EXPECT_TRUE(test::run_until([&] {
            clock.advance(debounce);
            return loads_ > 0;
        }));
        // With the document already up to date, this check and the timers run below must not load
        // again. A needless second reload would show as loads_ going past 1.
        ui::check_file_on_disk(view);
        clock.advance(1h);
    }

    fs::path path_;
    int loads_ = 0;
    int settings_changes_ = 0;
    base::Connection loaded_;
    base::Connection settings_changed_;
};

}  // namespace

TEST_F(WatchTest, BurstOfOutsideWritesGivesOneReloadKeepingLineAndBookmarks) {
    TessarinEditorView* view = open("a.txt", "one\ntwo\nthree\nfour\n");
    ASSERT_TRUE(view);
    editor::place_cursor_at_line(view, 3);
    auto source = editor::source_buffer(view);
    // GtkTextIter lines count from 0, so these marks sit on "four" and twice on "two". The
    // duplicate is there to show that a reload leaves one mark per line.
    std::vector<int> mark_lines = {3, 1, 1};
    for (int line : mark_lines) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(editor::text_buffer(view), &at, line);
        editor::bookmarks(view).push_back(
            base::take_ref(gtk_source_buffer_create_source_mark(source.get(), nullptr, "bookmark", &at)));
    }

    test::ManualClock clock;
    // Written back to back: pausing between the writes would make the
    // burst's length depend on how loaded the machine is.
    for (int i = 0; i < 5; ++i) test::write_file(path_, "new " + std::to_string(i) + "\nb\nc\n");
    settle(clock, view);
    ASSERT_EQ(editor::document_text(view), "new 4\nb\nc\n");
    EXPECT_EQ(loads_, 1);
    EXPECT_FALSE(editor::is_modified(view));
    EXPECT_EQ(editor::cursor_line_column(view).first, 3u);
    // The stored hash has to follow the reload, since later checks compare the file with it to
    // decide whether anything changed.
    EXPECT_EQ(editor::document(view).disk_state->hash, text::content_hash(test::read_file(path_)));

    // One mark per line stays; the one past the new end goes to the last line.
    std::vector<int> lines;
    for (auto& mark : editor::bookmarks(view)) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(editor::text_buffer(view), &at, GTK_TEXT_MARK(mark.get()));
        lines.push_back(gtk_text_iter_get_line(&at));
    }
    EXPECT_EQ(lines, (std::vector<int>{1, 3}));

    // The reload is one undo step.
    ASSERT_TRUE(gtk_text_buffer_get_can_undo(editor::text_buffer(view)));
    gtk_text_buffer_undo(editor::text_buffer(view));
    EXPECT_EQ(editor::document_text(view), "one\ntwo\nthree\nfour\n");
}

TEST_F(WatchTest, ChangedWhileModifiedOffersReloadAndKeepMine) {
    TessarinEditorView* view = open("a.txt", "disk\n");
    // The typed text makes the document modified, which is what turns the silent reload into a
    // question.
    test::type_at_end(view, "mine\n");
    test::write_file(path_, "theirs\n");
    ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));
    EXPECT_EQ(
        banner_text(view),
        "\u201ca.txt\u201d was changed by another program. Reload to see its version (Undo brings yours "
        "back), or keep yours and overwrite it when you save.");
    EXPECT_EQ(editor::document_text(view), "disk\nmine\n");

    // Keep Mine: quiet until the file changes again.
    click(banner_button(view, "Keep Mine"));
    EXPECT_FALSE(banner_shown(view));
    // The file still holds "theirs", the version the user has just declined. Checking it again
    // must not bring the banner back.
    ui::check_file_on_disk(view);
    EXPECT_FALSE(banner_shown(view));
    EXPECT_TRUE(editor::is_modified(view));

    test::write_file(path_, "theirs again\n");
    ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));
    click(banner_button(view, "Reload"));
    EXPECT_EQ(editor::document_text(view), "theirs again\n");
    EXPECT_FALSE(editor::is_modified(view));
    EXPECT_FALSE(banner_shown(view));
    // The reload replaced unsaved text, so undo has to lead back to it, as the banner promised.
    gtk_text_buffer_undo(editor::text_buffer(view));
    EXPECT_EQ(editor::document_text(view), "disk\nmine\n");
}

// The file is read and compared on a worker; an answer about a state the
// document has left meanwhile (here: the user kept their version) is not
// acted on, and the file is compared again with the state it has now.
TEST_F(WatchTest, AnAnswerAboutAStateTheDocumentHasLeftIsDropped) {
    TessarinEditorView* view = open("a.txt", "disk\n");
    ASSERT_TRUE(view);
    // Without the monitor the explicit check below is the sole source of an answer, so nothing
    // else can raise the banner or change the stored state.
    ui::stop_watching(view);
    test::type_at_end(view, "mine\n");
    test::write_file(path_, "theirs\n");
    ui::check_file_on_disk(view);
    EXPECT_TRUE(ui::disk_check_pending(view));
    // Taking on the disk state while the check is pending is what makes its answer stale: the
    // check began when the document still knew the hash of "disk", and it now knows that of
    // "theirs".
    editor::adopt_disk_state(view);
    // The main loop has not run since the check was started, so the answer cannot have been
    // handled before this wait.
    ASSERT_TRUE(test::run_until([&] { return !ui::disk_check_pending(view); }));
    EXPECT_FALSE(banner_shown(view));
    EXPECT_EQ(editor::document_text(view), "disk\nmine\n");
    EXPECT_EQ(editor::document(view).disk_state->hash, text::content_hash("theirs\n"));
}

TEST_F(WatchTest, DeletedFileMarksTheDocumentAndItsReturnCleansIt) {
    TessarinEditorView* view = open("a.txt", "kept\n");
    fs::remove(path_);
    ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));
    EXPECT_EQ(banner_text(view),
              "\u201ca.txt\u201d was deleted or moved by another program. Save to keep this document.");
    // Nothing was typed. The document counts as modified because its text is no longer on disk,
    // and closing it would otherwise lose the text without a question.
    EXPECT_TRUE(editor::is_modified(view));
    EXPECT_TRUE(editor::document(view).missing_file);

    // The same content comes back, so the modified mark set by the deletion has no reason left and
    // is taken away.
    test::write_file(path_, "kept\n");
    ASSERT_TRUE(test::run_until([&] { return !banner_shown(view); }));
    EXPECT_FALSE(editor::is_modified(view));
    EXPECT_FALSE(editor::document(view).missing_file);

    // Typing while the file is away keeps the document modified.
    fs::remove(path_);
    ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));
    // This change is the user's own. The returning file may clear the banner but not the modified
    // mark, since "more" is not on disk.
    test::type_at_end(view, "more\n");
    test::write_file(path_, "kept\n");
    ASSERT_TRUE(test::run_until([&] { return !banner_shown(view); }));
    EXPECT_TRUE(editor::is_modified(view));
}

TEST_F(WatchTest, RecreatedWithOtherContentsWhileCleanIsReloadedSilently) {
    TessarinEditorView* view = open("a.txt", "old\n");
    // The clock is created before the file is removed. Deletion and new file then fall into one
    // debounce, and the check that follows finds the recreated file in place.
    test::ManualClock clock;
    fs::remove(path_);
    test::write_file(path_, "recreated\n");
    settle(clock, view);
    EXPECT_EQ(editor::document_text(view), "recreated\n");
    EXPECT_FALSE(editor::is_modified(view));
    EXPECT_FALSE(banner_shown(view));
}

TEST_F(WatchTest, BinaryRewriteOfACleanDocumentIsNotLoaded) {
    TessarinEditorView* view = open("a.txt", "text\n");
    test::LogCapture logs;
    // The length is given because the text contains a zero byte: 3 + 1 + 3 = 7 bytes. Built from
    // the pointer alone, the string would end after "bin" and the file would be plain text.
    test::write_file(path_, std::string("bin\0ary", 7));
    // The refusal changes nothing in the document, so the warning in the log is what the test can
    // wait for.
    ASSERT_TRUE(test::run_until(
        [&] { return !logs.at_least(spdlog::level::warn, "tessarin::ui::documents::watch").empty(); }));
    EXPECT_EQ(
        logs.at_least(spdlog::level::warn, "tessarin::ui::documents::watch")[0].message,
        "Could not reload a.txt: This appears to be a binary file, not text, so Tessarin cannot open it "
        "without damaging it.");
    EXPECT_EQ(editor::document_text(view), "text\n");
    EXPECT_FALSE(editor::is_modified(view));
}

TEST_F(WatchTest, FailedReloadKeepsTheTextAndTheUnsavedChanges) {
    TessarinEditorView* view = open("a.txt", "text\n");
    test::type_at_end(view, "unsaved\n");
    test::LogCapture logs;
    test::write_file(path_, std::string("bin\0ary", 7));
    ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));
    // The banner is shown before the content is judged. The refusal comes on this click, and the
    // banner then changes to the reason while Keep Mine stays on offer.
    click(banner_button(view, "Reload"));
    EXPECT_EQ(editor::document_text(view), "text\nunsaved\n");
    EXPECT_TRUE(editor::is_modified(view));
    EXPECT_TRUE(banner_shown(view));
    EXPECT_EQ(
        banner_text(view),
        "Could not reload \u201ca.txt\u201d: This appears to be a binary file, not text, so Tessarin cannot "
        "open it without damaging it.");
    EXPECT_TRUE(banner_button(view, "Keep Mine"));
    auto warnings = logs.at_least(spdlog::level::warn, "tessarin::ui::documents::watch");
    ASSERT_FALSE(warnings.empty());
    // rfind with position 0 can match at the start alone, which makes this a test for a prefix.
    // Unlike the silent reload's warning, this one does not name the file before the colon.
    EXPECT_EQ(warnings.back().message.rfind("Could not reload: ", 0), 0u);

    // Reopen with Encoding of a file that has gone: an alert, nothing lost.
    fs::remove(path_);
    ui::reopen_with_encoding(view, window_, text::Encoding::Windows1252);
    // The main loop has not run since the call, so the alert is already open when the command
    // returns.
    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(string_property(dialogs[0], "text"), "Could Not Reopen");
    EXPECT_EQ(string_property(dialogs[0], "secondary-text"), "No such file or directory (os error 2)");
    EXPECT_EQ(editor::document_text(view), "text\nunsaved\n");
    EXPECT_TRUE(editor::is_modified(view));
}

TEST_F(WatchTest, ReopenWithEncodingDecodesAgainAndLaterReloadsKeepTheEncoding) {
    // The two bytes C3 A9 are one letter, e with an acute accent, in UTF-8. Read as Windows-1252
    // they are two characters, which the buffer holds in UTF-8 as C3 83 and C2 A9.
    TessarinEditorView* view = open("a.txt", "caf\xc3\xa9\n");
    ui::on_reopen_with_encoding_action(window_, "windows-1252");
    EXPECT_EQ(editor::document_text(view), "caf\xc3\x83\xc2\xa9\n");
    // Reopening leaves no undo step, unlike a reload. Undo would bring back text decoded with the
    // encoding the user has just rejected.
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(editor::text_buffer(view)));
    EXPECT_FALSE(editor::is_modified(view));
    EXPECT_EQ(action_state(actions(), "encoding"), "windows-1252");
    EXPECT_EQ(editor::document(view).forced_encoding, text::Encoding::Windows1252);

    // The bytes C3 AF are valid UTF-8 for one letter. Seeing them as two characters after the
    // reload proves that the forced encoding was used and not detected afresh.
    test::write_file(path_, "na\xc3\xafve\n");
    ui::on_reload_file_action(window_);
    EXPECT_EQ(editor::document_text(view), "na\xc3\x83\xc2\xafve\n");

    // A modified document asks first; Cancel keeps everything.
    test::type_at_end(view, "x");
    ui::on_reload_file_action(window_);
    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(string_property(dialogs[0], "text"), "Discard changes to \u201ca.txt\u201d and reopen it?");
    // Response 0 is Cancel. The main context is drained so that any work the answer leads to is
    // done before the text is compared.
    gtk_dialog_response(GTK_DIALOG(dialogs[0]), 0);
    test::drain_main_context();
    EXPECT_EQ(editor::document_text(view), "na\xc3\x83\xc2\xafve\nx");
    EXPECT_TRUE(editor::is_modified(view));
}

TEST_F(WatchTest, NothingToReopenForAnUntitledDocument) {
    // No file was opened in this test, so the window's current document has no path to read again.
    ui::on_reload_file_action(window_);
    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(string_property(dialogs[0], "text"), "Nothing to Reopen");
}

TEST_F(WatchTest, FormatActionsChangeTheFormatNotTheText) {
    // The arrow is U+2192, three bytes in UTF-8 and absent from Windows-1252. It is the third
    // character of the line, and the message below counts characters, so it says column 3.
    TessarinEditorView* view = open("a.txt", "a \xe2\x86\x92 b\n");
    ui::on_line_ending_action(window_, "crlf");
    EXPECT_EQ(editor::document(view).text_format.line_ending, text::LineEnding::Crlf);
    EXPECT_EQ(editor::document_text(view), "a \xe2\x86\x92 b\n");
    EXPECT_TRUE(editor::is_modified(view));
    EXPECT_EQ(settings_changes_, 1);
    EXPECT_EQ(action_state(actions(), "line-ending"), "crlf");
    // The modified mark is cleared by hand so that the next two calls can show that they do not
    // set it again.
    gtk_text_buffer_set_modified(editor::text_buffer(view), FALSE);
    // Choosing the ending already in use and passing an unknown name are both ignored, so the
    // settings event count stays at 1.
    ui::on_line_ending_action(window_, "crlf");
    ui::on_line_ending_action(window_, "unix");
    EXPECT_FALSE(editor::is_modified(view));
    EXPECT_EQ(settings_changes_, 1);

    ui::on_encoding_action(window_, "windows-1252");
    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(string_property(dialogs[0], "text"), "Cannot Use This Encoding");
    EXPECT_EQ(
        string_property(dialogs[0], "secondary-text"),
        "The character \u201c\u2192\u201d (line 1, column 3) cannot be written in Windows-1252. Choose an "
        "encoding that includes it, such as Unicode (UTF-8), from Document \u25b8 Encoding.");
    // The refusal leaves the format as it was, and the action's state has to agree with it, or the
    // menu would show an encoding the document does not have.
    EXPECT_EQ(editor::document(view).text_format.encoding, text::Encoding::Utf8);
    EXPECT_EQ(action_state(actions(), "encoding"), "utf-8");

    ui::on_encoding_action(window_, "utf-16le");
    // Choosing UTF-16 also turns the byte order mark on, while the CRLF chosen earlier is kept.
    EXPECT_EQ(editor::document(view).text_format,
              (text::TextFormat{text::Encoding::Utf16Le, text::LineEnding::Crlf, true}));
    EXPECT_EQ(action_state(actions(), "encoding"), "utf-16le");
}

TEST(EncodingActionState, RowIdOrTheLowerCaseName) {
    struct Case {
        text::Encoding encoding;
        bool bom;
        const char* state;
    };
    // The byte order mark changes the state for UTF-8 alone. The two UTF-16LE rows give the same
    // state, and Windows-1252 ignores the flag.
    const Case cases[] = {
        {text::Encoding::Utf8, false, "utf-8"},
        {text::Encoding::Utf8, true, "utf-8-bom"},
        {text::Encoding::Utf16Le, true, "utf-16le"},
        {text::Encoding::Utf16Le, false, "utf-16le"},
        {text::Encoding::Utf16Be, false, "utf-16be"},
        {text::Encoding::ShiftJis, false, "shift_jis"},
        {text::Encoding::Windows1252, true, "windows-1252"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(ui::encoding_action_state({c.encoding, text::LineEnding::Lf, c.bom}), c.state);
    }
}

TEST_F(WatchTest, BecomingActiveChecksEveryDocumentInOpeningOrder) {
    TessarinEditorView* first = open("first.txt", "1\n");
    // Opening the second file overwrites path_, so the first path is kept aside.
    fs::path first_path = path_;
    TessarinEditorView* second = open("second.txt", "2\n");
    std::vector<std::string> reloaded;
    // Declared after the vector its callbacks append to, and therefore destroyed before it.
    std::vector<base::Connection> listening;
    for (auto* view : {first, second}) {
        // No monitor events: only the activation check may notice.
        ui::stop_watching(view);
        listening.push_back(editor::document_of(view)->loaded.connect(
            [&reloaded, view] { reloaded.push_back(editor::document_text(view)); }));
    }
    {
        // Both files change and an hour of manual time passes with no reload, which proves that
        // the monitors are off. The clock is gone again before the activation part, which waits in
        // real time.
        test::ManualClock clock;
        test::write_file(first_path, "one\n");
        test::write_file(path_, "two\n");
        clock.advance(1h);
        EXPECT_TRUE(reloaded.empty());
    }

    // While another window has the focus, the check leaves everything alone.
    GtkWindow* other = GTK_WINDOW(gtk_window_new());
    ASSERT_TRUE(test::make_active(other)) << "The other window never became active.";
    // Called directly while the other window is active: the function has to look at the focus
    // itself and leave the changed files unread.
    ui::recheck_files_on_activate(window_);
    EXPECT_TRUE(reloaded.empty());

    // Becoming active again checks every document, in opening order.
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get()))) << "The window never became active again.";
    EXPECT_TRUE(test::run_until([&] { return reloaded.size() >= 2; }));
    // The order is the point here. The texts are recorded as each load is announced, so a check in
    // another order would give them the other way round.
    EXPECT_EQ(reloaded, (std::vector<std::string>{"one\n", "two\n"}));
    gtk_window_destroy(other);
}
