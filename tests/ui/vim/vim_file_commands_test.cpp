/*
 * Tests what vim's typed file commands do to documents, tabs and the window, using real files
 * under the fixture's work folder. A test puts a view into a chosen state, types a command through
 * run, and then reads the outcome from the open alerts, the contents on disk and whether the view
 * or window still exists. Alerts stay open until they are answered, so a test dismisses an
 * expected one before it checks for the next. Commands can destroy the view they were typed in, so
 * tests that close tabs watch the views through weak references.
 */
#include "ui/vim/vim_file_commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "ui/documents/opening.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/vim/vim.h"
#include "editor/vim/vim_command.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::open_message_dialogs;

namespace {

class VimFileCommandsTest : public test::WindowTest {
protected:
    // Runs the typed command through the parser and the view's file-command
    // listeners, as the vim command bar does.
    bool run(TessarinEditorView* view, const char* typed) {
        // A command the parser rejects is reported here but still sent on, so the view's answer to
        // it is seen as well.
        EXPECT_TRUE(editor::parse_vim_command(typed)) << typed;
        bool taken = editor::on_vim_command(view, typed);
        // Work the command queued on the main loop runs before the caller looks at the result.
        // Anything that takes longer is waited for by alert or by run_until in the test.
        test::drain_main_context();
        return taken;
    }
    // The newest alert's message and detail; none when no alert came.
    std::optional<std::pair<std::string, std::string>> alert() {
        // Whatever the command started has ended once nothing runs, so an
        // alert that has not come by then never will.
        test::run_until_quiet();
        // The loop is already quiet, so a zero timeout loses nothing. An empty result therefore
        // shows that the command raised no alert.
        GtkMessageDialog* newest = wait_for_alert(0ms);
        if (!newest) return std::nullopt;
        return std::pair{test::string_property(newest, "text"),
                         test::string_property(newest, "secondary-text")};
    }
    void dismiss_alerts() {
        // Response 0 is the first button. For the questions asked here it leaves the document and
        // the window as they were, as the checks after each call show.
        for (GtkMessageDialog* dialog : open_message_dialogs()) gtk_dialog_response(GTK_DIALOG(dialog), 0);
        test::drain_main_context();
    }
    // Text in the buffer that is not on disk, with the modified flag off.
    static void differ_unmodified(TessarinEditorView* view, const char* text) {
        // Typing turns the modified flag on, so the flag is cleared after the text goes in, not
        // before.
        test::type_at_end(view, text);
        editor::set_modified(view, false);
    }
};

}  // namespace

TEST_F(VimFileCommandsTest, WriteQuitSavesEvenAnUnmodifiedDocumentAndClosesOnlyOnSuccess) {
    int n = 0;
    // Each spelling gets a file of its own, f0.txt to f3.txt, because a successful run closes the
    // tab it was typed in.
    for (const char* typed : {":x", ":wq", ":xit", ":exit!"}) {
        fs::path path = home_.work() / ("f" + std::to_string(n++) + ".txt");
        TessarinEditorView* view = open_file(path, "disk");
        ASSERT_TRUE(view);
        // The disk holds "disk" and the buffer "disk+buffer" with the flag off. A command that
        // skipped unmodified documents would leave "disk" in place and fail the last check of the
        // loop.
        differ_unmodified(view, "+buffer");
        base::WeakRef<TessarinEditorView> weak(view);

        // A failed save keeps the tab.
        editor::document(view).file_path = path / "inside";
        // The document's path now leads through a regular file as if it were a folder, for example
        // f0.txt/inside, so the save fails whatever the user's permissions are.
        EXPECT_TRUE(run(view, typed));
        auto failed = alert();
        ASSERT_TRUE(failed) << typed;
        EXPECT_EQ(failed->first, "Could not save \u201cinside\u201d");
        dismiss_alerts();
        ASSERT_TRUE(weak.lock()) << typed;

        editor::document(view).file_path = path;
        EXPECT_TRUE(run(view, typed));
        // The file is read only after the view has gone, so text found there was saved by a
        // command that also closed the tab.
        EXPECT_TRUE(test::run_until([&] { return !weak.lock(); })) << typed;
        EXPECT_EQ(test::read_file(path), "disk+buffer") << typed;
    }
}

