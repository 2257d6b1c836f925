#include "ui/markup/preview_pane.h"

#include <fmt/format.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "base/widget.h"
#include "config/settings.h"
#include "editor/view/document.h"
#include "editor/markup/links.h"
#include "editor/markup/markup.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "ui/window/actions.h"
#include "ui/window/chrome_pieces.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/window/openers.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

constexpr int DEFAULT_WIDTH = 420;
// A change is shown this long after it, together with whatever else
// changed meanwhile: typing refreshes the pane a few times a second, not
// once per key.
constexpr guint REFRESH_MS = 400;
constexpr const char* CSS_KEY = "tessarin-preview-css";
// Marks around a link's text while its piece is inserted; taken out again
// at once. The document's own copies of these are replaced beforehand.
constexpr std::string_view LINK_OPEN = "\xEF\xBF\xB9";   // U+FFF9
constexpr std::string_view LINK_CLOSE = "\xEF\xBF\xBB";  // U+FFFB
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// A text tag as the toolkit's markup insertion makes it for one attribute:
// named after the attribute and its value, shared by every range with it.
struct StyleTag {
    std::string name;
    const char* property = nullptr;
    std::variant<int, double, std::string> value;
};

// A run of a piece's text with the same attributes, in characters from the
// piece's start, and the tags on it (indices into Piece::tags).
struct StyleRun {
    int start = 0;
    int end = 0;
    std::vector<uint8_t> tags;
};

// One top-level block as converted on the worker.
struct Piece {
    std::string source;  // what the converter gave: equal sources show equally
    // Plain text, or markup unless `styled`.
    std::string insert;
    bool markup = false;
    // Markup read on the worker into text, runs and tags, so that the main
    // thread inserts the text once and tags its runs rather than parsing it.
    bool styled = false;
    std::vector<StyleTag> tags;
    std::vector<StyleRun> runs;
    // Known for markup: its characters once inserted, and its links with
    // offsets inside the piece.
    int chars = 0;
    std::vector<PreviewLink> links;
};

// One block as it stands in the pane's buffer.
struct ShownPiece {
    std::string source;
    bool markup = false;
    int chars = 0;
    std::vector<PreviewLink> links;  // offsets inside the piece
};

// The document version a refresh last read: while it stands, a refresh
// reads nothing (a refresh with nothing new does not read and compare a
// large document's text on the main thread).
struct ReadVersion {
    base::WeakRef<TessarinEditorView> view;
    uint64_t version = 0;
    std::string kind;
};

struct Pane {
    base::Ref<GtkWidget> pane;
    GtkTextView* text_view = nullptr;
    // None makes the next refresh read the text.
    std::optional<ReadVersion> read;
    std::string last_text;
    std::string last_kind;
    // Started by the first change of the followed document after a refresh.
    base::Timeout refresh;
    // The current document's changes and language, heard while shown.
    base::Connection document_changed;
    base::Connection language_changed;
    std::vector<ShownPiece> pieces;
    size_t replaced = 0;
    bool converting = false;
    // The newest text waiting while a conversion runs: (text, kind).
    std::optional<std::pair<std::string, std::string>> waiting;
    std::optional<size_t> focused_link;
    std::string menu_link;
    double press_x = 0, press_y = 0;
    std::function<void(std::string_view)> uri_opener;
    std::vector<base::Connection> listeners;
};
const base::ObjectSlot<Pane> PANE{"tessarin-preview-pane"};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    size_t start = 0;
    for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out += to;
    }
    if (start == 0) return text;
    out.append(text, start);
    return out;
}

