/*
 * Works out a view's indentation and right margin from inputs kept on the view, and hands the
 * result to its text widget. The setters each write their share of the inputs and then call
 * apply_indentation, which resolves everything afresh, so no resolved value is kept that could go
 * stale. Code that changes an input through indentation_inputs has to call apply_indentation
 * itself before the widget follows.
 */
#include "editor/view/indent.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>

#include "config/settings.h"
#include "text/editorconfig.h"
#include "base/gobject.h"
#include "editor/view/document.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

// The largest tab and indent width and right-margin column the text widget takes.
constexpr uint32_t MAX_WIDGET_TAB_WIDTH = 32;
constexpr uint32_t MAX_WIDGET_MARGIN_COLUMN = 1000;

const base::ObjectSlot<IndentationInputs> INPUTS{"tessarin-indentation-inputs"};

}  // namespace

IndentationInputs& indentation_inputs(TessarinEditorView* view) {
    return INPUTS.get(view);
}

EffectiveIndentation effective_indentation(TessarinEditorView* view) {
    const IndentationInputs& s = indentation_inputs(view);
    EffectiveIndentation out;
    out.tabs = !s.use_spaces;
    out.tab_width = s.tab_width;
    out.margin_shown = s.show_right_margin;
    out.margin_column = s.right_margin_position;
    // Detection leaves the tab width alone. A detected style without a width leaves indent_width
    // unset, so the indent follows the tab width.
    if (s.detect_indentation && s.detected_indent) {
        out.tabs = s.detected_indent->use_tabs;
        if (s.detected_indent->width) out.indent_width = *s.detected_indent->width;
    }
    if (s.use_editorconfig) {
        const text::EditorConfigProperties& ec = s.editorconfig;
        if (ec.indent_style) out.tabs = *ec.indent_style == text::IndentStyle::Tabs;
        if (ec.tab_width) out.tab_width = *ec.tab_width;
        // A size that is not a column count clears a detected width too: with 2 detected and a tab
        // width of 8, the indent becomes 8.
        if (ec.indent_size) {
            if (const auto* columns = std::get_if<text::Columns>(&*ec.indent_size))
                out.indent_width = columns->count;
            else
                out.indent_width.reset();
        }
        // A line length here shows the margin even when the settings hide it.
        if (ec.max_line_length) {
            out.margin_column = *ec.max_line_length;
            out.margin_shown = true;
        }
    }
    // With tabs, the chosen width becomes the tab width and the indent follows it. With spaces the
    // tab width stays, so choosing 2 over a tab width of 8 still draws existing tab characters 8
    // wide.
    if (s.own_indent) {
        if (s.own_indent->use_tabs) {
            out.tabs = true;
            out.tab_width = s.own_indent->width;
            out.indent_width.reset();
        } else {
            out.tabs = false;
            out.indent_width = s.own_indent->width;
        }
    }
    return out;
}

void apply_indentation(TessarinEditorView* view) {
    if (GtkSourceView* text = text_widget(view)) {
        const EffectiveIndentation e = effective_indentation(view);
        // Hand-written settings are not bounded; the text widget refuses
        // (and complains about) widths and columns outside its own ranges.
        gtk_source_view_set_insert_spaces_instead_of_tabs(text, !e.tabs);
        gtk_source_view_set_tab_width(text, std::clamp(e.tab_width, 1u, MAX_WIDGET_TAB_WIDTH));
        // -1 makes the widget indent by its tab width; a set width of 0 becomes 1, and 100 becomes
        // 32.
        gtk_source_view_set_indent_width(
            text,
            e.indent_width ? static_cast<int>(std::clamp(*e.indent_width, 1u, MAX_WIDGET_TAB_WIDTH)) : -1);
        if (e.margin_shown) {
            // The focus layout hides it again while it is on (editor/focus/focus_layout.h).
            gtk_source_view_set_show_right_margin(text, TRUE);
            gtk_source_view_set_right_margin_position(
                text, std::clamp(e.margin_column, 1u, MAX_WIDGET_MARGIN_COLUMN));
        } else {
            gtk_source_view_set_show_right_margin(text, FALSE);
        }
    }
    // Emitted even without a text widget, and even when the result is the same as before.
    document(view).settings_changed.emit();
}

void set_own_indentation(TessarinEditorView* view, OwnIndentation own) {
    indentation_inputs(view).own_indent = own;
    apply_indentation(view);
}

// Detected, EditorConfig and own indentation stay as they are, so new settings do not discard the
// document's own choice.
void apply_indentation_settings(TessarinEditorView* view, const config::Settings& settings) {
    IndentationInputs& s = indentation_inputs(view);
    s.show_right_margin = settings.show_right_margin;
    s.right_margin_position = settings.right_margin_position;
    s.tab_width = settings.tab_width;
    s.use_spaces = settings.use_spaces;
    s.detect_indentation = settings.detect_indentation;
    s.use_editorconfig = settings.use_editorconfig;
    apply_indentation(view);
}

}  // namespace tessarin::editor