TEST_F(VimFileCommandsTest, WriteToTheOwnPathSkipsTheQuestionsWhichPlainWriteAsks) {
    fs::path path = home_.work() / "own.txt";
    TessarinEditorView* view = open_file(path, "old");
    ASSERT_TRUE(view);
    test::type_at_end(view, " mine");
    // The file goes from 3 bytes to 14, so the change can be told from the size even when both
    // writes get the same timestamp.
    test::write_file(path, "theirs, longer");

    EXPECT_TRUE(run(view, ":w"));
    auto asked = alert();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->first, "\u201cown.txt\u201d was changed by another program");
    dismiss_alerts();
    EXPECT_EQ(test::read_file(path), "theirs, longer");

    // Typing out the document's own path counts as a clear wish to write there. The other
    // program's text is still on disk, yet it is replaced by the buffer without a question.
    EXPECT_TRUE(run(view, (":w " + path.string()).c_str()));
    EXPECT_FALSE(alert());
    EXPECT_EQ(test::read_file(path), "old mine");
    EXPECT_FALSE(editor::is_modified(view));
}

TEST_F(VimFileCommandsTest, WriteToAnotherPathRefusesAnExistingFileUnlessForced) {
    fs::path own = home_.work() / "own.txt";
    fs::path other = home_.work() / "other.txt";
    TessarinEditorView* view = open_file(own, "text");
    ASSERT_TRUE(view);
    test::write_file(other, "keep");
    // With the sidebar rooted here, the typed other.txt stands for the file in the work folder, as
    // the full path in the refusal shows.
    ui::set_sidebar_root(ui::window_state(window_).sidebar, home_.work());

    EXPECT_TRUE(run(view, ":w other.txt"));
    auto refused = alert();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, "File Already Exists");
    EXPECT_EQ(refused->second, other.string() + " already exists. Use :w! to overwrite it.");
    dismiss_alerts();
    EXPECT_EQ(test::read_file(other), "keep");
    // A refusal must leave the document's own path alone too, or the next plain save would go to
    // the wrong file.
    EXPECT_EQ(ui::path_of(tabs_, GTK_WIDGET(view)), own);

    EXPECT_TRUE(run(view, ":w! other.txt"));
    // A new name is saved once its EditorConfig lookup has answered.
    EXPECT_TRUE(test::run_until([&] { return test::read_file(other) == "text"; }));
    EXPECT_FALSE(alert());
    // The forced write does not just export a copy: the document now belongs to other.txt.
    EXPECT_EQ(ui::path_of(tabs_, GTK_WIDGET(view)), other);

    // A new name needs no force and becomes the document's file.
    EXPECT_TRUE(run(view, ":write new/../fresh.txt"));
    // This test creates no folder named new, and the file system would fail to walk through a
    // missing one. The write reaches fresh.txt only if new/.. is resolved in the path text first.
    EXPECT_TRUE(test::run_until([&] { return test::read_file(home_.work() / "fresh.txt") == "text"; }));
    EXPECT_FALSE(alert());
}

TEST_F(VimFileCommandsTest, WriteAllStopsAtTheFailingDocumentAndNamesIt) {
    const auto [a, b, c, va, vb, vc] = open_three_with_failing_second();
    ASSERT_TRUE(va && vb && vc);

    EXPECT_TRUE(run(vc, ":wa"));
    auto failed = alert();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->first, "Could not save \u201cb.txt\u201d");
    dismiss_alerts();
    // The documents are saved in the order a, b, c up to the first failure: a is written, b stays
    // modified, and c is not reached, although the command was typed in c.
    EXPECT_EQ(test::read_file(a), "a!");
    EXPECT_TRUE(editor::is_modified(vb));
    EXPECT_EQ(test::read_file(c), "c");
    EXPECT_TRUE(editor::is_modified(vc));
    EXPECT_TRUE(window_open());

    // Once everything can be saved, wqa saves it and closes the window.
    editor::document(vb).file_path = b;
    EXPECT_TRUE(run(vc, ":wqa"));
    EXPECT_TRUE(test::run_until([&] { return !window_open(); }));
    EXPECT_EQ(test::read_file(b), "b!");
    EXPECT_EQ(test::read_file(c), "c!");
}