std::string unescape_attribute(std::string_view value) {
    std::string text(value);
    for (auto [entity, c] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        text = replace_all(std::move(text), entity, c);
    return text;
}

// The marks out of `markup`: every copy is one of ours, the document's own
// having been replaced beforehand.
std::string without_link_marks(std::string_view markup) {
    std::string out;
    out.reserve(markup.size());
    size_t start = 0;
    for (size_t at; (at = markup.find('\xEF', start)) != std::string_view::npos;) {
        const std::string_view here = markup.substr(at, 3);
        if (here == LINK_OPEN || here == LINK_CLOSE) {
            out.append(markup, start, at - start);
            start = at + 3;
        } else {
            out.append(markup, start, at + 1 - start);
            start = at + 1;
        }
    }
    out.append(markup, start);
    return out;
}

// The attributes the toolkit's markup insertion turns into tags, with the
// properties they set. It knows a few more (language, font description,
// colours, line height…): markup with any other attribute is inserted by
// the toolkit itself.
enum class ValueKind { String, Int, Float };
struct AttributeTag {
    PangoAttrType type;
    const char* property;
    ValueKind kind;
};
constexpr AttributeTag ATTRIBUTE_TAGS[] = {
    {PANGO_ATTR_FAMILY, "family", ValueKind::String},
    {PANGO_ATTR_STYLE, "style", ValueKind::Int},
    {PANGO_ATTR_WEIGHT, "weight", ValueKind::Int},
    {PANGO_ATTR_VARIANT, "variant", ValueKind::Int},
    {PANGO_ATTR_STRETCH, "stretch", ValueKind::Int},
    {PANGO_ATTR_SIZE, "size", ValueKind::Int},
    {PANGO_ATTR_UNDERLINE, "underline", ValueKind::Int},
    {PANGO_ATTR_OVERLINE, "overline", ValueKind::Int},
    {PANGO_ATTR_STRIKETHROUGH, "strikethrough", ValueKind::Int},
    {PANGO_ATTR_RISE, "rise", ValueKind::Int},
    {PANGO_ATTR_SCALE, "scale", ValueKind::Float},
    {PANGO_ATTR_FALLBACK, "fallback", ValueKind::Int},
    {PANGO_ATTR_LETTER_SPACING, "letter_spacing", ValueKind::Int},
    {PANGO_ATTR_FONT_FEATURES, "font_features", ValueKind::String},
    {PANGO_ATTR_ALLOW_BREAKS, "allow_breaks", ValueKind::Int},
    {PANGO_ATTR_SHOW, "show_spaces", ValueKind::Int},
    {PANGO_ATTR_INSERT_HYPHENS, "insert_hyphens", ValueKind::Int},
};

const AttributeTag* attribute_tag(PangoAttrType type) {
    for (const AttributeTag& kind : ATTRIBUTE_TAGS)
        if (kind.type == type) return &kind;
    return nullptr;
}

gboolean left_to_the_toolkit(PangoAttribute* attribute, gpointer found) {
    if (!attribute_tag(attribute->klass->type)) *static_cast<bool*>(found) = true;
    return FALSE;
}

// Reads parsed markup into `piece`'s runs and tags as the toolkit tags it;
// false when the markup holds an attribute left to the toolkit.
// `char_at_byte` gives a byte index's character offset.
bool read_styles(PangoAttrList* attributes, const std::vector<int>& char_at_byte, Piece& piece) {
    bool leave = false;
    if (PangoAttrList* none = pango_attr_list_filter(attributes, left_to_the_toolkit, &leave))
        pango_attr_list_unref(none);
    if (leave) return false;
    const int text_bytes = static_cast<int>(char_at_byte.size()) - 1;
    auto tag_index = [&](StyleTag tag) -> std::optional<uint8_t> {
        for (size_t i = 0; i < piece.tags.size(); ++i)
            if (piece.tags[i].name == tag.name) return uint8_t(i);
        if (piece.tags.size() > UINT8_MAX) return std::nullopt;
        piece.tags.push_back(std::move(tag));
        return uint8_t(piece.tags.size() - 1);
    };
    bool fits = true;
    PangoAttrIterator* iter = pango_attr_list_get_iterator(attributes);
    do {
        int start = 0, end = 0;
        pango_attr_iterator_range(iter, &start, &end);
        end = std::min(end, text_bytes);
        if (start >= end) continue;
        StyleRun run{char_at_byte[size_t(start)], char_at_byte[size_t(end)], {}};
        // The run's attributes as the toolkit takes them, one of each type
        // in the order they began, each making its tag when first seen:
        // the tags' priorities follow that order.
        GSList* attributes_here = pango_attr_iterator_get_attrs(iter);
        for (GSList* l = attributes_here; l; l = l->next) {
            auto* attribute = static_cast<PangoAttribute*>(l->data);
            const AttributeTag* kind = attribute_tag(attribute->klass->type);
            if (!kind) {
                fits = false;
                continue;
            }
            StyleTag tag;
            tag.property = kind->property;
            // Named as the toolkit names it: a float printed with %g.
            char name[256];
            switch (kind->kind) {
                case ValueKind::String: {
                    const char* value = reinterpret_cast<PangoAttrString*>(attribute)->value;
                    g_snprintf(name, sizeof name, "%s=%s", kind->property, value);
                    tag.value = std::string(value);
                    break;
                }
                case ValueKind::Int: {
                    const int value = reinterpret_cast<PangoAttrInt*>(attribute)->value;
                    g_snprintf(name, sizeof name, "%s=%d", kind->property, value);
                    tag.value = value;
                    break;
                }
                case ValueKind::Float: {
                    const auto value = float(reinterpret_cast<PangoAttrFloat*>(attribute)->value);
                    g_snprintf(name, sizeof name, "%s=%g", kind->property, double(value));
                    tag.value = double(value);
                    break;
                }
            }
            tag.name = name;
            if (auto index = tag_index(std::move(tag)))
                run.tags.push_back(*index);
            else
                fits = false;
        }
        g_slist_free_full(attributes_here, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
        if (!run.tags.empty()) piece.runs.push_back(std::move(run));
    } while (fits && pango_attr_iterator_next(iter));
    pango_attr_iterator_destroy(iter);
    if (!fits) {
        piece.tags.clear();
        piece.runs.clear();
    }
    return fits;
}

// The writer's links become underlined spans, and footnote references a
// raised, smaller span: the text buffer's tags know neither element. The
// links' character offsets are read here, on the worker, from the parsed
// text with marks around each link's text, and the marks are taken out of
// the markup again: the main thread only inserts.
Piece markup_piece(std::string source) {
    Piece piece;
    piece.markup = true;
    std::string text = replace_all(replace_all(source, LINK_OPEN, REPLACEMENT), LINK_CLOSE, REPLACEMENT);
    text = replace_all(replace_all(std::move(text), "<sup>", "<span rise=\"4000\" size=\"smaller\">"),
                       "</sup>", "</span>");
    std::vector<std::string> addresses;
    std::string out;
    size_t start = 0;
    constexpr std::string_view OPEN = "<a href=\"";
    for (size_t at; (at = text.find(OPEN, start)) != std::string::npos;) {
        const size_t value_end = text.find('"', at + OPEN.size());
        const size_t tag_end = value_end == std::string::npos ? value_end : text.find('>', value_end);
        if (tag_end == std::string::npos) break;
        out.append(text, start, at - start);
        addresses.push_back(unescape_attribute(
            std::string_view(text).substr(at + OPEN.size(), value_end - at - OPEN.size())));
        out += "<span underline=\"single\">";
        out += LINK_OPEN;
        start = tag_end + 1;
    }
    out.append(text, start);
    out = replace_all(std::move(out), "</a>", std::string(LINK_CLOSE) + "</span>");
    // The writer's output always parses; should it ever not, the piece shows
    // as its source rather than nothing.
    char* parsed = nullptr;
    PangoAttrList* attributes = nullptr;
    if (!pango_parse_markup(out.data(), static_cast<int>(out.size()), 0, &attributes, &parsed, nullptr,
                            nullptr)) {
        piece.markup = false;
        piece.insert = replace_all(replace_all(source, LINK_OPEN, REPLACEMENT), LINK_CLOSE, REPLACEMENT);
        piece.source = std::move(source);
        return piece;
    }
    base::GCharPtr parsed_text(parsed);
    // Each link's address is the one of its opening, in order; offsets
    // count the characters that stay, not the marks, as does the text the
    // main thread inserts. The attribute runs' byte indices map to them.
    std::string plain;
    std::vector<int> char_at_byte;
    int index = 0;
    size_t opened = 0;
    std::vector<std::pair<int, size_t>> opens;
    for (const char* p = parsed_text.get(); *p;) {
        const char* next = g_utf8_next_char(p);
        const gunichar c = g_utf8_get_char(p);
        char_at_byte.insert(char_at_byte.end(), size_t(next - p), index);
        if (c != 0xFFF9 && c != 0xFFFB) plain.append(p, size_t(next - p));
        p = next;
        if (c == 0xFFF9) {
            opens.emplace_back(index, opened++);
        } else if (c == 0xFFFB) {
            if (!opens.empty()) {
                if (opens.back().second < addresses.size())
                    piece.links.push_back(
                        PreviewLink{opens.back().first, index, addresses[opens.back().second]});
                opens.pop_back();
            }
        } else {
            ++index;
        }
    }
    char_at_byte.push_back(index);
    std::sort(piece.links.begin(), piece.links.end(),
              [](const PreviewLink& a, const PreviewLink& b) { return a.start < b.start; });
    piece.chars = index;
    piece.styled = !attributes || read_styles(attributes, char_at_byte, piece);
    if (attributes) pango_attr_list_unref(attributes);
    piece.insert = piece.styled ? std::move(plain) : without_link_marks(out);
    piece.source = std::move(source);
    return piece;
}

// Plain text in pieces that end after a blank line, so that an edit
// replaces only its paragraph.
std::vector<Piece> plain_pieces(const std::string& text) {
    std::vector<Piece> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\n\n", start);
        end = end == std::string::npos ? text.size() : end + 2;
        Piece piece;
        piece.source = text.substr(start, end - start);
        piece.insert = piece.source;
        pieces.push_back(std::move(piece));
        start = end;
    }
    return pieces;
}

// Runs on a worker: the kind comes from the lower-cased language name.
std::vector<Piece> convert(const std::string& text, const std::string& kind) {
    if (kind.find("markdown") != std::string::npos) {
        std::vector<Piece> pieces;
        for (std::string& source : editor::markdown_to_pango_pieces(text))
            pieces.push_back(markup_piece(std::move(source)));
        return pieces;
    }
    if (kind.find("html") != std::string::npos || kind.find("xml") != std::string::npos)
        return plain_pieces(editor::html_to_text(text));
    return plain_pieces(text);
}

GtkTextIter iter_at(GtkTextBuffer* buffer, int offset) {
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, offset);
    return iter;
}

