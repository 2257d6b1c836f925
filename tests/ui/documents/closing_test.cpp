/*
 * Drives the close questions of a window: a test makes documents unsaved by typing into them,
 * closes a tab or the window, answers the message dialog by button number and then looks at the
 * tabs, the files on disk, the session and settings.toml. In these questions 0 cancels, 1 closes
 * without saving and 2 saves. Saving and closing finish in the main loop, so a check that depends
 * on them first drains the loop or runs it until a condition holds. Later tests cover what a
 * closing window writes back and the switch between projects, which asks before unsaved changes
 * are left behind.
 */
#include "ui/documents/closing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/session.h"
#include "config/settings.h"
#include "editor/documents/drafts.h"
#include "ui/documents/opening.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "ui/window/main_window.h"
#include "ui/focus/focus_mode.h"
#include "ui/markup/preview.h"
#include "ui/projects/projects.h"
#include "ui/documents/saving.h"
#include "ui/window/tabs.h"
#include "ui/window/window_geometry.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::open_message_dialogs;

namespace {

constexpr const char* LOST = "If you close without saving, your changes will be lost.";

// Plain copies of a dialog's texts, which stay usable after the dialog has been answered and is
// gone.
struct Shown {
    std::string message;
    std::string detail;
    std::vector<std::string> buttons;
};

Shown shown(GtkMessageDialog* dialog) {
    Shown out{test::string_property(dialog, "text"), test::string_property(dialog, "secondary-text"), {}};
    // Response ids double as button positions, counted from 0, so the first id without a widget
    // ends the list. A dialog with three buttons is asked for 0, 1, 2 and stops at 3.
    for (int i = 0;; ++i) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), i);
        if (!button) break;
        out.buttons.push_back(gtk_button_get_label(GTK_BUTTON(button)));
    }
    return out;
}

class ClosingTest : public test::WindowTest {
protected:
    void TearDown() override {
        // A test can leave its chooser open, for instance when an assertion ends it early. The
        // chooser is cancelled before the base class tears down.
        if (GtkDialog* chooser = test::open_file_chooser()) gtk_dialog_response(chooser, GTK_RESPONSE_CANCEL);
        WindowTest::TearDown();
    }
    // Button is the position in the dialog, which is also its response id. Draining handles the
    // work that is already due; a save or a close that takes longer still needs run_until in the
    // test.
    void answer(GtkMessageDialog* alert, int button) {
        gtk_dialog_response(GTK_DIALOG(alert), button);
        test::drain_main_context();
    }
    // Sends a close request, as the window's close button does, so the window can refuse it and
    // ask first. Destroying the window would skip that question.
    void close_window() { gtk_window_close(GTK_WINDOW(window_.get())); }
};

}  // namespace

TEST_F(ClosingTest, OneDocumentQuestionOffersSaveOrSaveAsByWhetherItHasAFile) {
    TessarinEditorView* untitled = ui::current_view(tabs_);
    // Typed into, the untitled document is not replaced by the file.
    test::type_at_end(untitled, "u");
    TessarinEditorView* named = open_file(home_.work() / "named.txt", "n");
    ASSERT_TRUE(untitled && named && untitled != named);
    // The rows differ in whether the view has a file: with one, the third button can save at once;
    // without one, a place must be picked first, hence Save As.
    struct Case {
        TessarinEditorView* view;
        const char* title;
        const char* third;
    } cases[] = {{named, "named.txt", "Save"}, {untitled, "Untitled", "Save As\u2026"}};
    for (const auto& c : cases) {
        // The named view is still unmodified at this point and needs an edit before it can raise
        // the question. The untitled one already holds its first letter.
        test::type_at_end(c.view, "x");
        ui::close_view(tabs_, GTK_WIDGET(c.view));
        GtkMessageDialog* alert = wait_for_alert();
        ASSERT_TRUE(alert) << c.title;
        Shown s = shown(alert);
        EXPECT_EQ(s.message, std::string("Save changes to \u201c") + c.title + "\u201d before closing?");
        EXPECT_EQ(s.detail, LOST);
        EXPECT_EQ(s.buttons, (std::vector<std::string>{"Cancel", "Close Without Saving", c.third}));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(alert)), GTK_WINDOW(window_.get()));
        // Cancel leaves both the tab and its edit in place, so the second row still finds two
        // tabs.
        answer(alert, 0);
        EXPECT_EQ(ui::views(tabs_).size(), 2u) << "Cancel keeps the tab";
        EXPECT_TRUE(editor::is_modified(c.view));
    }
}

