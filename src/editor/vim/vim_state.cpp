/*
 * Looks up the vim state attached to a view and answers from it, reading the current mode out of
 * the text the input method offers for its command bar.
 */
#include "editor/vim/vim_state.h"

#include <gtksourceview/gtksource.h>

#include <string_view>

namespace tessarin::editor {

bool vim_mode(TessarinEditorView* view) {
    return view && VIM.find(view);
}

bool in_insert_mode(TessarinEditorView* view) {
    GtkIMContext* context = vim_context(view);
    // No context means plain typing, so this answers true where in_command_line answers false.
    if (!context) return true;
    const char* bar = gtk_source_vim_im_context_get_command_bar_text(GTK_SOURCE_VIM_IM_CONTEXT(context));
    return bar && std::string_view(bar).find("INSERT") != std::string_view::npos;
}

bool in_command_line(TessarinEditorView* view) {
    GtkIMContext* context = vim_context(view);
    if (!context) return false;
    const char* bar = gtk_source_vim_im_context_get_command_bar_text(GTK_SOURCE_VIM_IM_CONTEXT(context));
    return bar && (bar[0] == ':' || bar[0] == '/' || bar[0] == '?');
}

GtkIMContext* vim_context(TessarinEditorView* view) {
    const VimState* state = view ? VIM.find(view) : nullptr;
    return state ? state->context.get() : nullptr;
}

}  // namespace tessarin::editor
