/*
 * Gives each test a live GTK application and takes it apart again afterwards. Set-up creates and
 * registers the application, and the window fixture then opens a window and drives it through the
 * program's own functions. Most waiting is done by running the main loop until a condition holds,
 * and a wait that times out shows up as false, null or a test failure. Tear-down goes in a fixed
 * order: windows, pending background writes, shutdown, the last reference, and finally the GTK
 * warnings gathered on the way.
 */
#include "support/app.h"

#include <unistd.h>

#include <atomic>

#include "base/signal.h"
#include "support/gtk_warnings.h"
#include "ui/documents/opening.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "lsp/manager.h"
#include "ui/remote/remote.h"
#include "ui/window/main_window.h"
#include "ui/window/services.h"
#include "ui/window/tabs.h"
#include "ui/window/window_builder.h"

namespace tessarin::test {

void AppTest::SetUp() {
    TESSARIN_REQUIRE_DISPLAY();
    // Only what this test sets off counts against it.
    take_gtk_warnings();
    static std::atomic<int> counter{0};
    // The process id separates parallel test processes and the counter separates tests within one.
    // The "n" keeps the two numbers apart: without it, process 41 with test 2 and process 4 with
    // test 12 would both give "412".
    std::string id =
        "com.brenmoralgroup.tessarin.test" + std::to_string(getpid()) + "n" + std::to_string(++counter);
    app_ = base::adopt_ref(
        app::new_app(id.c_str(), GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE)));
    // The process's one application, as it is in the program.
    g_application_set_default(G_APPLICATION(app_.get()));
    if (start_ == Start::InSetUp) start();
}

void AppTest::start() {
    // A failed assertion leaves just this function, so a caller has to check for a fatal failure
    // before it goes on.
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_.get()), nullptr, nullptr));
}

void AppTest::TearDown() {
    // GoogleTest runs TearDown even when SetUp ended early, in which case there may be no
    // application yet.
    if (!app_) return;
    close_all_windows();
    // The recent files list is written on a worker, into the folders the
    // environment names when it runs: a late write would land in the next
    // test's home.
    if (ui::Services* services = ui::services(G_APPLICATION(app_.get()))) {
        EXPECT_TRUE(run_until([&] { return !services->recent_files->busy(); }));
    }
    // What the end of g_application_run does; a started GtkApplication
    // holds on to itself until then.
    if (g_application_get_is_registered(G_APPLICATION(app_.get())))
        g_signal_emit_by_name(app_.get(), "shutdown");
    // Taken before the reset, since the application cannot be reached through app_ afterwards.
    // Work still queued on the main loop may hold a last reference, so the check runs the loop
    // instead of looking once.
    base::WeakRef<TessarinApp> weak(app_.get());
    app_.reset();
    EXPECT_TRUE(run_until([&] { return !weak.lock(); })) << "The application outlived its test.";
    // An application that did outlive its test must at least not stay the default one for the
    // next.
    if (auto left = weak.lock(); left && g_application_get_default() == G_APPLICATION(left.get()))
        g_application_set_default(nullptr);
    // Comes last so that warnings logged during the closing and the shutdown are counted too.
    for (const std::string& warning : take_gtk_warnings()) ADD_FAILURE() << "GTK warned: " << warning;
}

// GTK owns the list and the windows; the pointers returned hold no references.
std::vector<GtkWindow*> AppTest::windows() {
    std::vector<GtkWindow*> out;
    for (GList* it = gtk_application_get_windows(gtk_app()); it; it = it->next)
        out.push_back(GTK_WINDOW(it->data));
    return out;
}

base::Ref<ui::MainWindow> AppTest::open() {
    return base::adopt_ref(ui::open_new_window(gtk_app()));
}

void WindowTest::SetUp() {
    AppTest::SetUp();
    // A failure in the base set-up does not stop this function by itself, and a window needs a
    // registered application.
    if (HasFatalFailure()) return;
    window_ = open();
    // A plain pointer into the window's state, so it is of use just as long as the window lives.
    tabs_ = ui::window_state(window_).tab_view.get();
}

void WindowTest::TearDown() {
    // This reference has to go first, or the window would survive being destroyed in the base
    // tear-down.
    window_.reset();
    AppTest::TearDown();
}

TessarinEditorView* WindowTest::open_file(const std::filesystem::path& path, std::string_view content) {
    write_file(path, content);
    ui::open_path(window_, path);
    return ui::current_view(tabs_);
}

WindowTest::ThreeDocuments WindowTest::open_three_with_failing_second() {
    ThreeDocuments d{
        home_.work() / "a.txt", home_.work() / "b.txt", home_.work() / "c.txt", nullptr, nullptr, nullptr};
    d.va = open_file(d.a, "a");
    d.vb = open_file(d.b, "b");
    d.vc = open_file(d.c, "c");
    // The views not opened stay null, so a caller should check them before use.
    if (!d.va || !d.vb || !d.vc) return d;
    for (auto* v : {d.va, d.vb, d.vc}) type_at_end(v, "!");
    // Changed after opening and typing, so the document loads normally and just its later saves
    // meet the impossible path.
    editor::document(d.vb).file_path = d.a / "b.txt";
    return d;
}

