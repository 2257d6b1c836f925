#include "ui/window/services.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/application.h"
#include "base/gobject.h"
#include "editor/git/git.h"
#include "editor/view/view.h"
#include "lsp/manager.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/git/git_status.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"

using namespace tessarin;

namespace {

using WindowServices = test::AppTest;

std::string message_of(ui::MainWindow* window) {
    return gtk_label_get_text(ui::message_label(ui::window_state(window).status_bar.get()));
}

bool problems_shown(ui::MainWindow* window) {
    return gtk_widget_get_visible(GTK_WIDGET(ui::problems_label(ui::window_state(window).status_bar.get())));
}

// A summary the next diagnostics change must replace.
void show_stale_problems(ui::MainWindow* window) {
    ui::set_problem_summary(ui::window_state(window).status_bar.get(), std::string("2 errors"));
}

}  // namespace

// Every window is served, not only the one made last; a closed one hears
// nothing more, even while something still holds it.
TEST_F(WindowServices, EveryWindowHearsTheServicesUntilItCloses) {
    ui::Services* services = ui::services(G_APPLICATION(app_.get()));
    ASSERT_NE(services, nullptr);
    auto first = open();
    auto second = open();
    TessarinEditorView* first_view = ui::current_view(first);
    TessarinEditorView* second_view = ui::current_view(second);
    ASSERT_TRUE(first_view && second_view);

    // Remote-document status goes to the window that shows the document.
    services->remote_documents->status.emit(first_view, "Sent a.txt");
    EXPECT_EQ(message_of(first), "Sent a.txt");
    EXPECT_NE(message_of(second), "Sent a.txt");
    services->remote_documents->status.emit(second_view, "Sent b.txt");
    EXPECT_EQ(message_of(second), "Sent b.txt");
    EXPECT_EQ(message_of(first), "Sent a.txt");

    // Diagnostics and recomputed Git marks reach both.
    for (auto* w : {first.get(), second.get()}) {
        show_stale_problems(w);
        ui::cancel_git_refresh(w);
    }
    services->lsp->notify_listeners();
    services->git_marks_recomputed.emit();
    for (auto* w : {first.get(), second.get()}) {
        EXPECT_FALSE(problems_shown(w));
        EXPECT_TRUE(ui::git_refresh_pending(w));
    }

    // Closed, the second window leaves the application, though this test
    // still holds it and its view.
    gtk_window_destroy(GTK_WINDOW(second.get()));
    for (auto* w : {first.get(), second.get()}) {
        show_stale_problems(w);
        ui::cancel_git_refresh(w);
    }
    services->lsp->notify_listeners();
    services->git_marks_recomputed.emit();
    services->remote_documents->status.emit(second_view, "Sent again");
    EXPECT_FALSE(problems_shown(first));
    EXPECT_TRUE(ui::git_refresh_pending(first));
    EXPECT_TRUE(problems_shown(second));
    EXPECT_FALSE(ui::git_refresh_pending(second));
    EXPECT_EQ(message_of(second), "Sent b.txt");
    EXPECT_EQ(services->git_marks_recomputed.size(), 1u);
    EXPECT_EQ(services->remote_documents->status.size(), 1u);
}

// A view's recomputed marks reach every window of its application.
TEST_F(WindowServices, RecomputedMarksOfOneViewRefreshEveryWindow) {
    auto first = open();
    auto second = open();
    for (auto* w : {first.get(), second.get()}) ui::cancel_git_refresh(w);
    auto& git = editor::git_state(ui::current_view(first));
    ASSERT_TRUE(git.marks_recomputed);
    git.marks_recomputed();
    EXPECT_TRUE(ui::git_refresh_pending(first));
    EXPECT_TRUE(ui::git_refresh_pending(second));
}

// Each application object gets services of its own, and they end with it.
TEST(Services, EveryApplicationHasItsOwnAndTheyEndWithIt) {
    TESSARIN_REQUIRE_DISPLAY();
    static std::atomic<int> counter{0};
    auto make = [] {
        std::string id = "com.brenmoralgroup.tessarin.services" + std::to_string(getpid()) + "n" +
                         std::to_string(++counter);
        return base::adopt_ref(app::new_app(id.c_str(), G_APPLICATION_NON_UNIQUE));
    };
    auto one = make();
    auto two = make();
    ui::Services* first = ui::services(G_APPLICATION(one.get()));
    ui::Services* second = ui::services(G_APPLICATION(two.get()));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    first->script_shortcuts["app.run-script::a"] = {"F1"};
    first->lsp->set_enabled(false);
    EXPECT_TRUE(second->script_shortcuts.empty());
    EXPECT_TRUE(second->lsp->enabled());

    std::weak_ptr<lsp::LspManager> manager = first->lsp;
    std::weak_ptr<ui::RemoteDocuments> documents = first->remote_documents;
    one.reset();
    EXPECT_TRUE(manager.expired());
    EXPECT_TRUE(documents.expired());
}
