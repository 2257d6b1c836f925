/*
 * Drives debugging for a main window through one Debugger object kept in the DEBUGGER slot. A
 * Start runs through start_debugging, possibly a build that on_debug_build_finished picks up, then
 * choose_adapter and begin_debug_session, whose callback takes over the session or shows the
 * error. From then on the session reports through the Debugger to on_session_event, which updates
 * the page, the execution mark and the enabled actions. Answers may come later, so callbacks hold
 * the window or the Debugger weakly, and after_build and starting record what a Start is waiting
 * for. Destroying the window stops its sessions and empties the slot.
 */
#include "ui/debug/debugger.h"

#include <fmt/format.h>

#include <variant>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "config/build_commands.h"
#include "debug/adapters.h"
#include "editor/editing/bookmarks.h"
#include "editor/debug/breakpoints.h"
#include "editor/view/document.h"
#include "editor/view/view_access.h"
#include "ui/window/actions.h"
#include "ui/debug/breakpoints.h"
#include "ui/build/build_panel.h"
#include "ui/build/build_setup.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/debug_settings.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/window/services.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

// The debug adapters' clients by id, one registry per application, apart
// from the language servers'.
const ServiceSlot<debug::DapClientRegistry> DEBUG_CLIENTS;

namespace fs = std::filesystem;

// The debugger's part of one window. The sessions it starts hold it weakly,
// as the window they report to.
struct Debugger : debug::DebugWindow {
    explicit Debugger(TessarinMainWindow* w) : window(w) {}

    // Qualified with ui:: because the member of the same name hides the free function; without it
    // the call would look up this method again.
    void on_session_event(debug::DebugSession& session, const debug::SessionEvent& event) override {
        ui::on_session_event(window, session, event);
    }
    void show_status_message(const std::string& text) override { ui::show_status_message(window, text); }

    TessarinMainWindow* window;  // the window owns this
    std::shared_ptr<debug::DebugSession> session;
    // Set by start_debugging before it runs the build, and cleared by the first build that
    // finishes, whatever its result, so one Start leads to at most one session.
    bool after_build = false;
    // A session is starting: it is the window's once its launch is answered.
    bool starting = false;
    // Stop was asked for while it was starting.
    bool stop_when_started = false;
    // Stops the start under way.
    debug::DebugStart start;
    // The session the user asked to stop: its end is no program's own.
    std::weak_ptr<debug::DebugSession> stopped;
    // Made on first use by get_debug_page and null until then. It keeps its own pointer to the
    // session it shows, which can be one that has already ended, while `session` above is let go
    // at the end.
    std::shared_ptr<DebugPage> page;
    // Copied into the setup of each new session, so a change does not reach one that is already
    // running.
    debug::SessionTiming timing;
    base::Connection build_finished;
};

// The slot holds a shared_ptr so that sessions and start callbacks can keep weak pointers to the
// Debugger. They expire once the "destroy" handler resets the slot and no call is still holding
// it.
const base::ObjectSlot<std::shared_ptr<Debugger>> DEBUGGER{"tessarin-debugger"};

// Creates the Debugger on first use. Plain questions such as active_debug_session go through
// DEBUGGER.find instead, so that asking does not create one.
Debugger& debugger(TessarinMainWindow* window) {
    auto& slot = DEBUGGER.get(window);
    if (!slot) slot = std::make_shared<Debugger>(window);
    return *slot;
}

// Pairs a window action with the command that send_debug_command passes on. update_debug_actions
// walks the same table, so an action added here is both registered and enabled by state;
// enabled_in treats a name it does not know like a step.
constexpr std::pair<const char*, const char*> SESSION_ACTIONS[] = {
    {"debug-pause", "pause"},  {"debug-step-over", "next"}, {"debug-step-in", "in"},
    {"debug-step-out", "out"}, {"debug-stop", "stop"},
};

// Without a state nothing can act. While Starting, only Stop is enabled; Running allows Pause and
// Stop; Paused allows the three steps and Stop; Ended allows none of them.
bool enabled_in(std::string_view action, const debug::DebugState* state) {
    if (!state) return false;
    if (action == "debug-pause") return std::holds_alternative<debug::Running>(*state);
    if (action == "debug-stop") return !std::holds_alternative<debug::Ended>(*state);
    return std::holds_alternative<debug::Paused>(*state);
}

