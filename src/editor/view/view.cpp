#include "editor/view/view.h"

#include <fmt/format.h>

#include <string_view>

#include "base/css.h"
#include "base/file_io.h"
#include "base/signal.h"
#include "base/excerpt.h"
#include "base/widget.h"
#include "config/settings.h"
#include "editor/view/cursors.h"
#include "editor/view/document.h"
#include "editor/view/indent.h"
#include "editor/view/large_text.h"
#include "editor/view/mark_tooltips.h"
#include "editor/view/navigation.h"
#include "editor/view/paste_cleanup.h"
#include "editor/view/redone_steps.h"
#include "editor/view/text_menu.h"
#include "editor/view/view_access.h"
#include "editor/view/view_keys.h"
#include "editor/view/view_parts.h"

struct _TessarinEditorView {
    GtkBox parent_instance;
    tessarin::editor::EditorViewState* state;
};

G_DEFINE_FINAL_TYPE(TessarinEditorView, tessarin_editor_view, GTK_TYPE_BOX)

namespace tessarin::editor {

namespace {

using base::connect;

constexpr int CSS_PRIORITY = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION;

// The settings a bare view was made with, kept until it is dressed.
const base::ObjectSlot<config::Settings> UNDRESSED{"tessarin-view-undressed"};

const char* const BANNER_CSS =
    ".tessarin-banner { padding: 6px 12px; background-color: alpha(#f6d32d, 0.25); "
    "border-bottom: 1px solid alpha(#000000, 0.15); }";
const char* const COMPLETION_CSS = "GtkSourceAssistant.completion list { min-width: 180px; }";
// A style scheme paints the text's background on the text node as well as on
// the view, and the text node is as tall as the part of the document laid out
// so far: while the view lays out a large document in the background, that
// node grows at every step, and every frame redraws the whole text (with GL
// and no damage tracking, the whole window) for no visible change. The view's
// own node paints the same colour at a fixed size, as the toolkit's theme
// intends.
const char* const TEXT_BACKGROUND_CSS = "textview > text { background-color: transparent; }";

// The marks' column of the gutter, which every feature with marks shares;
// each feature gives its own categories their looks as it attaches to the
// view.
void show_line_marks(GtkSourceView* text) {
    gtk_source_view_set_show_line_marks(text, TRUE);
    // The marks renderer has tooltips off, and its own answer reads the
    // wrong line once the view scrolls: ours replaces it.
    GtkWidget* gutter = GTK_WIDGET(gtk_source_view_get_gutter(text, GTK_TEXT_WINDOW_LEFT));
    for (GtkWidget* child = gtk_widget_get_first_child(gutter); child;
         child = gtk_widget_get_next_sibling(child))
        if (std::string_view(G_OBJECT_TYPE_NAME(child)) == "GtkSourceGutterRendererMarks")
            install_mark_tooltips(text, child);
}

Banner build_banner() {
    Banner banner;
    auto* revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer), FALSE);
    auto* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(bar, "tessarin-banner");
    gtk_box_append(GTK_BOX(bar), gtk_image_new_from_icon_name("dialog-warning-symbolic"));
    auto* message = gtk_label_new(nullptr);
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_xalign(GTK_LABEL(message), 0.0f);
    gtk_widget_set_hexpand(message, TRUE);
    gtk_box_append(GTK_BOX(bar), message);
    auto* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_valign(buttons, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(bar), buttons);
    gtk_revealer_set_child(GTK_REVEALER(revealer), bar);
    banner.revealer = GTK_REVEALER(revealer);
    banner.message = GTK_LABEL(message);
    banner.buttons = GTK_BOX(buttons);
    return banner;
}

// The minimap is a second text view of the document: attached, it lays the
// whole document out again (a large one for many seconds, asking for a new
// layout of the window at each step) even while hidden. So it shows the
// document only while it is shown itself.
void map_document_while_shown(GtkSourceMap* map, GtkSourceView* text) {
    auto follow = [weak = base::WeakRef<GtkSourceView>(text)](GtkSourceMap* m) {
        auto view = weak.lock();
        if (view && gtk_widget_get_visible(GTK_WIDGET(m))) {
            gtk_source_map_set_view(m, view.get());
            return;
        }
        gtk_source_map_set_view(m, nullptr);
        // Detached, the map would still hold and lay out the document.
        gtk_text_view_set_buffer(GTK_TEXT_VIEW(m), nullptr);
    };
    follow(map);
    connect<void(GtkSourceMap*, GParamSpec*)>(map, "notify::visible",
                                              [follow](GtkSourceMap* m, GParamSpec*) { follow(m); });
}

