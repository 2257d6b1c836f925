#include "ui/macros/macro_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "editor/view/document.h"
#include "editor/macros/macro_replay.h"
#include "editor/macros/macros.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "text/paths.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/window/openers.h"
#include "ui/window/services.h"
#include "ui/widgets/small_dialog.h"
#include "ui/window/statusbar.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

// The one macro recording and the last recorded macro, whichever window and
// view the user works in; each view holds it too.
const ServiceSlot<editor::MacroRecorder> MACROS;

}  // namespace

std::shared_ptr<editor::MacroRecorder> macro_service(GApplication* app) {
    Services* services = ui::services(app);
    return services ? MACROS.get(*services) : nullptr;
}

namespace {

using config::Step;
using editor::MacroRecorder;

struct Playback;

struct MacroWindow {
    base::Ref<GMenu> saved_menu;
    base::Ref<GFileMonitor> monitor;
    std::shared_ptr<Playback> playback;
    // The window's events that end a playback before its document moves on.
    std::vector<base::Connection> listeners;
};
const base::ObjectSlot<MacroWindow> MACRO_WINDOW{"tessarin-macro-window"};
// The listener of a view's document saves, ended with the view.
const base::ObjectSlot<base::Connection> SAVE_LISTENER{"tessarin-macro-save-listener"};

std::shared_ptr<MacroRecorder> recorder_of(TessarinMainWindow* window) {
    GtkApplication* app = window ? gtk_window_get_application(GTK_WINDOW(window)) : nullptr;
    return app ? macro_service(G_APPLICATION(app)) : nullptr;
}

std::string record_hint() {
    return tooltip_with_shortcut("Edit \u25b8 Macros \u25b8 Record Macro", "win.record-macro");
}

GtkTextBuffer* buffer_of(TessarinEditorView* view) {
    GtkSourceView* text = editor::text_widget(view);
    return text ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)) : nullptr;
}

int cursor_offset(GtkTextBuffer* buffer) {
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    return gtk_text_iter_get_offset(&cursor);
}

// How long one slice of a playback holds the main loop: long enough that
// a short macro plays in one go, short enough that the window keeps
// drawing and Escape and Quit are heard during a long one.
constexpr auto PLAYBACK_SLICE = std::chrono::milliseconds(25);

// One playback: repetitions run in slices of the main loop, and a replayed
// Paste suspends it until the paste is over. The user action stays open
// from the first slice to the last, so one Undo takes back the whole
// playback, stopped or not. The window keeps it; a window closed meanwhile
// ends it without a report.
struct Playback : std::enable_shared_from_this<Playback> {
    std::vector<Step> steps;
    bool until_end = false;
    uint32_t times = 1;
    base::WeakRef<TessarinMainWindow> window;
    base::WeakRef<TessarinEditorView> view;
    std::shared_ptr<MacroRecorder> recorder;
    // The buffer whose user action is open, until the playback ends.
    base::Ref<GtkTextBuffer> buffer;
    // The text widget whose interactive completion is blocked meanwhile:
    // after each replayed edit it would look at the whole word around the
    // cursor, and a macro that types to the end of a line makes that word
    // longer with every play.
    base::WeakRef<GtkSourceView> completion_blocked;
    uint32_t done = 0;
    size_t next_step = 0;
    bool in_repetition = false;
    int noted_offset = 0;
    bool waiting = false;
    // Set once the playback has given the main loop back: from then on it
    // shows its progress, and Escape stops it.
    bool sliced = false;
    // Set while the playback's own steps run: an Undo among them is the
    // macro's, not the user's.
    bool performing = false;
    base::Connection paste_listener;
    base::Timeout paste_timeout;
    gulong undo_handler = 0;
    gulong redo_handler = 0;

    ~Playback() { close(); }

