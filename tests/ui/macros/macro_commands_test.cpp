// Macros in a window: recording real key presses and commands, playback as
// one undoable edit with its reports, and the saved macros of macros.toml
// with their menu. The suite runs on a display of its own, where no other
// test's window takes the keyboard focus.

#include "ui/macros/macro_commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "config/macros/macros_file.h"
#include "editor/view/caret_view.h"
#include "editor/view/cursors.h"
#include "editor/macros/macro_replay.h"
#include "editor/macros/macros.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/vim/vim_state.h"
#include "support/app.h"
#include "support/keys.h"
#include "ui/window/main_window.h"
#include "ui/window/services.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"

using namespace tessarin;

// A clipboard content that offers text and never writes it.
G_DECLARE_FINAL_TYPE(StalledTextProvider, stalled_text_provider, TEST, STALLED_TEXT_PROVIDER,
                     GdkContentProvider)
struct _StalledTextProvider {
    // GObject casts between the two types by address alone, so the parent instance has to be the
    // first member.
    GdkContentProvider parent;
};
// This also defines stalled_text_provider_get_type(), which the paste test hands to
// g_object_new().
G_DEFINE_FINAL_TYPE(StalledTextProvider, stalled_text_provider, GDK_TYPE_CONTENT_PROVIDER)
static void stalled_text_provider_init(StalledTextProvider*) {}
// The virtual functions are set by lambdas without captures, which convert to the plain C function
// pointers the class structure holds.
static void stalled_text_provider_class_init(StalledTextProviderClass* klass) {
    GdkContentProviderClass* provider = GDK_CONTENT_PROVIDER_CLASS(klass);
    // The caller owns the returned reference, so a new formats object is made for each call. It
    // names a MIME type and no GType, so a reader cannot take a string value directly and has to
    // ask for a write.
    provider->ref_formats = [](GdkContentProvider*) {
        const char* mime_types[] = {"text/plain;charset=utf-8"};
        return gdk_content_formats_new(mime_types, 1);
    };
    // The callback is never called, so whoever reads the clipboard stays waiting until it gives up
    // by itself.
    provider->write_mime_type_async = [](GdkContentProvider*, const char*, GOutputStream*, int, GCancellable*,
                                         GAsyncReadyCallback, gpointer) {};
    // The finish half belongs to a write that has completed, and the function above completes
    // none.
    provider->write_mime_type_finish = [](GdkContentProvider*, GAsyncResult*, GError**) { return FALSE; };
}

using config::Macro;
using config::Step;
namespace fs = std::filesystem;

namespace {

// Holds what the tests share: access to the recorder, the status text, the cursor and macros.toml.
// Tests that derive straight from it drive the window through actions and direct calls and need no
// keyboard focus; those with real key presses use MacroRecording.
class Macros : public test::WindowTest {
protected:
    void SetUp() override {
        test::WindowTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so this one has
        // to stop by itself before it reaches for the application's recorder.
        if (HasFatalFailure()) return;
        // A replayed paste gets two seconds, a bound for users; on a loaded
        // machine even an empty clipboard's answer can take longer, so the
        // tests wait for it as for anything else. The test of that bound
        // sets its own.
        recorder().paste_wait = test::HANG_GUARD;
    }
    // Puts the text on the clipboard (none: empties it) once the display has
    // told of every earlier owner. The toolkit hears of an owner change some
    // time after it, and one told late (an emptied clipboard has no owner)
    // makes it take its own clipboard for another program's, whose paste
    // then waits for an answer that never comes.
    static void set_clipboard(GdkClipboard* clipboard, const char* text) {
        // The display is taken from the clipboard itself, so the sync below goes to the connection
        // the clipboard change was sent on.
        GdkDisplay* display = gdk_clipboard_get_display(clipboard);
        // The content is set again on each round, because a late owner change handled in the drain
        // can undo the claim of the round before. The loop ends when the clipboard still counts as
        // local after such a drain.
        ASSERT_TRUE(test::run_until([&] {
            if (text)
                gdk_clipboard_set_text(clipboard, text);
            else
                gdk_clipboard_set_content(clipboard, nullptr);
            // The sync waits until the display has handled the requests sent so far, so the
            // notices they caused are there for the drain that follows.
            gdk_display_sync(display);
            test::drain_main_context();
            // Emptying is accepted after one round, without asking whose the clipboard is; only a
            // text has to be seen as the application's own.
            return !text || gdk_clipboard_is_local(clipboard);
        }));
    }
    // The recorder is looked up from the application, not from the window. Tests read its fields
    // (recording, playing, recorded_steps, last_macro) directly and also write paste_wait and
    // last_macro.
    editor::MacroRecorder& recorder() { return *ui::macro_service(G_APPLICATION(gtk_app())); }
    ui::WindowShell& shell() { return ui::window_shell(window_.get()); }
    // The action is looked up in the window's own group, so names carry no "win." prefix. A new
    // GVariant is floating and is taken over by the call, so callers pass one straight in and free
    // nothing.
    void activate(const char* action, GVariant* parameter = nullptr) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, parameter);
    }
    // The text is copied out of the label, so a string kept by a test does not change with the
    // next message.
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()));
    }
    // Focus and the clipboard belong to the text widget inside the editor view, not to the view
    // itself.
    static GtkWidget* text_widget(TessarinEditorView* view) {
        return GTK_WIDGET(editor::view_state(view).text_view);
    }
    // Offsets count characters from the start of the buffer, not bytes. Placing the cursor moves
    // both ends of the selection, so none is left.
    static void place(TessarinEditorView* view, int offset) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(editor::text_buffer(view), &at, offset);
        gtk_text_buffer_place_cursor(editor::text_buffer(view), &at);
    }
    // Gives the main cursor's offset in the unit place() takes; extra carets are not looked at.
    static int cursor(TessarinEditorView* view) {
        GtkTextIter at = *editor::cursor_iter(view);
        return gtk_text_iter_get_offset(&at);
    }
    // Plays and waits until the playback is over; a long one gives the
    // main loop turns as it goes, and takes its time on a loaded machine.
    void play(std::vector<Step> steps, bool until_end = false, uint32_t times = 1) {
        // By default the steps are played once. With until_end set, the number in times does not
        // bound the plays, as the limit test shows by passing 1.
        ui::start_macro_playback(shell(), std::move(steps), until_end, times);
        // A playback that stopped early also ends this wait, so callers check the status or the
        // text to tell the two apart. A timeout fails the test but returns from this helper only.
        ASSERT_TRUE(test::run_until([&] { return !recorder().playing; },
                                    std::chrono::minutes(10) * test::SANITIZER_SLOWDOWN));
    }
    // The detail of the newest message dialog, closing it; "" without one.
    std::string take_alert(const char* title) {
        // The wait is needed because the dialog may come only after more turns of the main loop.
        // Without one the empty result also fails the caller's comparison.
        GtkMessageDialog* alert = wait_for_alert();
        if (!alert) return "";
        EXPECT_EQ(test::string_property(alert, "text"), title);
        std::string detail = test::string_property(alert, "secondary-text");
        // The detail is copied out before this, since the dialog's properties cannot be read once
        // it is gone. The drain afterwards lets the closing finish before the next dialog is
        // looked for.
        gtk_window_destroy(GTK_WINDOW(alert));
        test::drain_main_context();
        return detail;
    }
    fs::path macros_file() { return home_.config_dir() / "macros.toml"; }
    // Binary mode keeps the bytes as given. The stream is a temporary that is closed at the end of
    // its statement, so the whole file is on disk when this returns. Creating a directory that is
    // already there is no error.
    void write_macros(std::string_view bytes) {
        fs::create_directories(home_.config_dir());
        std::ofstream(macros_file(), std::ios::binary) << bytes;
    }
    // Reads the menu the window shows now, in its order, so comparing the result checks both names
    // and places.
    std::vector<std::string> saved_menu_labels() {
        std::vector<std::string> labels;
        GMenuModel* menu = G_MENU_MODEL(ui::saved_macros_menu(window_.get()));
        for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
            char* label = nullptr;
            // The "s" format hands over a newly allocated copy, which g_free() releases below. An
            // item without a label leaves the pointer null and is listed as "", so it still shows
            // up in a comparison.
            g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            labels.emplace_back(label ? label : "");
            g_free(label);
        }
        return labels;
    }
};

