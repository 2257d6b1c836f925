/*
 * Checks document saving against real files in a test home folder: a document is opened, edited
 * and saved, then the bytes on disk, the modified flag, the recorded path and the dialogs shown
 * are compared with what is expected. Saves started by the save-file action or by
 * save_view_when_ready may finish later from the main loop, so those tests run the loop before
 * looking at the outcome, while save_view hands its result straight back. Questions are answered
 * through gtk_dialog_response, where 0 cancels and 1 goes ahead. Several tests plant an
 * .editorconfig, whose lookup is answered on a worker, and two of them hold that worker back to
 * fix the order of answer and write.
 */
#include "ui/documents/saving.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/executor.h"
#include "base/file_io.h"
#include "base/gobject.h"
#include "editor/git/git.h"
#include "ui/documents/opening.h"
#include "editor/view/indent.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/child.h"
#include "support/home.h"
#include "support/hostile_editorconfig.h"
#include "support/log_capture.h"
#include "ui/documents/editorconfig_lookup.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::open_message_dialogs;

namespace {

std::string text_property(GtkMessageDialog* dialog, const char* name) {
    return test::string_property(dialog, name);
}

class SavingTest : public test::WindowTest {
protected:
    // Goes through the window's action, as a menu or shortcut would, so it acts on the current
    // document and gives no result. A caller has to wait for the modified flag or for an alert to
    // learn how the save ended.
    void save() { g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "save-file", nullptr); }
};

}  // namespace

TEST_F(SavingTest, SaveWritesTheDocumentsEncodingAndLineEndingAndClearsModified) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "notes.txt";
    TessarinEditorView* view = open_file(path, "a\r\n");
    ASSERT_TRUE(view);
    auto& state = editor::document(view);
    EXPECT_EQ(state.text_format.line_ending, text::LineEnding::Crlf);
    // Changes only the format to write, not the text. The edit that follows is what makes the
    // document modified, so that the cleared flag later proves a save took place.
    state.text_format.encoding = text::Encoding::Utf16Le;
    state.text_format.bom = true;
    test::type_at_end(view, "é");
    ASSERT_TRUE(editor::is_modified(view));

    save();
    // A save made before the document's .editorconfig lookup came back waits
    // for it, as those properties may decide the bytes written.
    ASSERT_TRUE(test::run_until([&] { return !editor::is_modified(view); }));

    // The length is passed because the text holds zero bytes, where a plain C string would end.
    // Two bytes of BOM and two each for a, CR, LF and é make 10. The literal is split after \xFE
    // because the a behind it would otherwise be read as another hex digit.
    EXPECT_EQ(test::read_file(path), std::string("\xFF\xFE"
                                                 "a\0\r\0\n\0\xE9\0",
                                                 10));
    EXPECT_FALSE(editor::is_modified(view));
    EXPECT_TRUE(open_message_dialogs().empty());
    ASSERT_TRUE(state.disk_state);
    // The recorded state has to describe the file just written, 10 bytes, and not the 3 bytes that
    // were opened. A stale record would make the next save take our own write for another
    // program's change.
    EXPECT_EQ(state.disk_state->size, 10u);
}

