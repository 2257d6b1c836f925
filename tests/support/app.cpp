#include "support/app.h"

#include <unistd.h>

#include <atomic>

#include "ui/opening.h"
#include "editor/view.h"
#include "editor/view_access.h"

namespace tessarin::test {

void AppTest::SetUp() {
    TESSARIN_REQUIRE_DISPLAY();
    static std::atomic<int> counter{0};
    std::string id =
        "com.brenmoralgroup.tessarin.fixture" + std::to_string(getpid()) + "n" + std::to_string(++counter);
    app_ = base::adopt_ref(app::new_app(id.c_str(), G_APPLICATION_NON_UNIQUE));
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_.get()), nullptr, nullptr));
}

void AppTest::TearDown() {
    for (GtkMessageDialog* dialog : open_message_dialogs()) gtk_window_destroy(GTK_WINDOW(dialog));
    if (!app_) return;
    std::vector<GtkWindow*> all;
    for (GList* it = gtk_application_get_windows(gtk_app()); it; it = it->next)
        all.push_back(GTK_WINDOW(it->data));
    for (GtkWindow* w : all) gtk_window_destroy(w);
    spin_for(std::chrono::milliseconds(50));
}

base::Ref<ui::MainWindow> AppTest::open() {
    return base::adopt_ref(ui::open_new_window(gtk_app()));
}

void WindowTest::SetUp() {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    window_ = open();
    tabs_ = ui::window_state(window_).tab_view.get();
}

void WindowTest::TearDown() {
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
    if (!d.va || !d.vb || !d.vc) return d;
    for (auto* v : {d.va, d.vb, d.vc}) type_at_end(v, "!");
    editor::view_state(d.vb).file_path = d.a / "b.txt";
    return d;
}

bool WindowTest::window_open() {
    for (GList* it = gtk_application_get_windows(gtk_app()); it; it = it->next)
        if (it->data == window_.get()) return true;
    return false;
}

GtkMessageDialog* WindowTest::wait_for_alert(std::chrono::milliseconds timeout) {
    run_until([] { return !open_message_dialogs().empty(); }, timeout);
    auto dialogs = open_message_dialogs();
    return dialogs.empty() ? nullptr : dialogs.back();
}

std::vector<GtkMessageDialog*> open_message_dialogs() {
    std::vector<GtkMessageDialog*> out;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(toplevels, i)));
        if (GTK_IS_MESSAGE_DIALOG(item.get()) && gtk_widget_get_visible(GTK_WIDGET(item.get())))
            out.push_back(GTK_MESSAGE_DIALOG(item.get()));
    }
    return out;
}

void type_at_end(TessarinEditorView* view, const char* text) {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(editor::text_buffer(view), &end);
    gtk_text_buffer_insert(editor::text_buffer(view), &end, text, -1);
}

std::string string_property(gpointer object, const char* name) {
    char* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    return base::take_string(value);
}

}  // namespace tessarin::test