// Inserts one plain piece at `offset` and gives its length in characters.
ShownPiece insert_plain(GtkTextBuffer* buffer, int offset, Piece& piece) {
    ShownPiece shown;
    shown.source = std::move(piece.source);
    GtkTextIter at = iter_at(buffer, offset);
    gtk_text_buffer_insert(buffer, &at, piece.insert.data(), static_cast<int>(piece.insert.size()));
    shown.chars = gtk_text_iter_get_offset(&at) - offset;
    return shown;
}

// The tag the toolkit's markup insertion would use for `style`: the one of
// that name in the table, else a new one made as it makes them.
GtkTextTag* style_tag(GtkTextTagTable* table, const StyleTag& style) {
    if (GtkTextTag* tag = gtk_text_tag_table_lookup(table, style.name.c_str())) return tag;
    GtkTextTag* tag = gtk_text_tag_new(style.name.c_str());
    if (const int* number = std::get_if<int>(&style.value))
        g_object_set(tag, style.property, *number, nullptr);
    else if (const double* scale = std::get_if<double>(&style.value))
        g_object_set(tag, style.property, *scale, nullptr);
    else
        g_object_set(tag, style.property, std::get<std::string>(style.value).c_str(), nullptr);
    gtk_text_tag_table_add(table, tag);
    g_object_unref(tag);
    return tag;
}