TEST_F(SavingTest, SaveUnderANewNameRecordsPathTitleAndCallsTheSavedHook) {
    TESSARIN_REQUIRE_DISPLAY();
    TessarinEditorView* view = open_file(home_.work() / "old.txt", "x\n");
    ASSERT_TRUE(view);
    std::optional<fs::path> saved;
    // The hook keeps a reference to the local variable, so saved has to be declared before it and
    // outlive the saves below. Being optional, it also tells a hook that was not called from one
    // called with an empty path.
    ui::set_saved_hook(tabs_, [&](TessarinEditorView*, const fs::path& p) { saved = p; });
    fs::path target = home_.work() / "new.py";

    // The document is unmodified here, yet saving under another name still has to write the file.
    // The path, the tab title and the language all follow the new name, .py giving python3.
    ASSERT_TRUE(ui::save_view(tabs_, view, target));

    EXPECT_EQ(test::read_file(target), "x\n");
    EXPECT_EQ(editor::document(view).file_path, target);
    EXPECT_EQ(ui::path_of(tabs_, GTK_WIDGET(view)), target);
    EXPECT_EQ(ui::title_of(tabs_, GTK_WIDGET(view)), "new.py");
    EXPECT_EQ(editor::language_id(view), "python3");
    EXPECT_EQ(saved, target);

    // A name that is not UTF-8 is shown as text in the title and the tooltip.
    fs::path odd = home_.work() /
                   "b\xFF"
                   "d.py";
    // The raw byte 0xFF can't occur in UTF-8 but is valid in a Linux file name. The save has to
    // use the name byte for byte, and only the label and tooltip replace that byte with U+FFFD,
    // since GTK takes UTF-8 text.
    ASSERT_TRUE(ui::save_view(tabs_, view, odd));
    GtkLabel* label = ui::tab_label_of(tabs_, GTK_WIDGET(view));
    ASSERT_TRUE(label);
    EXPECT_EQ(std::string(gtk_label_get_text(label)), "b\uFFFDd.py");
    const char* tooltip = gtk_widget_get_tooltip_text(GTK_WIDGET(label));
    ASSERT_TRUE(tooltip);
    EXPECT_EQ(std::string(tooltip), (home_.work() / "b\uFFFDd.py").string());
}

TEST_F(SavingTest, FileChangedOnDiskAsksAndOnlyOverwriteReplacesIt) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "notes.txt";
    TessarinEditorView* view = open_file(path, "mine\n");
    ASSERT_TRUE(view);
    test::type_at_end(view, "more\n");
    // Written behind the document's back after it was opened. The text is longer than the 5 bytes
    // loaded, so the sizes differ even if both writes fall within the same timestamp.
    test::write_file(path, "theirs, longer\n");

    // The order matters: cancelling first has to leave the file and the edit alone, so that the
    // second save meets the same conflict and asks again. Overwriting first would leave no
    // conflict to cancel.
    for (int answer : {0, 1}) {
        save();
        GtkMessageDialog* alert = wait_for_alert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(text_property(alert, "text"), "“notes.txt” was changed by another program");
        EXPECT_EQ(text_property(alert, "secondary-text"),
                  "Saving replaces that program's changes with yours.");
        gtk_dialog_response(GTK_DIALOG(alert), answer);
        test::run_until([] { return open_message_dialogs().empty(); });
        // The dialog can be gone before the work that follows the answer has run. Draining the
        // main context lets that work finish before the file is read.
        test::drain_main_context();
        if (answer == 0) {
            EXPECT_EQ(test::read_file(path), "theirs, longer\n");
            EXPECT_TRUE(editor::is_modified(view));
        }
    }
    EXPECT_EQ(test::read_file(path), "mine\nmore\n");
    EXPECT_FALSE(editor::is_modified(view));
}

// A file changed on disk is compared with the document on a worker, however
// large; the question, and Overwrite, read nothing on the main thread.
TEST_F(SavingTest, ComparingAChangedFileReadsNothingOnTheMainThread) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "notes.txt";
    TessarinEditorView* view = open_file(path, "mine\n");
    ASSERT_TRUE(view);
    test::type_at_end(view, "more\n");
    // 3 << 20 is 3,145,728 bytes, far more than the 10 bytes of the document, so the two can't be
    // equal and the question has to come.
    test::write_file(path, std::string(3 << 20, 't'));
    // Lets the work left over from opening the file finish first. A late read on the main thread
    // would otherwise be counted against the save.
    ASSERT_TRUE(test::run_until_quiet());

    const size_t reads = base::main_thread_reads();
    save();
    // Checked before the main loop runs again, so this covers the save action itself. The check at
    // the end of the test covers the comparison, the question and the overwrite.
    EXPECT_EQ(base::main_thread_reads(), reads);
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(text_property(alert, "text"), "“notes.txt” was changed by another program");
    gtk_dialog_response(GTK_DIALOG(alert), 1);
    ASSERT_TRUE(test::run_until([&] { return !editor::is_modified(view); }));
    EXPECT_EQ(test::read_file(path), "mine\nmore\n");
    // The test's own read_file call comes before this check, so that helper has to stay outside
    // the counter.
    EXPECT_EQ(base::main_thread_reads(), reads);
}