    // Ends the user action and lets recording and other playbacks go on.
    void close() {
        paste_listener = {};
        paste_timeout.stop();
        waiting = false;
        if (recorder) recorder->playing = false;
        if (buffer) {
            if (undo_handler) g_signal_handler_disconnect(buffer.get(), undo_handler);
            if (redo_handler) g_signal_handler_disconnect(buffer.get(), redo_handler);
            undo_handler = redo_handler = 0;
            gtk_text_buffer_end_user_action(buffer.get());
        }
        buffer = {};
        if (auto text = completion_blocked.lock())
            gtk_source_completion_unblock_interactive(gtk_source_view_get_completion(text.get()));
        completion_blocked = {};
    }

    void start() {
        auto v = view.lock();
        GtkTextBuffer* b = buffer_of(v.get());
        if (!b) return finish("no document");
        buffer = base::Ref<GtkTextBuffer>::take(b);
        gtk_text_buffer_begin_user_action(b);
        // The user action stays open between slices: an Undo taken then
        // would reach past it to the user's own edits before the playback.
        // The playback ends first, so Undo takes back what it played.
        std::weak_ptr<Playback> weak = weak_from_this();
        for (const char* signal : {"undo", "redo"}) {
            const gulong id = base::connect<void(GtkTextBuffer*)>(b, signal, [weak](GtkTextBuffer*) {
                if (auto self = weak.lock(); self && !self->performing)
                    self->stop_because("Undo and Redo wait for it");
            });
            (std::string_view(signal) == "undo" ? undo_handler : redo_handler) = id;
        }
        GtkSourceView* text = editor::text_widget(v.get());
        gtk_source_completion_block_interactive(gtk_source_view_get_completion(text));
        completion_blocked.set(text);
        run();
    }

    uint32_t limit() const { return until_end ? UNTIL_END_LIMIT : times; }

    void run() {
        performing = true;
        run_steps();
        performing = false;
    }

    void run_steps() {
        const auto slice_end = std::chrono::steady_clock::now() + PLAYBACK_SLICE;
        for (;;) {
            if (!in_repetition) {
                if (done >= limit()) return finish({});
                if (std::chrono::steady_clock::now() >= slice_end) return pause();
                auto v = view.lock();
                GtkTextBuffer* b = buffer_of(v.get());
                if (!b) return finish("no document");
                noted_offset = cursor_offset(b);
                in_repetition = true;
                next_step = 0;
            }
            while (next_step < steps.size()) {
                auto outcome = perform(steps[next_step++]);
                if (!outcome) return finish(outcome.error().message);
                if (waiting) return;
            }
            in_repetition = false;
            ++done;
            if (until_end) {
                GtkTextBuffer* b = buffer_of(view.lock().get());
                if (!b) continue;
                GtkTextIter cursor;
                gtk_text_buffer_get_iter_at_mark(b, &cursor, gtk_text_buffer_get_insert(b));
                if (gtk_text_iter_is_end(&cursor) || gtk_text_iter_get_offset(&cursor) <= noted_offset)
                    return finish({});
            }
        }
    }

    // Gives the main loop back for a turn, below input and drawing, and goes
    // on after it.
    void pause() {
        sliced = true;
        if (auto w = window.lock()) {
            const std::string progress =
                until_end ? fmt::format("Playing the macro: {} {} so far — Escape stops it", done,
                                        done == 1 ? "time" : "times")
                          : fmt::format("Playing the macro: {} of {} — Escape stops it", done, times);
            show_status_message(w.get(), progress);
        }
        std::weak_ptr<Playback> weak = weak_from_this();
        base::queue_on_main(
            [weak] {
                if (auto self = weak.lock(); self && self->buffer) self->run();
            },
            G_PRIORITY_DEFAULT_IDLE);
    }

    // Escape: what was played stays, as one Undo step.
    void stop() {
        leave([this](TessarinMainWindow* w) {
            show_status_message(
                w, fmt::format("Stopped the macro after {} {}", done, done == 1 ? "play" : "plays"));
        });
    }

    // Something else wants the document, or the window, as it stands: what
    // was played stays, as one Undo step, and the status bar says why.
    void stop_because(std::string_view why) {
        leave([this, why](TessarinMainWindow* w) {
            show_status_message(
                w, fmt::format("Stopped the macro after {} {}: {}", done, done == 1 ? "play" : "plays", why));
        });
    }

