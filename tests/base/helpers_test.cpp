/*
 * Checks the base helpers against the real GLib and GTK libraries: object references, signals,
 * timers, thread hand-over, results, log filters, file reading, text shaping and excerpts.
 * Callbacks record what happened in locals captured by reference, so those locals have to outlive
 * the callback. Tests of delays create a ManualClock before the timer and move time with advance,
 * while tests that need the real main loop or another thread wait in run_until. Where an error
 * should be logged, a LogCapture is opened before the fault. Inner brace blocks set lifetimes, and
 * the check after the closing brace shows what that release did.
 */
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "base/file_io.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/result.h"
#include "base/signal.h"
#include "base/excerpt.h"
#include "base/text.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

using namespace tessarin;
using namespace std::chrono_literals;

TEST(GObjectRef, AdoptReleasesAndTakeAddsAReference) {
    GObject* obj = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    bool finalized = false;
    // The weak notification fires when the object is disposed of, which here follows the loss of
    // its last reference. It writes through a pointer to the local flag, so the flag has to
    // outlive the object.
    g_object_weak_ref(
        obj, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalized);
    {
        // adopt_ref takes over the reference that g_object_new returned and adds none. If it added
        // one, the object would survive this block and the last check would fail.
        auto owner = base::adopt_ref(obj);
        {
            auto extra = base::take_ref(obj);
            auto copy = extra;
            EXPECT_EQ(copy.get(), obj);
        }
        EXPECT_FALSE(finalized);
        // The owner that lock() returns is a temporary gone by the end of the statement, so the
        // check itself keeps nothing alive past the block.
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
    // After state.reset() below, the copy inside the handler is the only strong owner of the int.
    // The weak pointer can therefore expire only if the closure was destroyed along with the
    // object.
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
    // The spec is never installed on a class, so it belongs to this test, which releases it once
    // the emission is over.
    GParamSpec* pspec = g_param_spec_int("x", nullptr, nullptr, 0, 1, 0, G_PARAM_READWRITE);
    // The exception must not unwind through GLib's C frames. The wrapper made by connect catches
    // it and logs one error, so the emission below returns normally.
    base::connect<void(GObject*, GParamSpec*)>(
        obj.get(), "notify", [](GObject*, GParamSpec*) { throw std::runtime_error("boom"); });
    g_signal_emit_by_name(obj.get(), "notify", pspec);
    g_param_spec_unref(pspec);
    auto errors = logs.at_least(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("boom"), std::string::npos);
}

TEST(Signal, ListenersHearInOrderUntilTheirHandleEnds) {
    base::Signal<int> signal;
    std::vector<std::string> heard;
    auto a = signal.connect([&](int n) { heard.push_back("a" + std::to_string(n)); });
    base::Connection b = signal.connect([&](int n) { heard.push_back("b" + std::to_string(n)); });
    signal.emit(1);
    {
        // The move carries the live connection over: b reports itself unconnected at once, yet its
        // listener still hears 2. Leaving the block destroys the new handle, so 3 reaches only the
        // first listener.
        base::Connection moved = std::move(b);
        EXPECT_FALSE(b.connected());
        signal.emit(2);
    }
    signal.emit(3);
    a.disconnect();
    signal.emit(4);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2", "b2", "a3"}));
    EXPECT_EQ(signal.size(), 0u);
}

TEST(Signal, ListenersMayConnectAndDisconnectWhileItRuns) {
    base::Signal<> signal;
    std::vector<std::string> heard;
    // The handles are declared before the listeners because the first lambda ends and assigns them
    // by reference while the signal is running.
    base::Connection self, later, added;
    // The first emit calls this listener, which ends itself, ends the one still waiting for its
    // turn and adds a third. The waiting one is skipped and the new one is first heard on the
    // second emit. The lambda goes on using its captures after self.disconnect(), so the signal
    // must keep the callable alive until it returns.
    self = signal.connect([&] {
        heard.push_back("self");
        self.disconnect();
        later.disconnect();
        added = signal.connect([&] { heard.push_back("added"); });
    });
    later = signal.connect([&] { heard.push_back("later"); });
    signal.emit();
    signal.emit();
    EXPECT_EQ(heard, (std::vector<std::string>{"self", "added"}));
}

TEST(Signal, AnEndedListenerLetsGoOfWhatItHoldsAndTheSignalMayGoFirst) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    base::Connection connection;
    {
        base::Signal<> signal;
        connection = signal.connect([held] { ++*held; });
        // From here the listener's copy is the sole owner, so the watch shows exactly when the
        // signal lets go of the callable. That has to happen at disconnect(), not later when the
        // signal itself is destroyed.
        held.reset();
        signal.emit();
        EXPECT_FALSE(watch.expired());
        connection.disconnect();
        EXPECT_TRUE(watch.expired());
        // This listener is left connected when the signal ends, so the handle outlives what it
        // points to. The later disconnect() must then do nothing but leave the handle unconnected.
        connection = signal.connect([] {});
    }
    connection.disconnect();
    EXPECT_FALSE(connection.connected());
}