// For tests that press real keys. The display sends keys to the focused widget of the active
// window, so SetUp waits for the window to become active and open_focused() gives the focus to the
// text.
class MacroRecording : public Macros {
protected:
    void SetUp() override {
        Macros::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get()))) << "The window never became active.";
    }
    TessarinEditorView* open_focused(std::string_view content) {
        // A null result means the file did not open. Callers assert on it before they use the
        // view.
        TessarinEditorView* view = open_file(home_.work() / "a.txt", content);
        if (!view) return nullptr;
        gtk_widget_grab_focus(text_widget(view));
        // An ASSERT cannot be used in a function that returns a value. The EXPECT notes a missing
        // focus as a failure, and the view is returned all the same.
        EXPECT_TRUE(test::run_until([&] { return gtk_widget_has_focus(text_widget(view)); }));
        return view;
    }
};

}  // namespace

TEST_F(MacroRecording, RecordsTypingEditingKeysAndCommands) {
    struct Case {
        const char* label;
        std::vector<std::string> keys;  // "type:" followed by text types it
        // What last_macro has to hold. Neighbouring characters join into one typing step, keypad
        // keys go by the plain key's name, and Alt+Left leaves no step: the "modifiers" case
        // presses six keys and expects five steps.
        std::vector<Step> steps;
    } cases[] = {
        {"typing around a Return",
         {"type:ab", "Return", "type:c"},
         {Step::type("ab"), Step::key("Return"), Step::type("c")}},
        // Ctrl+Shift+Tab last: the text widget moves the focus away on it.
        {"modifiers",
         {"ctrl+shift+Right", "shift+Tab", "alt+Left", "shift+End", "ctrl+BackSpace", "ctrl+shift+Tab"},
         {Step::key("Ctrl+Shift+Right"), Step::key("Shift+Tab"), Step::key("Shift+End"),
          Step::key("Ctrl+Backspace"), Step::key("Ctrl+Shift+Tab")}},
        {"keypad and page keys",
         {"KP_Enter", "Page_Down", "KP_Left", "Delete"},
         {Step::key("Return"), Step::key("PageDown"), Step::key("Left"), Step::key("Delete")}},
        {"a command by its accelerator",
         {"type:x", "ctrl+z", "type:y"},
         {Step::type("x"), Step::action("undo"), Step::type("y")}},
    };
    // One document serves all cases and its text is not reset between them, since only the
    // recorded steps are compared.
    TessarinEditorView* view = open_focused("one two\nthree four\n");
    ASSERT_TRUE(view);
    for (const Case& c : cases) {
        activate("record-macro");
        ASSERT_TRUE(recorder().recording) << c.label;
        for (const std::string& key : c.keys) {
            // The prefix "type:" is five characters long, so substr(5) leaves the text to type.
            if (key.starts_with("type:"))
                ASSERT_TRUE(test::type_keys(key.substr(5)));
            else
                ASSERT_TRUE(test::press_keys({key}));
        }
        // Every key has arrived once the last one's effect is seen.
        const size_t expected = c.steps.size();
        // The result is not asserted on purpose: if steps are missing, the comparison below fails
        // and prints both lists with the case's label. The drain after it lets surplus keys
        // arrive, so a step too many is seen as well.
        test::run_until([&] { return recorder().recorded_steps.size() >= expected; });
        test::drain_main_context();
        // The same action starts and stops a recording. Stopping is what moves the steps into
        // last_macro.
        activate("record-macro");
        EXPECT_EQ(recorder().last_macro, c.steps) << c.label;
    }
}