// The answer may come after the window has gone, so the window is held weakly while folder and
// launch are copied into the callback. There are three outcomes: the settings dialog with a
// message, an error dialog, or a new session. The dialog gets start_debugging, so its main button
// runs the whole start again from the beginning.
void choose_adapter(TessarinMainWindow* window, const fs::path& folder, const debug::Launch& launch) {
    base::WeakRef<TessarinMainWindow> weak(window);
    debug::choose_debug_adapter(folder, launch, [weak, folder, launch](debug::AdapterChoice choice) {
        auto w = weak.lock();
        if (!w) return;
        if (auto* ask = std::get_if<debug::AskForProgram>(&choice)) {
            show_debug_settings(w.get(), ask->message, start_debugging);
        } else if (auto* cannot = std::get_if<debug::CannotDebug>(&choice)) {
            show_message_dialog(GTK_WINDOW(w.get()), debug::START_DEBUGGING_TITLE, cannot->text);
        } else {
            begin_debug_session(w.get(), std::get<debug::Adapter>(choice), launch, folder);
        }
    });
}

// Getting the page adds it to the shell when it is first made. If show_page still does not find
// it, the page is no longer in the shell, so the existing widget is added again and then shown.
void show_debug_page(TessarinMainWindow* window) {
    DebugPage& page = get_debug_page(window);
    WindowShell& shell = window_shell(window);
    if (shell.show_page(DEBUG_PAGE_ID)) return;
    shell.add_page(DEBUG_PAGE_ID, DEBUG_PAGE_TITLE, page.widget.get());
    shell.show_page(DEBUG_PAGE_ID);
}

// Brings the window to the place where the program stopped: stack, status text, execution line and
// the Debug page in front. Expects a session owned by a shared_ptr, as shared_from_this needs one.
void show_paused(TessarinMainWindow* window, debug::DebugSession& session, const debug::Paused& paused) {
    Debugger& d = debugger(window);
    DebugPage& page = get_debug_page(window);
    auto shared = session.shared_from_this();
    *page.session = shared;
    // A program can stop before its launch is answered, when begin_debug_session's callback has
    // not stored the session yet. Taking it here lets Continue, the steps and Stop reach it at
    // once.
    if (!d.session) d.session = shared;
    show_stack(page, session.frames());
    const debug::PauseText text = debug::pause_text(paused, session.frames());
    set_debug_status(page, text.text);
    if (text.located) {
        // `located` is an index into the session's frames, so 0 picks the first one. The frame it
        // names must have a path, because the path is dereferenced without a check.
        const debug::StackFrame frame = session.frames()[*text.located];
        show_execution_line(window, fs::path(*frame.path), frame.line);
    }
    show_debug_page(window);
}

// Stops every session the window holds; each stop holds its session until
// it is over, so the window need not outlive it.
void end_sessions(Debugger& d) {
    // The sessions are moved out of the Debugger and its page first, so neither still refers to
    // them while they stop. Their callbacks are cleared before the stop, so that the end is not
    // reported to a window that is going away.
    std::vector<std::shared_ptr<debug::DebugSession>> sessions;
    if (d.session) sessions.push_back(std::exchange(d.session, nullptr));
    if (d.page && *d.page->session) sessions.push_back(std::exchange(*d.page->session, nullptr));
    for (auto& session : sessions) {
        session->event_callback = nullptr;
        if (!session->ended()) debug::stop_debug_session(session, [session] {});
    }
}

