#include "ui/window/services.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/gobject.h"
#include "editor/git/git.h"
#include "editor/view/view.h"
#include "lsp/manager.h"
#include "ui/lsp/lsp_service.h"
#include "ui/remote/remote_documents.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/git/git_status.h"
#include "ui/lsp/language_servers.h"
#include "ui/macros/macro_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/shortcut_contributors.h"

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
    auto remote_documents = ui::remote_documents_service(G_APPLICATION(app_.get()));
    auto lsp = ui::lsp_manager(G_APPLICATION(app_.get()));
    auto first = open();
    auto second = open();
    TessarinEditorView* first_view = ui::current_view(first);
    TessarinEditorView* second_view = ui::current_view(second);
    ASSERT_TRUE(first_view && second_view);

    // Remote-document status goes to the window that shows the document.
    remote_documents->status.emit(first_view, "Sent a.txt");
    EXPECT_EQ(message_of(first), "Sent a.txt");
    EXPECT_NE(message_of(second), "Sent a.txt");
    remote_documents->status.emit(second_view, "Sent b.txt");
    EXPECT_EQ(message_of(second), "Sent b.txt");
    EXPECT_EQ(message_of(first), "Sent a.txt");

    // Diagnostics and recomputed Git marks reach both.
    for (auto* w : {first.get(), second.get()}) {
        show_stale_problems(w);
        ui::cancel_git_refresh(w);
    }
    lsp->notify_listeners();
    ui::git_marks_recomputed(*services).emit();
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
    lsp->notify_listeners();
    ui::git_marks_recomputed(*services).emit();
    remote_documents->status.emit(second_view, "Sent again");
    EXPECT_FALSE(problems_shown(first));
    EXPECT_TRUE(ui::git_refresh_pending(first));
    EXPECT_TRUE(problems_shown(second));
    EXPECT_FALSE(ui::git_refresh_pending(second));
    EXPECT_EQ(message_of(second), "Sent b.txt");
    EXPECT_EQ(ui::git_marks_recomputed(*services).size(), 1u);
    EXPECT_EQ(remote_documents->status.size(), 1u);
}

// The features' fields stand in a window's bar where the bar once held them
// itself: the recording mark after the selection, then the message, the
// servers' summary, the Git branch and the document's language.
TEST_F(WindowServices, FeatureFieldsStandInTheBarsOrder) {
    auto window = open();
    ui::StatusBar* bar = ui::window_state(window.get()).status_bar.get();
    const std::vector<GtkWidget*> left_to_right = {
        GTK_WIDGET(ui::selection_label(bar)), GTK_WIDGET(ui::recording_label(bar)),
        GTK_WIDGET(ui::message_label(bar)),   GTK_WIDGET(ui::problems_label(bar)),
        GTK_WIDGET(ui::git_label(bar)),       GTK_WIDGET(ui::language_label(bar)),
    };
    std::vector<GtkWidget*> shown;
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(bar)); c; c = gtk_widget_get_next_sibling(c))
        if (std::find(left_to_right.begin(), left_to_right.end(), c) != left_to_right.end())
            shown.push_back(c);
    EXPECT_EQ(shown, left_to_right);
    EXPECT_EQ(std::string(gtk_label_get_text(ui::recording_label(bar))), "\u25cf Recording macro");
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(ui::recording_label(bar))));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(ui::git_label(bar))));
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
    ui::set_contributed_shortcuts(*first, "scripts", {{"app.run-script::a", {"F1"}}});
    ui::lsp_manager(G_APPLICATION(one.get()))->set_enabled(false);
    EXPECT_TRUE(ui::contributed_shortcuts(*second).empty());
    EXPECT_TRUE(ui::lsp_manager(G_APPLICATION(two.get()))->enabled());

    std::weak_ptr<lsp::LspManager> manager = ui::lsp_manager(G_APPLICATION(one.get()));
    std::weak_ptr<ui::RemoteDocuments> documents = ui::remote_documents_service(G_APPLICATION(one.get()));
    one.reset();
    EXPECT_TRUE(manager.expired());
    EXPECT_TRUE(documents.expired());
}