TEST_F(MacroRecording, TheMarkTheCheckAndTheReportFollowTheRecording) {
    TessarinEditorView* view = open_focused("");
    ASSERT_TRUE(view);
    GtkWidget* mark = GTK_WIDGET(ui::recording_label(ui::window_state(window_.get()).status_bar.get()));
    auto checked = [&] {
        // The action group returns a reference that the caller owns, and the smart pointer drops
        // it.
        base::GVariantPtr state(
            g_action_group_get_action_state(G_ACTION_GROUP(window_.get()), "record-macro"));
        return bool(g_variant_get_boolean(state.get()));
    };
    activate("record-macro");
    EXPECT_TRUE(gtk_widget_get_visible(mark));
    EXPECT_TRUE(checked());
    ASSERT_TRUE(test::type_keys("hi"));
    // Key presses reach the window through the display some time after they are sent. Stopping
    // before the text shows them would record less than "hi".
    ASSERT_TRUE(test::run_until([&] { return editor::document_text(view) == "hi"; }));
    activate("record-macro");
    EXPECT_FALSE(gtk_widget_get_visible(mark));
    EXPECT_FALSE(checked());
    // Two characters were typed and one step is counted, because they were joined into one typing
    // step.
    EXPECT_EQ(status(), "Recorded a macro of 1 step: Play Macro (Ctrl+Alt+K) plays it");
    // Starting and stopping must leave the keyboard where it was, so that the user can go on
    // typing.
    EXPECT_TRUE(gtk_widget_has_focus(text_widget(view)));

    // An empty recording keeps the macro before it.
    activate("record-macro");
    activate("record-macro");
    EXPECT_EQ(status(), "Nothing was recorded");
    EXPECT_EQ(recorder().last_macro, std::vector<Step>{Step::type("hi")});
}

TEST_F(MacroRecording, TextArrivingAfterFocusMovesOrFromOtherCommandsIsNotTyping) {
    TessarinEditorView* view = open_focused("");
    ASSERT_TRUE(view);
    activate("record-macro");
    ASSERT_TRUE(test::type_keys("a"));
    ASSERT_TRUE(test::run_until([&] { return editor::document_text(view) == "a"; }));
    // Commands that are not editing are not recorded.
    activate("find");
    // Playing is refused while a recording runs, and the refused command must leave no step behind
    // either.
    activate("play-macro");
    // The focus leaves the text and comes back.
    gtk_window_set_focus(GTK_WINDOW(window_.get()), nullptr);
    // Makes sure the focus really left, since otherwise the grab below would change nothing and
    // the test would not cover a focus move.
    ASSERT_FALSE(gtk_widget_has_focus(text_widget(view)));
    gtk_widget_grab_focus(text_widget(view));
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_has_focus(text_widget(view)); }));
    // A drop, say: text with no key press before it.
    editor::insert_at_cursor(view, "dropped");
    // This command edits nothing by itself and came without a key press, yet it is recorded,
    // unlike "find" above.
    activate("select-all");
    activate("record-macro");
    EXPECT_EQ(recorder().last_macro, (std::vector<Step>{Step::type("a"), Step::action("select-all")}));
}

// A playback from the same place does what the user saw while recording:
// each typed character once at every caret, the carets the commands made,
// brackets closed again, and in vim mode the keys themselves.
TEST_F(MacroRecording, APlaybackDoesWhatTheRecordingShowed) {
    struct Case {
        const char* label;
        const char* text;
        bool vim;
        std::vector<std::string> before;  // pressed before the recording starts
        std::vector<std::string> keys;    // "type:" followed by text types it
        // The text and the cursor's offset once every key has arrived.
        const char* recorded;
        // In the second case three carets type "xy" and Return, Escape leaves only the first, and
        // "z" goes in there. With x at 0, y at 1, the line break at 2 and z at 3, the cursor ends
        // at 4.
        int cursor;
        // The text played `plays` times from its start, at one caret.
        const char* played;
        // Only the vim case plays twice. Its keys end with "j" and "0", so the second play starts
        // on the line below the first.
        uint32_t plays = 1;
    } cases[] = {
        {"typing at carets made before",
         "a\nb\nc\n",
         false,
         {"shift+alt+Down", "shift+alt+Down"},
         {"type:xy"},
         "xya\nxyb\nxyc\n",
         2,
         "xya\nb\nc\n"},
        {"carets made while recording",
         "a\nb\nc\n",
         false,
         {},
         {"shift+alt+Down", "shift+alt+Down", "type:xy", "Return", "Escape", "type:z"},
         "xy\nza\nxy\nb\nxy\nc\n",
         4,
         "xy\nza\nxy\nb\nxy\nc\n"},
        {"closed brackets at carets",
         "\n\n\n",
         false,
         {},
         {"shift+alt+Down", "shift+alt+Down", "type:(z"},
         "(z)\n(z)\n(z)\n",
         2,
         "(z)\n(z)\n(z)\n"},
        // Quotes are not closed in plain text.
        {"a call at carets",
         "\n\n\n",
         false,
         {},
         {"shift+alt+Down", "shift+alt+Down", "type:f(x, \"s"},
         "f(x, \"s)\nf(x, \"s)\nf(x, \"s)\n",
         7,
         "f(x, \"s)\nf(x, \"s)\nf(x, \"s)\n"},
        {"vim keys",
         "int v;\nint w;\n",
         true,
         {},
         {"A", "type:(q\"w", "Escape", "j", "0"},
         "int v;(q\"w)\nint w;\n",
         12,
         "int v;(q\"w)\nint w;(q\"w)\n",
         2},
    };
    TessarinEditorView* view = open_focused("");
    ASSERT_TRUE(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    // Counts the carets besides the main cursor, so a plain document gives 0.
    auto extras = [&] { return editor::extra_carets(editor::caret_view(view).get()).size(); };
    for (const Case& c : cases) {
        // The mode is set before the text and the cursor are reset, so whatever the switch does to
        // the cursor is overwritten by the place() below.
        g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                           g_variant_new_boolean(c.vim));
        editor::clear_extra_carets(view);
        gtk_text_buffer_set_text(buffer, c.text, -1);
        place(view, 0);
        for (const std::string& key : c.before) ASSERT_TRUE(test::press_keys({key})) << c.label;
        // Each key in `before` has to add exactly one caret, as Shift+Alt+Down does here. A new
        // case with another kind of key there would wait in vain.
        ASSERT_TRUE(test::run_until([&] { return extras() == c.before.size(); })) << c.label;
        activate("record-macro");
        for (const std::string& key : c.keys) {
            if (key.starts_with("type:"))
                ASSERT_TRUE(test::type_keys(key.substr(5))) << c.label;
            else
                ASSERT_TRUE(test::press_keys({key})) << c.label;
        }
        // The cursor is waited for as well as the text. In the vim case "j" and "0" move the
        // cursor after the text has its final form, so stopping on the text alone could cut them
        // off the recording.
        EXPECT_TRUE(test::run_until([&] {
            return editor::document_text(view) == c.recorded && cursor(view) == c.cursor;
        })) << c.label
            << ": recorded as " << editor::document_text(view);
        activate("record-macro");

        // The playback starts from one caret at the start of the same text. Carets therefore
        // appear in the result only if the macro itself makes them, which is why the first case
        // plays back onto one line.
        editor::clear_extra_carets(view);
        gtk_text_buffer_set_text(buffer, c.text, -1);
        place(view, 0);
        play(recorder().last_macro, false, c.plays);
        EXPECT_EQ(editor::document_text(view), c.played) << c.label;
        // play() also returns after a playback that was stopped, so the status is checked for that
        // separately.
        EXPECT_EQ(status().find("Stopped"), std::string::npos) << c.label << ": " << status();
    }
    g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                       g_variant_new_boolean(false));
}

