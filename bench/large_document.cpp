// Opens one file in the program, in this process, and measures what a user
// of a large document waits for: from the open command given to a window
// that is up and idle, when the first screen of text is drawn and the
// longest time the main loop did not turn (a stall) until then; when the
// whole text is in, and the longest stall while the rest loads, while
// typing (a key every 100 ms at the cursor), and in the pauses after
// typing, when the counts and the draft of unsaved changes are taken. Each
// stall is given by the clock and by the main thread's own CPU time: on a
// busy machine the clock also counts the time the thread waited for a
// processor. At the end the file is read and decoded once more on the main
// thread, as opening did before the loader read it on a worker: that time
// is the stall an open used to cause before anything could be drawn. The
// window answers once the text is in and the last turn of the main loop
// over 200 ms before typing is over.
//
// Usage: tessarin_large_document FILE [ROUNDS]
// Run it with a fresh HOME on a display of its own (bench/large_document.sh).
// With LARGE_DOCUMENT_TRACE set, every stall over 100 ms (or over the
// milliseconds it gives) is printed as it happens. With LARGE_DOCUMENT_SCRIPTS=N, N commands sleeping 10 s
// run on the main loop as the scripts runner starts them, and N more block a long-job worker each as a
// synchronous git call does, from just before the open. With LARGE_DOCUMENT_TYPE_AT_END set, the
// keys are typed at the end of the text's last line (before the file's final line feed), shown as a
// user who went there with Ctrl+End and Left sees it.

#include <gtk/gtk.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/application.h"
#include "app/renderer.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "scripts/runner.h"
#include "text/codec.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"

using namespace tessarin;

namespace {

// How often the stall probe asks to run; a stall is a longer gap.
constexpr guint PROBE_MS = 5;
// After the text is in: a settling time, then rounds of typing (one key
// every KEY_EVERY_US for TYPE_US) each followed by a pause of PAUSE_US.
constexpr gint64 SETTLE_US = 2'000'000;
// The window is left this long to be idle before the open command.
constexpr gint64 WINDOW_SETTLE_US = 1'000'000;
constexpr gint64 KEY_EVERY_US = 100'000;
constexpr gint64 TYPE_US = 3'000'000;
constexpr gint64 PAUSE_US = 3'000'000;
constexpr gint64 GIVE_UP_US = 600'000'000;
constexpr gint64 TRACE_US = 100'000;
// A turn of the main loop longer than this is a window that does not answer.
constexpr gint64 ANSWER_US = 200'000;

enum class Phase { Starting, Opening, Loading, Settling, Typing, Pausing, Done };
const char* const PHASE_NAMES[] = {"starting", "opening", "loading", "settling", "typing", "pausing", "done"};

// The longest gap of a phase, by the clock and by the main thread's CPU time.
struct Stall {
    gint64 wall = 0;
    gint64 cpu = 0;
    void add(gint64 w, gint64 c) {
        wall = std::max(wall, w);
        cpu = std::max(cpu, c);
    }
};

struct Probe {
    GtkApplication* app = nullptr;
    std::filesystem::path file;
    int scripts = 0;
    bool type_at_end = false;
    std::vector<std::shared_ptr<scripts::ScriptRun>> sleeping;
    int rounds = 2;
    bool trace = false;
    gint64 trace_us = TRACE_US;
    gint64 start = 0;
    gint64 last = 0;
    gint64 last_cpu = 0;
    Phase phase = Phase::Starting;
    gint64 phase_start = 0;
    gint64 window_seen = -1;
    gint64 open_start = 0;
    gint64 last_key = 0;
    int round = 0;
    int typed = 0;
    bool watching_frames = false;
    gint64 first_screen = -1;
    gint64 loaded = -1;
    // When the window last came back from a turn over ANSWER_US before
    // typing, counted from the open command.
    gint64 last_long_turn = -1;
    Stall opening, loading, typing, pausing;
    base::Timeout timer;
};

// The probe lives as long as the program; main() owns it.
Probe* probe = nullptr;

gint64 thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return gint64(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

double ms(gint64 us) {
    return static_cast<double>(us) / 1000.0;
}

TessarinEditorView* shown_view() {
    GtkWindow* window = gtk_application_get_active_window(probe->app);
    if (!window || !ui::is_main_window(window)) return nullptr;
    return ui::current_view(TESSARIN_MAIN_WINDOW(window));
}

bool has_text(TessarinEditorView* view) {
    GtkTextBuffer* buffer = view ? editor::text_buffer(view) : nullptr;
    return buffer && gtk_text_buffer_get_char_count(buffer) > 0;
}

// The first screen is the first frame drawn with text in the view.
void watch_frames(GtkWindow* window) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    if (!clock || probe->watching_frames) return;
    probe->watching_frames = true;
    base::connect<void(GdkFrameClock*)>(clock, "after-paint", [](GdkFrameClock*) {
        if (probe->phase == Phase::Opening && probe->first_screen < 0 && has_text(shown_view()))
            probe->first_screen = g_get_monotonic_time() - probe->open_start;
    });
}

// A key as typing gives it: a user action at the cursor, a space now and then.
void type_key() {
    GtkTextBuffer* buffer = editor::text_buffer(shown_view());
    if (!buffer) return;
    const char* key = ++probe->typed % 6 == 0 ? " " : "x";
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, key, 1, TRUE);
    gtk_text_buffer_end_user_action(buffer);
}

