#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/file_io.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/result.h"
#include "base/signal.h"
#include "base/text.h"
#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
using namespace std::chrono_literals;

TEST(GObjectRef, AdoptReleasesAndTakeAddsAReference) {
    GObject* obj = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    bool finalized = false;
    g_object_weak_ref(
        obj, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalized);
    {
        auto owner = base::adopt_ref(obj);
        {
            auto extra = base::take_ref(obj);
            auto copy = extra;
            EXPECT_EQ(copy.get(), obj);
        }
        EXPECT_FALSE(finalized);
        base::WeakRef<GObject> weak(obj);
        EXPECT_TRUE(weak.lock());
    }
    EXPECT_TRUE(finalized);
}

TEST(WeakRef, BecomesEmptyWhenTheObjectIsFinalized) {
    base::WeakRef<GObject> weak;
    {
        auto owner = base::adopt_ref(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
        weak.set(owner.get());
        EXPECT_TRUE(weak.lock());
    }
    EXPECT_FALSE(weak.lock());
}

TEST(Connect, LambdaRunsAndIsFreedWithTheInstance) {
    auto state = std::make_shared<int>(0);
    std::weak_ptr<int> watch = state;
    {
        auto obj = base::adopt_ref(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
        base::connect<void(GObject*, GParamSpec*)>(obj.get(), "notify",
                                                   [state](GObject*, GParamSpec*) { ++*state; });
        state.reset();
        g_object_notify(obj.get(), "nonexistent-is-ignored");
    }
    EXPECT_TRUE(watch.expired());
}

TEST(Connect, ExceptionInHandlerIsLoggedNotPropagated) {
    test::LogCapture logs;
    auto obj = base::adopt_ref(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    GParamSpec* pspec = g_param_spec_int("x", nullptr, nullptr, 0, 1, 0, G_PARAM_READWRITE);
    base::connect<void(GObject*, GParamSpec*)>(
        obj.get(), "notify", [](GObject*, GParamSpec*) { throw std::runtime_error("boom"); });
    g_signal_emit_by_name(obj.get(), "notify", pspec);
    g_param_spec_unref(pspec);
    auto errors = logs.at_least(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("boom"), std::string::npos);
}

TEST(Timeout, RestartingDebouncesToOneRun) {
    base::Timeout t;
    int runs = 0;
    for (int i = 0; i < 5; ++i) t.start(30, [&] { ++runs; });
    EXPECT_TRUE(t.active());
    test::run_until([&] { return runs > 0; }, 2000ms);
    test::spin_for(60ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(t.active());
}

TEST(Timeout, DestroyingRemovesTheSource) {
    int runs = 0;
    {
        base::Timeout t;
        t.start(10, [&] { ++runs; });
    }
    test::spin_for(50ms);
    EXPECT_EQ(runs, 0);
}

TEST(Timeout, CallbackMayRestartItself) {
    base::Timeout t;
    int runs = 0;
    std::function<void()> tick = [&] {
        if (++runs < 3) t.start(5, tick);
    };
    t.start(5, tick);
    EXPECT_TRUE(test::run_until([&] { return runs == 3; }));
    test::spin_for(30ms);
    EXPECT_EQ(runs, 3);
}

TEST(Timeout, RepeatingStopsWhenCallbackSaysSo) {
    base::Timeout t;
    int runs = 0;
    t.start_repeating(5, [&] { return ++runs < 4; });
    test::run_until([&] { return !t.active() && runs >= 4; }, 2000ms);
    test::spin_for(30ms);
    EXPECT_EQ(runs, 4);
}

TEST(MainLoop, PostFromAnotherThreadRunsOnTheMainThread) {
    std::thread::id main_id = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::thread::id ran_on;
    std::thread worker([&] {
        base::post_to_main([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    });
    EXPECT_TRUE(test::run_until([&] { return ran.load(); }));
    worker.join();
    EXPECT_EQ(ran_on, main_id);
}

TEST(MainLoop, RunInThreadHandsTheResultBackOnTheCallingThread) {
    std::thread::id main_id = std::this_thread::get_id();
    std::thread::id job_thread;
    std::optional<int> got;
    std::thread::id done_thread;
    base::run_in_thread<int>(
        [&] {
            job_thread = std::this_thread::get_id();
            return 42;
        },
        [&](int v) {
            done_thread = std::this_thread::get_id();
            got = v;
        });
    EXPECT_TRUE(test::run_until([&] { return got.has_value(); }));
    EXPECT_EQ(*got, 42);
    EXPECT_NE(job_thread, main_id);
    EXPECT_EQ(done_thread, main_id);
}

TEST(Result, CarriesErrorsAsValues) {
    auto f = [](bool ok) -> base::Result<int> {
        if (!ok) return base::fail(base::ErrorKind::NotFound, "missing");
        return 7;
    };
    EXPECT_EQ(*f(true), 7);
    ASSERT_FALSE(f(false));
    EXPECT_EQ(f(false).error().kind, base::ErrorKind::NotFound);
    EXPECT_EQ(f(false).error().message, "missing");
    EXPECT_EQ(base::error_from_errno(ENOENT).kind, base::ErrorKind::NotFound);
    EXPECT_EQ(base::error_from_errno(ENOENT).message, "No such file or directory");
}

TEST(Log, FilterPicksTheLongestMatchingTarget) {
    struct Case {
        const char* filter;
        const char* target;
        spdlog::level::level_enum want;
    } cases[] = {
        {"warn", "tessarin::config::settings", spdlog::level::warn},
        {"debug", "tessarin::config::settings", spdlog::level::debug},
        {"info,tessarin::config=trace", "tessarin::config::settings", spdlog::level::trace},
        {"info,tessarin::config=trace", "tessarin::configx::a", spdlog::level::info},
        {"tessarin::config=error,tessarin::config::settings=debug", "tessarin::config::settings",
         spdlog::level::debug},
        {"", "tessarin::x", spdlog::level::warn},
        {"bogus=debug", "tessarin::x", spdlog::level::warn},
    };
    for (auto& c : cases)
        EXPECT_EQ(base::level_for_target(c.filter, c.target), c.want) << c.filter << " / " << c.target;
}

TEST(Harness, HomeIsPrivateAndRealWidgetsWork) {
    test::ScopedHome home;
    EXPECT_EQ(std::string(g_getenv("HOME")), home.home().string());
    EXPECT_EQ(std::string(g_getenv("XDG_CONFIG_HOME")), home.config().string());
    TESSARIN_REQUIRE_DISPLAY();
    GtkWidget* window = gtk_window_new();
    GtkWidget* button = gtk_button_new_with_label("Press");
    gtk_window_set_child(GTK_WINDOW(window), button);
    int clicks = 0;
    base::connect<void(GtkButton*)>(button, "clicked", [&](GtkButton*) { ++clicks; });
    gtk_window_present(GTK_WINDOW(window));
    EXPECT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(button); }));
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(clicks, 1);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST(ReadFile, ReadsWholeFilesAndReportsTheSystemError) {
    test::ScopedHome home;
    auto path = home.work() / "data.bin";
    std::string content(200000, 'x');
    content[5] = '\0';
    test::write_file(path, content);
    auto got = base::read_file(path);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, content);
    test::write_file(home.work() / "empty", "");
    EXPECT_EQ(*base::read_file(home.work() / "empty"), "");
    auto missing = base::read_file(home.work() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, base::ErrorKind::NotFound);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    auto folder = base::read_file(home.work());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, base::ErrorKind::IsDirectory);
}

namespace {

struct TrimCase {
    std::string text;
    std::string trimmed;
};

}  // namespace

// Users paste text with no-break and ideographic spaces; bad bytes must never
// be cut in half.
TEST(TextHelpers, TrimSpaceFollowsUnicodeAndKeepsInvalidBytes) {
    const TrimCase cases[] = {
        {"", ""},           {" \t\n", ""},      {"\u00A0name\u3000", "name"},
        {"  a b  ", "a b"}, {" \xff ", "\xff"}, {"\u2003x\xc3", "x\xc3"},
    };
    for (const auto& c : cases) EXPECT_EQ(tessarin::base::trim_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(tessarin::base::trim_space_start("  a  "), "a  ");
    EXPECT_EQ(tessarin::base::trim_space_end("  a  "), "  a");
}

TEST(TextHelpers, LowerCaseIsFullUnicodeAndOnlyAsciiForInvalidText) {
    EXPECT_EQ(tessarin::base::lower_case("ÄÖÜ Straße İ"), "äöü straße i̇");
    EXPECT_EQ(tessarin::base::lower_case("AB\xff"), "ab\xff");
}