// Tags the runs of a styled piece whose text is in at `offset`.
void apply_styles(GtkTextBuffer* buffer, int offset, const Piece& piece) {
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
    std::vector<GtkTextTag*> tags(piece.tags.size(), nullptr);
    for (const StyleRun& run : piece.runs) {
        GtkTextIter a = iter_at(buffer, offset + run.start), b = iter_at(buffer, offset + run.end);
        for (uint8_t i : run.tags) {
            if (!tags[i]) tags[i] = style_tag(table, piece.tags[i]);
            gtk_text_buffer_apply_tag(buffer, tags[i], &a, &b);
        }
    }
}

// Replaces the pieces that differ from the new ones, keeping the common
// head and tail. Markup pieces in a row go in as one insertion, their
// lengths and links already known from the worker: a large document has
// tens of thousands of pieces.
void splice(Pane& preview, std::vector<Piece> pieces) {
    if (!preview.text_view) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(preview.text_view);
    auto& old = preview.pieces;
    size_t head = 0;
    // Equal sources show alike only when read alike: "&amp;" is "&" as
    // markup and itself as plain text.
    auto same = [](const ShownPiece& shown, const Piece& piece) {
        return shown.markup == piece.markup && shown.source == piece.source;
    };
    while (head < old.size() && head < pieces.size() && same(old[head], pieces[head])) ++head;
    size_t tail = 0;
    while (tail < old.size() - head && tail < pieces.size() - head &&
           same(old[old.size() - 1 - tail], pieces[pieces.size() - 1 - tail]))
        ++tail;
    int start = 0;
    for (size_t i = 0; i < head; ++i) start += old[i].chars;
    int end = start;
    for (size_t i = head; i < old.size() - tail; ++i) end += old[i].chars;
    // Nothing kept (the first showing, another document): the pieces go
    // into a buffer of their own that the view takes once it is full, so
    // that the view does not follow every insertion.
    base::Ref<GtkTextBuffer> fresh;
    if (head == 0 && tail == 0) {
        fresh = base::adopt_ref(gtk_text_buffer_new(nullptr));
        buffer = fresh.get();
    } else if (end > start) {
        GtkTextIter a = iter_at(buffer, start), b = iter_at(buffer, end);
        gtk_text_buffer_delete(buffer, &a, &b);
    }
    std::vector<ShownPiece> inserted;
    int offset = start;
    // What waits to go in: the text of styled pieces in a row (tagged once
    // it is in), or the markup of pieces in a row left to the toolkit.
    std::string waiting;
    bool waiting_markup = false;
    int waiting_offset = offset;
    std::vector<std::pair<const Piece*, int>> to_style;
    auto flush = [&] {
        if (waiting.empty()) return;
        GtkTextIter at = iter_at(buffer, waiting_offset);
        if (waiting_markup)
            gtk_text_buffer_insert_markup(buffer, &at, waiting.data(), static_cast<int>(waiting.size()));
        else
            gtk_text_buffer_insert(buffer, &at, waiting.data(), static_cast<int>(waiting.size()));
        for (const auto& [piece, piece_offset] : to_style) apply_styles(buffer, piece_offset, *piece);
        waiting.clear();
        to_style.clear();
    };
    for (size_t i = head; i < pieces.size() - tail; ++i) {
        Piece& piece = pieces[i];
        if (!piece.markup) {
            flush();
            inserted.push_back(insert_plain(buffer, offset, piece));
            offset += inserted.back().chars;
            continue;
        }
        const bool as_markup = !piece.styled;
        if (!waiting.empty() && waiting_markup != as_markup) flush();
        if (waiting.empty()) {
            waiting_offset = offset;
            waiting_markup = as_markup;
        }
        waiting += piece.insert;
        if (piece.styled) to_style.emplace_back(&piece, offset);
        ShownPiece& shown = inserted.emplace_back();
        shown.source = std::move(piece.source);
        shown.markup = true;
        shown.chars = piece.chars;
        shown.links = std::move(piece.links);
        offset += piece.chars;
    }
    flush();
    if (fresh) gtk_text_view_set_buffer(preview.text_view, fresh.get());
    preview.replaced = inserted.size();
    old.erase(old.begin() + static_cast<std::ptrdiff_t>(head), old.end() - static_cast<std::ptrdiff_t>(tail));
    old.insert(old.begin() + static_cast<std::ptrdiff_t>(head), std::make_move_iterator(inserted.begin()),
               std::make_move_iterator(inserted.end()));
    preview.focused_link.reset();
}