// The cursor at the end of the last line with text, scrolled to, as Ctrl+End
// and Left leave it in a file that ends with a line feed: the keys go into
// that line, not onto the empty line after it.
void go_to_end() {
    TessarinEditorView* view = shown_view();
    GtkTextBuffer* buffer = view ? editor::text_buffer(view) : nullptr;
    GtkTextView* text = view ? GTK_TEXT_VIEW(editor::text_widget(view)) : nullptr;
    if (!buffer || !text) return;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    if (gtk_text_iter_starts_line(&end)) gtk_text_iter_backward_char(&end);
    gtk_text_buffer_place_cursor(buffer, &end);
    gtk_text_view_scroll_mark_onscreen(text, gtk_text_buffer_get_insert(buffer));
}

void enter(Phase phase, gint64 now) {
    probe->phase = phase;
    probe->phase_start = now;
}

// Commands that sleep while the file opens: on the main loop as the scripts
// runner runs them, and blocking long-job workers as synchronous git calls do.
void start_sleepers(int count) {
    const std::vector<std::string> words = {"sleep", "10"};
    for (int i = 0; i < count; ++i) {
        probe->sleeping.push_back(
            scripts::start_script(words, {}, std::nullopt, {}, [](scripts::ScriptOutcome) {}));
        base::run_in_thread([words] { scripts::run_script(words, {}, std::nullopt); }, [](base::Status) {},
                            base::Pool::Long);
    }
}

// The open command, given to the window once it is up and idle.
void give_open_command(gint64 now) {
    GtkWindow* window = gtk_application_get_active_window(probe->app);
    watch_frames(window);
    if (probe->scripts > 0) start_sleepers(probe->scripts);
    probe->open_start = g_get_monotonic_time();
    enter(Phase::Opening, now);
    ui::open_path(TESSARIN_MAIN_WINDOW(window), probe->file);
}

// The open as it was before the loader: the whole file read and decoded on
// the main thread. Gives its length in microseconds.
gint64 time_reading_on_the_main_thread() {
    const gint64 start = g_get_monotonic_time();
    auto contents = ui::read_file_with_state(probe->file);
    if (contents) {
        auto decoded = text::decode_text(contents->bytes);
        if (!decoded) std::fprintf(stderr, "large_document: the file does not decode\n");
    }
    return g_get_monotonic_time() - start;
}