TEST_F(SavingTest, UnencodableCharacterIsReportedAndNothingIsWritten) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "latin.txt";
    TessarinEditorView* view = open_file(path, "abc\n");
    ASSERT_TRUE(view);
    editor::document(view).text_format.encoding = text::Encoding::Windows1252;
    // Windows-1252 has no code for the arrow U+2192, so the text can't be converted. The
    // conversion has to fail before the file is touched, or the old content would be lost or cut
    // short.
    test::type_at_end(view, "→");

    save();

    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(text_property(alert, "text"), "Could not save “latin.txt”");
    EXPECT_FALSE(text_property(alert, "secondary-text").empty());
    EXPECT_EQ(test::read_file(path), "abc\n");
    EXPECT_TRUE(editor::is_modified(view));
}

TEST_F(SavingTest, FailedWriteKeepsTheDocumentModifiedAndTellsTheUser) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "notes.txt";
    TessarinEditorView* view = open_file(path, "kept\n");
    ASSERT_TRUE(view);
    test::type_at_end(view, "edit\n");
    // A folder that cannot exist: its parent is a plain file.
    fs::path target = path / "inside.txt";

    // The failed target must not become the document's path. The alert names inside.txt, the file
    // that could not be written, while the document and its tab stay with notes.txt and the edit
    // stays unsaved.
    EXPECT_FALSE(ui::save_view(tabs_, view, target));

    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(text_property(alert, "text"), "Could not save “inside.txt”");
    EXPECT_TRUE(editor::is_modified(view));
    EXPECT_EQ(editor::document(view).file_path, path);
    EXPECT_EQ(ui::path_of(tabs_, GTK_WIDGET(view)), path);
    EXPECT_EQ(test::read_file(path), "kept\n");
}

// Opening a FIFO for writing normally blocks until something opens it for reading, and nothing
// does here. A save that tried it would hang the test, so the file type has to be found out
// without such an open.
TEST_F(SavingTest, SavingOntoAFifoIsRefusedWithoutWaitingAndKeepsTheDocument) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "notes.txt";
    TessarinEditorView* view = open_file(path, "kept\n");
    ASSERT_TRUE(view);
    test::type_at_end(view, "edit\n");
    fs::path fifo = home_.work() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_FALSE(ui::save_view(tabs_, view, fifo));

    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(text_property(alert, "text"), "Could not save \u201cpipe\u201d");
    EXPECT_EQ(text_property(alert, "secondary-text"), "\u201cpipe\u201d is not a regular file");
    EXPECT_TRUE(editor::is_modified(view));
    EXPECT_EQ(editor::document(view).file_path, path);
    // Also rules out a save that puts a regular file in the pipe's place, for instance by renaming
    // a temporary file over it.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(SavingTest, SaveIntoAReadOnlyFolderFailsAndLeavesFileAndDocument) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path dir = home_.work() / "locked";
    fs::create_directories(dir);
    fs::path path = dir / "notes.txt";
    TessarinEditorView* view = open_file(path, "kept\n");
    ASSERT_TRUE(view);
    test::type_at_end(view, "edit\n");
    fs::create_directories(home_.work() / "cache");
    // Execute permission on a folder lets others pass through it without listing it. The
    // unprivileged user needs that to reach the work folder below.
    fs::permissions(home_.root(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    // Root is not bound by permission bits, so the save has to run as another user. That user is
    // given the work and cache folders but not the locked one, so the failure comes from the
    // locked folder alone. Without root there is no owner to change.
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(home_.work().c_str(), test::UNPRIVILEGED_UID, test::UNPRIVILEGED_UID), 0);
        ASSERT_EQ(::lchown((home_.work() / "cache").c_str(), test::UNPRIVILEGED_UID, test::UNPRIVILEGED_UID),
                  0);
    }
    // Readable by the unprivileged user, writable by nobody.
    fs::permissions(path, fs::perms(0444));
    // Replacing a file by renaming needs write permission on the folder, and writing in place
    // needs it on the file. With 0555 here and 0444 on the file both ways are closed.
    fs::permissions(dir, fs::perms(0555));

    // Answers with a string instead of using EXPECT inside the call: empty when the save failed as
    // it should and nothing changed, otherwise the first condition that was broken.
    std::string failure = test::run_unprivileged([&]() -> std::string {
        g_setenv("XDG_CACHE_HOME", (home_.work() / "cache").c_str(), TRUE);
        auto saved = ui::save_document(tabs_, view, path);
        if (saved) return "save reported success";
        if (!editor::is_modified(view)) return "document no longer modified";
        if (editor::document(view).file_path != path) return "path changed";
        if (test::read_file(path) != "kept\n") return "file changed";
        return "";
    });
    // Gives the folder its write permission back, since without it an ordinary user could not
    // remove the file inside afterwards.
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(test::read_file(path), "kept\n");
}

