#pragma once
// A real window of a registered application holding one document, for
// benchmarks that time what a user waits for.

#include <gtk/gtk.h>
#include <unistd.h>

#include <string>

#include "app/application.h"
#include "app/renderer.h"
#include "base/gobject.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "ui/window/main_window.h"
#include "ui/window/window_builder.h"

namespace tessarin::bench {

// Runs what is ready without waiting, so the loop is idle afterwards.
inline void spin_until_idle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A window of a registered application holding the document, with the
// cursor on its first line; closed unmodified, and the application shut
// down, at the end.
class Session {
public:
    explicit Session(const std::string& text) {
        // Drawn as the program draws on this display: with cairo where GL
        // is done in software, as under Xvfb. The choice needs the display
        // open, as the program's main has it, and GTK keeps the renderer of
        // its first window for the whole process.
        if (gtk_init_check()) app::choose_renderer();
        const std::string id = "com.brenmoralgroup.tessarin.bench" + std::to_string(getpid());
        app_ = base::adopt_ref(app::new_app(
            id.c_str(), GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE)));
        g_application_register(G_APPLICATION(app_.get()), nullptr, nullptr);
        window_ = base::adopt_ref(ui::open_new_window(GTK_APPLICATION(app_.get())));
        view_ = ui::current_view(window_);
        weak_view_ = base::WeakRef<TessarinEditorView>(view_);
        editor::set_text(view_, text);
        editor::place_cursor_at_line(view_, 1);
        spin_until_idle();
    }
    ~Session() {
        // Opening a file may have taken the place of the first, empty tab.
        if (auto view = weak_view_.lock()) editor::set_modified(view.get(), false);
        gtk_window_destroy(GTK_WINDOW(window_.get()));
        spin_until_idle();
        if (!shut_down_) g_signal_emit_by_name(app_.get(), "shutdown");
        window_.reset();
        app_.reset();
        spin_until_idle();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The application's Quit as a user gives it (app.quit closes every
    // window), then what g_application_run does once no window holds the
    // application any more: it shuts down.
    void quit() {
        // The text the session began with is no change to ask about.
        if (auto view = weak_view_.lock()) editor::set_modified(view.get(), false);
        g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "quit", nullptr);
        while (gtk_application_get_windows(GTK_APPLICATION(app_.get())))
            g_main_context_iteration(nullptr, TRUE);
        g_signal_emit_by_name(app_.get(), "shutdown");
        shut_down_ = true;
    }

    ui::MainWindow* window() { return window_.get(); }
    TessarinEditorView* view() { return view_; }
    GtkTextBuffer* buffer() { return editor::text_buffer(view_); }

private:
    base::Ref<TessarinApp> app_;
    base::Ref<ui::MainWindow> window_;
    TessarinEditorView* view_ = nullptr;
    base::WeakRef<TessarinEditorView> weak_view_;
    bool shut_down_ = false;
};

}  // namespace tessarin::bench
