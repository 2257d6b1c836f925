/*
 * Plays recorded typing and editing keys into one view's text widget. For a key name, replay_key
 * cuts off the modifiers, offers the key to the extra carets, and turns what they leave into a
 * key-binding signal of the widget or a call to a helper such as new_line. Text is cut into
 * characters by type_text, which sends tabs and line feeds down that same path and the others to
 * auto-closing, then to plain insertion. Vim keys pass the view's handlers, the text's and vim
 * before they fall back on insertion or replay_key.
 */
#include "editor/macros/macro_replay.h"

#include <gtksourceview/gtksource.h>

#include <fmt/format.h>

#include <vector>

#include "editor/editing/auto_close.h"
#include "editor/editing/line_commands.h"
#include "editor/macros/macros.h"
#include "editor/view/caret_view.h"
#include "editor/view/cursors.h"
#include "editor/view/view_keys.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/vim/vim_keys.h"
#include "editor/vim/vim_state.h"

namespace tessarin::editor {

namespace {

// Null for a null view as well as for one without a text widget, so callers need only the one
// check.
GtkTextView* text_of(TessarinEditorView* view) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    return text ? GTK_TEXT_VIEW(text) : nullptr;
}

void scroll_to_cursor(GtkTextView* text) {
    gtk_text_view_scroll_mark_onscreen(text, gtk_text_buffer_get_insert(gtk_text_view_get_buffer(text)));
}

// Deletes the selection and inserts `text` at the cursor as the keyboard
// would: not at all into a document that is not editable.
void replace_selection(GtkTextView* text, std::string_view inserted) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    const gboolean editable = gtk_text_view_get_editable(text);
    gtk_text_buffer_begin_user_action(buffer);
    // The flag is only the default: GTK lets a tag on the text make a stretch editable or not
    // against it. The user action around both calls makes replacing a selection a single undo
    // step.
    gtk_text_buffer_delete_selection(buffer, TRUE, editable);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, inserted.data(), int(inserted.size()), editable);
    gtk_text_buffer_end_user_action(buffer);
    scroll_to_cursor(text);
}

// Emits the signal GTK's own key bindings emit, so handlers connected to it run as for a pressed
// key. A negative count moves left, up or back.
void move(GtkTextView* text, GtkMovementStep step, int count, bool extend) {
    g_signal_emit_by_name(text, "move-cursor", step, count, gboolean(extend));
}

void delete_from_cursor(GtkTextView* text, GtkDeleteType type, int count) {
    g_signal_emit_by_name(text, "delete-from-cursor", type, count);
}

void new_line(GtkTextView* text) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    if (!gtk_text_view_get_editable(text)) return;
    gtk_text_buffer_begin_user_action(buffer);
    // The selection goes before the indentation is read, so the indent comes from the line the
    // cursor is on once the deleted text is gone.
    gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
    std::string inserted = "\n";
    if (gtk_source_view_get_auto_indent(GTK_SOURCE_VIEW(text))) {
        GtkTextIter cursor, line_start;
        gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
        line_start = cursor;
        gtk_text_iter_set_line_offset(&line_start, 0);
        // Only the text before the cursor counts: with the cursor after two of a line's four
        // leading spaces, the new line gets two.
        char* before = gtk_text_buffer_get_text(buffer, &line_start, &cursor, TRUE);
        inserted += leading_whitespace(before);
        g_free(before);
    }
    gtk_text_buffer_insert_interactive_at_cursor(buffer, inserted.data(), int(inserted.size()), TRUE);
    gtk_text_buffer_end_user_action(buffer);
    scroll_to_cursor(text);
}

void tab(TessarinEditorView* view, GtkTextView* text) {
    if (!gtk_text_view_get_editable(text)) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter start, end;
    // A selection over several lines is indented and kept; replacing it with a tab would lose its
    // text.
    if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end) && spans_lines(&start, &end)) {
        indent_lines(view);
        return;
    }
    const IndentSettings indent = indent_settings(view);
    // Stays empty when the indent is neither tabs nor a positive width; the selection is then
    // deleted and nothing put in its place.
    std::string unit;
    if (indent.uses_tabs) {
        unit = "\t";
    } else if (indent.width > 0) {
        GtkTextIter cursor;
        gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
        const int column = gtk_text_iter_get_line_offset(&cursor);
        // Fills up to the next tab stop: with width 4, column 5 gets 3 spaces and column 8 a full
        // 4.
        unit.assign(size_t(indent.width - column % indent.width), ' ');
    }
    replace_selection(text, unit);
}