// Vim keys mean what their mode gives them: a macro plays from the mode its
// recording began in, whichever mode vim is in when it is played, and a
// saved one keeps that mode.
TEST_F(MacroRecording, AVimMacroPlaysFromTheModeItsRecordingBeganIn) {
    struct Case {
        const char* label;
        std::vector<std::string> before;  // pressed before the recording starts
        std::vector<std::string> keys;    // "type:" followed by text types it
        // Offset of the second line once the recording's edit is in: "helloalpha" and its line
        // break take 11 characters, "alpha!" and its line break take 7.
        int recorded_cursor;
        std::vector<std::string> before_play;
        int gamma;  // where the line "gamma" starts, where they leave the cursor
        // The opposite of the mode the recording began in, in all three cases, so a playback that
        // simply used the current mode would give another text.
        bool inserting_at_play;
        bool saved;  // played from macros.toml rather than as the last macro
        const char* played;
    } cases[] = {
        {"begun in insert mode",
         {"g", "g", "i"},
         {"type:hello", "Escape", "j", "0"},
         11,
         {"j"},
         16,
         false,
         false,
         "helloalpha\nbeta\nhellogamma\ndelta\n"},
        {"begun in insert mode, saved and read back",
         {"g", "g", "i"},
         {"type:hello", "Escape", "j", "0"},
         11,
         {"j"},
         16,
         false,
         true,
         "helloalpha\nbeta\nhellogamma\ndelta\n"},
        {"begun in normal mode, played in insert mode",
         {"g", "g"},
         {"A", "type:!", "Escape", "j", "0"},
         7,
         {"j", "i"},
         12,
         true,
         false,
         "alpha!\nbeta\ngamma!\ndelta\n"},
    };
    TessarinEditorView* view = open_focused("");
    ASSERT_TRUE(view);
    auto recording = [&] { return recorder().recording; };
    // A failing ASSERT in here leaves only the lambda; the waits after each call catch keys that
    // did not arrive.
    auto press = [&](const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            if (key.starts_with("type:"))
                ASSERT_TRUE(test::type_keys(key.substr(5)));
            else
                ASSERT_TRUE(test::press_keys({key}));
        }
    };
    for (const Case& c : cases) {
        // Vim mode afresh, in normal mode.
        g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                           g_variant_new_boolean(false));
        editor::set_text(view, "alpha\nbeta\ngamma\ndelta\n");
        // The cursor starts away from offset 0, so the wait below can tell that "g g" has been
        // handled.
        place(view, 3);
        g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                           g_variant_new_boolean(true));
        press(c.before);
        ASSERT_TRUE(test::run_until([&] {
            // The last key pressed before recording tells which mode to wait for: "i" means insert
            // mode, anything else normal mode.
            return cursor(view) == 0 && editor::in_insert_mode(view) == (c.before.back() == "i");
        })) << c.label;
        // The recording is started and stopped by its shortcut here, so the test also covers what
        // the shortcut does while vim handles the keys.
        ASSERT_TRUE(test::press_keys({"ctrl+alt+r"})) << c.label;
        ASSERT_TRUE(test::run_until(recording)) << c.label;
        press(c.keys);
        // The recorded offset is reached only with the final "0". In the first case typing "hello"
        // leaves the cursor at 5, Escape puts it on the "o" at 4, and "j" lands further along the
        // second line than 11.
        ASSERT_TRUE(test::run_until([&] { return cursor(view) == c.recorded_cursor; })) << c.label;
        ASSERT_TRUE(test::press_keys({"ctrl+alt+r"})) << c.label;
        ASSERT_TRUE(test::run_until([&] { return !recording(); })) << c.label;
        // In vim mode the keys are kept together: "hello", Escape, "j" and "0" count as 1 step.
        EXPECT_EQ(status(), "Recorded a macro of 1 step: Play Macro (Ctrl+Alt+K) plays it") << c.label;

        press(c.before_play);
        // The keys just sent only move the cursor or change the mode, so this copy is right even
        // if they have not arrived yet.
        const std::string before = editor::document_text(view);
        ASSERT_TRUE(test::run_until([&] {
            return editor::in_insert_mode(view) == c.inserting_at_play && cursor(view) == c.gamma;
        })) << c.label;
        if (c.saved) {
            ui::save_macro(shell(), "saved", recorder().last_macro);
            // Emptying the last macro makes sure that what plays next came out of the saved file.
            recorder().last_macro.clear();
            activate("play-saved-macro", g_variant_new_string("saved"));
        } else {
            ASSERT_TRUE(test::press_keys({"ctrl+alt+k"})) << c.label;
        }
        // A changed text shows that the playback began. Waiting for `playing` to be false alone
        // would pass at once, before the shortcut had arrived.
        ASSERT_TRUE(test::run_until([&] {
            return editor::document_text(view) != before && !recorder().playing;
        })) << c.label;
        EXPECT_EQ(editor::document_text(view), c.played) << c.label;
    }
    g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                       g_variant_new_boolean(false));
}