TEST_F(SavingTest, EditorConfigTrimsTrailingWhiteSpaceAndAddsTheFinalNewline) {
    TESSARIN_REQUIRE_DISPLAY();
    test::write_file(home_.work() / ".editorconfig",
                     "root = true\n[*]\ntrim_trailing_whitespace = true\ninsert_final_newline = true\n");
    // The first case ends its lines with a space, a tab and a no-break space, and with an
    // ideographic space, so trimming has to know Unicode white space and not just ASCII. An empty
    // document stays empty instead of gaining a newline, and a final newline already there is not
    // doubled.
    struct Case {
        const char* content;
        const char* saved;
    } cases[] = {
        {"a \t\xC2\xA0\nb\xE3\x80\x80", "a\nb\n"},
        {"abc", "abc\n"},
        {"", ""},
        {"done\n", "done\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path path = home_.work() / ("f" + std::to_string(n++) + ".txt");
        // Opened empty and filled afterwards, so the content reaches the save as text in the
        // editor and not as bytes loaded from the file.
        TessarinEditorView* view = open_file(path, "");
        ASSERT_TRUE(view);
        editor::set_text(view, c.content);
        ASSERT_TRUE(ui::save_view(tabs_, view, path)) << c.content;
        EXPECT_EQ(test::read_file(path), c.saved) << c.content;
    }
}

TEST_F(SavingTest, AlteredOnDecodingAsksOnceAndCancelWritesNothing) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "odd.txt";
    TessarinEditorView* view = open_file(path, "abc\n");
    ASSERT_TRUE(view);
    // Set by hand, as abc decodes without loss. It marks the document as one whose text may differ
    // from the bytes it was read from, so that saving could destroy them.
    editor::document(view).load_warning = text::LoadWarning::Replaced;
    test::type_at_end(view, "x");

    // Cancel comes first because it must not count as consent: the same question has to return on
    // the next save. Once answered with 1 the file is written, and the later save goes through
    // unasked.
    for (int answer : {0, 1}) {
        save();
        GtkMessageDialog* alert = wait_for_alert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(text_property(alert, "text"), "Save “odd.txt” anyway?");
        EXPECT_TRUE(text_property(alert, "secondary-text")
                        .ends_with("\n\nTo read the file differently instead, choose Document ▸ Reopen with "
                                   "Encoding."));
        gtk_dialog_response(GTK_DIALOG(alert), answer);
        test::run_until([] { return open_message_dialogs().empty(); });
        test::drain_main_context();
        if (answer == 0) {
            EXPECT_EQ(test::read_file(path), "abc\n");
        }
    }
    EXPECT_EQ(test::read_file(path), "abc\nx");
    // Saved once, the question does not come back.
    test::type_at_end(view, "y");
    save();
    test::drain_main_context();
    EXPECT_TRUE(open_message_dialogs().empty());
    EXPECT_EQ(test::read_file(path), "abc\nxy");
}