TEST_F(ClosingTest, SaveFromTheTabQuestionClosesOnlyOnceSaved) {
    fs::path path = home_.work() / "a.txt";
    TessarinEditorView* view = open_file(path, "a");
    ASSERT_TRUE(view);
    test::type_at_end(view, "!");
    // The raw pointer cannot tell whether the view still exists. The weak reference turns null
    // once the view is destroyed and does not keep it alive.
    base::WeakRef<TessarinEditorView> weak(view);

    // A save that fails keeps the tab and its changes.
    editor::document(view).file_path = home_.work() / "a.txt" / "inside.txt";
    // Since a.txt is a regular file, nothing can be created below it, and saving to
    // a.txt/inside.txt fails whatever the permissions are.
    ui::close_view(tabs_, GTK_WIDGET(view));
    answer(wait_for_alert(), 2);
    // The failure is reported in a message dialog of its own, which appears after the question has
    // been answered.
    ASSERT_TRUE(test::run_until([] { return !open_message_dialogs().empty(); }));
    EXPECT_EQ(shown(open_message_dialogs().back()).message, "Could not save \u201cinside.txt\u201d");
    answer(open_message_dialogs().back(), 0);
    ASSERT_TRUE(weak.lock());
    EXPECT_TRUE(editor::is_modified(view));

    editor::document(view).file_path = path;
    // With the real path back, the edit that survived the failed save can be written: "a" plus "!"
    // gives "a!".
    ui::close_view(tabs_, GTK_WIDGET(view));
    answer(wait_for_alert(), 2);
    // Waits for the view to go and reads the file right after, so the content also shows that
    // saving came before closing.
    EXPECT_TRUE(test::run_until([&] { return !weak.lock(); }));
    EXPECT_EQ(test::read_file(path), "a!");
}

// Save As leads from the question to a second dialog. Dismissing that one must call off the close
// as well, or the draft text would be lost.
TEST_F(ClosingTest, UntitledSaveAsDialogCancelledKeepsTheTab) {
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(view);
    test::type_at_end(view, "draft");
    ui::close_view(tabs_, GTK_WIDGET(view));
    answer(wait_for_alert(), 2);
    ASSERT_TRUE(test::run_until([] { return test::open_file_chooser() != nullptr; }));
    gtk_dialog_response(test::open_file_chooser(), GTK_RESPONSE_CANCEL);
    test::drain_main_context();
    EXPECT_EQ(ui::views(tabs_).size(), 1u);
    EXPECT_TRUE(editor::is_modified(view));
}

TEST_F(ClosingTest, SeveralDocumentsAreListedInOpeningOrder) {
    TessarinEditorView* a = open_file(home_.work() / "a", "");
    TessarinEditorView* b = open_file(home_.work() / "b", "");
    ASSERT_TRUE(a && b);
    // The edits are made in the reverse of the opening order, so a list that followed the edits
    // would name b first and fail.
    test::type_at_end(b, "2");
    test::type_at_end(a, "1");
    std::vector<base::Ref<TessarinEditorView>> both{base::take_ref(a), base::take_ref(b)};
    // Built directly from the list of views, without a dialog, because the cancel and default
    // buttons are fields of the alert that Shown does not carry.
    ui::Alert alert = ui::unsaved_changes_alert(tabs_, both);
    EXPECT_EQ(alert.message, "Save changes to 2 documents before closing?");
    EXPECT_EQ(alert.detail, std::string("\u2022 a\n\u2022 b\n\n") + LOST);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cancel", "Close Without Saving", "Save All"}));
    EXPECT_EQ(alert.cancel_button, 0);
    EXPECT_EQ(alert.default_button, 2);

    // The window asks the same.
    close_window();
    GtkMessageDialog* shown_alert = wait_for_alert();
    ASSERT_TRUE(shown_alert);
    EXPECT_EQ(shown(shown_alert).detail, alert.detail);
    answer(shown_alert, 0);
    EXPECT_TRUE(window_open());
}