    // Ends the playback, lets the window drop it and reports to the window
    // if it is still there.
    template <typename Report>
    void leave(const Report& report) {
        auto self = shared_from_this();
        close();
        auto w = window.lock();
        if (!w) return;
        MacroWindow& slot = MACRO_WINDOW.get(w.get());
        if (slot.playback == self) slot.playback.reset();
        report(w.get());
    }

    base::Status perform(const Step& step) {
        auto v = view.lock();
        switch (step.kind) {
            case Step::Kind::Type: editor::type_text(v.get(), step.value); return {};
            case Step::Kind::Text: editor::insert_as_typed(v.get(), step.value); return {};
            case Step::Kind::Key: return editor::replay_key(v.get(), step.value);
            case Step::Kind::Action: return perform_action(step, v.get());
            case Step::Kind::Vim: return editor::replay_vim_keys(v.get(), step.value, step.mode);
        }
        return {};
    }

    base::Status perform_action(const Step& step, TessarinEditorView* target) {
        base::GVariantPtr parameter;
        if (step.parameter) {
            GError* error = nullptr;
            GVariant* parsed = g_variant_parse(nullptr, step.parameter->c_str(), nullptr, nullptr, &error);
            if (!parsed) {
                std::string message = error ? error->message : "";
                if (error) g_error_free(error);
                return base::fail(fmt::format("the parameter of {} cannot be read: {}", step.value, message));
            }
            parameter.reset(g_variant_ref_sink(parsed));
        }
        auto w = window.lock();
        // Commands act on the window's current document, which must be the
        // one the playback types into.
        if (w && window_shell(w.get()).current_view() != target)
            return base::fail("its document is no longer the current one");
        GActionGroup* group = w ? G_ACTION_GROUP(w.get()) : nullptr;
        if (!group || !g_action_group_has_action(group, step.value.c_str()))
            return base::fail(fmt::format("there is no command \u201c{}\u201d", step.value));
        // GLib would only warn about a parameter of the wrong type and do
        // nothing, and the playback would go on as if the command had run.
        const GVariantType* expected = g_action_group_get_action_parameter_type(group, step.value.c_str());
        if (bool(expected) != bool(parameter) ||
            (expected && !g_variant_is_of_type(parameter.get(), expected))) {
            std::string type = expected ? std::string(g_variant_type_peek_string(expected),
                                                      g_variant_type_get_string_length(expected))
                                        : "none";
            return base::fail(
                fmt::format("the parameter of {} cannot be read: it should be of type {}", step.value, type));
        }
        if (step.value == "paste") {
            editor::Document* document = target ? editor::document_of(target) : nullptr;
            if (!document) return base::fail("no document");
            std::weak_ptr<Playback> weak = weak_from_this();
            waiting = true;
            paste_listener = document->paste_finished.connect([weak] {
                if (auto self = weak.lock()) self->paste_over();
            });
            paste_timeout.start(guint(recorder->paste_wait.count()), [weak] {
                if (auto self = weak.lock()) self->finish("the paste did not finish");
            });
            activate_window_action(w.get(), step.value, parameter.get());
            return {};
        }
        activate_window_action(w.get(), step.value, parameter.get());
        return {};
    }

    void paste_over() {
        if (!waiting) return;
        waiting = false;
        paste_listener = {};
        paste_timeout.stop();
        // From the main loop rather than from inside the paste's own callback.
        std::weak_ptr<Playback> weak = weak_from_this();
        base::queue_on_main([weak] {
            if (auto self = weak.lock()) self->run();
        });
    }

    // Reports and lets the window drop the playback.
    void finish(std::optional<std::string> error) {
        leave([this, &error](TessarinMainWindow* w) {
            if (error) {
                show_message_dialog(GTK_WINDOW(w), "Play Macro",
                                    fmt::format("The macro stopped: {}", *error));
            } else if (until_end || times != 1) {
                show_status_message(
                    w, fmt::format("Played the macro {} {}", done, done == 1 ? "time" : "times"));
            }
        });
    }
};

