// Find and Replace All in one large document of a real window, as a user
// waits for them: the time until the match count is known, and the time of
// Replace All until the program is idle again, each with the longest stall
// of the main loop meanwhile (how late a 10 ms timer ran). The document is
// the file named by TESSARIN_FIND_BENCH_FILE; bench/find_bench.sh makes it,
// runs these under a virtual display and sets them beside grep and sed.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/application.h"
#include "base/gobject.h"
#include "base/main_loop.h"
#include "editor/search.h"
#include "editor/view_access.h"
#include "ui/document_search.h"
#include "ui/main_window.h"

namespace {

using namespace tessarin;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// How late a 10 ms timer runs while it lives: the longest stall of the loop.
class StallProbe {
public:
    StallProbe() {
        last_ = Clock::now();
        timer_.start_repeating(10, [this] {
            const auto now = Clock::now();
            worst_ms_ =
                std::max(worst_ms_, std::chrono::duration<double, std::milli>(now - last_).count() - 10);
            last_ = now;
            return true;
        });
    }
    // The stall still running when the probe is read counts too.
    double worst_ms() const { return std::max(worst_ms_, ms_since(last_) - 10); }

private:
    base::Timeout timer_;
    Clock::time_point last_;
    double worst_ms_ = 0;
};

void spin_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Runs what is ready without waiting, so the loop is idle afterwards.
void spin_until_idle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A window of a registered application holding the document.
class Session {
public:
    Session(const std::string& text) {
        const std::string id = "com.brenmoralgroup.tessarin.bench" + std::to_string(getpid());
        app_ = base::adopt_ref(app::new_app(
            id.c_str(), GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE)));
        g_application_register(G_APPLICATION(app_.get()), nullptr, nullptr);
        window_ = base::adopt_ref(ui::open_new_window(GTK_APPLICATION(app_.get())));
        view_ = ui::current_view(window_);
        editor::set_text(view_, text);
        editor::place_cursor_at_line(view_, 1);
        spin_until_idle();
    }
    ~Session() {
        editor::set_modified(view_, false);
        gtk_window_destroy(GTK_WINDOW(window_.get()));
        spin_until_idle();
        g_signal_emit_by_name(app_.get(), "shutdown");
        window_.reset();
        app_.reset();
        spin_until_idle();
    }
    ui::MainWindow* window() { return window_.get(); }
    TessarinEditorView* view() { return view_; }
    bool counted() {
        const auto& context = editor::search_context(view_);
        return context && gtk_source_search_context_get_occurrences_count(context.get()) >= 0;
    }

private:
    base::Ref<TessarinApp> app_;
    base::Ref<ui::MainWindow> window_;
    TessarinEditorView* view_ = nullptr;
};

// The document, or a reason to skip.
bool load_document(benchmark::State& state, std::string& text) {
    const char* path = std::getenv("TESSARIN_FIND_BENCH_FILE");
    if (!path) {
        state.SkipWithError("runs through bench/find_bench.sh, which makes its document");
        return false;
    }
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return !text.empty();
}

editor::SearchQuery query(benchmark::State& state) {
    const char* pattern = state.range(0) ? std::getenv("TESSARIN_FIND_BENCH_REGEX")
                                         : std::getenv("TESSARIN_FIND_BENCH_LITERAL");
    return {pattern ? pattern : "needle", true, state.range(0) != 0, false};
}

void find_count(benchmark::State& state) {
    std::string text;
    if (!load_document(state, text)) return;
    for (auto _ : state) {
        Session session(text);
        StallProbe probe;
        const auto start = Clock::now();
        ui::start_document_search(session.window(), query(state));
        spin_until([&] { return session.counted(); });
        state.SetIterationTime(ms_since(start) / 1000);
        state.counters["stall_ms"] = probe.worst_ms();
        state.counters["matches"] = editor::match_position(session.view()).count;
    }
}

void replace_all(benchmark::State& state) {
    std::string text;
    if (!load_document(state, text)) return;
    for (auto _ : state) {
        Session session(text);
        ui::start_document_search(session.window(), query(state));
        spin_until([&] { return session.counted(); });
        const uint32_t matches = editor::match_position(session.view()).count;
        StallProbe probe;
        const auto start = Clock::now();
        ui::replace_all_matches(session.window(), "pin");
        const double call_ms = ms_since(start);
        // Until the program is idle again: what the edit set off is done.
        spin_until([&] { return session.counted(); });
        state.counters["recount_ms"] = ms_since(start) - call_ms;
        spin_until_idle();
        state.SetIterationTime(ms_since(start) / 1000);
        state.counters["call_ms"] = call_ms;
        state.counters["stall_ms"] = probe.worst_ms();
        state.counters["matches"] = matches;
    }
}

BENCHMARK(find_count)
    ->ArgName("regex")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(replace_all)
    ->ArgName("regex")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