TEST_F(SavingTest, ChainSavesInOrderAndStopsAtTheFirstFailure) {
    TESSARIN_REQUIRE_DISPLAY();
    // The second document is the one set up to fail. The third is sound, so if it stays unsaved
    // the only cause is that the chain stopped.
    const auto [a, b, c, va, vb, vc] = open_three_with_failing_second();
    ASSERT_TRUE(va && vb && vc);

    // Empty means the callback has not run yet, which a plain bool could not tell from a reported
    // failure. The waits below depend on that difference.
    std::optional<bool> result;
    // The list holds a reference to each view, which keeps them alive while the chain goes on from
    // the main loop.
    ui::confirm_overwrite_changed_file(tabs_, {base::take_ref(va), base::take_ref(vb), base::take_ref(vc)},
                                       [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::run_until([&] { return result.has_value(); }));

    EXPECT_FALSE(*result);
    EXPECT_EQ(test::read_file(a), "a!");
    EXPECT_TRUE(editor::is_modified(vb));
    EXPECT_EQ(test::read_file(c), "c");
    EXPECT_TRUE(editor::is_modified(vc));
    ASSERT_TRUE(wait_for_alert());

    result.reset();
    // Saving the third document alone succeeds, which shows that it was skipped earlier because of
    // the failure before it and not for a reason of its own.
    ui::confirm_overwrite_changed_file(tabs_, {base::take_ref(vc)}, [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::run_until([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_EQ(test::read_file(c), "c!");
}

// Of four modified documents only the plain one may be written. The others have lost their file,
// carry a load warning or have no path yet. Each of those would need a decision from the user, and
// auto-save has to leave them modified without opening a dialog.
TEST_F(SavingTest, AutoSaveSavesOnlyWhatIsSafeAndNeverRecreatesADeletedFile) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path plain = home_.work() / "plain.txt";
    fs::path gone = home_.work() / "gone.txt";
    fs::path odd = home_.work() / "odd.txt";
    TessarinEditorView* vp = open_file(plain, "p");
    TessarinEditorView* vg = open_file(gone, "g");
    TessarinEditorView* vo = open_file(odd, "o");
    ui::new_document(window_);
    TessarinEditorView* untitled = ui::current_view(tabs_);
    // Comparing with vo makes sure that new_document really brought a new tab to the front.
    // Otherwise the last opened file would be taken for the untitled document.
    ASSERT_TRUE(vp && vg && vo && untitled && untitled != vo);
    for (auto* v : {vp, vg, vo, untitled}) test::type_at_end(v, "!");
    editor::document(vo).load_warning = text::LoadWarning::Replaced;
    fs::remove(gone);
    // A document whose EditorConfig answer is still on its way waits for the next round.
    if (ui::editorconfig_pending(GTK_WIDGET(vp))) {
        ui::auto_save_documents(tabs_);
        EXPECT_EQ(test::read_file(plain), "p");
    }
    for (auto* v : {vp, vg, vo})
        ASSERT_TRUE(test::run_until([&] { return !ui::editorconfig_pending(GTK_WIDGET(v)); }));

    ui::auto_save_documents(tabs_);

    EXPECT_EQ(test::read_file(plain), "p!");
    EXPECT_FALSE(editor::is_modified(vp));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(editor::is_modified(vg));
    EXPECT_EQ(test::read_file(odd), "o");
    EXPECT_TRUE(editor::is_modified(untitled));
    EXPECT_TRUE(open_message_dialogs().empty());
}

TEST_F(SavingTest, FailedAutoSaveShowsTheBannerAndKeepsTheChanges) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "latin.txt";
    TessarinEditorView* view = open_file(path, "abc");
    ASSERT_TRUE(view);
    editor::document(view).text_format.encoding = text::Encoding::Windows1252;
    test::type_at_end(view, "→");
    // Auto-save passes over a document whose lookup is pending. Without this wait the round could
    // skip it, and no failure would be shown.
    ASSERT_TRUE(test::run_until([&] { return !ui::editorconfig_pending(GTK_WIDGET(view)); }));

    ui::auto_save_documents(tabs_);

    EXPECT_TRUE(editor::is_modified(view));
    EXPECT_EQ(test::read_file(path), "abc");
    auto& banner = *editor::view_state(view).banner;
    EXPECT_TRUE(gtk_revealer_get_reveal_child(banner.revealer));
    std::string text = gtk_label_get_text(banner.message);
    // Only the fixed start and end of the message are compared, as the reason for the failure
    // stands between the brackets.
    EXPECT_TRUE(text.starts_with("Auto-save couldn't save this document (")) << text;
    EXPECT_TRUE(text.ends_with("). Your changes are still here, not saved.")) << text;
}

TEST_F(SavingTest, AutoSaveTimerFollowsTheSetting) {
    TESSARIN_REQUIRE_DISPLAY();
    test::write_file(home_.config_dir() / "settings.toml", "auto_save = true\nauto_save_interval = 1\n");
    // The new settings take effect through this call, so the file has to be written before it. The
    // second round shows that a restart also stops a timer that is already running.
    ui::restart_auto_save_timer(window_);
    EXPECT_TRUE(ui::auto_save_timer_running(window_));
    test::write_file(home_.config_dir() / "settings.toml", "auto_save = false\n");
    ui::restart_auto_save_timer(window_);
    EXPECT_FALSE(ui::auto_save_timer_running(window_));
}

TEST_F(SavingTest, FirstSaveTakesTheEditorConfigFormatAndSaveAsKeepsTheDocumentsOwn) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path folder = home_.work() / "wide";
    fs::create_directories(folder);
    test::write_file(folder / ".editorconfig", "root = true\n[*]\ncharset = utf-16le\nend_of_line = crlf\n");

    ui::new_document(window_);
    TessarinEditorView* untitled = ui::current_view(tabs_);
    ASSERT_TRUE(untitled);
    editor::set_text(untitled, "a\n");
    // An untitled document has no format from a file, so its first save takes the one the folder
    // asks for: two bytes of BOM, then a, CR and LF at two bytes each, 8 in all.
    ASSERT_TRUE(ui::save_view(tabs_, untitled, folder / "first.txt"));
    EXPECT_EQ(test::read_file(folder / "first.txt"), std::string("\xFF\xFE"
                                                                 "a\0\r\0\n\0",
                                                                 8));

    TessarinEditorView* own = open_file(home_.work() / "own.txt", "b\n");
    ASSERT_TRUE(own);
    // This document was read from a file and so has a format of its own. Saved into the same
    // folder it stays at the 2 bytes b and LF, not UTF-16 with CRLF.
    ASSERT_TRUE(ui::save_view(tabs_, own, folder / "copy.txt"));
    EXPECT_EQ(test::read_file(folder / "copy.txt"), "b\n");
}

TEST_F(SavingTest, SaveAsBesideAHostileEditorConfigGoesOnWithoutIt) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path root = home_.work() / "hostile";
    const fs::path target = test::plant_hostile_editorconfig(root);
    ui::new_document(window_);
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(view);
    // The trailing spaces and the missing final newline would both show if any trimming or newline
    // setting were applied.
    editor::set_text(view, "kept  \nas typed");
    // Has to exist before the save, since the warning is logged during it. The comparison below is
    // with the whole list, so a warning logged twice would fail as well.
    test::LogCapture capture;

    ASSERT_TRUE(ui::save_view(tabs_, view, target));

    EXPECT_EQ(test::read_file(target), "kept  \nas typed");
    EXPECT_EQ(editor::indentation_inputs(view).editorconfig, text::EditorConfigProperties{});
    EXPECT_EQ(capture.messages(spdlog::level::warn, "tessarin::text::editorconfig"),
              std::vector<std::string>{"Ignoring .editorconfig settings for " + target.string() + ": " +
                                       (root / ".editorconfig").string() +
                                       ": the section on line 2 chains 30 wildcards, more than the 8 read"});
}

TEST_F(SavingTest, SaveAsGoesOnWhenTheEditorConfigLookupAnswersWithoutWaitingForIt) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path folder = home_.work() / "crlf";
    test::write_file(folder / ".editorconfig", "root = true\n[*]\nend_of_line = crlf\n");
    ui::new_document(window_);
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(view);
    editor::set_text(view, "a\nb\n");

    // A lookup held on its worker until the test lets it go.
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        released_cv.notify_all();
    };
    auto lookups = ui::editorconfig_lookups(GTK_WIDGET(view));
    // The reader runs on a worker and refers to locals of this test, so it has to be taken out and
    // its jobs finished before the test returns. The wait checks the flag, so a release that comes
    // before the worker gets there is not missed.
    lookups->set_reader([&](const fs::path& file) {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released; });
        return text::read_editorconfig(file);
    });
    // A deadline the answer always beats, however slow the worker.
    const text::EditorConfigLookupSettings former = lookups->settings();
    text::EditorConfigLookupSettings patient = former;
    patient.deadline = std::chrono::hours(1);
    lookups->set_settings(patient);
    std::optional<bool> saved;
    ui::save_view_when_ready(tabs_, view, folder / "new.txt", [&](bool ok) { saved = ok; });
    // Returned without the answer, and nothing written without its line endings.
    EXPECT_FALSE(saved);
    EXPECT_FALSE(fs::exists(folder / "new.txt"));

    release();
    EXPECT_TRUE(test::run_until([&] { return saved.has_value(); }));
    EXPECT_EQ(saved, std::optional<bool>(true));
    EXPECT_EQ(test::read_file(folder / "new.txt"), "a\r\nb\r\n");
    // The worker may still be using the mutex and the flag, which end with this test. Only when no
    // job is left can the reader be cleared and the former settings put back.
    EXPECT_TRUE(test::run_until([] { return base::jobs_in_flight() == 0; }));
    lookups->set_reader({});
    lookups->set_settings(former);
}

