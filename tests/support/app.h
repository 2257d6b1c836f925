#pragma once
// Test support for tests that need the application object and its windows.

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "base/gobject.h"
#include "support/home.h"
#include "ui/window/main_window.h"

namespace tessarin::test {

// A private home and an application with an id of its own, so parallel
// tests never talk to each other, registered (started up) in SetUp unless the
// test starts it itself. After the test every window is destroyed, the
// services of the thread that the application changed are put back, and the
// application must be gone: nothing of one test survives into the next. A
// warning or critical GTK logs meanwhile, closing the windows included,
// fails the test.
class AppTest : public HomeTest {
protected:
    enum class Start { InSetUp, ByTest };
    explicit AppTest(Start start = Start::InSetUp) : start_(start) {}
    void SetUp() override;
    void TearDown() override;
    // Registers the application, which runs its start-up.
    void start();
    GtkApplication* gtk_app() { return GTK_APPLICATION(app_.get()); }
    // The application's windows, the most recently focused first.
    std::vector<GtkWindow*> windows();
    // A window opened the way the program opens one.
    base::Ref<ui::MainWindow> open();

    base::Ref<TessarinApp> app_;

private:
    Start start_;
};

// An AppTest with one window open from the start.
class WindowTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes `content` to `path`, opens it in the window and gives its view.
    TessarinEditorView* open_file(const std::filesystem::path& path, std::string_view content);
    // The newest message dialog once one is on screen; none after `timeout`.
    GtkMessageDialog* wait_for_alert(std::chrono::milliseconds timeout = HANG_GUARD);
    // The alert's message and detail, once one is on screen; it is closed.
    std::pair<std::string, std::string> take_alert();
    // Files a.txt, b.txt and c.txt opened and edited, in that order; b's
    // recorded file then lies under the plain file a.txt, so saving b fails.
    struct ThreeDocuments {
        std::filesystem::path a, b, c;
        TessarinEditorView *va, *vb, *vc;
    };
    ThreeDocuments open_three_with_failing_second();
    // Whether the application still lists the window.
    bool window_open();

    base::Ref<ui::MainWindow> window_;
    ui::TabView* tabs_ = nullptr;
};

// Destroys every toplevel window and lets the main loop finish what that
// set off. Runs after each test.
void close_all_windows();

// Presents the window and waits until it has the keyboard focus; false if it
// never gets it.
bool make_active(GtkWindow* window);

// Asks for a new frame of the window holding `widget` and waits until it is
// painted, so that whatever the frame measures and draws has run; false if
// no frame came.
bool wait_for_paint(GtkWidget* widget);

// The message dialogs on screen, newest last.
std::vector<GtkMessageDialog*> open_message_dialogs();

// The file chooser dialogs on screen, oldest first, and the first of them
// (nullptr when none is).
std::vector<GtkWindow*> open_file_choosers();
GtkDialog* open_file_chooser();

// Types `text` at the end of a view's buffer, as the user would.
void type_at_end(TessarinEditorView* view, const char* text);

// A string property of a GObject ("" when unset).
std::string string_property(gpointer object, const char* name);

}  // namespace tessarin::test