TEST_F(MacroRecording, ALongPlaybackShowsItsProgressEscapeStopsItAndOneUndoTakesItBack) {
    std::string lines;
    // A text this long may still be loading when the view is there, which is why the test waits
    // for the load before it places the cursor.
    for (int i = 0; i < 20000; ++i) lines += "line\n";
    TessarinEditorView* view = open_focused(lines);
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::run_until([&] { return !editor::document(view).loading(); }));
    place(view, 0);
    // Left and Right cancel out, so a play adds one "x" behind the one before and the number of
    // plays can be read from the length of the text. play() is not used because it would wait for
    // the end.
    ui::start_macro_playback(shell(), {Step::type("x"), Step::key("Left"), Step::key("Right")}, false,
                             100000);
    // The window gets turns of its own while the playback runs.
    ASSERT_TRUE(test::run_until([&] { return status().starts_with("Playing the macro: "); }));
    EXPECT_TRUE(status().ends_with(" of 100000 \u2014 Escape stops it")) << status();
    // A plain key is kept from the document meanwhile.
    ASSERT_TRUE(test::press_keys({"q"}));
    // The "q" was sent first, so it reaches the window before Escape stops the playback. If it got
    // into the text, the comparison below would fail.
    ASSERT_TRUE(test::press_keys({"Escape"}));
    ASSERT_TRUE(test::run_until([&] { return !recorder().playing; }));
    const std::string played = editor::document_text(view);
    // Each play adds one byte, so the difference in length is the number of plays. The two checks
    // below make sure that Escape came in the middle, neither before the first play nor after the
    // last.
    const size_t plays = played.size() - lines.size();
    ASSERT_GT(plays, 0u);
    ASSERT_LT(plays, 100000u);
    EXPECT_EQ(played, std::string(plays, 'x') + lines);
    EXPECT_EQ(status(),
              "Stopped the macro after " + std::to_string(plays) + (plays == 1 ? " play" : " plays"));
    // Escape and keys after the playback are the document's again.
    ASSERT_TRUE(test::type_keys("z"));
    ASSERT_TRUE(test::run_until([&] { return editor::document_text(view).find('z') != std::string::npos; }));
    // The first Undo takes back the "z", the second the whole playback, however many plays it had.
    activate("undo");
    activate("undo");
    EXPECT_EQ(editor::document_text(view), lines);
}

TEST_F(Macros, PlaybackRepeatsAndReports) {
    struct Case {
        const char* label;
        const char* text;
        int cursor;
        std::vector<Step> steps;
        // Plays until the cursor reaches the end of the text or a play fails to move it forward.
        // Playing "Up" from offset 4 moves the cursor to 2, which is backwards, so it ends after
        // one play.
        bool until_end;
        uint32_t times;
        // With "ab" and the cursor at 1, "x" then Left puts each new letter before the last and
        // gives "axxxb". In the last case the tab fills up to column 4 with three spaces, and the
        // "(" stays unclosed because it is a text step, not typing.
        std::string expected;
        // A single play reports nothing, while playing to the end reports its count even when it
        // is 1.
        const char* status;
    } cases[] = {
        {"once, no report", "ab", 1, {Step::type("x")}, false, 1, "axb", ""},
        {"three times",
         "ab",
         1,
         {Step::type("x"), Step::key("Left")},
         false,
         3,
         "axxxb",
         "Played the macro 3 times"},
        {"to the end from the end", "ab", 2, {Step::type("x")}, true, 1, "abx", "Played the macro 1 time"},
        {"a step that does not move forward",
         "a\nb\nc",
         4,
         {Step::key("Up")},
         true,
         1,
         "a\nb\nc",
         "Played the macro 1 time"},
        {"text, keys and a tab",
         "",
         0,
         {Step::type("a\tb"), Step::key("Return"), Step::text("(")},
         false,
         1,
         "a   b\n(",
         ""},
    };
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "");
    ASSERT_TRUE(view);
    for (const Case& c : cases) {
        editor::set_text(view, c.text);
        place(view, c.cursor);
        // Emptying the label first means that an empty status afterwards shows this playback gave
        // no report, not that an old one happened to match.
        gtk_label_set_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()), "");
        play(c.steps, c.until_end, c.times);
        EXPECT_EQ(editor::document_text(view), c.expected) << c.label;
        EXPECT_EQ(status(), c.status) << c.label;
    }
}

TEST_F(Macros, PlayingToTheEndStopsAtTheLimit) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "ab");
    ASSERT_TRUE(view);
    // The "b" stays behind the cursor through all plays, so the end of the text is never reached
    // and only the limit can end the playback.
    place(view, 1);
    // Every play moves forward and never reaches the end. Each puts its
    // letter on a line of its own: the text widget's own insertion slows
    // down as one line grows, whoever makes the edits.
    play({Step::type("x"), Step::key("Return")}, true, 1);
    std::string expected = "a";
    for (uint32_t i = 0; i < ui::UNTIL_END_LIMIT; ++i) expected += "x\n";
    expected += "b";
    // Not EXPECT_EQ: on a mismatch GoogleTest diffs the two texts line by
    // line in memory quadratic in their lines, and a hundred thousand lines
    // each side take tens of gigabytes before anything is printed.
    const std::string text = editor::document_text(view);
    // The form of std::mismatch with four iterators stops at the end of the shorter text, so a
    // difference in length is also found without reading past either one.
    const size_t same =
        std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin();
    EXPECT_TRUE(text == expected) << "The text (" << text.size() << " bytes, " << expected.size()
                                  << " expected) differs from byte " << same << ": \""
                                  << text.substr(same > 20 ? same - 20 : 0, 60) << "\"";
    // Reaching the limit counts as a normal end with its usual report. The number is written out
    // here, so changing UNTIL_END_LIMIT needs a change to this line too.
    EXPECT_EQ(status(), "Played the macro 100000 times");
}

