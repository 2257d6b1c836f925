#pragma once
// The debugger in a main window, attached as a feature: the nine commands of
// the Debug menu (start or continue, pause, the three steps, stop, toggle
// and remove breakpoints, Debug Settings…), what Start does in each state
// (continue, build first, ask for the program, choose the adapter and begin
// a session), the session's events shown in the window (status line, call
// stack, execution mark, the Debug page brought forward) and which commands
// can act now. The window's session, its waiting for a build and its Debug
// page live in this module's slot of the window.

#include <memory>
#include <optional>
#include <string>

#include "debug/records.h"
#include "debug/session.h"
#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

struct DebugPage;

// The window's session unless there is none or it has ended.
std::shared_ptr<debug::DebugSession> active_debug_session(TessarinMainWindow* window);
// The session the window holds, ended or not.
std::shared_ptr<debug::DebugSession> window_debug_session(TessarinMainWindow* window);
// Whether a Start waits for the build it started.
bool debug_after_build(TessarinMainWindow* window);

// The window's Debug page, made and put in the bottom panel on first use.
DebugPage& get_debug_page(TessarinMainWindow* window);
// The page when it was made; null before.
DebugPage* find_debug_page(TessarinMainWindow* window);

// win.debug-start.
void start_debugging(TessarinMainWindow* window);
// Sends "continue", "pause", "next", "in", "out" or "stop" to the active
// session; nothing without one.
void send_debug_command(TessarinMainWindow* window, const std::string& command);
// Enables the five commands that need a session in a given state.
void update_debug_actions(TessarinMainWindow* window);
// The end of a build: a Start that waited for it goes on, or says why not.
void on_debug_build_finished(TessarinMainWindow* window, bool succeeded);

// After an adapter was chosen: ends the window's previous session, resets
// the Debug page and starts the new session.
void begin_debug_session(TessarinMainWindow* window, const debug::Adapter& adapter,
                         const debug::Launch& launch, const std::filesystem::path& folder);

// A state change or output of the window's session, shown in the window.
void on_session_event(TessarinMainWindow* window, debug::DebugSession& session,
                      const debug::SessionEvent& event);

// The waits of the window's next sessions (tests shorten them).
void set_debug_session_timing(TessarinMainWindow* window, const debug::SessionTiming& timing);

Feature debugger_feature();

}  // namespace tessarin::ui
