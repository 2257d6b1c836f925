#include "lsp/manager.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "base/gobject.h"
#include "support/home.h"

using namespace tessarin;

namespace {

base::Ref<GtkWindow> new_window() {
    // GTK keeps toplevels alive; the test's reference is its own.
    return base::take_ref(GTK_WINDOW(gtk_window_new()));
}

}  // namespace

TEST(LspManager, RequestsGoToTheRegisteredWindowActiveLast) {
    TESSARIN_REQUIRE_DISPLAY();
    lsp::LspManager manager;
    EXPECT_FALSE(manager.request_window());
    auto first = new_window();
    auto second = new_window();
    auto first_registration = manager.register_window(first);
    auto second_registration = manager.register_window(second);
    // The newest registration stands for the window made and shown last.
    EXPECT_EQ(manager.request_window().get(), second.get());
    manager.window_activated(first);
    EXPECT_EQ(manager.request_window().get(), first.get());
    // A window that was never registered changes nothing.
    auto stranger = new_window();
    manager.window_activated(stranger);
    EXPECT_EQ(manager.request_window().get(), first.get());

    first_registration.disconnect();
    EXPECT_EQ(manager.request_window().get(), second.get());
    // A destroyed window is skipped even while still registered.
    gtk_window_destroy(second);
    second.reset();
    EXPECT_FALSE(manager.request_window());
    gtk_window_destroy(first);
    gtk_window_destroy(stranger);
}

TEST(LspManager, HandlesMayOutliveTheManager) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = new_window();
    base::Connection registration;
    lsp::OpenDocument document;
    {
        auto manager = std::make_shared<lsp::LspManager>();
        registration = manager->register_window(window);
        document = manager->open_document("file:///tmp/a.txt");
        ASSERT_EQ(document.uri(), "file:///tmp/a.txt");
        lsp::OpenDocument moved = std::move(document);
        EXPECT_FALSE(document.uri());
        document = std::move(moved);
    }
    document.close();
    EXPECT_FALSE(document.uri());
    registration.disconnect();
    gtk_window_destroy(window);
}

TEST(LspManager, SwitchingTellsItsListenersOnlyOnAChange) {
    lsp::LspManager manager;
    std::vector<bool> heard;
    auto listening = manager.enabled_changed.connect([&](bool on) { heard.push_back(on); });
    manager.set_enabled(true);
    manager.set_enabled(false);
    manager.set_enabled(false);
    manager.set_enabled(true);
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}

TEST(LspManager, WithoutAServerAFeatureGetsTheReasonForTheStatusLine) {
    lsp::LspManager manager;
    for (auto feature : {lsp::LspFeature::Outline, lsp::LspFeature::Definitions}) {
        auto answer = manager.check_lsp_feature(nullptr, feature);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "No language server is following this document");
    }
    manager.set_enabled(false);
    EXPECT_EQ(manager.check_lsp_feature(nullptr, lsp::LspFeature::Outline).error(),
              "Language servers are turned off in Preferences");
    EXPECT_EQ(lsp::feature_verb(lsp::LspFeature::Outline), "outline documents");
    EXPECT_EQ(lsp::feature_verb(lsp::LspFeature::SignatureHints), "give signature hints");
}