TEST_F(ClosingTest, CancelKeepsEverythingAndCloseWithoutSavingSavesStateAndLeavesNoDrafts) {
    fs::path path = home_.work() / "kept.txt";
    TessarinEditorView* view = open_file(path, "disk");
    ASSERT_TRUE(view);
    test::type_at_end(view, " edited");
    editor::keep_draft(view);
    // keep_draft gives the document its draft_id and writes the file. Both are needed here, since
    // the draft must outlive Cancel and vanish with Close Without Saving.
    ASSERT_TRUE(editor::document(view).draft_id);
    fs::path draft = *editor::draft_path(*editor::document(view).draft_id);
    ASSERT_TRUE(fs::exists(draft));

    // The session follows the tabs already; Cancel writes it no more.
    const auto session_file = [] {
        struct stat st {};
        // The inode number identifies the file: one put in its place by a rename has another
        // number, even when the contents are equal. There is no value while stat fails, as it does
        // before the file exists.
        return ::stat(config::default_session_path()->c_str(), &st) == 0 ? std::optional(st.st_ino)
                                                                         : std::nullopt;
    };
    // Without this wait both readings could be empty, and two empty values compare equal, so the
    // check after Cancel would prove nothing.
    ASSERT_TRUE(test::run_until([&] { return session_file().has_value(); }));
    const auto written = session_file();
    close_window();
    answer(wait_for_alert(), 0);
    EXPECT_TRUE(window_open());
    EXPECT_TRUE(editor::is_modified(view));
    EXPECT_TRUE(fs::exists(draft));
    // The settings are stored when the window really closes. No file yet means that Cancel came
    // before that step; after the second close the file is there.
    EXPECT_FALSE(fs::exists(home_.config_dir() / "settings.toml"));
    // Gives a write that is still queued the chance to run before the inode is compared.
    test::drain_main_context();
    EXPECT_EQ(session_file(), written) << "written over";

    close_window();
    answer(wait_for_alert(), 1);
    EXPECT_TRUE(test::run_until([&] { return !window_open(); }));
    // Giving up the changes removes their draft too. The file keeps its old text "disk" without "
    // edited", and the session still lists its path.
    EXPECT_FALSE(fs::exists(draft));
    EXPECT_EQ(test::read_file(path), "disk");
    EXPECT_TRUE(fs::exists(home_.config_dir() / "settings.toml"));
    auto session = config::read_session(*config::default_session_path());
    ASSERT_EQ(session.files.size(), 1u);
    EXPECT_EQ(session.files[0].path, path);
    EXPECT_TRUE(open_message_dialogs().empty());
}

// A second click on the close button while the question is open must not
// stack a second question; after the answer, closing asks again.
TEST_F(ClosingTest, RepeatedCloseWhileAskingShowsOneQuestion) {
    TessarinEditorView* view = open_file(home_.work() / "twice.txt", "disk");
    ASSERT_TRUE(view);
    test::type_at_end(view, " edited");

    close_window();
    ASSERT_TRUE(wait_for_alert());
    close_window();
    test::drain_main_context();
    ASSERT_EQ(open_message_dialogs().size(), 1u);
    answer(open_message_dialogs().front(), 0);
    EXPECT_TRUE(window_open());

    // Cancel must also end the state of asking. If the window still counted the first question as
    // open, this request would be swallowed and no dialog would appear.
    close_window();
    EXPECT_TRUE(wait_for_alert());
    EXPECT_EQ(open_message_dialogs().size(), 1u);
}