void attach(WindowShell& shell) {
    TessarinMainWindow* window = shell.main_window();
    Debugger& d = debugger(window);
    shell.add_action(plain_action("debug-start"),
                     [](WindowShell& s, GVariant*) { start_debugging(s.main_window()); });
    for (const auto& [name, command] : SESSION_ACTIONS) {
        // The command is copied into a string owned by the handler, which the action keeps for
        // later activations.
        shell.add_action(plain_action(name), [command = std::string(command)](WindowShell& s, GVariant*) {
            send_debug_command(s.main_window(), command);
        });
    }
    shell.add_action(plain_action("toggle-breakpoint"), [](WindowShell& s, GVariant*) {
        TessarinEditorView* view = s.current_view();
        if (!view || !editor::text_buffer(view)) return;
        // The cursor's line is turned into a row counted from zero: a reported line of 12 toggles
        // row 11. Views without a text buffer were turned away above.
        editor::toggle_breakpoint(view, int32_t(editor::cursor_line_column(view).first) - 1);
    });
    shell.add_action(plain_action("clear-breakpoints"), [](WindowShell& s, GVariant*) {
        clear_breakpoints(s.main_window(), open_files(s.main_window()),
                          active_debug_session(s.main_window()));
    });
    shell.add_action(plain_action("debug-settings"), [](WindowShell& s, GVariant*) {
        show_debug_settings(s.main_window(), std::nullopt, start_debugging);
    });

    // The entries form three sections of the same menu place: running the program, breakpoints,
    // settings. The "win." prefix makes GTK look the action up on the window, so each name must
    // match one added above.
    auto run = base::adopt_ref(g_menu_new());
    g_menu_append(run.get(), "Start or Continue Debugging", "win.debug-start");
    g_menu_append(run.get(), "Pause", "win.debug-pause");
    g_menu_append(run.get(), "Step Over", "win.debug-step-over");
    g_menu_append(run.get(), "Step Into", "win.debug-step-in");
    g_menu_append(run.get(), "Step Out", "win.debug-step-out");
    g_menu_append(run.get(), "Stop Debugging", "win.debug-stop");
    add_menu_section(shell.main_window(), "Debug.debugger", G_MENU_MODEL(run.get()));
    auto marks = base::adopt_ref(g_menu_new());
    g_menu_append(marks.get(), "Toggle Breakpoint", "win.toggle-breakpoint");
    g_menu_append(marks.get(), "Remove All Breakpoints", "win.clear-breakpoints");
    add_menu_section(shell.main_window(), "Debug.debugger", G_MENU_MODEL(marks.get()));
    auto settings = base::adopt_ref(g_menu_new());
    g_menu_append(settings.get(), "Debug Settings...", "win.debug-settings");
    add_menu_section(shell.main_window(), "Debug.debugger", G_MENU_MODEL(settings.get()));

    // The panel's signal gets a weak reference, so waiting for a build does not keep the window
    // alive. Builds that no Start is waiting for also arrive here and are ignored by
    // on_debug_build_finished.
    base::WeakRef<TessarinMainWindow> weak(window);
    if (BuildPanel* panel = build_panel(window)) {
        d.build_finished = panel->finished.connect([weak](bool succeeded) {
            if (auto w = weak.lock()) on_debug_build_finished(w.get(), succeeded);
        });
    }
    // Brings the session actions in line with a window that has no session yet, which disables all
    // five.
    update_debug_actions(window);
    // Closing the window ends its program and the adapter now, not when the
    // last reference to the window goes.
    base::connect<void(GtkWidget*)>(window, "destroy", [](GtkWidget* w) {
        // Uses find, so that closing does not create a Debugger. The sessions are ended before the
        // slot is reset, since end_sessions works on the object the slot holds.
        if (auto* slot = DEBUGGER.find(w); slot && *slot) end_sessions(**slot);
        DEBUGGER.reset(w);
    });
}

void attach_view(WindowShell& shell, TessarinEditorView* view) {
    // Before attach_document, whose load listener puts the file's
    // breakpoints back.
    editor::install_breakpoint_categories(view);
    base::WeakRef<TessarinMainWindow> weak(shell.main_window());
    editor::set_breakpoint_click(
        view, [](TessarinEditorView* v, int32_t line) { editor::toggle_breakpoint(v, line); });
    // The view keeps this hook, so the window is held weakly. The active session is looked up at
    // each change rather than when the hook is set, so breakpoints reach whichever session runs
    // then and null is passed when there is none.
    editor::set_breakpoints_changed_hook(view, [weak](TessarinEditorView* v) {
        auto w = weak.lock();
        if (!w) return;
        TessarinMainWindow* window = w.get();
        on_breakpoints_changed(window, v, active_debug_session(window),
                               [window](std::string_view text) { show_status_message(window, text); });
    });
}