TEST(Signal, AThrowingListenerIsLoggedAndTheOthersStillHear) {
    test::LogCapture logs;
    base::Signal<> signal;
    int calls = 0;
    // The throwing listener is connected first, so the count of 1 shows that the emission went on
    // past the exception to the next listener.
    auto a = signal.connect([] { throw std::runtime_error("boom"); });
    auto b = signal.connect([&] { ++calls; });
    signal.emit();
    EXPECT_EQ(calls, 1);
    auto errors = logs.at_least(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("boom"), std::string::npos);
}

TEST(Timeout, RestartingDebouncesToOneRunAtTheLastStartsDelay) {
    test::ManualClock clock;
    base::Timeout t;
    int runs = 0;
    // Starts fall at 0, 10, 20, 30 and 40 ms, each replacing the one before, and the clock stands
    // at 50 when the loop ends. The last start is due at 40 + 30 = 70 ms, so 19 ms more (69) runs
    // nothing and one further millisecond runs it.
    for (int i = 0; i < 5; ++i) {
        t.start(30, [&] { ++runs; });
        clock.advance(10ms);
    }
    EXPECT_TRUE(t.active());
    clock.advance(19ms);
    EXPECT_EQ(runs, 0);
    clock.advance(1ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(t.active());
    clock.advance(1h);
    EXPECT_EQ(runs, 1);
}

TEST(Timeout, DestroyingOrStoppingRemovesTheSource) {
    test::ManualClock clock;
    int runs = 0;
    {
        base::Timeout t;
        t.start(10, [&] { ++runs; });
    }
    base::Timeout stopped;
    // This callback returns true on every run, so if stop() left the source in place it would keep
    // firing throughout the hour below.
    stopped.start_repeating(10, [&] { return ++runs > 0; });
    stopped.stop();
    // The count of pending sources is read before time moves, so a source left behind by either
    // the destroyed or the stopped timer shows up even before it could fire.
    EXPECT_EQ(clock.pending(), 0u);
    clock.advance(1h);
    EXPECT_EQ(runs, 0);
}

TEST(Timeout, CallbackMayRestartItself) {
    test::ManualClock clock;
    base::Timeout t;
    int runs = 0;
    // A std::function is needed so that the lambda can name itself. Runs fall at 5, 10 and 15 ms,
    // and the third does not start again. Two runs within 14 ms also require a restart made during
    // advance to count from the moment of that run, not from the end of the advance.
    std::function<void()> tick = [&] {
        if (++runs < 3) t.start(5, tick);
    };
    t.start(5, tick);
    clock.advance(14ms);
    EXPECT_EQ(runs, 2);
    clock.advance(1h);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(t.active());
}

TEST(Timeout, RepeatingStopsWhenCallbackSaysSo) {
    test::ManualClock clock;
    base::Timeout t;
    int runs = 0;
    // Returning true asks for another run. The runs at 5, 10 and 15 ms return true and the fourth,
    // at 20 ms, returns false, which must also remove the source from the clock.
    t.start_repeating(5, [&] { return ++runs < 4; });
    clock.advance(1h);
    EXPECT_EQ(runs, 4);
    EXPECT_FALSE(t.active());
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(Timeout, RunsOnTheRealClockWithoutAManualOne) {
    base::Timeout t;
    bool ran = false;
    t.start(1, [&] { ran = true; });
    EXPECT_TRUE(test::run_until([&] { return ran; }));
}

TEST(MainLoop, RunAfterWaitsForItsDelay) {
    test::ManualClock clock;
    std::vector<int> order;
    // The longer delay is queued first, so the final order shows that callbacks run by due time
    // and not by the order they were added.
    base::run_after(20, [&] { order.push_back(20); });
    base::run_after(10, [&] { order.push_back(10); });
    // No delay is not the clock's to hold back.
    base::run_after(0, [&] { order.push_back(0); });
    // The callback without a delay needs the main loop to turn, not the clock to move, so it is
    // waited for before any time passes.
    EXPECT_TRUE(test::run_until([&] { return !order.empty(); }));
    // At 9 ms neither delay is over. The next step of 11 ms reaches 20 ms and passes both due
    // times in a single advance, and the earlier one must still run first.
    clock.advance(9ms);
    EXPECT_EQ(order, (std::vector<int>{0}));
    clock.advance(11ms);
    EXPECT_EQ(order, (std::vector<int>{0, 10, 20}));
}

TEST(MainLoop, PostFromAnotherThreadRunsOnTheMainThread) {
    std::thread::id main_id = std::this_thread::get_id();
    // The posted callback sets this flag last, so once run_until sees it the thread id has already
    // been stored.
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
    std::optional<base::Result<int>> got;
    std::thread::id done_thread;
    // The job runs on a worker and its 42 arrives in done wrapped in a Result. The job writes its
    // thread id without a lock; that id is read only after done has filled the optional, which
    // comes after the job has ended.
    base::run_in_thread<int>(
        [&] {
            job_thread = std::this_thread::get_id();
            return 42;
        },
        [&](base::Result<int> v) {
            done_thread = std::this_thread::get_id();
            got = std::move(v);
        });
    EXPECT_TRUE(test::run_until([&] { return got.has_value(); }));
    ASSERT_TRUE(*got);
    // The first star opens the optional, the second the Result inside it.
    EXPECT_EQ(**got, 42);
    EXPECT_NE(job_thread, main_id);
    EXPECT_EQ(done_thread, main_id);
}

TEST(MainLoop, AJobThatThrowsReachesDoneAsAFailure) {
    test::LogCapture capture;
    std::optional<base::Result<std::string>> got;
    base::run_in_thread<std::string>([]() -> std::string { throw std::runtime_error("disk on fire"); },
                                     [&](base::Result<std::string> r) { got = std::move(r); });
    std::optional<base::Status> plain;
    // An int is not a std::exception and has no text to pass on, so the failure can only say that
    // the exception was unknown. This form has no value to return and reports a bare Status.
    base::run_in_thread([] { throw 7; }, [&](base::Status s) { plain = std::move(s); });
    // Both jobs are awaited together because nothing fixes which of them finishes first.
    ASSERT_TRUE(test::run_until([&] { return got && plain; }));
    ASSERT_FALSE(*got);
    EXPECT_NE(got->error().message.find("disk on fire"), std::string::npos) << got->error().message;
    ASSERT_FALSE(*plain);
    EXPECT_NE(plain->error().message.find("unknown exception"), std::string::npos);

    // A job that returns is a success for the plain form too.
    std::optional<base::Status> fine;
    base::run_in_thread([] {}, [&](base::Status s) { fine = std::move(s); });
    ASSERT_TRUE(test::run_until([&] { return fine.has_value(); }));
    EXPECT_TRUE(*fine);
}

namespace {
// Counts live instances through the default constructor and the destructor. A copy would lower the
// count without having raised it, so the numbers below hold only while a slot builds its value in
// place.
struct Counted {
    static inline int alive = 0;
    int value = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
// Two slots of one type show that data is kept per slot and not per type: the first object carries
// a separate value in each.
const base::ObjectSlot<Counted> COUNTED{"tessarin-test-counted"};
const base::ObjectSlot<Counted> OTHER{"tessarin-test-other"};
}  // namespace

TEST(ObjectSlot, DataIsMadeOnFirstUseKeptPerObjectAndDestroyedWithIt) {
    Counted::alive = 0;
    auto a = base::adopt_ref(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    auto b = base::adopt_ref(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    // find only looks and returns null when there is nothing, whereas get creates the value on
    // first use.
    EXPECT_EQ(COUNTED.find(a.get()), nullptr);
    COUNTED.get(a.get()).value = 1;
    COUNTED.get(b.get()).value = 2;
    OTHER.get(a.get()).value = 3;
    EXPECT_EQ(COUNTED.get(a.get()).value, 1);
    EXPECT_EQ(COUNTED.find(b.get())->value, 2);
    EXPECT_EQ(OTHER.find(a.get())->value, 3);
    EXPECT_EQ(Counted::alive, 3);
    // Three values exist: two on the first object, one in each slot, and one on the second.
    // Dropping the first object's last reference destroys its two and leaves 1.
    a.reset();
    EXPECT_EQ(Counted::alive, 1);
    // reset destroys the value while the object lives on. The next get builds a fresh one, which
    // is why it reads 0 and not the 2 stored earlier.
    COUNTED.reset(b.get());
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(COUNTED.get(b.get()).value, 0);
    b.reset();
    EXPECT_EQ(Counted::alive, 0);
}

TEST(SinkRef, AWidgetThatNeverGetsAParentIsFreedWithItsOwner) {
    test::require_display();
    bool finalized = false;
    {
        // A new widget starts with a floating reference, and sink_ref turns it into an owned one.
        // If it stayed floating, a parent would claim that same reference and the owner's later
        // release would be one too many.
        auto label = base::sink_ref(gtk_label_new("alone"));
        g_object_weak_ref(
            G_OBJECT(label.get()), [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; },
            &finalized);
        EXPECT_FALSE(g_object_is_floating(label.get()));
    }
    EXPECT_TRUE(finalized);
    // Given a parent, the widget lives as long as either holds it.
    finalized = false;
    // The box is sunk by hand, so the g_object_unref at the end drops its only reference. Until
    // then it holds the label after the label's own owner has gone, and its destruction releases
    // the child.
    GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    {
        auto label = base::sink_ref(gtk_label_new("child"));
        g_object_weak_ref(
            G_OBJECT(label.get()), [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; },
            &finalized);
        gtk_box_append(GTK_BOX(box), label.get());
    }
    EXPECT_FALSE(finalized);
    g_object_unref(box);
    EXPECT_TRUE(finalized);
}

TEST(Result, CarriesErrorsAsValues) {
    // Both outcomes leave through the same return type: fail converts to a failed Result and a
    // plain int to a successful one.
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
    // A bare level in the filter is the default, and target=level covers that target and what lies
    // below it at a "::" boundary. So tessarin::config=trace covers tessarin::config::settings but
    // not tessarin::configx::a, which falls back to info. With two matches the longer target wins,
    // giving debug over error in the fifth case. An empty filter, or one naming only unrelated
    // targets, gives warn.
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

// Background jobs log while tests capture messages; a capture that starts
// or ends meanwhile must neither crash the writer nor lose what it caught.
TEST(Log, SinksComeAndGoWhileOtherThreadsLog) {
    // The writers' warnings would fill the test's output.
    const int saved_stderr = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    // Descriptor 2 itself is redirected, which affects the whole process and not just this test's
    // loggers. The saved copy is therefore put back at the end.
    dup2(null, 2);
    close(null);

    // The writers hold this flag by reference and poll it, so they have to be joined before it
    // goes out of scope.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&stop] {
            auto& log = base::logger("tessarin::test::writers");
            while (!stop) log.warn("a message long enough to be copied by every sink it reaches");
        });
    // Captures come and go until some have caught the writers at work,
    // however late a loaded machine lets them start.
    size_t caught = 0;
    // Both conditions must be met: at least 2000 rounds and at least 100 records. If the writers
    // start late and 2000 rounds have caught only 37, the loop carries on.
    for (int round = 0; round < 2000 || caught < 100; ++round) {
        test::LogCapture capture;
        caught += capture.records().size();
    }
    // This capture opens while the writers are still running, and the line logged from this thread
    // guarantees it a record even if no writer logs again before stop is set.
    test::LogCapture last;
    base::logger("tessarin::test::writers").warn("the last word");
    stop = true;
    for (auto& w : writers) w.join();

    // Standard error comes back only after every writer has been joined, so none of their warnings
    // reach the real output.
    dup2(saved_stderr, 2);
    close(saved_stderr);
    EXPECT_FALSE(last.messages(spdlog::level::warn, "tessarin::test::writers").empty());
}

TEST(Harness, HomeIsPrivateAndRealWidgetsWork) {
    test::ScopedHome home;
    EXPECT_EQ(std::string(g_getenv("HOME")), home.home().string());
    EXPECT_EQ(std::string(g_getenv("XDG_CONFIG_HOME")), home.config().string());
    // The checks of the home folder stand above this line because they need no display.
    TESSARIN_REQUIRE_DISPLAY();
    GtkWidget* window = gtk_window_new();
    GtkWidget* button = gtk_button_new_with_label("Press");
    gtk_window_set_child(GTK_WINDOW(window), button);
    int clicks = 0;
    base::connect<void(GtkButton*)>(button, "clicked", [&](GtkButton*) { ++clicks; });
    gtk_window_present(GTK_WINDOW(window));
    // Presenting a window only starts the process; the button is mapped as the main loop turns.
    // The click below is emitted synchronously, so its count can be read straight away.
    EXPECT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(button); }));
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(clicks, 1);
    // GTK holds its own reference to a toplevel window, so it is ended with gtk_window_destroy and
    // not with an unref.
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST(ReadFile, ReadsWholeFilesAndReportsTheSystemError) {
    test::ScopedHome home;
    auto path = home.work() / "data.bin";
    std::string content(200000, 'x');
    // A zero byte inside the content shows that the length is carried along: handled as a C
    // string, the data would end after five bytes.
    content[5] = '\0';
    test::write_file(path, content);
    auto got = base::read_file(path);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, content);
    test::write_file(home.work() / "empty", "");
    // An empty file is a success with an empty string, not an error.
    EXPECT_EQ(*base::read_file(home.work() / "empty"), "");
    auto missing = base::read_file(home.work() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, base::ErrorKind::NotFound);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    auto folder = base::read_file(home.work());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, base::ErrorKind::IsDirectory);
}