struct NamedKey {
    const char* name;
    guint keyval;
};
// The keys a recorded key name stands for, as the keyboard gives them.
constexpr NamedKey NAMED_KEYS[] = {
    {"Left", GDK_KEY_Left},
    {"Right", GDK_KEY_Right},
    {"Up", GDK_KEY_Up},
    {"Down", GDK_KEY_Down},
    {"Home", GDK_KEY_Home},
    {"End", GDK_KEY_End},
    {"PageUp", GDK_KEY_Page_Up},
    {"PageDown", GDK_KEY_Page_Down},
    {"Delete", GDK_KEY_Delete},
    {"Backspace", GDK_KEY_BackSpace},
    {"Return", GDK_KEY_Return},
    {"Tab", GDK_KEY_Tab},
    {"Shift+Tab", GDK_KEY_ISO_Left_Tab},
    {"Escape", GDK_KEY_Escape},
};

bool has_extra_carets(TessarinEditorView* view) {
    auto carets = view ? caret_view(view) : nullptr;
    return carets && !extra_carets(carets.get()).empty();
}

// With extra carets the key goes to every caret, as the keyboard's would;
// false when the carets leave it to the text widget.
bool key_at_carets(TessarinEditorView* view, std::string_view name, bool ctrl, bool shift) {
    if (!has_extra_carets(view)) return false;
    for (const NamedKey& key : NAMED_KEYS) {
        if (name != key.name) continue;
        const bool edits = key.keyval == GDK_KEY_Return || key.keyval == GDK_KEY_Tab ||
                           key.keyval == GDK_KEY_ISO_Left_Tab || key.keyval == GDK_KEY_BackSpace ||
                           key.keyval == GDK_KEY_Delete;
        GtkTextView* text = text_of(view);
        // True means the key is dealt with: in a read-only document it ends here, and replay_key
        // reports success with nothing changed.
        if (edits && (!text || !gtk_text_view_get_editable(text))) return true;
        int state = 0;
        if (ctrl) state |= GDK_CONTROL_MASK;
        // "Shift+Tab" reaches this function as a whole name with `shift` unset, so the modifier is
        // added for it here.
        if (shift || key.keyval == GDK_KEY_ISO_Left_Tab) state |= GDK_SHIFT_MASK;
        return multi_caret_key(view, key.keyval, GdkModifierType(state));
    }
    // A name missing from the table is left to replay_key, which answers it with the error.
    return false;
}

std::string utf8_of(gunichar c) {
    char bytes[8] = {};
    // g_unichar_to_utf8 writes no terminating NUL, so the string is built from the length it
    // returns.
    return std::string(bytes, size_t(g_unichar_to_utf8(c, bytes)));
}

}  // namespace

void insert_as_typed(TessarinEditorView* view, std::string_view text) {
    if (GtkTextView* widget = text_of(view)) replace_selection(widget, text);
}

base::Status replay_key(TessarinEditorView* view, std::string_view name) {
    GtkTextView* text = text_of(view);
    if (!text) return base::fail("no document");
    bool ctrl = false;
    bool shift = false;
    // Prefixes are read in this order: "Ctrl+Shift+Left" sets both flags and leaves "Left".
    if (name.starts_with("Ctrl+")) {
        ctrl = true;
        name.remove_prefix(5);
    }
    // "Shift+Tab" is a key of its own here; cut down to "Tab" it would indent instead of unindent.
    if (name != "Shift+Tab" && name.starts_with("Shift+")) {
        shift = true;
        name.remove_prefix(6);
    }
    // This must come before the widget's signals, which know only the buffer's one cursor. When
    // the carets decline the key, it goes on to the chain below.
    if (key_at_carets(view, name, ctrl, shift)) return {};
    if (name == "Escape")
        clear_extra_carets(view);
    else if (name == "Left")
        move(text, ctrl ? GTK_MOVEMENT_WORDS : GTK_MOVEMENT_VISUAL_POSITIONS, -1, shift);
    else if (name == "Right")
        move(text, ctrl ? GTK_MOVEMENT_WORDS : GTK_MOVEMENT_VISUAL_POSITIONS, 1, shift);
    else if (name == "Up")
        move(text, ctrl ? GTK_MOVEMENT_PARAGRAPHS : GTK_MOVEMENT_DISPLAY_LINES, -1, shift);
    else if (name == "Down")
        move(text, ctrl ? GTK_MOVEMENT_PARAGRAPHS : GTK_MOVEMENT_DISPLAY_LINES, 1, shift);
    else if (name == "Home")
        move(text, ctrl ? GTK_MOVEMENT_BUFFER_ENDS : GTK_MOVEMENT_DISPLAY_LINE_ENDS, -1, shift);
    else if (name == "End")
        move(text, ctrl ? GTK_MOVEMENT_BUFFER_ENDS : GTK_MOVEMENT_DISPLAY_LINE_ENDS, 1, shift);
    else if (name == "PageUp")
        move(text, GTK_MOVEMENT_PAGES, -1, shift);
    else if (name == "PageDown")
        move(text, GTK_MOVEMENT_PAGES, 1, shift);
    else if (name == "Delete")
        delete_from_cursor(text, ctrl ? GTK_DELETE_WORD_ENDS : GTK_DELETE_CHARS, 1);
    else if (name == "Backspace" && ctrl)
        delete_from_cursor(text, GTK_DELETE_WORD_ENDS, -1);
    else if (name == "Backspace")
        g_signal_emit_by_name(text, "backspace");
    else if (name == "Return")
        new_line(text);
    else if (name == "Tab")
        tab(view, text);
    else if (name == "Shift+Tab") {
        // A read-only document skips the unindenting, yet the key still counts as replayed.
        if (gtk_text_view_get_editable(text)) unindent_lines(view);
    } else
        return base::fail(fmt::format("unknown key \u201c{}\u201d", name));
    return {};
}