std::vector<PreviewLink> all_links(const Pane& preview) {
    std::vector<PreviewLink> links;
    int offset = 0;
    for (const ShownPiece& piece : preview.pieces) {
        for (const PreviewLink& link : piece.links)
            links.push_back(PreviewLink{offset + link.start, offset + link.end, link.address});
        offset += piece.chars;
    }
    return links;
}

std::optional<std::string> link_at(const Pane& preview, int offset) {
    for (const PreviewLink& link : all_links(preview))
        if (link.start <= offset && offset < link.end) return link.address;
    return std::nullopt;
}

void start_conversion(MainWindow* window, std::string text, std::string kind) {
    Pane& preview = PANE.get(window);
    preview.converting = true;
    auto shared_text = std::make_shared<std::string>(std::move(text));
    base::run_in_thread<std::vector<Piece>>(
        [shared_text, kind = std::move(kind)] { return convert(*shared_text, kind); },
        [weak = base::WeakRef<MainWindow>(window)](base::Result<std::vector<Piece>> pieces) {
            auto w = weak.lock();
            if (!w) return;
            Pane& preview = PANE.get(w.get());
            preview.converting = false;
            if (preview.waiting) {
                // A newer text came meanwhile: only the newest is shown.
                auto [text, kind] = std::move(*preview.waiting);
                preview.waiting.reset();
                start_conversion(w.get(), std::move(text), std::move(kind));
                return;
            }
            if (pieces) splice(preview, std::move(*pieces));
        },
        base::Pool::Short);
}

std::optional<int> offset_at_point(GtkTextView* text_view, double x, double y) {
    int bx = 0, by = 0;
    gtk_text_view_window_to_buffer_coords(text_view, GTK_TEXT_WINDOW_WIDGET, static_cast<int>(x),
                                          static_cast<int>(y), &bx, &by);
    GtkTextIter iter;
    if (!gtk_text_view_get_iter_at_location(text_view, &iter, bx, by)) return std::nullopt;
    return gtk_text_iter_get_offset(&iter);
}

bool has_selection(GtkTextView* text_view) {
    return gtk_text_buffer_get_has_selection(gtk_text_view_get_buffer(text_view));
}

// Tab and Shift+Tab step through the links, leaving the pane past either
// end; Enter follows the selected one.
bool on_key(MainWindow* window, guint keyval, GdkModifierType state) {
    Pane& preview = PANE.get(window);
    if (!preview.text_view) return false;
    const auto links = all_links(preview);
    const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
    if (tab) {
        const bool back = keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK);
        std::optional<size_t> next;
        if (!preview.focused_link) {
            if (!links.empty()) next = back ? links.size() - 1 : 0;
        } else if (back) {
            if (*preview.focused_link > 0) next = *preview.focused_link - 1;
        } else if (*preview.focused_link + 1 < links.size()) {
            next = *preview.focused_link + 1;
        }
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(preview.text_view);
        if (!next) {
            preview.focused_link.reset();
            GtkTextIter cursor;
            gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
            gtk_text_buffer_place_cursor(buffer, &cursor);
            GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(GTK_WIDGET(preview.text_view)));
            return root && gtk_widget_child_focus(root, back ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD);
        }
        preview.focused_link = next;
        GtkTextIter a = iter_at(buffer, links[*next].start), b = iter_at(buffer, links[*next].end);
        gtk_text_buffer_select_range(buffer, &a, &b);
        gtk_text_view_scroll_to_iter(preview.text_view, &a, 0.1, FALSE, 0, 0);
        return true;
    }
    if ((keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter) &&
        preview.focused_link && *preview.focused_link < links.size()) {
        on_preview_link_activated(window, links[*preview.focused_link].address);
        return true;
    }
    return false;
}

// Clicks that do not drag follow a link; a right click chooses what the
// context menu offers. Raw events, before the text view's own gestures
// claim them.
gboolean on_pointer(MainWindow* window, GdkEvent* event) {
    Pane& preview = PANE.get(window);
    if (!preview.text_view) return FALSE;
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE) return FALSE;
    double x = 0, y = 0;
    if (!gdk_event_get_position(event, &x, &y)) return FALSE;
    // Event positions are in the surface's coordinates, which include the
    // window's shadow.
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(preview.text_view));
    if (!native) return FALSE;
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    graphene_point_t from = GRAPHENE_POINT_INIT(static_cast<float>(x - dx), static_cast<float>(y - dy)), to;
    if (!gtk_widget_compute_point(GTK_WIDGET(native), GTK_WIDGET(preview.text_view), &from, &to))
        return FALSE;
    const guint button = gdk_button_event_get_button(event);
    if (type == GDK_BUTTON_PRESS) {
        preview.press_x = to.x;
        preview.press_y = to.y;
        if (button == GDK_BUTTON_SECONDARY) {
            auto offset = offset_at_point(preview.text_view, to.x, to.y);
            auto address = offset ? link_at(preview, *offset) : std::nullopt;
            preview.menu_link = address.value_or("");
            if (address) {
                GMenu* menu = g_menu_new();
                g_menu_append(menu, "Open Link", "preview.open-link");
                g_menu_append(menu, "Copy Link Address", "preview.copy-link-address");
                gtk_text_view_set_extra_menu(preview.text_view, G_MENU_MODEL(menu));
                g_object_unref(menu);
            } else {
                gtk_text_view_set_extra_menu(preview.text_view, nullptr);
            }
        }
        return FALSE;
    }
    if (button != GDK_BUTTON_PRIMARY) return FALSE;
    if (std::abs(to.x - preview.press_x) > 4 || std::abs(to.y - preview.press_y) > 4) return FALSE;
    if (has_selection(preview.text_view)) return FALSE;
    auto offset = offset_at_point(preview.text_view, to.x, to.y);
    if (!offset) return FALSE;
    if (auto address = link_at(preview, *offset)) on_preview_link_activated(window, *address);
    return FALSE;
}