TEST_F(ClosingTest, SaveAllStopsAtTheFailingDocumentAndTheNextCloseListsTheRest) {
    // The first three are the real paths, the last three the edited views. The view vb cannot be
    // saved until its file_path is set back to b further down.
    const auto [a, b, c, va, vb, vc] = open_three_with_failing_second();
    ASSERT_TRUE(va && vb && vc);

    close_window();
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(shown(alert).message, "Save changes to 3 documents before closing?");
    answer(alert, 2);
    ASSERT_TRUE(test::run_until([] { return !open_message_dialogs().empty(); }));
    EXPECT_EQ(shown(open_message_dialogs().back()).message, "Could not save \u201cb.txt\u201d");
    answer(open_message_dialogs().back(), 0);

    EXPECT_TRUE(window_open());
    // A failed save must leave the window unconfirmed, because a confirmed window closes without a
    // question and the changes in vb and vc would be lost.
    EXPECT_FALSE(ui::close_confirmed(window_));
    // Saving follows the listed order and ends at the first failure. So a.txt holds "a!" and its
    // view is unmodified, while c.txt could have been written but still holds "c".
    EXPECT_EQ(test::read_file(a), "a!");
    EXPECT_FALSE(editor::is_modified(va));
    EXPECT_TRUE(editor::is_modified(vb));
    EXPECT_EQ(test::read_file(c), "c");
    EXPECT_TRUE(editor::is_modified(vc));

    close_window();
    alert = wait_for_alert();
    ASSERT_TRUE(alert);
    // The first document was saved in the first round, which leaves two of the three to ask about.
    Shown again = shown(alert);
    EXPECT_EQ(again.message, "Save changes to 2 documents before closing?");
    EXPECT_EQ(again.detail, std::string("\u2022 b.txt\n\u2022 c.txt\n\n") + LOST);

    // Once every document is saved, the window closes.
    editor::document(vb).file_path = b;
    // The second round picks up where the first one stopped: b.txt and c.txt are written, and with
    // no failure left the close goes through by itself.
    answer(alert, 2);
    EXPECT_TRUE(test::run_until([&] { return !window_open(); }));
    EXPECT_EQ(test::read_file(b), "b!");
    EXPECT_EQ(test::read_file(c), "c!");
}

TEST_F(ClosingTest, ConfirmedCloseStopsTheAutoSaveTimerAndAsksNothing) {
    test::write_file(home_.config_dir() / "settings.toml", "auto_save = true\n");
    // The timer follows auto_save as it stands in settings.toml, so the file has to be written
    // before the restart.
    ui::restart_auto_save_timer(window_);
    ASSERT_TRUE(ui::auto_save_timer_running(window_));
    TessarinEditorView* view = open_file(home_.work() / "x.txt", "x");
    test::type_at_end(view, "y");

    // Confirming stops the timer at once, before the window closes, so no auto save can write the
    // edit that is being given up. The file still holds "x", not "xy".
    ui::confirm_close(window_);
    EXPECT_FALSE(ui::auto_save_timer_running(window_));
    close_window();
    test::drain_main_context();
    EXPECT_FALSE(window_open());
    EXPECT_TRUE(open_message_dialogs().empty());
    EXPECT_EQ(test::read_file(home_.work() / "x.txt"), "x");
}

TEST_F(ClosingTest, FocusModeGeometryIsWrittenBackAndAMissingPositionKeepsTheSavedOne) {
    test::write_file(home_.config_dir() / "settings.toml",
                     "window_x = 40\nwindow_y = 30\npreview_width = 250\nsidebar_visible = false\n"
                     "terminal_visible = false\nfont_size = 17\n");
    ui::FocusModeState focus;
    // The leading false says that there is no position, so both 999 values must be ignored and 40
    // and 30 from the file survive. The size 1111 by 777 and the final true for maximized must be
    // stored.
    focus.geometry = {false, 999, 999, 1111, 777, true};
    // The file says false for both panels. What was remembered on entering focus mode has to win
    // over it.
    focus.sidebar_visible = true;
    focus.terminal_visible = true;
    ui::focus_mode_state(window_) = focus;
    // A width of 0 stands for a preview that was never shown, and it must not replace the 250 in
    // the file.
    ui::set_preview_width(window_, 0);

    close_window();
    ASSERT_TRUE(test::run_until([&] { return !window_open(); }));
    config::Settings saved = config::load_settings();
    EXPECT_EQ(saved.window_width, 1111);
    EXPECT_EQ(saved.window_height, 777);
    EXPECT_TRUE(saved.window_maximized);
    EXPECT_EQ(saved.window_x, 40);
    EXPECT_EQ(saved.window_y, 30);
    // Never shown, the preview leaves the key as it was read.
    EXPECT_EQ(saved.preview_width, 250);
    EXPECT_TRUE(saved.sidebar_visible);
    EXPECT_TRUE(saved.terminal_visible);
    // Keys the window does not own survive.
    EXPECT_EQ(saved.font_size, 17);
}