TEST_F(SavingTest, SaveAsDoesNotWaitForALookupThatDoesNotAnswerAndTakesItsLateAnswer) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path folder = home_.work() / "late";
    // The two properties show different things: end_of_line would change the bytes if the save
    // waited for it, while indent_size makes the late answer visible in the document without
    // touching the file.
    test::write_file(folder / ".editorconfig", "root = true\n[*]\nend_of_line = crlf\nindent_size = 3\n");
    ui::new_document(window_);
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(view);
    editor::set_text(view, "a\nb\n");

    // A lookup that does not answer until the test lets it go, and a
    // deadline that is over at once.
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    auto lookups = ui::editorconfig_lookups(GTK_WIDGET(view));
    lookups->set_reader([&](const fs::path& file) {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released; });
        return text::read_editorconfig(file);
    });
    const text::EditorConfigLookupSettings former = lookups->settings();
    text::EditorConfigLookupSettings hasty = former;
    // With no time allowed and the reader held, the deadline always passes first, so the outcome
    // does not depend on the speed of the machine.
    hasty.deadline = std::chrono::milliseconds(0);
    lookups->set_settings(hasty);

    std::optional<bool> saved;
    ui::save_view_when_ready(tabs_, view, folder / "new.txt", [&](bool ok) { saved = ok; });
    // The main loop saves it, not this call.
    EXPECT_FALSE(saved);
    ASSERT_TRUE(test::run_until([&] { return saved.has_value(); }));
    EXPECT_EQ(saved, std::optional<bool>(true));
    // Plain LF shows that the save went on with no answer. The crlf setting is still held back on
    // the worker at this point.
    EXPECT_EQ(test::read_file(folder / "new.txt"), "a\nb\n");
    EXPECT_EQ(editor::indentation_inputs(view).editorconfig, text::EditorConfigProperties{});

    {
        // The block ends the lock before the main loop is run below. The worker needs the mutex to
        // leave its wait, so holding on to it would keep the answer from ever coming.
        std::lock_guard lock(mutex);
        released = true;
        released_cv.notify_all();
    }
    // The late answer gives the document its indentation; the file stays
    // as it was written.
    EXPECT_TRUE(test::run_until(
        [&] { return editor::indentation_inputs(view).editorconfig.indent_size.has_value(); }));
    EXPECT_EQ(test::read_file(folder / "new.txt"), "a\nb\n");
    EXPECT_TRUE(test::run_until([] { return base::jobs_in_flight() == 0; }));
    lookups->set_reader({});
    lookups->set_settings(former);
}