TEST_F(Macros, OneUndoTakesBackAWholePlayback) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "start\n");
    ASSERT_TRUE(view);
    place(view, 6);
    play({Step::type("line"), Step::key("Return")}, false, 50);
    // Each of the 50 plays adds "line" and a line break, 5 bytes, to the 6 bytes of "start" and
    // its line break: 256 in all. Asserting this first means the Undo below has something to take
    // back.
    ASSERT_EQ(editor::document_text(view).size(), 6u + 50 * 5);
    activate("undo");
    EXPECT_EQ(editor::document_text(view), "start\n");
}

TEST_F(Macros, AFailingStepStopsThePlaybackWithItsReason) {
    struct Case {
        const char* label;
        Step failing;
        // Only the start of the message is compared, because the case that does not parse goes on
        // with the parser's own words.
        const char* detail;
    } cases[] = {
        {"an unknown key after Ctrl", Step::key("Ctrl+Lefty"),
         "The macro stopped: unknown key \u201cLefty\u201d"},
        {"an unknown command", Step::action("no-such"),
         "The macro stopped: there is no command \u201cno-such\u201d"},
        {"a parameter that does not parse", Step::action("undo", "((("),
         "The macro stopped: the parameter of undo cannot be read: "},
        {"a parameter of the wrong type", Step::action("play-saved-macro", "uint32 3"),
         "The macro stopped: the parameter of play-saved-macro cannot be read: it should be of type s"},
        {"a parameter where none is taken", Step::action("undo", "'x'"),
         "The macro stopped: the parameter of undo cannot be read: it should be of type none"},
    };
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "");
    ASSERT_TRUE(view);
    for (const Case& c : cases) {
        editor::set_text(view, "");
        // The step after the failing one would add a "b", which must not appear. An "undo" whose
        // parameter is refused must not run either, or the "a" would be gone.
        play({Step::type("a"), c.failing, Step::type("b")});
        EXPECT_TRUE(take_alert("Play Macro").starts_with(c.detail)) << c.label;
        EXPECT_EQ(editor::document_text(view), "a") << c.label << ": the steps before stay done";
    }
}

TEST_F(Macros, PlaybackLeavesAReadOnlyDocumentAlone) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "one\ntwo");
    ASSERT_TRUE(view);
    // The widget is made read-only, so the steps below have to respect that setting on each way
    // into the text: typing, inserted text and editing keys.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text_widget(view)), FALSE);
    // The end of the first line has text on both sides, so Backspace and Delete would each have
    // something to remove.
    place(view, 3);
    play({Step::type("x(\t\n"), Step::text("y"), Step::key("Return"), Step::key("Tab"),
          Step::key("Shift+Tab"), Step::key("Backspace"), Step::key("Delete")});
    EXPECT_EQ(editor::document_text(view), "one\ntwo");
}

TEST_F(Macros, PlaybackIsRefusedWhileRecordingAndWithoutAMacro) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "");
    ASSERT_TRUE(view);
    // No recording has been made yet, so last_macro is empty and the command only reports.
    activate("play-macro");
    EXPECT_EQ(status(),
              "No macro to play: record one with Edit \u25b8 Macros \u25b8 Record Macro (Ctrl+Alt+R)");
    activate("record-macro");
    // Started directly rather than through the action, since last_macro is still empty and the
    // action could refuse for that reason instead.
    ui::start_macro_playback(shell(), {Step::type("x")}, false, 1);
    EXPECT_EQ(status(), "Stop recording before playing a macro");
    activate("record-macro");
    // Gives a playback that had been put off wrongly the chance to run, so that the empty text
    // below means something.
    test::drain_main_context();
    EXPECT_EQ(editor::document_text(view), "");
}

TEST_F(Macros, AReplayedPasteWaitsForTheClipboard) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "");
    ASSERT_TRUE(view);
    // A paste reads the clipboard of the widget it goes into, so the tests fill that same one.
    GdkClipboard* clipboard = gtk_widget_get_clipboard(text_widget(view));

    set_clipboard(clipboard, "P");
    // Reading the clipboard takes turns of the main loop. If the next step did not wait for it,
    // the "!" would go in before the "P".
    play({Step::action("paste"), Step::type("!")}, false, 2);
    EXPECT_EQ(editor::document_text(view), "P!P!");

    // No text on the clipboard: nothing pasted, and the playback goes on.
    editor::set_text(view, "");
    set_clipboard(clipboard, nullptr);
    play({Step::action("paste"), Step::type("!")});
    EXPECT_EQ(editor::document_text(view), "!");

    // Three carets, one line each.
    editor::set_text(view, "a\nb\nc");
    place(view, 1);
    // In "a", "b" and "c" on a line each, the line ends are at offsets 1, 3 and 5. The main cursor
    // stands at the first and the loop adds the other two.
    for (int line_end : {3, 5}) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(editor::text_buffer(view), &at, line_end);
        // Both ends are the same place, so the caret has no selection that the paste would
        // replace.
        editor::add_caret(editor::caret_view(view).get(), &at, &at);
    }
    editor::normalize_carets(view);
    // The text has as many lines as there are carets, so each caret gets one line of it and not
    // the whole.
    set_clipboard(clipboard, "1\n2\n3");
    play({Step::action("paste")});
    EXPECT_EQ(editor::document_text(view), "a1\nb2\nc3");
}

TEST_F(Macros, APasteThatNeverFinishesStopsThePlayback) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "");
    ASSERT_TRUE(view);
    // Overrides the long wait from SetUp, so the playback gives up after 50 milliseconds.
    recorder().paste_wait = std::chrono::milliseconds(50);
    // Text the clipboard offers and never hands over.
    base::Ref<GdkContentProvider> stalled =
        base::adopt_ref(GDK_CONTENT_PROVIDER(g_object_new(stalled_text_provider_get_type(), nullptr)));
    // The clipboard takes a reference of its own, and `stalled` gives up the test's one at the
    // end.
    ASSERT_TRUE(gdk_clipboard_set_content(gtk_widget_get_clipboard(text_widget(view)), stalled.get()));
    ui::start_macro_playback(shell(), {Step::action("paste"), Step::type("!")}, false, 1);
    EXPECT_EQ(take_alert("Play Macro"), "The macro stopped: the paste did not finish");
    EXPECT_FALSE(recorder().playing);
    // The "!" after the paste is missing too: giving up on a paste ends the playback, unlike an
    // empty clipboard, which lets it go on.
    EXPECT_EQ(editor::document_text(view), "");
}