// A file's breakpoints go back on it each time its whole text is in, so a
// file read piece by piece keeps the ones past its first piece.
void attach_document(WindowShell& shell, editor::Document& document) {
    // A document without a file path, such as one not saved yet, has no key to look breakpoints up
    // by and is skipped.
    on_document_loaded(shell, document, [](TessarinMainWindow* window, TessarinEditorView* view) {
        const editor::Document* loaded = editor::document_of(view);
        if (loaded && loaded->file_path) mark_breakpoints(window, view, *loaded->file_path);
    });
}

}  // namespace

// Null for a null window, before a Debugger exists, without a session, and for a session that has
// ended but is still held. The caller's shared_ptr keeps the session alive even if an event
// releases it from the window meanwhile.
std::shared_ptr<debug::DebugSession> active_debug_session(TessarinMainWindow* window) {
    auto* slot = window ? DEBUGGER.find(window) : nullptr;
    if (!slot || !*slot || !(*slot)->session || (*slot)->session->ended()) return nullptr;
    return (*slot)->session;
}

std::shared_ptr<debug::DebugSession> window_debug_session(TessarinMainWindow* window) {
    auto* slot = window ? DEBUGGER.find(window) : nullptr;
    return slot && *slot ? (*slot)->session : nullptr;
}

bool debug_after_build(TessarinMainWindow* window) {
    auto* slot = window ? DEBUGGER.find(window) : nullptr;
    return slot && *slot && (*slot)->after_build;
}

// The reference stays valid as long as the window's Debugger does. The page's callback holds the
// window weakly, because the window owns the Debugger and the Debugger owns the page: a strong
// reference would close a circle that never frees.
DebugPage& get_debug_page(TessarinMainWindow* window) {
    Debugger& d = debugger(window);
    if (!d.page) {
        d.page = make_debug_page();
        base::WeakRef<TessarinMainWindow> weak(window);
        d.page->on_frame_selected = [weak](const debug::StackFrame& frame) {
            if (auto w = weak.lock()) jump_to_frame(w.get(), frame);
        };
        window_shell(window).add_page(DEBUG_PAGE_ID, DEBUG_PAGE_TITLE, d.page->widget.get());
    }
    return *d.page;
}

DebugPage* find_debug_page(TessarinMainWindow* window) {
    auto* slot = window ? DEBUGGER.find(window) : nullptr;
    return slot && *slot ? (*slot)->page.get() : nullptr;
}

// Decides by the state it finds: a paused session continues, one in another state or still
// starting gives a message, and otherwise a new start begins. `starting` has to be checked
// separately, because the session is not stored until its launch is answered.
void start_debugging(TessarinMainWindow* window) {
    if (!window) return;
    auto session = active_debug_session(window);
    if (session || debugger(window).starting) {
        if (session && std::holds_alternative<debug::Paused>(session->state()))
            send_debug_command(window, "continue");
        else
            show_status_message(window, "The program is running: Pause stops it where it is");
        return;
    }
    const config::BuildSetup setup = resolve_build_commands(window);
    const debug::Launch launch = debug::guess_debug_program(setup.folder, setup.file, setup.run);
    // A program of only spaces counts as none. The dialog opened here gets start_debugging, so
    // "Save and Debug" comes back through this function with the saved entry.
    if (base::trim_space(launch.program).empty()) {
        show_debug_settings(window, std::string("Which program should be debugged?"), start_debugging);
        return;
    }
    // A blank build command skips the build even when build_first is set. The flag is raised
    // before the build is run, because the build may finish inside run_build_command, and
    // on_debug_build_finished would otherwise ignore that end. For the same reason the flag is
    // tested again below: if it is already down, the outcome has been dealt with and a second
    // message would be wrong.
    if (launch.build_first && !base::trim_space(setup.build).empty()) {
        Debugger& d = debugger(window);
        d.after_build = true;
        show_status_message(window, "Building first; debugging starts if the build succeeds");
        // A build that never started never finishes: the wait ends here, or
        // an unrelated build hours later would start debugging.
        if (!run_build_command(window) && d.after_build) {
            d.after_build = false;
            show_status_message(window, "The build did not succeed, so debugging did not start");
        }
        return;
    }
    choose_adapter(window, setup.folder, launch);
}

