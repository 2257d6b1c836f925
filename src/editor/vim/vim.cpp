#include "editor/vim/vim.h"

#include <gtksourceview/gtksource.h>

#include <functional>
#include <string_view>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_keys.h"
#include "editor/view/typed_text.h"
#include "editor/view/view_parts.h"
#include "editor/vim/vim_command.h"

namespace tessarin::editor {

namespace {

// Turns vim mode off when the document closes: its input method and key
// controller end with the text they serve.
const base::ObjectSlot<base::Connection> OFF_ON_CLOSING{"tessarin-vim-off-on-closing"};
const base::ObjectSlot<CommandBar> BAR{"tessarin-vim-command-bar"};
const base::ObjectSlot<FileCommandSignal> FILE_COMMANDS{"tessarin-vim-file-commands"};

// Under the text, where the view leaves room for it.
const CommandBar& command_bar_of(TessarinEditorView* view) {
    CommandBar& bar = BAR.get(view);
    if (bar.box) return bar;
    auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(box, "monospace");
    gtk_widget_set_margin_start(box, 8);
    gtk_widget_set_margin_end(box, 8);
    gtk_widget_set_margin_top(box, 2);
    gtk_widget_set_margin_bottom(box, 2);
    auto* left = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(left), 0.0f);
    gtk_widget_set_hexpand(left, TRUE);
    auto* right = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(right), 1.0f);
    gtk_box_append(GTK_BOX(box), left);
    gtk_box_append(GTK_BOX(box), right);
    gtk_widget_set_visible(box, FALSE);
    gtk_box_insert_child_after(GTK_BOX(view), box, GTK_WIDGET(view_split(view)));
    bar.box = GTK_BOX(box);
    bar.left = GTK_LABEL(left);
    bar.right = GTK_LABEL(right);
    return bar;
}

base::Ref<GBinding> bind_label(GtkIMContext* context, const char* property, GtkLabel* label) {
    return base::take_ref(g_object_bind_property(context, property, label, "label", G_BINDING_SYNC_CREATE));
}

void switch_on(TessarinEditorView* view, GtkSourceView* text, const CommandBar& bar) {
    auto context = base::adopt_ref(gtk_source_vim_im_context_new());
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(keys), context.get());
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    VimState& state = VIM.get(view);
    state.context = context;
    state.keys = base::take_ref(keys);
    gtk_widget_add_controller(GTK_WIDGET(text), keys);
    // GTK runs the newest controller first; typed brackets must reach
    // auto-closing before vim takes them.
    put_text_keys_first(view);
    gtk_im_context_set_client_widget(context.get(), GTK_WIDGET(text));

    state.bar_text = bind_label(context.get(), "command-bar-text", bar.left);
    state.command_text = bind_label(context.get(), "command-text", bar.right);
    base::WeakRef<TessarinEditorView> weak(view);
    base::connect<gboolean(GtkIMContext*, const char*)>(
        context.get(), "execute-command", [weak](GtkIMContext* im, const char* command) {
            // GtkSourceView's own handler runs after this one and reads past
            // the end of a command with no text: such a command does
            // nothing, so its emission ends here, handled.
            if (!command || std::string_view(command).find_first_not_of(" \t") == std::string_view::npos) {
                g_signal_stop_emission_by_name(im, "execute-command");
                return gboolean(TRUE);
            }
            auto v = weak.lock();
            return gboolean(v && on_vim_command(v.get(), command));
        });
    gtk_widget_set_visible(GTK_WIDGET(bar.box), TRUE);
}

void switch_off(TessarinEditorView* view, GtkSourceView* text, const CommandBar& bar) {
    VimState state = std::move(VIM.get(view));
    VIM.reset(view);
    if (gtk_event_controller_get_widget(state.keys.get()) == GTK_WIDGET(text))
        gtk_widget_remove_controller(GTK_WIDGET(text), state.keys.get());
    gtk_im_context_set_client_widget(state.context.get(), nullptr);
    g_binding_unbind(state.bar_text.get());
    g_binding_unbind(state.command_text.get());

    gtk_widget_set_visible(GTK_WIDGET(bar.box), FALSE);
    // A replace mode that vim left must not outlive it.
    gtk_text_view_set_overwrite(GTK_TEXT_VIEW(text), FALSE);
}

}  // namespace

const CommandBar* vim_command_bar(TessarinEditorView* view) {
    // A disposed view's widgets are gone.
    const CommandBar* bar = text_widget(view) ? BAR.find(view) : nullptr;
    return bar && bar->box ? bar : nullptr;
}

FileCommandSignal& file_commands(TessarinEditorView* view) {
    return FILE_COMMANDS.get(view);
}

void set_vim_mode(TessarinEditorView* view, bool on) {
    if (!view) return;
    // Vim's modes take every key before the carets: several carets edit
    // only while vim mode is off.
    add_typed_text_stage(view, TypedTextStage{.holds_keys = vim_mode, .takes_text = in_insert_mode});
    if (vim_mode(view) == on) return;
    GtkSourceView* text = text_widget(view);
    if (!text || !view_split(view)) return;
    if (!on) return switch_off(view, text, command_bar_of(view));
    switch_on(view, text, command_bar_of(view));
    base::Connection& off = OFF_ON_CLOSING.get(view);
    if (!off.connected()) {
        // The view itself: the document closes in the view's dispose, when
        // weak references give nothing, and the connection ends with it.
        off = document(view).closing.connect([view] { set_vim_mode(view, false); });
    }
}

bool on_vim_command(TessarinEditorView* view, std::string_view command) {
    if (!view) return false;
    const auto parsed = parse_vim_command(command);
    if (!parsed) return false;
    bool handled = false;
    file_commands(view).emit(view, *parsed, handled);
    return handled;
}

}  // namespace tessarin::editor