TEST_F(Macros, SavingReplacesInPlaceOrAppendsAndTheMenuFollows) {
    // The menu is not empty without macros; it holds one item that says so.
    EXPECT_EQ(saved_menu_labels(), std::vector<std::string>{"No Saved Macros"});
    ui::save_macro(shell(), "one", {Step::type("1")});
    ui::save_macro(shell(), "two", {Step::type("2")});
    ui::save_macro(shell(), "One", {Step::type("3")});
    // Names are compared with their case, so this replaces the first entry and leaves "One" alone.
    // The replaced entry keeps its place before "two".
    ui::save_macro(shell(), "one", {Step::key("Up")});
    EXPECT_EQ(status(), "Saved the macro \u201cone\u201d: Edit \u25b8 Macros \u25b8 Saved Macros plays it");
    auto read = config::read_macros_file(macros_file());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read,
              (std::vector<Macro>{
                  {"one", {Step::key("Up")}}, {"two", {Step::type("2")}}, {"One", {Step::type("3")}}}));
    // There is no wait before this, so the menu has to follow a save without help from the file
    // monitor.
    EXPECT_EQ(saved_menu_labels(), (std::vector<std::string>{"one", "two", "One"}));

    // A hand edit reaches the menu through the file monitor.
    write_macros("[[macro]]\nname = \"edited\"\n");
    ASSERT_TRUE(test::run_until([&] { return saved_menu_labels() == std::vector<std::string>{"edited"}; }));
    fs::remove(macros_file());
    ASSERT_TRUE(
        test::run_until([&] { return saved_menu_labels() == std::vector<std::string>{"No Saved Macros"}; }));
}

TEST_F(Macros, ABrokenMacroIsKeptBesideTheFileWhenASaveDropsItAndIsNotPlayed) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "");
    ASSERT_TRUE(view);
    write_macros("[[macro]]\nname = \"m\"\nsteps = [{ type = \"x\" }]\n");
    // The main loop gets no turn between the write and this command, so the command cannot count
    // on the file monitor having told of the change.
    activate("play-saved-macro", g_variant_new_string("m"));
    ASSERT_TRUE(test::run_until([&] { return editor::document_text(view) == "x"; }));

    // This is well-formed TOML, but the step's "type" is a number where a string belongs, so the
    // entry is broken and not the whole file.
    const std::string broken = "[[macro]]\nname = \"m\"\nsteps = [{ type = 1 }]\n";
    write_macros(broken);
    ui::save_macro(shell(), "new", {Step::type("y")});
    // The good entries (none here) and the new macro are written; the user's
    // broken one is not lost: the file it stood in is kept beside it first.
    auto read = config::read_macros_file(macros_file());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<Macro>{{"new", {Step::type("y")}}}));
    auto kept = macros_file();
    // Appending keeps the full file name and gives macros.toml.bak. Replacing the extension would
    // give another name.
    kept += ".bak";
    EXPECT_EQ(*base::read_file(kept), broken);
    activate("play-saved-macro", g_variant_new_string("m"));
    EXPECT_EQ(status(), "There is no macro \u201cm\u201d now");
}

TEST_F(Macros, TheSaveDialogTrimsTheNameAndRefusesAnEmptyOne) {
    activate("save-macro");
    EXPECT_EQ(status(),
              "No macro to save: record one with Edit \u25b8 Macros \u25b8 Record Macro (Ctrl+Alt+R)");
    // Stands for a finished recording, since the dialog saves whatever last_macro holds.
    recorder().last_macro = {Step::type("z")};
    GtkWindow* dialog = ui::show_save_macro_dialog(shell());
    ASSERT_TRUE(dialog);
    // The weak reference lets the test see the dialog go away without keeping it alive.
    base::WeakRef<GtkWindow> weak(dialog);
    GtkWidget* entry = gtk_widget_get_first_child(gtk_window_get_child(dialog));
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    // The test relies on the dialog's layout: the entry comes first, the row of buttons follows
    // it, and Save is the last button. The checks around it fail clearly if that order changes.
    GtkWidget* save = gtk_widget_get_last_child(gtk_widget_get_next_sibling(entry));
    ASSERT_TRUE(GTK_IS_BUTTON(save));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(save)), "Save");
    gtk_editable_set_text(GTK_EDITABLE(entry), "   ");
    // Emitting the signal runs the handler before the call returns, so the result can be checked
    // without a wait.
    g_signal_emit_by_name(save, "clicked");
    // Three spaces trim down to nothing. The entry is marked and the dialog stays open, so the
    // user can correct the name.
    EXPECT_TRUE(gtk_widget_has_css_class(entry, "error"));
    EXPECT_TRUE(weak.lock());
    gtk_editable_set_text(GTK_EDITABLE(entry), "  padded \t");
    g_signal_emit_by_name(save, "clicked");
    // The dialog closes only after a name was accepted, so the file is read once it is gone.
    ASSERT_TRUE(test::run_until([&] { return !weak.lock(); }));
    EXPECT_EQ(*config::read_macros_file(macros_file()), (std::vector<Macro>{{"padded", {Step::type("z")}}}));
}

