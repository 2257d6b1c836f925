#include "editor/macros/macros.h"

#include <gtksourceview/gtksource.h>

#include <cstring>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/caret_view.h"
#include "editor/view/key_handlers.h"
#include "editor/view/typed_text.h"
#include "editor/vim/vim_keys.h"
#include "editor/vim/vim_state.h"

namespace tessarin::editor {

namespace {

struct ViewMacros {
    std::shared_ptr<MacroRecorder> recorder;
    base::WeakRef<GtkSourceView> text;
    bool typed_input = false;
    bool completion_blocked = false;
};
const base::ObjectSlot<ViewMacros> VIEW_MACROS{"tessarin-view-macros"};

struct EditingKey {
    guint keyval;
    const char* name;
};
constexpr EditingKey EDITING_KEYS[] = {
    {GDK_KEY_Return, "Return"},
    {GDK_KEY_KP_Enter, "Return"},
    {GDK_KEY_ISO_Enter, "Return"},
    {GDK_KEY_Tab, "Tab"},
    {GDK_KEY_KP_Tab, "Tab"},
    {GDK_KEY_ISO_Left_Tab, "Shift+Tab"},
    {GDK_KEY_BackSpace, "Backspace"},
    {GDK_KEY_Delete, "Delete"},
    {GDK_KEY_KP_Delete, "Delete"},
    {GDK_KEY_Left, "Left"},
    {GDK_KEY_KP_Left, "Left"},
    {GDK_KEY_Right, "Right"},
    {GDK_KEY_KP_Right, "Right"},
    {GDK_KEY_Up, "Up"},
    {GDK_KEY_KP_Up, "Up"},
    {GDK_KEY_Down, "Down"},
    {GDK_KEY_KP_Down, "Down"},
    {GDK_KEY_Home, "Home"},
    {GDK_KEY_KP_Home, "Home"},
    {GDK_KEY_End, "End"},
    {GDK_KEY_KP_End, "End"},
    {GDK_KEY_Page_Up, "PageUp"},
    {GDK_KEY_KP_Page_Up, "PageUp"},
    {GDK_KEY_Page_Down, "PageDown"},
    {GDK_KEY_KP_Page_Down, "PageDown"},
};

const char* editing_key(guint keyval) {
    for (const EditingKey& key : EDITING_KEYS)
        if (key.keyval == keyval) return key.name;
    return nullptr;
}

GtkSourceView* text_of(TessarinEditorView* view) {
    const ViewMacros* macros = view ? VIEW_MACROS.find(view) : nullptr;
    return macros ? macros->text.lock().get() : nullptr;
}

// Plain typing: a key without Control, Alt or Super.
bool plain(GdkModifierType state) {
    return !(state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK));
}

void follow_recording_with_completion(TessarinEditorView* view, ViewMacros& macros) {
    const bool recording = macros.recorder && macros.recorder->recording;
    if (recording == macros.completion_blocked) return;
    GtkSourceView* text = text_of(view);
    if (!text) return;
    GtkSourceCompletion* completion = gtk_source_view_get_completion(text);
    if (recording)
        gtk_source_completion_block_interactive(completion);
    else
        gtk_source_completion_unblock_interactive(completion);
    macros.completion_blocked = recording;
}

}  // namespace

void MacroRecorder::record(const config::Step& step) {
    if (!recording || playing) return;
    using Kind = config::Step::Kind;
    if (!recorded_steps.empty() &&
        (step.kind == Kind::Type || step.kind == Kind::Text || step.kind == Kind::Vim) &&
        recorded_steps.back().kind == step.kind) {
        recorded_steps.back().value += step.value;
        return;
    }
    recorded_steps.push_back(step);
}

namespace {

// Text a feature inserts for a typed character (a closed pair) is recorded
// as that character alone, so that playback closes it again; the recorder
// must not take the inserted text as typing.
bool record_feature_typing(TessarinEditorView* view, char32_t c, const std::function<bool()>& edit) {
    const bool typed = typed_input(view);
    set_typed_input(view, false);
    // In vim mode the key itself was recorded, and its playback types it
    // through the same feature again.
    if (vim_mode(view)) return edit();
    if (edit()) {
        char buffer[8] = {};
        const int length = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
        record_macro_step(view, config::Step::type(std::string(buffer, length)));
        return true;
    }
    set_typed_input(view, typed);
    return false;
}

}  // namespace