void play_last_macro(WindowShell& shell, GVariant*) {
    auto recorder = recorder_of(shell.main_window());
    start_macro_playback(shell, recorder ? recorder->last_macro : std::vector<Step>{}, false, 1);
}

void play_saved_macro(WindowShell& shell, GVariant* parameter) {
    if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
    const std::string name = g_variant_get_string(parameter, nullptr);
    for (const config::Macro& macro : config::load_saved_macros()) {
        if (macro.name != name) continue;
        start_macro_playback(shell, macro.steps, false, 1);
        return;
    }
    shell.show_status(fmt::format("There is no macro \u201c{}\u201d now", name));
}

void edit_macros_file(WindowShell& shell, GVariant*) {
    auto path = config::macros_file_path();
    base::Status made = path ? base::Status{} : base::Status(base::fail(path.error()));
    std::error_code ec;
    if (path && !std::filesystem::exists(*path, ec)) made = config::write_macros_file({}, *path);
    if (!made) {
        show_message_dialog(shell.gtk_window(), "Edit Macros",
                            fmt::format("The macros file could not be written: {}", made.error().message));
        return;
    }
    open_path(shell.main_window(), *path);
}

void watch_macros_file(TessarinMainWindow* window) {
    auto path = config::macros_file_path();
    if (!path) return;
    base::Ref<GFile> file = base::adopt_ref(g_file_new_for_path(path->c_str()));
    GFileMonitor* monitor = g_file_monitor_file(file.get(), G_FILE_MONITOR_NONE, nullptr, nullptr);
    if (!monitor) return;
    base::WeakRef<TessarinMainWindow> weak(window);
    base::connect<void(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent)>(
        monitor, "changed", [weak](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent) {
            if (auto w = weak.lock()) rebuild_saved_macros_menu(w.get());
        });
    MacroWindow& slot = MACRO_WINDOW.get(window);
    if (slot.monitor) g_file_monitor_cancel(slot.monitor.get());
    slot.monitor = base::adopt_ref(monitor);
}

GMenuModel* macros_menu_section(TessarinMainWindow* window) {
    GMenu* saved = g_menu_new();
    MACRO_WINDOW.get(window).saved_menu = base::adopt_ref(saved);
    base::Ref<GMenu> first = base::adopt_ref(g_menu_new());
    g_menu_append(first.get(), "Record Macro", "win.record-macro");
    g_menu_append(first.get(), "Play Macro", "win.play-macro");
    g_menu_append(first.get(), "Play Macro Repeatedly\u2026", "win.play-macro-repeatedly");
    base::Ref<GMenu> second = base::adopt_ref(g_menu_new());
    g_menu_append(second.get(), "Save Macro\u2026", "win.save-macro");
    g_menu_append_submenu(second.get(), "Saved Macros", G_MENU_MODEL(saved));
    g_menu_append(second.get(), "Edit Macros", "win.edit-macros");
    base::Ref<GMenu> macros = base::adopt_ref(g_menu_new());
    g_menu_append_section(macros.get(), nullptr, G_MENU_MODEL(first.get()));
    g_menu_append_section(macros.get(), nullptr, G_MENU_MODEL(second.get()));
    GMenu* section = g_menu_new();
    g_menu_append_submenu(section, "Macros", G_MENU_MODEL(macros.get()));
    return G_MENU_MODEL(section);
}