void type_text(TessarinEditorView* view, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* next = g_utf8_find_next_char(p, end);
        // For the last character the search finds no next one before the end and gives null.
        if (!next) next = end;
        const gunichar c = g_utf8_get_char_validated(p, int(next - p));
        // Validation reports bad bytes as (gunichar)-1 or -2, both above 0x80000000, so they never
        // pass for a character. The carets are looked up anew for each character, since a key
        // played before may have changed them.
        if (c < 0x80000000u && c != '\t' && c != '\n' && has_extra_carets(view)) {
            // Typed at every caret, as the keyboard types there.
            GtkTextView* widget = text_of(view);
            if (widget && gtk_text_view_get_editable(widget))
                (void)multi_caret_key(view, gdk_unicode_to_keyval(c), GdkModifierType(0));
        } else if (c == '\t')
            (void)replay_key(view, "Tab");
        else if (c == '\n')
            (void)replay_key(view, "Return");
        else if (c >= 0x80000000u || !handle_typed_char(view, char32_t(c)))
            insert_as_typed(view, std::string_view(p, size_t(next - p)));
        p = next;
    }
}

base::Status replay_vim_keys(TessarinEditorView* view, std::string_view keys, config::Step::VimMode mode) {
    if (!text_of(view)) return base::fail("no document");
    // Checked before any key is pressed, so a refused step leaves the text as it was.
    if (!vim_mode(view)) return base::fail("its vim keys play only in vim mode");
    std::vector<VimKey> pressed;
    // Typed text is a command in normal mode and a command is text in insert
    // mode: the keys start where the user pressed them.
    const bool inserting = in_insert_mode(view);
    if (mode == config::Step::VimMode::Insert && !inserting)
        pressed.push_back(VimKey{GDK_KEY_i});
    else if (mode == config::Step::VimMode::Normal && inserting)
        pressed.push_back(VimKey{GDK_KEY_Escape});
    std::vector<VimKey> parsed = parse_vim_keys(keys);
    pressed.insert(pressed.end(), parsed.begin(), parsed.end());
    for (const VimKey& key : pressed) {
        // The road a pressed key takes: the view's handlers, the text's
        // (typed brackets closed again), vim, then the text widget itself.
        if (dispatch_view_key(view, key.keyval, key.state) || dispatch_text_key(view, key.keyval, key.state))
            continue;
        // A key vim takes ends here; one it leaves, such as a letter in insert mode, goes on as
        // text or as an editing key.
        if (feed_vim_key(view, key)) continue;
        const gunichar c = gdk_keyval_to_unicode(key.keyval);
        // Keys with Ctrl or Alt, control characters, DEL and keys without a character (0) are not
        // text; they are looked up as editing keys instead.
        if (!(key.state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) && c >= 0x20 && c != 0x7f) {
            insert_as_typed(view, utf8_of(c));
        } else if (auto name = editing_key_name(key.keyval, key.state)) {
            // The first failure stops the playback, and the keys already played keep their effect.
            // A key without an editing name is passed over.
            if (auto replayed = replay_key(view, *name); !replayed) return replayed;
        }
    }
    return {};
}

}  // namespace tessarin::editor