void on_debug_build_finished(TessarinMainWindow* window, bool succeeded) {
    Debugger& d = debugger(window);
    // Clears the flag and reads its old value in one step, so a later build does not start
    // debugging again.
    if (!std::exchange(d.after_build, false)) return;
    if (!succeeded) {
        show_status_message(window, "The build did not succeed, so debugging did not start");
        return;
    }
    // Only the flag is carried over from start_debugging: folder, file and program are worked out
    // again as they stand when the build ends.
    const config::BuildSetup setup = resolve_build_commands(window);
    choose_adapter(window, setup.folder, debug::guess_debug_program(setup.folder, setup.file, setup.run));
}

// Works on the active session, with one exception: "stop" also acts on a start that has no session
// yet. A second "stop" during that start does nothing, because stop_when_started is already set.
void send_debug_command(TessarinMainWindow* window, const std::string& command) {
    auto session = active_debug_session(window);
    if (!session) {
        Debugger& d = debugger(window);
        if (command == "stop" && d.starting && !d.stop_when_started) {
            // Raised before the actions are updated, since update_debug_actions disables Stop once
            // it is set.
            d.stop_when_started = true;
            update_debug_actions(window);
            // An adapter that never answers must not keep the start alive.
            set_debug_status(get_debug_page(window), "Stopping\u2026");
            // Moved out before it is called: the start callback may run inside stop() and assigns
            // a new value to d.start, which would otherwise replace the object whose method is
            // still running.
            auto start = std::move(d.start);
            start.stop();
        }
        return;
    }
    // Remembered before the command is sent, so that on_session_event can tell a stopped program
    // from one that ended by itself. It is a weak pointer and does not prolong the session.
    if (command == "stop") debugger(window).stopped = session;
    std::weak_ptr<debug::DebugWindow> target = DEBUGGER.get(window);
    // The session goes into the completion callback only to stay alive until the command is done.
    debug::run_debug_command(session, command, target, [session] {});
}

// `state` points either into the session, held by the local shared_ptr, or at the local
// `starting`, so both must outlive the loop. A start under way has no session, and stands in as
// Starting until Stop is pressed; after that all five actions are off.
void update_debug_actions(TessarinMainWindow* window) {
    auto session = active_debug_session(window);
    const debug::DebugState* state = session ? &session->state() : nullptr;
    const debug::DebugState starting = debug::Starting{};
    if (!state) {
        auto* slot = DEBUGGER.find(window);
        if (slot && *slot && (*slot)->starting && !(*slot)->stop_when_started) state = &starting;
    }
    for (const auto& [name, command] : SESSION_ACTIONS) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), name);
        if (action && G_IS_SIMPLE_ACTION(action))
            g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled_in(name, state));
    }
}