void install_link_actions(MainWindow* window, GtkWidget* text_view) {
    GSimpleActionGroup* group = g_simple_action_group_new();
    GSimpleAction* open = g_simple_action_new("open-link", nullptr);
    base::connect<void(GSimpleAction*, GVariant*)>(
        open, "activate", [weak = base::WeakRef<MainWindow>(window)](GSimpleAction*, GVariant*) {
            if (auto w = weak.lock()) {
                const std::string address = PANE.get(w.get()).menu_link;
                if (!address.empty()) on_preview_link_activated(w.get(), address);
            }
        });
    GSimpleAction* copy = g_simple_action_new("copy-link-address", nullptr);
    base::connect<void(GSimpleAction*, GVariant*)>(
        copy, "activate", [weak = base::WeakRef<MainWindow>(window)](GSimpleAction*, GVariant*) {
            if (auto w = weak.lock()) {
                const std::string& address = PANE.get(w.get()).menu_link;
                if (!address.empty())
                    gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(w.get())), address.c_str());
            }
        });
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(open));
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(copy));
    g_object_unref(open);
    g_object_unref(copy);
    gtk_widget_insert_action_group(text_view, "preview", G_ACTION_GROUP(group));
    g_object_unref(group);
}

void build_pane(MainWindow* window) {
    Pane& preview = PANE.get(window);
    GtkWidget* pane = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(pane), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_widget_add_css_class(pane, "tessarin-preview");
    gtk_widget_set_visible(pane, FALSE);
    gtk_widget_set_size_request(pane, 160, -1);
    GtkWidget* text = gtk_text_view_new();
    GtkTextView* text_view = GTK_TEXT_VIEW(text);
    gtk_text_view_set_editable(text_view, FALSE);
    gtk_text_view_set_cursor_visible(text_view, FALSE);
    gtk_text_view_set_wrap_mode(text_view, GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(text_view, 12);
    gtk_text_view_set_right_margin(text_view, 12);
    gtk_text_view_set_top_margin(text_view, 12);
    gtk_text_view_set_bottom_margin(text_view, 12);
    gtk_accessible_update_property(GTK_ACCESSIBLE(text), GTK_ACCESSIBLE_PROPERTY_LABEL, "Preview", -1);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(pane), text);
    preview.pane = base::sink_ref(pane);
    preview.text_view = text_view;

    const base::WeakRef<MainWindow> weak(window);
    GtkEventController* keys = gtk_event_controller_key_new();
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [weak](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) -> gboolean {
            auto w = weak.lock();
            return w && on_key(w.get(), keyval, state);
        });
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(text, keys);

    GtkEventController* pointer = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(pointer, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerLegacy*, GdkEvent*)>(
        pointer, "event", [weak](GtkEventControllerLegacy*, GdkEvent* event) -> gboolean {
            auto w = weak.lock();
            return w ? on_pointer(w.get(), event) : FALSE;
        });
    gtk_widget_add_controller(text, pointer);

    gtk_widget_set_has_tooltip(text, TRUE);
    base::connect<gboolean(GtkWidget*, int, int, gboolean, GtkTooltip*)>(
        text, "query-tooltip",
        [weak](GtkWidget*, int x, int y, gboolean keyboard, GtkTooltip* tooltip) -> gboolean {
            auto w = weak.lock();
            if (!w || keyboard) return FALSE;
            Pane& preview = PANE.get(w.get());
            auto offset = offset_at_point(preview.text_view, x, y);
            auto address = offset ? link_at(preview, *offset) : std::nullopt;
            if (!address) return FALSE;
            gtk_tooltip_set_text(tooltip, address->c_str());
            return TRUE;
        });
    install_link_actions(window, text);
}

// The divider's own width: the split's width less its two children's.
int handle_width(GtkPaned* split) {
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(split)); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (child == gtk_paned_get_start_child(split) || child == gtk_paned_get_end_child(split)) continue;
        int minimum = 0;
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
        return minimum;
    }
    return 0;
}