bool tick() {
    const gint64 now = g_get_monotonic_time();
    const gint64 gap = now - probe->last;
    const gint64 cpu_now = thread_cpu_us();
    const gint64 cpu = cpu_now - probe->last_cpu;
    probe->last = now;
    probe->last_cpu = cpu_now;
    if (probe->trace && gap > probe->trace_us)
        std::fprintf(stderr, "%8.0f ms: stall of %.0f ms (%.0f ms CPU) while %s\n", ms(now - probe->start),
                     ms(gap), ms(cpu), PHASE_NAMES[int(probe->phase)]);
    if (now - probe->start > GIVE_UP_US) {
        std::fprintf(stderr, "large_document: gave up after %.0f s\n", ms(now - probe->start) / 1000);
        g_application_quit(G_APPLICATION(probe->app));
        return false;
    }
    const gint64 in_phase = now - probe->phase_start;
    if (probe->phase >= Phase::Opening && probe->phase <= Phase::Settling && gap > ANSWER_US)
        probe->last_long_turn = now - probe->open_start;
    switch (probe->phase) {
        case Phase::Starting: {
            GtkWindow* window = gtk_application_get_active_window(probe->app);
            if (!window || !ui::is_main_window(window)) break;
            if (probe->window_seen < 0) probe->window_seen = now;
            if (now - probe->window_seen > WINDOW_SETTLE_US) give_open_command(now);
            break;
        }
        case Phase::Opening:
            // The first gap counts from the open command, not from the tick before it.
            probe->opening.add(gap, cpu);
            if (probe->first_screen >= 0) enter(Phase::Loading, now);
            break;
        case Phase::Loading:
            probe->loading.add(gap, cpu);
            if (TessarinEditorView* view = shown_view(); view && !ui::is_loading(view)) {
                probe->loaded = now - probe->open_start;
                enter(Phase::Settling, now);
            }
            break;
        case Phase::Settling:
            probe->loading.add(gap, cpu);
            if (in_phase > SETTLE_US) {
                if (probe->type_at_end) go_to_end();
                enter(Phase::Typing, now);
                // The first key a moment after the caret went there, as a
                // user's would: not in the same turn.
                probe->last_key = now;
            }
            break;
        case Phase::Typing:
            probe->typing.add(gap, cpu);
            if (now - probe->last_key >= KEY_EVERY_US) {
                probe->last_key = now;
                type_key();
            }
            if (in_phase > TYPE_US) enter(Phase::Pausing, now);
            break;
        case Phase::Pausing:
            probe->pausing.add(gap, cpu);
            if (in_phase > PAUSE_US) enter(++probe->round < probe->rounds ? Phase::Typing : Phase::Done, now);
            break;
        case Phase::Done: g_application_quit(G_APPLICATION(probe->app)); return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Probe state;
    probe = &state;
    state.start = g_get_monotonic_time();
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessarin_large_document FILE [ROUNDS]\n");
        return 2;
    }
    if (argc > 2) state.rounds = std::max(1, std::atoi(argv[2]));
    state.file = std::filesystem::absolute(argv[1]);
    if (const char* trace = g_getenv("LARGE_DOCUMENT_TRACE")) {
        state.trace = true;
        if (const int given = std::atoi(trace); given > 0) state.trace_us = gint64(given) * 1000;
    }
    state.type_at_end = g_getenv("LARGE_DOCUMENT_TYPE_AT_END") != nullptr;
    if (const char* scripts = g_getenv("LARGE_DOCUMENT_SCRIPTS"))
        state.scripts = std::max(0, std::atoi(scripts));
    base::init_logging();
    app::register_resources();
    // The renderer the program itself draws with: on a display whose GL is
    // done in software the GL renderer compiles shaders at the first frame,
    // which the program never waits for.
    if (gtk_init_check()) app::choose_renderer();
    TessarinApp* app = app::new_app("com.brenmoralgroup.tessarin.LargeDocument",
                                    GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
    state.app = GTK_APPLICATION(app);
    state.last = state.start;
    state.last_cpu = thread_cpu_us();
    state.phase_start = state.start;
    state.timer.start_repeating(PROBE_MS, &tick, G_PRIORITY_HIGH);
    // The window opens empty; the file is opened in it once it is idle.
    char* args[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, args);
    state.timer.stop();
    for (auto& run : state.sleeping) run->stop();
    state.sleeping.clear();
    g_object_unref(app);
    const gint64 before = time_reading_on_the_main_thread();
    std::printf(
        "first screen %.0f ms after the open command (read and decoded on the main thread as before: %.0f "
        "ms, "
        "ratio %.2f), whole %.0f ms, answering from %.0f ms; longest stall, by the clock (CPU): to the first "
        "screen %.0f (%.0f) ms, "
        "loading %.0f (%.0f) ms, typing %.0f (%.0f) ms, pauses %.0f (%.0f) ms\n",
        ms(state.first_screen), ms(before), before > 0 ? double(state.first_screen) / double(before) : 0.0,
        ms(state.loaded), ms(std::max(state.loaded, state.last_long_turn)), ms(state.opening.wall),
        ms(state.opening.cpu), ms(state.loading.wall), ms(state.loading.cpu), ms(state.typing.wall),
        ms(state.typing.cpu), ms(state.pausing.wall), ms(state.pausing.cpu));
    return status;
}