// Connects a buffer handler that holds the view weakly and does nothing once it is gone.
template <typename Sig, typename F>
void connect_weak(gpointer instance, const char* signal, TessarinEditorView* view, F body) {
    base::WeakRef<TessarinEditorView> weak(view);
    connect<Sig>(instance, signal, [weak, body](auto...) {
        if (auto v = weak.lock()) body(v.get());
    });
}

}  // namespace

std::string font_css_text(std::string_view family, uint32_t size) {
    std::string escaped;
    escaped.reserve(family.size());
    for (char c : family) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            // A hex escape ends at the space, so the next character is never
            // read as part of it.
            escaped += fmt::format("\\{:x} ", byte);
        } else {
            escaped += c;
        }
    }
    return fmt::format("textview {{ font-family: '{}'; font-size: {}pt; }}", escaped, size);
}

GType editor_view_type() {
    return tessarin_editor_view_get_type();
}

bool is_editor_view(GtkWidget* widget) {
    return widget && G_TYPE_CHECK_INSTANCE_TYPE(widget, tessarin_editor_view_get_type());
}

EditorViewState& view_state(TessarinEditorView* view) {
    return *view->state;
}

TessarinEditorView* new_bare_editor_view(const config::Settings& settings) {
    auto* view = TESSARIN_EDITOR_VIEW(g_object_new(tessarin_editor_view_get_type(), nullptr));
    auto& s = view_state(view);
    UNDRESSED.get(view) = settings;

    gtk_orientable_set_orientation(GTK_ORIENTABLE(view), GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);

    auto* scroller = gtk_scrolled_window_new();
    gtk_widget_set_hexpand(scroller, TRUE);
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);

    auto buffer_ref = base::adopt_ref(gtk_source_buffer_new(nullptr));
    GtkSourceBuffer* source_buf = buffer_ref.get();
    auto* text_widget = new_caret_view(source_buf);
    auto* text = GTK_SOURCE_VIEW(text_widget);
    gtk_accessible_update_property(GTK_ACCESSIBLE(text_widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Document text", -1);

    // First of the buffer's handlers, so that every other one sees pasted
    // text already cleaned.
    connect_paste_cleanup(view, GTK_TEXT_VIEW(text));
    // Then the document, so its listeners hear each edit as the buffer keeps
    // it. The features of a view attach to it and its document once it joins
    // a window (ui/window/features.h).
    attach_document(view, GTK_TEXT_VIEW(text));
    // Its first listener: a line an edit makes too long is parted before
    // anyone can ask for its layout.
    keep_long_lines_parted(view);
    // The toolkit's history lets the next edit join a step Redo brought back.
    keep_redone_steps_apart(GTK_TEXT_BUFFER(source_buf));

    // The looks come before any text: a line too long to draw unwrapped
    // forces wrapping as it goes in, measured in the view's font, and
    // nothing set afterwards may undo that.
    gtk_source_view_set_show_line_numbers(text, settings.show_line_numbers);
    gtk_source_view_set_highlight_current_line(text, settings.highlight_current_line);
    gtk_source_view_set_auto_indent(text, settings.auto_indent);
    gtk_source_view_set_smart_backspace(text, TRUE);
    gtk_source_view_set_indent_on_tab(text, TRUE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), settings.word_wrap ? GTK_WRAP_WORD : GTK_WRAP_NONE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(text), TRUE);

    auto font_css = base::adopt_ref(gtk_css_provider_new());
    gtk_css_provider_load_from_data(font_css.get(),
                                    font_css_text(settings.font_family, settings.font_size).c_str(), -1);
    s.font_size = settings.font_size;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(text_widget),
                                   GTK_STYLE_PROVIDER(font_css.get()), CSS_PRIORITY);
    G_GNUC_END_IGNORE_DEPRECATIONS

    if (GtkSourceStyleScheme* scheme = gtk_source_style_scheme_manager_get_scheme(
            gtk_source_style_scheme_manager_get_default(), settings.color_scheme.c_str())) {
        gtk_source_buffer_set_style_scheme(source_buf, scheme);
    }
    gtk_source_buffer_set_highlight_matching_brackets(source_buf, settings.bracket_matching);

    if (settings.show_whitespace) {
        GtkSourceSpaceDrawer* drawer = gtk_source_view_get_space_drawer(text);
        gtk_source_space_drawer_set_types_for_locations(
            drawer, GTK_SOURCE_SPACE_LOCATION_ALL,
            GtkSourceSpaceTypeFlags(GTK_SOURCE_SPACE_TYPE_SPACE | GTK_SOURCE_SPACE_TYPE_TAB |
                                    GTK_SOURCE_SPACE_TYPE_NEWLINE | GTK_SOURCE_SPACE_TYPE_NBSP));
        gtk_source_space_drawer_set_enable_matrix(drawer, TRUE);
    }

    // The program expands snippets itself.
    gtk_source_view_set_enable_snippets(text, FALSE);

    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), text_widget);
    follow_cursor_and_scroll_end(GTK_TEXT_VIEW(text), GTK_SCROLLED_WINDOW(scroller));

    auto* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_vexpand(row, TRUE);
    gtk_box_append(GTK_BOX(row), scroller);

    auto* split = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_vexpand(split, TRUE);
    gtk_paned_set_start_child(GTK_PANED(split), row);
    gtk_paned_set_resize_start_child(GTK_PANED(split), TRUE);
    gtk_paned_set_shrink_start_child(GTK_PANED(split), FALSE);
    gtk_box_append(GTK_BOX(view), split);

    s.split = GTK_PANED(split);
    s.text_view = text;
    set_text_widget(view, text);
    s.scroller = GTK_SCROLLED_WINDOW(scroller);
    s.font_css = font_css;
    s.text_row = GTK_BOX(row);
    return view;
}