TEST_F(ClosingTest, OutsideFocusModeTheWindowsOwnStateIsWrittenBack) {
    auto& state = ui::window_state(window_);
    gtk_widget_set_visible(GTK_WIDGET(state.sidebar.get()), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_.get()), 640, 480);
    ui::set_preview_width(window_, 321);
    // The layout is stored into a Settings object that starts from the defaults, with no file and
    // no close involved.
    config::Settings settings = config::default_settings();
    ui::store_window_layout(window_, settings);
    EXPECT_EQ(settings.window_width, 640);
    EXPECT_EQ(settings.window_height, 480);
    EXPECT_FALSE(settings.window_maximized);
    EXPECT_EQ(settings.preview_width, 321);
    EXPECT_FALSE(settings.sidebar_visible);
    // A panel that is not drawn counts as hidden.
    EXPECT_FALSE(settings.terminal_visible);
    // Under X11 the position is known and stored.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
    // Comparing the type name needs no X11 headers. On another kind of display the position is not
    // checked.
    if (g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0) {
        ui::WindowGeometry geometry = ui::window_geometry(window_);
        EXPECT_TRUE(geometry.has_position);
        EXPECT_EQ(settings.window_x, geometry.x);
        EXPECT_EQ(settings.window_y, geometry.y);
    }
}

TEST_F(ClosingTest, UnsavableSettingsAreLoggedAndTheCloseGoesOn) {
    test::LogCapture logs;
    // A directory sits where the settings file belongs, so writing the file fails whatever the
    // permissions are.
    fs::create_directories(home_.config_dir() / "settings.toml");
    close_window();
    ASSERT_TRUE(test::run_until([&] { return !window_open(); }));
    auto errors = logs.at_least(spdlog::level::err, "tessarin::ui::main_window");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].message.starts_with("Failed to save settings: ")) << errors[0].message;
    // The session is written although the settings could not be, so one failure does not cost the
    // other.
    EXPECT_TRUE(fs::exists(*config::default_session_path()));
}

TEST_F(ClosingTest, SwitchingProjectsAsksOnlyAboutUnsavedDocuments) {
    fs::path plain = home_.work() / "plain.txt";
    TessarinEditorView* view = open_file(plain, "p");
    ASSERT_TRUE(view);
    config::Project project;
    project.name = "Demo";
    project.path = home_.work() / "demo.tessarin-project";
    fs::path in_project = home_.work() / "in-project.txt";
    test::write_file(in_project, "inside");
    config::Session project_session;
    project_session.files.push_back({in_project, 1, 1, 0, true});
    // The project's session has to exist before the switch, which opens the files that it lists.
    // Its location is derived from the project's name and path.
    ASSERT_TRUE(config::write_session(project_session, *config::project_session_path("Demo", project.path)));

    // Unsaved changes: Cancel changes nothing.
    test::type_at_end(view, "!");
    ui::confirm_switch_project(window_, project);
    answer(wait_for_alert(), 0);
    EXPECT_FALSE(ui::window_project(window_));
    EXPECT_EQ(ui::current_view(tabs_), view);

    // Nothing unsaved: the switch happens without a question.
    editor::set_modified(view, false);
    // Clearing the modified mark leaves the typed "!" in the view and plain.txt unsaved. The mark
    // decides whether to ask, not a comparison with the file.
    ui::confirm_switch_project(window_, project);
    // Checked without running the main loop: with nothing to ask, the switch is complete when the
    // call returns.
    EXPECT_TRUE(open_message_dialogs().empty());
    ASSERT_TRUE(ui::window_project(window_));
    auto documents = ui::documents(tabs_);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].path, in_project);
    // The session left behind was saved first.
    auto left = config::read_session(*config::default_session_path());
    ASSERT_EQ(left.files.size(), 1u);
    EXPECT_EQ(left.files[0].path, plain);

    // Closing the project brings the default session back and forgets the project.
    ui::confirm_switch_project(window_, std::nullopt);
    EXPECT_FALSE(ui::window_project(window_));
    documents = ui::documents(tabs_);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].path, plain);
    // The session on disk must drop the project too, or it would still point to one that has been
    // closed.
    EXPECT_FALSE(config::read_session(*config::default_session_path()).project);
}