void attach_macro_recorder(TessarinEditorView* view, GtkSourceView* text,
                           std::shared_ptr<MacroRecorder> recorder) {
    if (!view) return;
    ViewMacros& macros = VIEW_MACROS.get(view);
    macros.recorder = std::move(recorder);
    add_typed_text_stage(view, TypedTextStage{.around_feature_typing = record_feature_typing});
    if (!text) return;
    macros.text = base::WeakRef<GtkSourceView>(text);
    // It sees each key before the carets edit with it, and takes none.
    add_view_key_handler(view, record_key_step, KeyStage::Watch);
    base::WeakRef<TessarinEditorView> weak(view);
    // Before the default handler, which consumes the text.
    base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), "insert-text",
        [weak](GtkTextBuffer*, GtkTextIter*, char* inserted, int length) {
            if (auto v = weak.lock())
                record_typed_text(v.get(),
                                  std::string_view(inserted, length < 0 ? strlen(inserted) : length));
        });
    // Text that arrives after a click or a change of focus (a drop, say) was
    // not typed.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    base::connect<void(GtkGestureClick*, int, double, double)>(click, "pressed",
                                                               [weak](GtkGestureClick*, int, double, double) {
                                                                   if (auto v = weak.lock())
                                                                       set_typed_input(v.get(), false);
                                                               });
    gtk_widget_add_controller(GTK_WIDGET(text), GTK_EVENT_CONTROLLER(click));
    base::connect<void(GObject*, GParamSpec*)>(text, "notify::has-focus",
                                               [weak](GObject* widget, GParamSpec*) {
                                                   if (gtk_widget_has_focus(GTK_WIDGET(widget))) return;
                                                   if (auto v = weak.lock()) set_typed_input(v.get(), false);
                                               });
}

MacroRecorder* macro_recorder(TessarinEditorView* view) {
    ViewMacros* macros = view ? VIEW_MACROS.find(view) : nullptr;
    return macros ? macros->recorder.get() : nullptr;
}

void record_macro_step(TessarinEditorView* view, const config::Step& step) {
    if (MacroRecorder* recorder = macro_recorder(view)) recorder->record(step);
}

bool typed_input(TessarinEditorView* view) {
    const ViewMacros* macros = VIEW_MACROS.find(view);
    return macros && macros->typed_input;
}

void set_typed_input(TessarinEditorView* view, bool on) {
    VIEW_MACROS.get(view).typed_input = on;
}

std::optional<std::string> editing_key_name(guint keyval, GdkModifierType state) {
    const char* name = editing_key(keyval);
    if (!name) return std::nullopt;
    std::string recorded;
    if (state & GDK_CONTROL_MASK) recorded += "Ctrl+";
    if ((state & GDK_SHIFT_MASK) && std::string_view(name) != "Shift+Tab") recorded += "Shift+";
    return recorded + name;
}

bool record_key_step(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    if (!view) return false;
    ViewMacros& macros = VIEW_MACROS.get(view);
    follow_recording_with_completion(view, macros);
    GtkSourceView* text = text_of(view);
    if (!macros.recorder || !macros.recorder->recording || !text || !gtk_widget_has_focus(GTK_WIDGET(text))) {
        macros.typed_input = false;
        return false;
    }
    // Vim gives every key its meaning by its mode, which only playing the
    // keys again brings back: they are recorded as pressed, and what they
    // insert is not typing. The mode is the one before this key, so a
    // step's mode is the one its first key was pressed in.
    if (vim_mode(view)) {
        macros.typed_input = false;
        const auto mode =
            in_insert_mode(view) ? config::Step::VimMode::Insert : config::Step::VimMode::Normal;
        if (auto keys = vim_key_notation(keyval, state))
            macros.recorder->record(config::Step::vim(*keys, mode));
        return false;
    }
    // Escape drops the extra carets, which the keys after it no longer edit.
    if (keyval == GDK_KEY_Escape && !(state & gtk_accelerator_get_default_mod_mask())) {
        auto carets = caret_view(view);
        if (carets && !extra_carets(carets.get()).empty()) {
            macros.recorder->record(config::Step::key("Escape"));
            macros.typed_input = false;
            return false;
        }
    }
    auto name = editing_key_name(keyval, state);
    if (name && !(state & (GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK))) {
        macros.recorder->record(config::Step::key(std::move(*name)));
        macros.typed_input = false;
        return false;
    }
    macros.typed_input = plain(state);
    return false;
}

void record_typed_text(TessarinEditorView* view, std::string_view text) {
    if (typed_input(view)) record_macro_step(view, config::Step::type(std::string(text)));
}

}  // namespace tessarin::editor