// Leaves `width` pixels to the pane once the split has a width. The divider
// is taken off the text's side, so a width read back from the pane is the
// one given: otherwise every hide and show would lose a pixel.
void place_divider(GtkPaned* split, int width) {
    base::add_tick_callback(GTK_WIDGET(split), [width](GtkWidget* widget) {
        const int total = gtk_widget_get_width(widget);
        if (total <= 0) return true;
        const int position = total - width - handle_width(GTK_PANED(widget));
        gtk_paned_set_position(GTK_PANED(widget), position < 1 ? 0 : position);
        return false;
    });
}

}  // namespace

namespace {

void remember_pane_width(TessarinMainWindow* window) {
    Pane* preview = PANE.find(window);
    if (!preview || !preview->pane) return;
    const int width = gtk_widget_get_width(preview->pane.get());
    if (gtk_widget_is_visible(preview->pane.get()) && width > 0) set_preview_width(window, width);
}

// Refreshes once REFRESH_MS after the first change since the last refresh.
void refresh_soon(TessarinMainWindow* window) {
    Pane* preview = PANE.find(window);
    if (!preview || preview->refresh.active()) return;
    // Held weakly: the timer ends with the window rather than keeping it.
    preview->refresh.start(REFRESH_MS, [weak = base::WeakRef<MainWindow>(window)] {
        if (auto w = weak.lock()) render_preview(w.get());
    });
}

void follow_document(TessarinMainWindow* window, TessarinEditorView* view) {
    Pane& preview = PANE.get(window);
    editor::Document& doc = editor::document(view);
    const base::WeakRef<MainWindow> weak(window);
    preview.document_changed = doc.changed.connect([weak](const editor::TextChange&) {
        if (auto w = weak.lock()) refresh_soon(w.get());
    });
    preview.language_changed = doc.language_changed.connect([weak] {
        if (auto w = weak.lock()) refresh_soon(w.get());
    });
}

void stop_following(Pane& preview) {
    preview.refresh.stop();
    preview.document_changed.disconnect();
    preview.language_changed.disconnect();
}

void toggle_pane(TessarinMainWindow* window) {
    Pane& preview = PANE.get(window);
    if (!preview.pane) return;
    if (preview_shown(window)) {
        remember_preview_width(window);
        set_preview_shown(window, false);
        gtk_widget_set_visible(preview.pane.get(), FALSE);
        stop_following(preview);
        return;
    }
    set_preview_shown(window, true);
    gtk_widget_set_visible(preview.pane.get(), TRUE);
    if (TessarinEditorView* view = current_view(window)) attach_preview(window, view);
    preview.read.reset();
    preview.last_text.clear();
    render_preview(window);
}

}  // namespace

void attach_preview(TessarinMainWindow* window, TessarinEditorView* view) {
    Pane* preview = PANE.find(window);
    if (!preview || !preview_shown(window) || !preview->pane || !view) return;
    remember_preview_width(window);
    const int width = preview_width(window) > 0 ? preview_width(window) : DEFAULT_WIDTH;
    GtkPaned* split = editor::view_split(view);
    GtkWidget* pane = preview->pane.get();
    if (split && gtk_paned_get_end_child(split) != pane) {
        if (GtkWidget* parent = gtk_widget_get_parent(pane); parent && GTK_IS_PANED(parent))
            gtk_paned_set_end_child(GTK_PANED(parent), nullptr);
        gtk_paned_set_end_child(split, pane);
        gtk_paned_set_resize_end_child(split, FALSE);
        gtk_paned_set_shrink_end_child(split, FALSE);
    }
    // Also when the pane stays in this split: while it was hidden the split
    // gave its whole width to the text.
    if (split) place_divider(split, width);
    follow_document(window, view);
    preview->read.reset();
    preview->last_text.clear();
    base::queue_on_main(
        [weak = base::WeakRef<MainWindow>(window)] {
            if (auto w = weak.lock()) render_preview(w.get());
        },
        G_PRIORITY_DEFAULT_IDLE);
}

void render_preview(TessarinMainWindow* window) {
    Pane* preview = PANE.find(window);
    if (!preview || !preview->text_view || !preview_shown(window)) return;
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    const editor::Document& doc = editor::document(view);
    std::string kind = base::lower_case(doc.language_name);
    if (preview->read && preview->read->view.lock().get() == view &&
        preview->read->version == doc.version() && preview->read->kind == kind)
        return;
    preview->read = ReadVersion{base::WeakRef<TessarinEditorView>(view), doc.version(), kind};
    std::string text = editor::document_text(view);
    // Edited back to what is shown: nothing to convert.
    if (text == preview->last_text && kind == preview->last_kind) return;
    preview->last_text = text;
    preview->last_kind = kind;
    if (preview->converting)
        preview->waiting.emplace(std::move(text), std::move(kind));
    else
        start_conversion(window, std::move(text), std::move(kind));
}

std::optional<std::string> style_color(GtkSourceStyle* style, const char* name) {
    if (!style) return std::nullopt;
    gboolean set = FALSE;
    g_object_get(style, fmt::format("{}-set", name).c_str(), &set, nullptr);
    if (!set) return std::nullopt;
    char* value = nullptr;
    g_object_get(style, name, &value, nullptr);
    std::string color = base::take_string(value);
    if (!value) return std::nullopt;
    GdkRGBA rgba;
    if (!gdk_rgba_parse(&rgba, color.c_str())) return std::nullopt;
    return color;
}