void attach(WindowShell& shell) {
    TessarinMainWindow* window = shell.main_window();
    shell.add_action(flag_action("record-macro", false),
                     [](WindowShell& s, GVariant*) { toggle_macro_recording(s); });
    shell.add_action(document_action("play-macro"), play_last_macro);
    shell.add_action(plain_action("play-macro-repeatedly"),
                     [](WindowShell& s, GVariant*) { show_play_repeatedly_dialog(s); });
    shell.add_action(plain_action("save-macro"),
                     [](WindowShell& s, GVariant*) { show_save_macro_dialog(s); });
    shell.add_action(string_action("play-saved-macro"), play_saved_macro);
    shell.add_action(plain_action("edit-macros"), edit_macros_file);

    base::Ref<GMenuModel> section = base::adopt_ref(macros_menu_section(window));
    rebuild_saved_macros_menu(window);
    add_menu_items(shell.main_window(), "Edit.macros", section.get());
    watch_macros_file(window);

    // A command's accelerator is taken by the window before any view sees
    // the key, and the text the command inserts (Duplicate Line, say) must
    // not be recorded as typing.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::WeakRef<TessarinMainWindow> weak(window);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed", [weak](GtkEventControllerKey*, guint, guint, GdkModifierType state) {
            auto w = weak.lock();
            if (!w || !(state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK))) return FALSE;
            for (auto& view : window_shell(w.get()).views()) editor::set_typed_input(view.get(), false);
            return FALSE;
        });
    gtk_widget_add_controller(GTK_WIDGET(window), keys);

    // While a long playback runs, Escape stops it and plain keys are kept
    // from the document, where they would land between two plays; keys with
    // a modifier are commands (Quit, Close) and go on.
    GtkEventController* playing_keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(playing_keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        playing_keys, "key-pressed",
        [weak](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) -> gboolean {
            auto w = weak.lock();
            MacroWindow* slot = w ? MACRO_WINDOW.find(w.get()) : nullptr;
            if (!slot || !slot->playback || !slot->playback->sliced) return FALSE;
            if (keyval == GDK_KEY_Escape) {
                slot->playback->stop();
                return TRUE;
            }
            return (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) ? FALSE : TRUE;
        });
    gtk_widget_add_controller(GTK_WIDGET(window), playing_keys);

    // A playback belongs to the document it started in: once another one
    // comes to the front, the window's commands would act there while the
    // typing went on here; and closing its document, its window or the
    // application asks about unsaved changes only once it stands still.
    auto stop_playback = [weak](const auto& applies, std::string_view why) {
        auto w = weak.lock();
        MacroWindow* slot = w ? MACRO_WINDOW.find(w.get()) : nullptr;
        if (!slot || !slot->playback) return;
        auto playback = slot->playback;
        if (applies(*playback)) playback->stop_because(why);
    };
    MacroWindow& slot = MACRO_WINDOW.get(window);
    slot.listeners.push_back(shell.active_view_changed.connect([stop_playback](TessarinEditorView* active) {
        stop_playback([active](const Playback& p) { return p.view.lock().get() != active; },
                      "another document came to the front");
    }));
    slot.listeners.push_back(shell.close_asked.connect([stop_playback](TessarinEditorView* closing) {
        stop_playback([closing](const Playback& p) { return !closing || p.view.lock().get() == closing; },
                      closing ? "its document is closing" : "its window is closing");
    }));
    slot.listeners.push_back(shell.view_removed.connect([stop_playback](TessarinEditorView* removed) {
        stop_playback([removed](const Playback& p) { return p.view.lock().get() == removed; },
                      "its document closed");
    }));
    slot.listeners.push_back(shell.closed.connect(
        [stop_playback] { stop_playback([](const Playback&) { return true; }, "its window closed"); }));

    // While the playback's user action is open the buffer has nothing to
    // undo, so the window's Undo and Redo do nothing: they stop the
    // playback and then take it back (or bring it again) as one step.
    for (const char* name : {"undo", "redo"}) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), name);
        if (!action || !G_IS_SIMPLE_ACTION(action)) continue;
        base::connect<void(GSimpleAction*, GVariant*)>(
            action, "activate",
            [weak, name](GSimpleAction*, GVariant*) {
                auto w = weak.lock();
                MacroWindow* slot = w ? MACRO_WINDOW.find(w.get()) : nullptr;
                if (!slot || !slot->playback || slot->playback->performing) return;
                auto playback = slot->playback;
                playback->stop_because("Undo and Redo wait for it");
                activate_window_action(w.get(), name, nullptr);
            },
            true);
    }

    // Registered after every other feature, so their commands are installed.
    if (auto recorder = recorder_of(window))
        connect_action_recorder(window,
                                [recorder](const std::string& name, std::optional<std::string> parameter) {
                                    recorder->record(Step::action(name, std::move(parameter)));
                                });
}

