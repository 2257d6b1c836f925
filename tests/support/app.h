#pragma once
// Test support for tests that need the application object and its windows.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "base/gobject.h"
#include "support/home.h"
#include "ui/main_window.h"

namespace tessarin::test {

// A private home and a registered application with an id of its own, so
// parallel tests never talk to each other. Every window of the application
// is destroyed after the test.
class AppTest : public HomeTest {
protected:
    void SetUp() override;
    void TearDown() override;
    GtkApplication* gtk_app() { return GTK_APPLICATION(app_.get()); }
    // A window opened the way the program opens one.
    base::Ref<ui::MainWindow> open();

    base::Ref<TessarinApp> app_;
};

// The message dialogs on screen, newest last.
std::vector<GtkMessageDialog*> open_message_dialogs();

// Types `text` at the end of a view's buffer, as the user would.
void type_at_end(TessarinEditorView* view, const char* text);

// A string property of a GObject ("" when unset).
std::string string_property(gpointer object, const char* name);

}  // namespace tessarin::test
