#include "editor/vim/vim_keys.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>

#include "editor/vim/vim_state.h"

// GtkSourceView exports these, though not in its installed headers: they
// are how a key that comes from no keyboard reaches its vim emulation (GTK 4
// makes no key events for a program to send), and its own vim tests feed
// their keys the same way.
extern "C" {
GObject* gtk_source_vim_state_get_current(GObject* state);
gboolean gtk_source_vim_state_synthesize(GObject* state, guint keyval, GdkModifierType mods);
}

namespace tessarin::editor {

namespace {

// The start of GtkSourceView 5's vim input method: its vim emulation comes
// first after the input method's own part.
struct VimContextHead {
    GtkIMContext parent;
    GObject* vim;
};

struct KeyName {
    guint keyval;
    const char* name;
};
// Names in the order they are looked up by key; a name's first key is the
// one it is read back as.
constexpr KeyName KEY_NAMES[] = {
    {GDK_KEY_Escape, "Esc"},
    {GDK_KEY_Return, "CR"},
    {GDK_KEY_KP_Enter, "CR"},
    {GDK_KEY_ISO_Enter, "CR"},
    {GDK_KEY_Tab, "Tab"},
    {GDK_KEY_KP_Tab, "Tab"},
    {GDK_KEY_ISO_Left_Tab, "Tab"},
    {GDK_KEY_BackSpace, "BS"},
    {GDK_KEY_Delete, "Del"},
    {GDK_KEY_KP_Delete, "Del"},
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
    {GDK_KEY_Insert, "Insert"},
    {GDK_KEY_space, "Space"},
};

bool is_modifier_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_ISO_Level3_Shift:
        case GDK_KEY_ISO_Level5_Shift:
        case GDK_KEY_ISO_Next_Group:
        case GDK_KEY_ISO_Prev_Group:
        case GDK_KEY_ISO_First_Group:
        case GDK_KEY_ISO_Last_Group:
        case GDK_KEY_Mode_switch:
        case GDK_KEY_Num_Lock:
        case GDK_KEY_Scroll_Lock:
        case GDK_KEY_Multi_key: return true;
        default: return keyval >= GDK_KEY_Shift_L && keyval <= GDK_KEY_Hyper_R;
    }
}

// A character a key types, as vim writes it.
std::string character(gunichar c) {
    if (c == '<') return "lt";
    char bytes[8] = {};
    return std::string(bytes, size_t(g_unichar_to_utf8(c, bytes)));
}

bool printable(gunichar c) {
    return c >= 0x20 && c != 0x7f && g_unichar_validate(c) && !(c >= 0x80 && c <= 0x9f);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The key a name between angle brackets gives, modifiers first ("C-r").
std::optional<VimKey> named_key(std::string_view inner) {
    int state = 0;
    while (inner.size() > 2 && inner[1] == '-') {
        const char m = g_ascii_toupper(inner[0]);
        if (m == 'C')
            state |= GDK_CONTROL_MASK;
        else if (m == 'A' || m == 'M')
            state |= GDK_ALT_MASK;
        else if (m == 'S')
            state |= GDK_SHIFT_MASK;
        else
            break;
        inner.remove_prefix(2);
    }
    if (inner.empty()) return std::nullopt;
    guint keyval = 0;
    if (same_name(inner, "lt")) {
        keyval = GDK_KEY_less;
    } else {
        for (const KeyName& key : KEY_NAMES)
            if (same_name(inner, key.name)) {
                keyval = key.keyval;
                break;
            }
    }
    if (!keyval) {
        const char* end = inner.data() + inner.size();
        const char* next = g_utf8_find_next_char(inner.data(), end);
        if (!next || next == end) {
            const gunichar c = g_utf8_get_char_validated(inner.data(), int(inner.size()));
            if (c < 0x80000000u && printable(c)) keyval = gdk_unicode_to_keyval(c);
        }
    }
    if (!keyval) {
        const std::string name(inner);
        const guint found = gdk_keyval_from_name(name.c_str());
        if (found == GDK_KEY_VoidSymbol || found == 0) return std::nullopt;
        keyval = found;
    }
    if (keyval == GDK_KEY_Tab && (state & GDK_SHIFT_MASK)) keyval = GDK_KEY_ISO_Left_Tab;
    return VimKey{keyval, GdkModifierType(state)};
}

}  // namespace

std::optional<std::string> vim_key_notation(guint keyval, GdkModifierType state) {
    if (is_modifier_key(keyval)) return std::nullopt;
    const bool control = state & GDK_CONTROL_MASK;
    const bool alt = state & GDK_ALT_MASK;
    const gunichar c = gdk_keyval_to_unicode(keyval);
    const bool types = printable(c) && keyval != GDK_KEY_space;
    if (types && !control && !alt) return c == '<' ? std::string("<lt>") : character(c);
    if (keyval == GDK_KEY_space && !control && !alt) return std::string(" ");
    std::string name;
    for (const KeyName& key : KEY_NAMES)
        if (key.keyval == keyval) {
            name = key.name;
            break;
        }
    if (name.empty() && types) name = character(c);
    if (name.empty()) {
        const char* known = gdk_keyval_name(keyval);
        if (!known) return std::nullopt;
        name = known;
    }
    std::string modifiers;
    if (control) modifiers += "C-";
    if (alt) modifiers += "A-";
    // A character's key says its Shift itself; Shift+Tab is its own key.
    if (!types && ((state & GDK_SHIFT_MASK) || keyval == GDK_KEY_ISO_Left_Tab)) modifiers += "S-";
    return "<" + modifiers + name + ">";
}

std::vector<VimKey> parse_vim_keys(std::string_view text) {
    std::vector<VimKey> keys;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            const size_t close = text.find('>', i + 1);
            if (close != std::string_view::npos && close - i <= 32) {
                if (auto key = named_key(text.substr(i + 1, close - i - 1))) {
                    keys.push_back(*key);
                    i = close + 1;
                    continue;
                }
            }
        }
        const char* start = text.data() + i;
        const char* end = text.data() + text.size();
        const char* next = g_utf8_find_next_char(start, end);
        if (!next) next = end;
        const gunichar c = g_utf8_get_char_validated(start, int(next - start));
        i = size_t(next - text.data());
        if (c == '\n')
            keys.push_back(VimKey{GDK_KEY_Return});
        else if (c == '\t')
            keys.push_back(VimKey{GDK_KEY_Tab});
        else if (c < 0x80000000u && printable(c))
            keys.push_back(VimKey{gdk_unicode_to_keyval(c)});
    }
    return keys;
}

bool feed_vim_key(TessarinEditorView* view, const VimKey& key) {
    GtkIMContext* context = view ? vim_context(view) : nullptr;
    const GType vim_type = g_type_from_name("GtkSourceVim");
    if (!context || !vim_type) return false;
    GObject* vim = reinterpret_cast<VimContextHead*>(context)->vim;
    if (!vim || !G_TYPE_CHECK_INSTANCE_TYPE(vim, vim_type)) return false;
    GObject* current = gtk_source_vim_state_get_current(vim);
    // The emulation's root takes no key itself; it hands each to its mode.
    if (!current || current == vim) return false;
    return gtk_source_vim_state_synthesize(current, key.keyval, key.state);
}

}  // namespace tessarin::editor