void attach_view(WindowShell& shell, TessarinEditorView* view) {
    if (auto recorder = recorder_of(shell.main_window()))
        editor::attach_macro_recorder(view, editor::text_widget(view), recorder);
}

// Saving macros.toml in a tab says at once when the file cannot be read,
// rather than when a saved macro is next wanted.
void attach_document(WindowShell&, editor::Document& document) {
    auto view = document.view();
    if (!view) return;
    editor::Document* watched = &document;
    base::WeakRef<TessarinEditorView> weak(view.get());
    SAVE_LISTENER.get(view.get()) = document.saved.connect([watched, weak] {
        auto v = weak.lock();
        auto path = config::macros_file_path();
        if (!v || !path || !watched->file_path || !text::same_components(*watched->file_path, *path)) return;
        auto read = config::read_macros_file(*path);
        if (read) {
            editor::hide_banner(v.get());
            return;
        }
        editor::show_banner(v.get(), fmt::format("These macros cannot be read: {}", read.error().message),
                            {editor::BannerButton{"OK", [](TessarinEditorView* banner_view) {
                                                      editor::hide_banner(banner_view);
                                                  }}});
    });
}

}  // namespace

Feature macros_feature() {
    return Feature{"macros", attach, attach_view, attach_document};
}

GtkLabel* recording_label(StatusBar* bar) {
    if (!bar) return nullptr;
    if (GtkLabel* field = status_field(bar, RECORDING_FIELD)) return field;
    GtkLabel* field = GTK_LABEL(gtk_label_new("\u25cf Recording macro"));
    gtk_widget_add_css_class(GTK_WIDGET(field), "error");
    gtk_widget_set_visible(GTK_WIDGET(field), FALSE);
    gtk_widget_set_has_tooltip(GTK_WIDGET(field), TRUE);
    base::connect<gboolean(GtkWidget*, int, int, gboolean, GtkTooltip*)>(
        field, "query-tooltip", [](GtkWidget* widget, int, int, gboolean, GtkTooltip* tooltip) -> gboolean {
            // Asked at each query, so a changed shortcut shows at once.
            const std::string text = tooltip_with_shortcut(
                widget, "Stop with Edit \u25b8 Macros \u25b8 Record Macro", "win.record-macro");
            gtk_tooltip_set_text(tooltip, text.c_str());
            return TRUE;
        });
    return add_status_field(bar, RECORDING_FIELD, StatusPlace::AfterSelection, 0, field);
}

void toggle_macro_recording(WindowShell& shell) {
    TessarinMainWindow* window = shell.main_window();
    auto recorder = recorder_of(window);
    if (!recorder) return;
    if (!recorder->recording) {
        recorder->recorded_steps.clear();
        recorder->recording = true;
    } else {
        recorder->recording = false;
        std::vector<Step> steps = std::move(recorder->recorded_steps);
        recorder->recorded_steps.clear();
        if (steps.empty()) {
            shell.show_status("Nothing was recorded");
        } else {
            const size_t n = steps.size();
            recorder->last_macro = std::move(steps);
            shell.show_status(
                fmt::format("Recorded a macro of {} {}: {} plays it", n, n == 1 ? "step" : "steps",
                            tooltip_with_shortcut(GTK_WIDGET(window), "Play Macro", "win.play-macro")));
        }
    }
    if (StatusBar* bar = status_bar_of(window))
        gtk_widget_set_visible(GTK_WIDGET(recording_label(bar)), recorder->recording);
    set_action_state_bool(window, "record-macro", recorder->recording);
    if (TessarinEditorView* view = shell.current_view())
        if (GtkSourceView* text = editor::text_widget(view)) gtk_widget_grab_focus(GTK_WIDGET(text));
}