bool WindowTest::window_open() {
    // Comparing addresses is sound because window_ holds a reference, so the address cannot pass
    // to another window.
    for (GList* it = gtk_application_get_windows(gtk_app()); it; it = it->next)
        if (it->data == window_.get()) return true;
    return false;
}

std::pair<std::string, std::string> WindowTest::take_alert() {
    GtkMessageDialog* alert = wait_for_alert();
    if (!alert) return {};
    // Both texts are copied before the dialog is destroyed. Without a dialog the result is two
    // empty strings.
    std::pair<std::string, std::string> shown{string_property(alert, "text"),
                                              string_property(alert, "secondary-text")};
    gtk_window_destroy(GTK_WINDOW(alert));
    drain_main_context();
    return shown;
}

GtkMessageDialog* WindowTest::wait_for_alert(std::chrono::milliseconds timeout) {
    // The result of the wait is not needed: the dialogs are read again below, and an empty list
    // means that it timed out.
    run_until([] { return !open_message_dialogs().empty(); }, timeout);
    auto dialogs = open_message_dialogs();
    return dialogs.empty() ? nullptr : dialogs.back();
}

void close_all_windows() {
    if (!gtk_is_initialized()) return;
    std::vector<base::Ref<GtkWindow>> all;
    GListModel* toplevels = gtk_window_get_toplevels();
    // Collects references first, because destroying a window removes it from this model and would
    // shift the indexes during the walk.
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i)
        all.push_back(base::adopt_ref(static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i))));
    // Newest first, each let go at once: a dialog must be gone before the
    // window it is transient for.
    while (!all.empty()) {
        // As the program's own closing of a window does, its documents close
        // first: their timers, drafts and servers end with them. Destroyed
        // bare, a document whose view something still held lived on, and its
        // draft timer wrote a draft into the next test's home.
        if (TESSARIN_IS_MAIN_WINDOW(all.back().get()))
            if (ui::TabView* tabs = ui::tab_view_of(TESSARIN_MAIN_WINDOW(all.back().get())))
                for (const auto& view : ui::views(tabs)) editor::document(view.get()).close();
        gtk_window_destroy(all.back().get());
        // Drops the reference that kept the window alive through its destruction, before the next
        // older window is touched.
        all.pop_back();
    }
    drain_main_context();
}

bool make_active(GtkWindow* window) {
    // Presenting is just a request; the focus arrives later through the main loop.
    gtk_window_present(window);
    return run_until([&] { return gtk_window_is_active(window) != FALSE; });
}

bool wait_for_paint(GtkWidget* widget) {
    // A widget has no frame clock until it is realized, so there would be no frame to wait for.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock) return false;
    bool painted = false;
    // Connected before the redraw is requested, so the frame cannot be missed.
    const gulong id = base::connect<void(GdkFrameClock*)>(clock, "after-paint",
                                                          [&painted](GdkFrameClock*) { painted = true; });
    gtk_widget_queue_draw(widget);
    const bool done = run_until([&] { return painted; });
    // The handler writes to a local variable, so it must be removed before returning, after a
    // timeout as well.
    g_signal_handler_disconnect(clock, id);
    return done;
}

std::vector<GtkMessageDialog*> open_message_dialogs() {
    std::vector<GtkMessageDialog*> out;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // The model hands out a new reference, which is dropped at the end of each round, so the
        // pointers collected are borrowed from GTK.
        auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(toplevels, i)));
        if (GTK_IS_MESSAGE_DIALOG(item.get()) && gtk_widget_get_visible(GTK_WIDGET(item.get())))
            out.push_back(GTK_MESSAGE_DIALOG(item.get()));
    }
    return out;
}

std::vector<GtkWindow*> open_file_choosers() {
    std::vector<GtkWindow*> out;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(toplevels, i)));
        if (GTK_IS_FILE_CHOOSER_DIALOG(item.get()) && gtk_widget_get_visible(GTK_WIDGET(item.get())))
            out.push_back(GTK_WINDOW(item.get()));
    }
    return out;
}

// Picks the oldest chooser, whereas wait_for_alert() picks the newest dialog.
GtkDialog* open_file_chooser() {
    const auto choosers = open_file_choosers();
    return choosers.empty() ? nullptr : GTK_DIALOG(choosers.front());
}

void type_at_end(TessarinEditorView* view, const char* text) {
    GtkTextIter end;
    // Inserts at the end wherever the cursor is; the -1 below means that the text runs to its
    // terminating zero.
    gtk_text_buffer_get_end_iter(editor::text_buffer(view), &end);
    gtk_text_buffer_insert(editor::text_buffer(view), &end, text, -1);
}

std::string string_property(gpointer object, const char* name) {
    char* value = nullptr;
    // The property must hold a string, as its value is written through a char pointer. GObject
    // returns a fresh copy, which take_string takes over.
    g_object_get(object, name, &value, nullptr);
    return base::take_string(value);
}

}  // namespace tessarin::test