TEST_F(SavingTest, WithEditorConfigOffNothingIsTrimmed) {
    TESSARIN_REQUIRE_DISPLAY();
    test::write_file(home_.work() / ".editorconfig",
                     "root = true\n[*]\ntrim_trailing_whitespace = true\ninsert_final_newline = true\n");
    fs::path path = home_.work() / "kept.txt";
    TessarinEditorView* view = open_file(path, "");
    ASSERT_TRUE(view);
    // The same settings as in the trimming test lie beside this file, and with them the text would
    // be saved as a, LF, b, LF. Switching them off for this view has to leave both the spaces and
    // the missing newline alone.
    editor::indentation_inputs(view).use_editorconfig = false;
    editor::set_text(view, "a  \nb");
    ASSERT_TRUE(ui::save_view(tabs_, view, path));
    EXPECT_EQ(test::read_file(path), "a  \nb");
}

TEST_F(SavingTest, OverwriteStaysAcceptedWhenTheLaterQuestionIsCancelled) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "odd.txt";
    TessarinEditorView* view = open_file(path, "abc\n");
    ASSERT_TRUE(view);
    editor::document(view).load_warning = text::LoadWarning::Replaced;
    test::type_at_end(view, "x");
    // Gives the save two reasons to ask. The conflict on disk comes first and the load warning
    // second, and each needs its own answer.
    test::write_file(path, "theirs, longer\n");

    save();
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(text_property(alert, "text"), "“odd.txt” was changed by another program");
    gtk_dialog_response(GTK_DIALOG(alert), 1);
    // Lets the first answer be handled, which brings up the second question, before the next alert
    // is looked for.
    test::drain_main_context();
    alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(text_property(alert, "text"), "Save “odd.txt” anyway?");
    gtk_dialog_response(GTK_DIALOG(alert), 0);
    test::run_until([] { return open_message_dialogs().empty(); });
    EXPECT_EQ(test::read_file(path), "theirs, longer\n");

    // The file on disk is still the other program's, but Overwrite was already accepted for it, so
    // only the question that was cancelled comes back.
    save();
    alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(text_property(alert, "text"), "Save “odd.txt” anyway?");
    gtk_dialog_response(GTK_DIALOG(alert), 0);
    test::run_until([] { return open_message_dialogs().empty(); });
}

TEST_F(SavingTest, SaveRefreshesTheGitMarks) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::path path = home_.work() / "tracked.txt";
    TessarinEditorView* view = open_file(path, "a\n");
    ASSERT_TRUE(view);
    const auto before = editor::git_state(view).marks_generation;
    test::type_at_end(view, "b");
    ASSERT_TRUE(ui::save_view(tabs_, view, path));
    // Read straight after save_view with no turn of the main loop, so the counter has to rise
    // within the save itself. Only an increase is required, as the number of steps is not fixed.
    EXPECT_GT(editor::git_state(view).marks_generation, before);
}