void start_macro_playback(WindowShell& shell, std::vector<Step> steps, bool until_end, uint32_t times) {
    TessarinMainWindow* window = shell.main_window();
    auto recorder = recorder_of(window);
    if (!recorder) return;
    if (recorder->recording) return shell.show_status("Stop recording before playing a macro");
    if (recorder->playing) return;
    if (steps.empty())
        return shell.show_status(fmt::format("No macro to play: record one with {}", record_hint()));
    TessarinEditorView* view = shell.current_view();
    if (!view) return;
    auto playback = std::make_shared<Playback>();
    playback->steps = std::move(steps);
    playback->until_end = until_end;
    playback->times = times;
    playback->window = base::WeakRef<TessarinMainWindow>(window);
    playback->view = base::WeakRef<TessarinEditorView>(view);
    playback->recorder = recorder;
    // Set now, so that a second Play before the first begins is refused.
    recorder->playing = true;
    MACRO_WINDOW.get(window).playback = playback;
    std::weak_ptr<Playback> weak = playback;
    base::queue_on_main([weak] {
        if (auto p = weak.lock()) p->start();
    });
}

bool activate_window_action(TessarinMainWindow* window, const std::string& name, GVariant* parameter) {
    if (!window || !g_action_group_has_action(G_ACTION_GROUP(window), name.c_str())) return false;
    g_action_group_activate_action(G_ACTION_GROUP(window), name.c_str(), parameter);
    return true;
}

void save_macro(WindowShell& shell, const std::string& name, const std::vector<Step>& steps) {
    auto path = config::macros_file_path();
    auto macros = path ? config::read_macros_file(*path)
                       : base::Result<std::vector<config::Macro>>(base::fail(path.error()));
    if (!macros) {
        show_message_dialog(shell.gtk_window(), "Save Macro",
                            fmt::format("The macros file cannot be read, so the macro was not saved: {}",
                                        macros.error().message));
        return;
    }
    auto same =
        std::find_if(macros->begin(), macros->end(), [&](const config::Macro& m) { return m.name == name; });
    if (same != macros->end())
        same->steps = steps;
    else
        macros->push_back(config::Macro{name, steps});
    if (auto written = config::write_macros_file(*macros, *path); !written) {
        show_message_dialog(shell.gtk_window(), "Save Macro",
                            fmt::format("The macro was not saved: {}", written.error().message));
        return;
    }
    rebuild_saved_macros_menu(shell.main_window());
    shell.show_status(
        fmt::format("Saved the macro \u201c{}\u201d: Edit \u25b8 Macros \u25b8 Saved Macros plays it", name));
}

GMenu* saved_macros_menu(TessarinMainWindow* window) {
    MacroWindow* slot = window ? MACRO_WINDOW.find(window) : nullptr;
    return slot ? slot->saved_menu.get() : nullptr;
}

void rebuild_saved_macros_menu(TessarinMainWindow* window) {
    GMenu* menu = saved_macros_menu(window);
    if (!menu) return;
    g_menu_remove_all(menu);
    bool any = false;
    for (const config::Macro& macro : config::load_saved_macros()) {
        base::Ref<GMenuItem> item = base::adopt_ref(g_menu_item_new(macro.name.c_str(), nullptr));
        g_menu_item_set_action_and_target_value(item.get(), "win.play-saved-macro",
                                                g_variant_new_string(macro.name.c_str()));
        g_menu_append_item(menu, item.get());
        any = true;
    }
    // No such action exists, so the item shows insensitive.
    if (!any) g_menu_append(menu, "No Saved Macros", "win.no-saved-macros");
}