std::string preview_css_text(std::string_view scheme_id, uint32_t font_size) {
    std::string declarations = fmt::format("font-size: {}pt;", font_size);
    GtkSourceStyleSchemeManager* manager = gtk_source_style_scheme_manager_get_default();
    const std::string id(scheme_id);
    if (GtkSourceStyleScheme* scheme = gtk_source_style_scheme_manager_get_scheme(manager, id.c_str())) {
        if (GtkSourceStyle* style = gtk_source_style_scheme_get_style(scheme, "text")) {
            if (auto background = style_color(style, "background"))
                declarations += fmt::format("background-color: {};", *background);
            if (auto foreground = style_color(style, "foreground"))
                declarations += fmt::format("color: {};", *foreground);
        }
    }
    // The text view draws its own background on its text node, so the
    // colours go there too.
    return fmt::format(
        ".tessarin-preview, .tessarin-preview > viewport, .tessarin-preview textview, "
        ".tessarin-preview textview > text {{ {} }}",
        declarations);
}

void preview_css(TessarinMainWindow* window, const config::Settings& settings) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (!display) return;
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(display), CSS_KEY));
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_set_data_full(G_OBJECT(display), CSS_KEY, provider, g_object_unref);
    }
    const std::string css = preview_css_text(settings.color_scheme, settings.font_size);
    gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
}

void on_preview_link_activated(TessarinMainWindow* window, std::string_view address) {
    if (!window) return;
    TessarinEditorView* view = current_view(window);
    std::optional<std::filesystem::path> document;
    if (view) document = editor::document(view).file_path;
    const editor::LinkTarget target = editor::resolve_link_target(address, document);
    switch (target.kind) {
        case editor::LinkTarget::Kind::Uri: {
            Pane& preview = PANE.get(window);
            if (preview.uri_opener)
                preview.uri_opener(target.text);
            else
                open_uri(GTK_WINDOW(window), target.text);
            break;
        }
        case editor::LinkTarget::Kind::File: {
            std::error_code error;
            const std::filesystem::path path(target.text);
            if (std::filesystem::is_regular_file(path, error) && g_access(path.c_str(), R_OK) == 0)
                open_path(window, path);
            else
                show_status_message(window, fmt::format("There's no file {}", target.text));
            break;
        }
        case editor::LinkTarget::Kind::Nothing: break;
        case editor::LinkTarget::Kind::Refused:
            show_status_message(window,
                                fmt::format("Links to {} aren't opened from the preview: only web pages, "
                                            "mail addresses and files",
                                            target.text));
            break;
    }
}

GtkTextView* preview_text_view(TessarinMainWindow* window) {
    const Pane* preview = PANE.find(window);
    return preview ? preview->text_view : nullptr;
}

std::vector<PreviewLink> preview_links(TessarinMainWindow* window) {
    const Pane* preview = PANE.find(window);
    return preview ? all_links(*preview) : std::vector<PreviewLink>{};
}

size_t preview_blocks_replaced(TessarinMainWindow* window) {
    const Pane* preview = PANE.find(window);
    return preview ? preview->replaced : 0;
}

void set_preview_uri_opener(TessarinMainWindow* window, std::function<void(std::string_view)> opener) {
    PANE.get(window).uri_opener = std::move(opener);
}

Feature preview_feature() {
    return Feature{
        "preview",
        [](WindowShell& shell) {
            MainWindow* window = shell.main_window();
            set_preview_width(window, shell.settings().preview_width);
            build_pane(window);
            set_preview_hooks(window, PreviewHooks{toggle_pane, remember_pane_width});
            add_chrome_piece(window, {"preview", [](MainWindow* w) { return preview_shown(w); },
                                      [](MainWindow* w, bool shown) {
                                          if (preview_shown(w) != shown) toggle_preview(w);
                                      }});
            preview_css(window, shell.settings());
            shell.add_action(plain_action("toggle-preview"),
                             [](WindowShell& s, GVariant*) { toggle_preview(s.main_window()); });
            add_menu_items(window, "View.preview", {{"Toggle Preview", "win.toggle-preview"}});
            Pane& preview = PANE.get(window);
            const base::WeakRef<MainWindow> weak(window);
            preview.listeners.push_back(shell.active_view_changed.connect([weak](TessarinEditorView* view) {
                if (auto w = weak.lock()) attach_preview(w.get(), view);
            }));
            preview.listeners.push_back(shell.settings_changed.connect(
                [weak](const config::Settings&, const config::Settings& settings) {
                    if (auto w = weak.lock()) preview_css(w.get(), settings);
                }));
            preview.listeners.push_back(shell.font_size_changed.connect([weak](uint32_t size) {
                auto w = weak.lock();
                if (!w) return;
                config::Settings settings = config::clone_settings(window_shell(w.get()).settings());
                settings.font_size = size;
                preview_css(w.get(), settings);
            }));
        },
        nullptr, nullptr};
}

}  // namespace tessarin::ui