// Reading a FIFO with no writer, or a device without end, would wait or
// fill memory: anything but a regular file is refused at once.
TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
    test::ScopedHome home;
    const std::filesystem::path fifo = home.work() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, home.work() / "link");
    // The link is followed to decide what it is, but the message names the path that was asked
    // for, so it says "link" and not "pipe". Only the last part of a path is quoted, as "zero" for
    // /dev/zero.
    const struct {
        std::filesystem::path path;
        const char* message;
    } cases[] = {
        {fifo, "\u201cpipe\u201d is not a regular file"},
        {home.work() / "link", "\u201clink\u201d is not a regular file"},
        {"/dev/zero", "\u201czero\u201d is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto got = base::read_file(c.path);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, base::ErrorKind::Unsupported);
        EXPECT_EQ(got.error().message, c.message);
    }
}

// Kernel files give no size and are still read whole; a file that gives
// more than its size and the margin is refused rather than followed.
TEST(ReadFile, ReadsNoFurtherThanTheSizePlusTheMargin) {
    auto whole = base::read_file("/proc/self/status");
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_NE(whole->find("Name:"), std::string::npos);
    // The size is given as 0, so the margin of 16 is all that may be read. The status text is
    // longer, and the result is a failure instead of the first 16 bytes.
    auto cut = base::read_file("/proc/self/status", nullptr, 16);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "the file grew by more than 16 bytes while it was read");
}