GtkWindow* show_save_macro_dialog(WindowShell& shell) {
    auto recorder = recorder_of(shell.main_window());
    if (!recorder || recorder->last_macro.empty()) {
        shell.show_status(fmt::format("No macro to save: record one with {}", record_hint()));
        return nullptr;
    }
    const DialogFrame frame = new_dialog_frame(shell.gtk_window(), "Save Macro", {380, -1, 10, 16});
    gtk_window_set_resizable(frame.window, FALSE);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Name");
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, "Name", -1);
    gtk_box_append(frame.box, entry);
    const auto buttons = add_button_row(frame, {"Cancel", "Save"}, 8, 0);
    gtk_window_set_default_widget(frame.window, GTK_WIDGET(buttons[1]));

    base::WeakRef<TessarinMainWindow> weak(shell.main_window());
    GtkWindow* dialog = frame.window;
    base::connect<void(GtkButton*)>(
        buttons[1], "clicked", [weak, dialog, entry, steps = recorder->last_macro](GtkButton*) {
            std::string name(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(entry))));
            if (name.empty()) {
                gtk_widget_add_css_class(entry, "error");
                return;
            }
            auto w = weak.lock();
            if (!w) return;
            gtk_window_close(dialog);
            save_macro(window_shell(w.get()), name, steps);
        });
    gtk_window_present(dialog);
    return dialog;
}

GtkWindow* show_play_repeatedly_dialog(WindowShell& shell) {
    const DialogFrame frame = new_dialog_frame(shell.gtk_window(), "Play Macro Repeatedly", {-1, -1, 10, 16});
    gtk_window_set_resizable(frame.window, FALSE);

    GtkWidget* times_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* play_times = gtk_check_button_new_with_label("Play it");
    gtk_check_button_set_active(GTK_CHECK_BUTTON(play_times), TRUE);
    GtkWidget* spin = gtk_spin_button_new_with_range(1, UNTIL_END_LIMIT, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 10);
    gtk_accessible_update_property(GTK_ACCESSIBLE(spin), GTK_ACCESSIBLE_PROPERTY_LABEL, "Times", -1);
    gtk_box_append(GTK_BOX(times_row), play_times);
    gtk_box_append(GTK_BOX(times_row), spin);
    gtk_box_append(GTK_BOX(times_row), gtk_label_new("times"));
    gtk_box_append(frame.box, times_row);

    GtkWidget* to_end = gtk_check_button_new_with_label("Play it until the end of the document");
    gtk_check_button_set_group(GTK_CHECK_BUTTON(to_end), GTK_CHECK_BUTTON(play_times));
    gtk_box_append(frame.box, to_end);

    // The saved macros as they are now; the choice is by position in this list.
    std::vector<config::Macro> saved = config::load_saved_macros();
    std::vector<const char*> items = {"The macro recorded last"};
    for (const config::Macro& macro : saved) items.push_back(macro.name.c_str());
    items.push_back(nullptr);
    GtkWidget* macro_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* label = gtk_label_new("Macro:");
    GtkWidget* choice = gtk_drop_down_new_from_strings(items.data());
    gtk_widget_set_hexpand(choice, TRUE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(choice), GTK_ACCESSIBLE_PROPERTY_LABEL, "Macro", -1);
    gtk_box_append(GTK_BOX(macro_row), label);
    gtk_box_append(GTK_BOX(macro_row), choice);
    gtk_box_append(frame.box, macro_row);

    const auto buttons = add_button_row(frame, {"Cancel", "Play"}, 8, 0);
    gtk_window_set_default_widget(frame.window, GTK_WIDGET(buttons[1]));

    base::WeakRef<TessarinMainWindow> weak(shell.main_window());
    GtkWindow* dialog = frame.window;
    base::connect<void(GtkButton*)>(
        buttons[1], "clicked", [weak, dialog, spin, to_end, choice, saved = std::move(saved)](GtkButton*) {
            auto w = weak.lock();
            if (!w) return;
            const size_t position = drop_down_choice(GTK_DROP_DOWN(choice));
            std::vector<Step> steps;
            if (position == 0) {
                if (auto recorder = recorder_of(w.get())) steps = recorder->last_macro;
            } else if (position - 1 < saved.size()) {
                steps = saved[position - 1].steps;
            }
            const bool until_end = gtk_check_button_get_active(GTK_CHECK_BUTTON(to_end));
            const double value = std::trunc(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)));
            const uint32_t times = uint32_t(std::clamp(value, 0.0, 4294967295.0));
            gtk_window_close(dialog);
            start_macro_playback(window_shell(w.get()), std::move(steps), until_end, times);
        });
    gtk_window_present(dialog);
    return dialog;
}

}  // namespace tessarin::ui