void begin_debug_session(TessarinMainWindow* window, const debug::Adapter& adapter,
                         const debug::Launch& launch, const fs::path& folder) {
    Debugger& d = debugger(window);
    // Taken out of the Debugger before it is stopped, so active_debug_session no longer finds it
    // while the new one starts.
    if (auto old = std::exchange(d.session, nullptr)) {
        // Its end is no news for the window: the new session is shown now.
        old->event_callback = nullptr;
        debug::stop_debug_session(old, [old] {});
    }
    DebugPage& page = get_debug_page(window);
    clear_console(page);
    show_stack(page, {});
    // The page can still show a session that the Debugger let go when it ended. Its callback is
    // cleared too, so a late event cannot write into the page of the new session.
    if (auto old = std::exchange(*page.session, nullptr)) old->event_callback = nullptr;
    set_debug_status(page,
                     fmt::format("Starting {} with {}\u2026",
                                 debug::program_name_text(debug::resolve_program(launch.program, folder)),
                                 debug::display_name(adapter.kind)));
    show_debug_page(window);
    // Set before the adapter is asked, so a second Start is turned away and Stop becomes available
    // during the wait.
    d.starting = true;
    d.stop_when_started = false;
    update_debug_actions(window);

    debug::SessionSetup setup;
    Services* services = services_of(GTK_WIDGET(window));
    // With the application's services the registry is shared between its windows; without them
    // this session gets one of its own.
    setup.registry = services ? DEBUG_CLIENTS.get(*services) : std::make_shared<debug::DapClientRegistry>();
    setup.timing = d.timing;
    // The session and the callback share this weak pointer, so neither keeps the Debugger alive
    // after its window is closed.
    std::weak_ptr<Debugger> weak = DEBUGGER.get(window);
    d.start = debug::start_debug_session(
        adapter, launch, folder, all_breakpoints(window, open_files(window)), weak, std::move(setup),
        [weak](debug::StartResult result) {
            auto self = weak.lock();
            // A closed window gets nothing; the session ends as it goes here.
            if (!self) return;
            TessarinMainWindow* w = self->window;
            // Both flags are cleared before the outcome is looked at, so failure, stop and success
            // alike leave the window ready for another Start.
            self->starting = false;
            const bool stop = std::exchange(self->stop_when_started, false);
            DebugPage& page = get_debug_page(w);
            self->start = {};
            // A stop asked for by the user is told apart from a failure by the error value and
            // shows only a status line, without an error dialog.
            if (!result && result.error() == debug::START_STOPPED) {
                update_debug_actions(w);
                set_debug_status(page, "Debugging was stopped while it started.");
                return;
            }
            if (!result) {
                update_debug_actions(w);
                set_debug_status(page, fmt::format("Debugging did not start: {}", result.error()));
                show_message_dialog(GTK_WINDOW(w), debug::START_DEBUGGING_TITLE, result.error());
                return;
            }
            auto session = *result;
            // A short program can be over before its launch is answered. The Debugger then does
            // not take the session, but the page still does.
            if (!session->ended()) self->session = session;
            *page.session = session;
            update_debug_actions(w);
            // Stop was pressed, yet the launch succeeded first: the session is stopped now that
            // there is one.
            if (stop && !session->ended()) debug::stop_debug_session(session, [session] {});
        });
}

// Output is only appended to the console and leaves the execution mark alone. A state change
// removes the old mark first, and show_paused sets a new one if the stop has a place in a file.
void on_session_event(TessarinMainWindow* window, debug::DebugSession& session,
                      const debug::SessionEvent& event) {
    if (!window) return;
    if (auto* output = std::get_if<debug::OutputEvent>(&event)) {
        append_console(get_debug_page(window), output->text);
        return;
    }
    const debug::DebugState& state = std::get<debug::StateChanged>(event).state;
    clear_execution_marks(window);
    if (std::holds_alternative<debug::Running>(state)) {
        DebugPage& page = get_debug_page(window);
        // A step stops again at once: its stop updates the rows and the
        // status in place.
        if (!mark_stack_stale(page, "Running\u2026")) set_debug_status(page, "Running\u2026");
    } else if (auto* paused = std::get_if<debug::Paused>(&state)) {
        show_paused(window, session, *paused);
    } else if (auto* ended = std::get_if<debug::Ended>(&state)) {
        DebugPage& page = get_debug_page(window);
        // The rows belong to a program that no longer exists, so they are cleared, while the
        // console text stays to be read.
        show_stack(page, {});
        // A stopped program's exit code is the signal that stopped it.
        const bool stopped = debugger(window).stopped.lock().get() == &session;
        set_debug_status(page, stopped ? "The program was stopped." : debug::ended_text(*ended));
        // The session may be inside its own call here: let it go later.
        if (auto released = std::move(debugger(window).session)) base::queue_on_main([released] {});
    }
    // Comes last, after an ended session was released or a paused one taken over, so the actions
    // follow what the window holds now.
    update_debug_actions(window);
}

// Takes effect at the next begin_debug_session, which copies the value.
void set_debug_session_timing(TessarinMainWindow* window, const debug::SessionTiming& timing) {
    debugger(window).timing = timing;
}

// Hands the window's feature mechanism the three functions that attach the debugger to a window, a
// view and a document.
Feature debugger_feature() {
    return Feature{"debugger", attach, attach_view, attach_document};
}

}  // namespace tessarin::ui