TEST_F(Macros, EditMacrosMakesTheFileAndSavingItInATabChecksIt) {
    activate("edit-macros");
    // The tab opens some turns later, and the path is compared so that another tab in front is not
    // taken for it.
    ASSERT_TRUE(test::run_until([&] {
        TessarinEditorView* view = ui::current_view(window_.get());
        return view && editor::document(view).file_path == macros_file();
    }));
    EXPECT_EQ(*base::read_file(macros_file()), config::MACROS_FILE_HEADER);
    TessarinEditorView* view = ui::current_view(window_.get());
    auto banner_shown = [&] {
        // There may be no banner object at all before the first problem, so that is checked first.
        // The reveal flag is the state aimed at and changes at once, without waiting for the
        // animation.
        auto& banner = editor::view_state(view).banner;
        return banner && gtk_revealer_get_reveal_child(banner->revealer);
    };
    // The second closing bracket is missing, so the file cannot be parsed at all.
    editor::set_text(view, "[[macro]\n");
    activate("save-file");
    ASSERT_TRUE(test::run_until(banner_shown));
    EXPECT_TRUE(std::string(gtk_label_get_text(editor::view_state(view).banner->message))
                    .starts_with("These macros cannot be read: "));
    // Saving a readable text has to take the banner down again and bring the new name into the
    // menu.
    editor::set_text(view, "[[macro]]\nname = \"fixed\"\n");
    activate("save-file");
    ASSERT_TRUE(test::run_until([&] { return !banner_shown(); }));
    ASSERT_TRUE(test::run_until([&] { return saved_menu_labels() == std::vector<std::string>{"fixed"}; }));
}

namespace {

// A playback long enough to run over many turns of the main loop, on the
// current document, once it has given the loop back.
class LongPlayback : public Macros {
protected:
    static constexpr std::string_view LINES = "one\ntwo\n";
    // The status a stopped playback leaves: on a loaded machine the stop
    // may come after only one play.
    static bool stopped_because(const std::string& status, const std::string& reason) {
        // The reason has to be the very end of the message, right after the count, as in "Stopped
        // the macro after 1 play: " and the reason.
        return status.starts_with("Stopped the macro after ") &&
               (status.ends_with(" plays: " + reason) || status.ends_with(" 1 play: " + reason));
    }
    void start_long_playback(TessarinEditorView* view) {
        place(view, 0);
        // Each play changes the text both by typing and by a command, so both kinds of edit have
        // to end up in the one Undo step.
        ui::start_macro_playback(shell(), {Step::type("x"), Step::action("duplicate-line")}, false, 100000);
        // The progress message shows that the playback has given the main loop a turn. The helper
        // returns with the playback still running, and the test then has to stop it.
        ASSERT_TRUE(test::run_until([&] { return status().starts_with("Playing the macro: "); }));
    }
};

}  // namespace

TEST_F(LongPlayback, ADocumentComingToTheFrontStopsItAndKeepsTheOtherAlone) {
    TessarinEditorView* other = open_file(home_.work() / "b.txt", LINES);
    TessarinEditorView* view = open_file(home_.work() / "a.txt", LINES);
    ASSERT_TRUE(other && view);
    start_long_playback(view);
    // The macro's own document was opened last and is in front; this brings the other one forward
    // while steps are still to come.
    activate("next-tab");
    ASSERT_TRUE(test::run_until([&] { return !recorder().playing; }));
    EXPECT_EQ(editor::document_text(other), LINES);
    EXPECT_TRUE(status().starts_with("Stopped the macro after ")) << status();
    EXPECT_TRUE(stopped_because(status(), "another document came to the front")) << status();
    // What was played stays in its own document, as one Undo step there.
    EXPECT_NE(editor::document_text(view), LINES);
    ui::focus_tab_for_path(tabs_, home_.work() / "a.txt");
    // Undo acts on the document in front, so the right one has to be back there before the command
    // is given.
    ASSERT_EQ(shell().current_view(), view);
    activate("undo");
    EXPECT_EQ(editor::document_text(view), LINES);
}

TEST_F(LongPlayback, ClosingStopsItBeforeAskingAboutUnsavedChanges) {
    const struct {
        const char* label;
        bool quit;
        const char* why;
    } cases[] = {
        {"Close", false, "its document is closing"},
        {"Quit", true, "its window is closing"},
    };
    TessarinEditorView* view = open_file(home_.work() / "a.txt", LINES);
    ASSERT_TRUE(view);
    for (const auto& c : cases) {
        start_long_playback(view);
        // Quitting is an action of the application, closing a tab one of the window, so they go to
        // different action groups.
        if (c.quit)
            g_action_group_activate_action(G_ACTION_GROUP(gtk_app()), "quit", nullptr);
        else
            activate("close-tab");
        // The question appears because the playback has changed the document, which was unmodified
        // before.
        GtkMessageDialog* alert = wait_for_alert();
        ASSERT_TRUE(alert) << c.label;
        // The question is about the text as it stays.
        EXPECT_FALSE(recorder().playing) << c.label;
        const std::string asked_about = editor::document_text(view);
        // A playback that was still running would use these turns to change the text, and the next
        // comparison would show it.
        test::drain_main_context();
        EXPECT_EQ(editor::document_text(view), asked_about) << c.label;
        EXPECT_TRUE(status().ends_with(c.why)) << c.label << ": " << status();
        // Destroying the dialog without an answer counts as Cancel, so nothing is closed.
        gtk_window_destroy(GTK_WINDOW(alert));
        test::drain_main_context();
        ASSERT_TRUE(window_open()) << c.label << ": Cancel keeps the window";
        // The Undo also puts the text back to LINES, so the second case starts from the same state
        // as the first.
        activate("undo");
        EXPECT_EQ(editor::document_text(view), LINES) << c.label;
    }
}

TEST_F(LongPlayback, UndoDuringItTakesBackThePlaybackNotTheTypingBefore) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", LINES);
    ASSERT_TRUE(view);
    place(view, 0);
    // Goes in as the user's own typing, right where the playback will start. This is the text that
    // an Undo step joined with the playback would take along.
    editor::insert_as_typed(view, "mine ");
    const std::string typed = editor::document_text(view);
    start_long_playback(view);
    // The Undo comes while the playback is running: it has to stop it first and then take back
    // what was played, and only that.
    activate("undo");
    ASSERT_TRUE(test::run_until([&] { return !recorder().playing; }));
    EXPECT_EQ(editor::document_text(view), typed);
    EXPECT_TRUE(stopped_because(status(), "Undo and Redo wait for it")) << status();
}