void dress_editor_view(TessarinEditorView* view) {
    const config::Settings* undressed = UNDRESSED.find(view);
    auto& s = view_state(view);
    // Dressed already, or disposed: a view is dressed once, whole.
    if (!undressed || !s.text_view) return;
    const config::Settings settings = *undressed;
    UNDRESSED.reset(view);
    GtkSourceView* text = s.text_view;
    GtkWidget* text_widget = GTK_WIDGET(text);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));

    // Above the text, where a bare view has nothing.
    base::install_display_css(gtk_widget_get_display(GTK_WIDGET(view)), "tessarin-banner-css", BANNER_CSS);
    Banner banner = build_banner();
    s.banner = banner;
    gtk_box_prepend(GTK_BOX(view), GTK_WIDGET(banner.revealer));

    show_minimap(view, settings.show_minimap);

    install_view_keys(view);

    connect_weak<void(GtkTextBuffer*)>(buffer, "modified-changed", view, [](TessarinEditorView* v) {
        auto& st = view_state(v);
        const bool modified = st.text_view && gtk_text_buffer_get_modified(
                                                  gtk_text_view_get_buffer(GTK_TEXT_VIEW(st.text_view)));
        document(v).report_modified(modified);
    });
    connect_weak<void(GtkTextBuffer*, GParamSpec*)>(buffer, "notify::cursor-position", view,
                                                    [](TessarinEditorView* v) {
                                                        auto [line, column] = cursor_line_column(v);
                                                        document(v).cursor_moved.emit(line, column);
                                                    });
    // Text given to the bare view left the buffer modified before the
    // document heard of the flag: it is told now, as it would have been.
    document(view).report_modified(gtk_text_buffer_get_modified(buffer));

    show_line_marks(text);
    install_text_menu(GTK_TEXT_VIEW(text));
    install_text_menu_click(view);
    install_caret_gestures(view);

    // The library's own styling (among it the completion rows' spacing,
    // without which a kind's icon touches the name beside it) comes with
    // its initialisation, once per process.
    gtk_source_init();
    base::install_display_css(gtk_widget_get_display(text_widget), "tessarin-completion-css", COMPLETION_CSS);
    base::install_display_css(gtk_widget_get_display(text_widget), "tessarin-text-background-css",
                              TEXT_BACKGROUND_CSS);
    GtkSourceCompletion* completion = gtk_source_view_get_completion(text);
    g_object_set(completion, "select-on-show", TRUE, nullptr);

    apply_indentation_settings(view, settings);
}

TessarinEditorView* new_editor_view(const config::Settings& settings) {
    TessarinEditorView* view = new_bare_editor_view(settings);
    dress_editor_view(view);
    return view;
}

void show_banner(TessarinEditorView* view, const std::string& message, std::vector<BannerButton> buttons) {
    auto& s = view_state(view);
    if (!s.banner) return;
    // Messages quote outside text (a file's line, a server's words).
    gtk_label_set_text(s.banner->message, base::bounded_message(message).c_str());
    GtkWidget* box = GTK_WIDGET(s.banner->buttons);
    while (GtkWidget* child = gtk_widget_get_first_child(box)) gtk_box_remove(GTK_BOX(box), child);
    for (auto& b : buttons) {
        auto* button = gtk_button_new_with_label(b.label.c_str());
        base::WeakRef<TessarinEditorView> weak(view);
        connect<void(GtkButton*)>(button, "clicked", [weak, action = std::move(b.action)](GtkButton*) {
            if (auto v = weak.lock()) {
                if (action) action(v.get());
            }
        });
        gtk_box_append(GTK_BOX(box), button);
    }
    gtk_revealer_set_reveal_child(s.banner->revealer, TRUE);
}