TEST_F(VimFileCommandsTest, QuitAsksAboutChangesAndForceDropsThem) {
    TessarinEditorView* a = open_file(home_.work() / "a.txt", "a");
    TessarinEditorView* b = open_file(home_.work() / "b.txt", "b");
    ASSERT_TRUE(a && b);
    test::type_at_end(a, "!");
    test::type_at_end(b, "!");
    base::WeakRef<TessarinEditorView> weak_a(a);
    base::WeakRef<TessarinEditorView> weak_b(b);

    EXPECT_TRUE(run(a, ":q"));
    auto asked = alert();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->first, "Save changes to \u201ca.txt\u201d before closing?");
    dismiss_alerts();
    EXPECT_TRUE(weak_a.lock());

    EXPECT_TRUE(run(a, ":quit!"));
    EXPECT_FALSE(alert());
    // The wait inside alert has already let the closing finish, so the weak reference can be read
    // without another run_until.
    EXPECT_FALSE(weak_a.lock());
    EXPECT_EQ(test::read_file(home_.work() / "a.txt"), "a");

    // qa asks for the window; qa! closes it without asking.
    EXPECT_TRUE(run(b, ":qa"));
    // Of the two changed documents only b is left by now, so the question for the window names
    // b.txt.
    asked = alert();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->first, "Save changes to \u201cb.txt\u201d before closing?");
    dismiss_alerts();
    EXPECT_TRUE(window_open());
    EXPECT_TRUE(run(b, ":qa!"));
    // The view b may have gone with the window and must not be used from here on. Only the dialogs
    // and the files are looked at.
    EXPECT_FALSE(window_open());
    EXPECT_TRUE(open_message_dialogs().empty());
    EXPECT_EQ(test::read_file(home_.work() / "b.txt"), "b");
}

TEST_F(VimFileCommandsTest, EditReopensAsksOrReloadsAndOpensTypedPaths) {
    fs::path path = home_.work() / "e.txt";
    TessarinEditorView* view = open_file(path, "disk");
    ASSERT_TRUE(view);
    test::type_at_end(view, " typed");

    EXPECT_TRUE(run(view, ":e"));
    auto asked = alert();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->first, "Discard changes to \u201ce.txt\u201d and reopen it?");
    dismiss_alerts();
    // Dismissing the question keeps the typed text. The forced form below reads the file again and
    // drops it.
    EXPECT_EQ(editor::document_text(view), "disk typed");

    EXPECT_TRUE(run(view, ":e!"));
    EXPECT_FALSE(alert());
    EXPECT_EQ(editor::document_text(view), "disk");

    fs::path other = home_.work() / "other.txt";
    test::write_file(other, "other");
    EXPECT_TRUE(run(view, ":edit other.txt"));
    EXPECT_EQ(ui::current_path(tabs_), other);

    ui::new_document(window_);
    TessarinEditorView* untitled = ui::current_view(tabs_);
    // An untitled document has no file to read back, so force cannot help and the command ends in
    // an alert.
    EXPECT_TRUE(run(untitled, ":e!"));
    auto failed = alert();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->first, "Could Not Reopen");
    EXPECT_EQ(failed->second, "This document has not been saved to a file yet.");
}

TEST_F(VimFileCommandsTest, CommandsAreDroppedOnceTheWindowIsGone) {
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(view);
    // This reference keeps the view alive after its window is destroyed, so its command signal can
    // still be emitted below.
    auto keep = base::take_ref(view);
    // The window hears the view's file commands, once.
    ASSERT_EQ(editor::file_commands(view).size(), 1u);
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    // The fixture's own hold on the window must go as well, or the window object could outlive its
    // destruction and the test would prove less.
    window_.reset();
    test::drain_main_context();
    bool handled = false;
    // The signal is emitted directly, without the parser. Only a listener can turn handled to
    // true, so false means that none acted for the destroyed window.
    editor::file_commands(keep.get())
        .emit(keep.get(), editor::VimCommand{editor::VimCommandKind::QuitAll, true, std::nullopt}, handled);
    EXPECT_FALSE(handled);
}