// A large file reports how far its reading got, a bounded read at a time
// and never past the end, and stops when asked: a closed tab's file is not
// read on to its end.
TEST(ReadFile, ReportsItsProgressAndStopsWhenAsked) {
    test::ScopedHome home;
    const auto path = home.work() / "large.txt";
    // Two full steps and 100 bytes more cannot be covered by fewer than three reports, since no
    // step may exceed READ_PROGRESS_BYTES.
    const std::string content(base::READ_PROGRESS_BYTES * 2 + 100, 'x');
    test::write_file(path, content);
    std::vector<std::pair<size_t, size_t>> heard;
    auto whole = base::read_file(path, nullptr, base::READ_GROWTH_MARGIN, [&](size_t read, size_t expected) {
        heard.emplace_back(read, expected);
        return true;
    });
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, content);
    ASSERT_GE(heard.size(), 3u);
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].second, content.size());
        // Reports are running totals, so a step is the difference from the one before, or from 0
        // for the first. The subtraction is unsigned: a total that went backwards would wrap to a
        // huge number and fail here too.
        EXPECT_LE(heard[i].first - (i ? heard[i - 1].first : 0), base::READ_PROGRESS_BYTES);
    }
    EXPECT_EQ(heard.back().first, content.size());

    // The callback returns true on its first call and false on its second. Exactly two calls show
    // that reading stopped there, and the caller gets a Cancelled error, not the part already
    // read.
    int reads = 0;
    auto stopped =
        base::read_file(path, nullptr, base::READ_GROWTH_MARGIN, [&](size_t, size_t) { return ++reads < 2; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, base::ErrorKind::Cancelled);
    EXPECT_EQ(reads, 2);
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
    // A no-break space takes two bytes in UTF-8 and an ideographic space three, and each must go
    // as a whole. A lone \xff, or a \xc3 with nothing after it, is not white space and stays as it
    // is.
    const TrimCase cases[] = {
        {"", ""},           {" \t\n", ""},      {"\u00A0name\u3000", "name"},
        {"  a b  ", "a b"}, {" \xff ", "\xff"}, {"\u2003x\xc3", "x\xc3"},
    };
    for (const auto& c : cases) EXPECT_EQ(tessarin::base::trim_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(tessarin::base::trim_space_start("  a  "), "a  ");
    EXPECT_EQ(tessarin::base::trim_space_end("  a  "), "  a");
}

TEST(SplitCommaList, TrimsPiecesAndDropsEmptyOnes) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Pieces are trimmed before the test for emptiness, so the blank between two commas disappears
    // as well. Spaces inside a piece stay, as in "two words".
    const Case cases[] = {
        {" a, ,b ,,", {"a", "b"}},
        {"", {}},
        {" , ,, ", {}},
        {"one", {"one"}},
        {"two words , x", {"two words", "x"}},
        // Unicode white space (no-break space, ideographic space, tab) is trimmed too.
        {"\u00a0left\u3000,\tright\n", {"left", "right"}},
        {",lead,trail,", {"lead", "trail"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tessarin::base::split_comma_list(c.text), c.pieces) << '"' << c.text << '"';
}

TEST(TextHelpers, LowerCaseIsFullUnicodeAndOnlyAsciiForInvalidText) {
    // The dotted capital İ becomes two characters, an i and a combining dot above, which a mapping
    // of one character to one could not produce. Text that is not valid UTF-8 gets only its ASCII
    // letters lowered and keeps its odd bytes.
    EXPECT_EQ(tessarin::base::lower_case("ÄÖÜ Straße İ"), "äöü straße i̇");
    EXPECT_EQ(tessarin::base::lower_case("AB\xff"), "ab\xff");
}

TEST(RunInSlices, EveryIndexOnceInConsecutiveSlices) {
    for (const auto& [count, slices] :
         std::vector<std::pair<size_t, size_t>>{{0, 4}, {3, 8}, {10, 1}, {1000, 4}}) {
        std::vector<int> seen(count, 0);
        // SIZE_MAX marks a slice that was never called, which is allowed when there are fewer
        // items than slices, such as 3 items for 8.
        std::vector<std::pair<size_t, size_t>> ranges(std::max<size_t>(slices, 1), {SIZE_MAX, SIZE_MAX});
        // Each call writes only its own entry in ranges and the counters of its own indices, so
        // the callback needs no lock even if slices run at the same time.
        base::run_in_slices(count, slices, [&](size_t slice, size_t begin, size_t end) {
            ranges[slice] = {begin, end};
            for (size_t i = begin; i < end; ++i) ++seen[i];
        });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(count)) << count;
        // The slices must join without gap or overlap: each begins where the last used one ended,
        // and the final end equals the count. For a count of 0, next simply stays 0.
        size_t next = 0;
        for (const auto& [begin, end] : ranges) {
            if (begin == SIZE_MAX) continue;
            EXPECT_EQ(begin, next);
            next = end;
        }
        EXPECT_EQ(next, count);
    }
}

TEST(Counted, GroupsThousandsAndFitsTheNounToTheCount) {
    // The last entry is the largest 64-bit value, so grouping has to work over the full range of
    // the type.
    const std::pair<uint64_t, const char*> numbers[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (auto [n, text] : numbers) EXPECT_EQ(base::format_count(n), text);
    // Only 1 takes the singular; 0 takes the plural.
    const std::pair<uint64_t, const char*> nouns[] = {
        {0, "0 commands"},
        {1, "1 command"},
        {2, "2 commands"},
        {40000, "40,000 commands"},
    };
    for (auto [n, text] : nouns) EXPECT_EQ(base::counted(n, "command", "commands"), text);
}

// What a message quotes of outside text: whole characters only, never a cut
// one, and a mark wherever text was left out.
TEST(Excerpt, QuotesAtMostSoManyWholeCharacters) {
    struct Case {
        std::string text;
        size_t chars;
        std::string want;
    };
    // The mark comes on top of the limit: four letters with a limit of 3 give three letters and
    // the mark, while exactly three pass unmarked. An invalid byte counts as one character and is
    // shown as U+FFFD. That literal is split in two because b and c would otherwise be read as
    // more digits of the hex escape.
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc\u2026"},
        {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9\u2026"},  // characters, not bytes
        {"a\xff"
         "bc",
         2, "a\uFFFD\u2026"},  // an invalid byte is one character
    };
    for (const Case& c : cases) EXPECT_EQ(base::excerpt(c.text, c.chars), c.want) << c.text;
}

TEST(Excerpt, AroundACharacterKeepsItsPlaceForACaret) {
    struct Case {
        const char* what;
        std::string text;
        size_t at;
        std::string want;
        size_t want_at;
    };
    const std::string digits = "0123456789";
    // Positions count characters, and the window of 4 starts two before the wanted one, but not
    // before 0. For position 5 it shows 3456 with a mark on both sides, and the 5 now stands at 3,
    // because the leading mark takes a place too. Position 10 lies just past the last digit and
    // still maps to the place after the 9.
    const Case cases[] = {
        {"short enough", "abc", 2, "abc", 2},
        {"near the start", digits, 1, "0123\u2026", 1},
        {"in the middle", digits, 5, "\u20263456\u2026", 3},
        {"at the end", digits, 9, "\u2026789", 3},
        {"past the end", digits, 10, "\u202689", 3},
        {"wide characters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x\u00e9", 6, "\u2026\u00e9\u00e9x\u00e9", 3},
    };
    for (const Case& c : cases) {
        // excerpt_around takes the position by reference and overwrites it with the place in the
        // excerpt, so it is given a copy of the case's value.
        size_t at = c.at;
        EXPECT_EQ(base::excerpt_around(c.text, at, 4), c.want) << c.what;
        EXPECT_EQ(at, c.want_at) << c.what;
    }
}

TEST(Excerpt, AMessageIsBoundedInItsLinesAndTheirLength) {
    EXPECT_EQ(base::bounded_message("Could not open\n\nthe file"), "Could not open\n\nthe file");
    // One character over the limit is enough to be cut: the line keeps its first
    // MESSAGE_LINE_CHARS characters and gains a mark, and its short neighbours are untouched.
    const std::string line(base::MESSAGE_LINE_CHARS + 1, 'x');
    EXPECT_EQ(base::bounded_message("a\n" + line + "\nb"),
              "a\n" + line.substr(0, base::MESSAGE_LINE_CHARS) + "\u2026\nb");
    std::string many;
    // With five lines too many, the first MESSAGE_LINES remain with their line breaks and one mark
    // on a line of its own stands for all the rest.
    for (size_t i = 0; i < base::MESSAGE_LINES + 5; ++i) many += "line\n";
    std::string want;
    for (size_t i = 0; i < base::MESSAGE_LINES; ++i) want += "line\n";
    EXPECT_EQ(base::bounded_message(many), want + "\u2026");
}