void hide_banner(TessarinEditorView* view) {
    auto& s = view_state(view);
    if (s.banner) gtk_revealer_set_reveal_child(s.banner->revealer, FALSE);
}

void adopt_disk_state(TessarinEditorView* view) {
    auto& s = document(view);
    if (s.file_path) {
        // A file that cannot be read whole (gone, a folder, no permission,
        // no longer a regular file) leaves the known state as it was.
        if (auto contents = base::read_file(*s.file_path))
            s.disk_state = text::disk_state_of(*s.file_path, *contents);
    }
    hide_banner(view);
}

uint32_t view_font_size(TessarinEditorView* view) {
    return view_state(view).font_size;
}

void set_view_font(TessarinEditorView* view, std::string_view family, uint32_t size) {
    auto& s = view_state(view);
    if (s.font_css) {
        const std::string css = font_css_text(family, size);
        gtk_css_provider_load_from_data(s.font_css.get(), css.data(), static_cast<gssize>(css.size()));
    }
    s.font_size = size;
}

GtkSourceMap* view_minimap(TessarinEditorView* view) {
    return view_state(view).minimap;
}

void show_minimap(TessarinEditorView* view, bool shown) {
    auto& s = view_state(view);
    if (!s.minimap) {
        if (!shown || !s.text_row || !s.text_view) return;
        auto* minimap = gtk_source_map_new();
        gtk_widget_set_size_request(minimap, 100, -1);
        map_document_while_shown(GTK_SOURCE_MAP(minimap), s.text_view);
        gtk_box_append(s.text_row, minimap);
        s.minimap = GTK_SOURCE_MAP(minimap);
    }
    gtk_widget_set_visible(GTK_WIDGET(s.minimap), shown);
}

GtkScrolledWindow* text_scroller(TessarinEditorView* view) {
    return view_state(view).scroller;
}

GtkPaned* view_split(TessarinEditorView* view) {
    return view_state(view).split;
}

void place_split_divider(TessarinEditorView* view, int preview_width) {
    auto& s = view_state(view);
    if (!s.split) return;
    base::add_tick_callback(GTK_WIDGET(s.split), [preview_width](GtkWidget* widget) {
        const int w = gtk_widget_get_width(widget);
        if (w <= 0) return true;
        const int position = w - preview_width;
        gtk_paned_set_position(GTK_PANED(widget), position < 1 ? 0 : position);
        return false;
    });
}

}  // namespace tessarin::editor

using namespace tessarin::editor;

static void tessarin_editor_view_init(TessarinEditorView* self) {
    self->state = new EditorViewState();
}

static void editor_view_dispose(GObject* object) {
    auto* self = TESSARIN_EDITOR_VIEW(object);
    auto& s = *self->state;
    // The features that attached to the document end with its closing.
    Document& document = tessarin::editor::document(self);
    document.close();

    G_OBJECT_CLASS(tessarin_editor_view_parent_class)->dispose(object);
    // The widget tree is gone; accessors now see a view without its text widget.
    s.text_view = nullptr;
    set_text_widget(self, nullptr);
    s.scroller = nullptr;
    s.minimap = nullptr;
    s.text_row = nullptr;
    s.split = nullptr;
    s.banner.reset();
}

static void editor_view_finalize(GObject* object) {
    auto* self = TESSARIN_EDITOR_VIEW(object);
    auto* s = std::exchange(self->state, nullptr);
    delete s;
    G_OBJECT_CLASS(tessarin_editor_view_parent_class)->finalize(object);
}

// The view is a box; whoever focuses a document means its text, where typing goes.
static gboolean editor_view_grab_focus(GtkWidget* widget) {
    auto* self = TESSARIN_EDITOR_VIEW(widget);
    if (self->state && self->state->text_view)
        return gtk_widget_grab_focus(GTK_WIDGET(self->state->text_view));
    return GTK_WIDGET_CLASS(tessarin_editor_view_parent_class)->grab_focus(widget);
}

static void tessarin_editor_view_class_init(TessarinEditorViewClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = editor_view_dispose;
    G_OBJECT_CLASS(klass)->finalize = editor_view_finalize;
    GTK_WIDGET_CLASS(klass)->grab_focus = editor_view_grab_focus;
}
