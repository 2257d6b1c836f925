#include "ui/statusbar.h"

#include <fmt/format.h>

#include <string>

#include "base/gobject.h"
#include "base/main_loop.h"

namespace {

struct StatusBarState {
    // The word and character counts arrive with the window-commands work;
    // their cache and timer live here beside the other fields.
    GtkLabel* position_label = nullptr;
    GtkLabel* selection_label = nullptr;
    GtkLabel* language_label = nullptr;
    GtkLabel* encoding_field = nullptr;
    GtkLabel* line_ending_label = nullptr;
    GtkLabel* indentation_label = nullptr;
    GtkLabel* problems_label = nullptr;
    GtkLabel* message_label = nullptr;
    GtkLabel* git_label = nullptr;
    tessarin::base::Timeout message_timer;
    GtkLabel* recording_label = nullptr;
    GtkLabel* counts_label = nullptr;
    tessarin::base::Timeout counts_timer;
};

}  // namespace

struct _TessarinStatusBar {
    GtkBox parent_instance;
    StatusBarState* state;
};

G_DEFINE_FINAL_TYPE(TessarinStatusBar, tessarin_status_bar, GTK_TYPE_BOX)

namespace {

GtkLabel* dim_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_add_css_class(label, "dim-label");
    return GTK_LABEL(label);
}

GtkWidget* separator() {
    return gtk_separator_new(GTK_ORIENTATION_VERTICAL);
}

// A click anywhere on the label (on release) activates a window action; the
// action is looked up from the label, so it is found in the label's window.
void activate_on_click(GtkLabel* label, const char* action) {
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    tessarin::base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "released", [label, action = std::string(action)](GtkGestureClick*, int, double, double) {
            gtk_widget_activate_action(GTK_WIDGET(label), action.c_str(), nullptr);
        });
    gtk_widget_add_controller(GTK_WIDGET(label), GTK_EVENT_CONTROLLER(click));
    gtk_widget_set_cursor_from_name(GTK_WIDGET(label), "pointer");
}

gboolean query_recording_tooltip(GtkWidget*, int, int, gboolean, GtkTooltip* tooltip, gpointer) {
    // The accelerator belongs in this text once the shortcut tables exist;
    // until then the plain instruction is shown.
    gtk_tooltip_set_text(tooltip, "Stop with Edit \u25b8 Macros \u25b8 Record Macro");
    return TRUE;
}

void tessarin_status_bar_build(TessarinStatusBar* self) {
    StatusBarState& s = *self->state;
    GtkBox* box = GTK_BOX(self);
    GtkWidget* widget = GTK_WIDGET(self);
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_HORIZONTAL);
    gtk_box_set_spacing(box, 12);
    gtk_widget_set_margin_start(widget, 8);
    gtk_widget_set_margin_end(widget, 8);
    gtk_widget_set_margin_top(widget, 4);
    gtk_widget_set_margin_bottom(widget, 4);
    gtk_widget_add_css_class(widget, "statusbar");

    s.position_label = dim_label("Ln 1, Col 1");
    s.counts_label = dim_label("");
    s.selection_label = dim_label("");

    s.recording_label = GTK_LABEL(gtk_label_new("\u25cf Recording macro"));
    gtk_widget_add_css_class(GTK_WIDGET(s.recording_label), "error");
    gtk_widget_set_visible(GTK_WIDGET(s.recording_label), FALSE);
    gtk_widget_set_has_tooltip(GTK_WIDGET(s.recording_label), TRUE);
    g_signal_connect(s.recording_label, "query-tooltip", G_CALLBACK(query_recording_tooltip), nullptr);

    s.message_label = GTK_LABEL(gtk_label_new(""));
    gtk_label_set_ellipsize(s.message_label, PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(s.message_label, 0.0f);
    gtk_widget_set_hexpand(GTK_WIDGET(s.message_label), TRUE);
    gtk_widget_set_visible(GTK_WIDGET(s.message_label), FALSE);

    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);

    s.problems_label = dim_label("");
    gtk_label_set_ellipsize(s.problems_label, PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(s.problems_label, 48);
    activate_on_click(s.problems_label, "win.show-problems");

    s.git_label = dim_label("");
    gtk_widget_set_visible(GTK_WIDGET(s.git_label), FALSE);

    s.language_label = dim_label("Plain Text");
    gtk_widget_set_tooltip_text(GTK_WIDGET(s.language_label), "Click to change the document's language");
    activate_on_click(s.language_label, "win.choose-language");

    s.encoding_field = dim_label("UTF-8");
    s.line_ending_label = dim_label("LF");
    s.indentation_label = dim_label("Spaces: 4");

    GtkWidget* children[] = {
        GTK_WIDGET(s.position_label),
        separator(),
        GTK_WIDGET(s.counts_label),
        GTK_WIDGET(s.selection_label),
        GTK_WIDGET(s.recording_label),
        GTK_WIDGET(s.message_label),
        spacer,
        GTK_WIDGET(s.problems_label),
        GTK_WIDGET(s.git_label),
        GTK_WIDGET(s.language_label),
        separator(),
        GTK_WIDGET(s.encoding_field),
        separator(),
        GTK_WIDGET(s.line_ending_label),
        separator(),
        GTK_WIDGET(s.indentation_label),
    };
    for (GtkWidget* child : children) gtk_box_append(box, child);
}

void tessarin_status_bar_finalize(GObject* object) {
    TessarinStatusBar* self = TESSARIN_STATUS_BAR(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(tessarin_status_bar_parent_class)->finalize(object);
}

void tessarin_status_bar_dispose(GObject* object) {
    // A pending timeout must not outlive the labels it touches.
    TessarinStatusBar* self = TESSARIN_STATUS_BAR(object);
    if (self->state) {
        self->state->message_timer.stop();
        self->state->counts_timer.stop();
    }
    G_OBJECT_CLASS(tessarin_status_bar_parent_class)->dispose(object);
}

}  // namespace

static void tessarin_status_bar_class_init(TessarinStatusBarClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tessarin_status_bar_dispose;
    G_OBJECT_CLASS(klass)->finalize = tessarin_status_bar_finalize;
    gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), GTK_ACCESSIBLE_ROLE_GROUP);
}

static void tessarin_status_bar_init(TessarinStatusBar* self) {
    self->state = new StatusBarState();
    tessarin_status_bar_build(self);
    gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_LABEL, "Status bar", -1);
}

namespace tessarin::ui {

StatusBar* new_status_bar() {
    return TESSARIN_STATUS_BAR(g_object_new(TESSARIN_TYPE_STATUS_BAR, nullptr));
}

void show_status_message(StatusBar* bar, std::string_view text) {
    if (!bar) return;
    StatusBarState& s = *bar->state;
    const std::string owned(text);
    gtk_label_set_text(s.message_label, owned.c_str());
    gtk_widget_set_tooltip_text(GTK_WIDGET(s.message_label), owned.c_str());
    gtk_widget_set_visible(GTK_WIDGET(s.message_label), TRUE);
    // The timeout holds the bar weakly; dispose stops it in any case.
    base::WeakRef<StatusBar> weak(bar);
    s.message_timer.start(STATUS_MESSAGE_MS, [weak] {
        if (auto strong = weak.lock())
            gtk_widget_set_visible(GTK_WIDGET(strong->state->message_label), FALSE);
    });
}

void set_position(StatusBar* bar, unsigned line, unsigned column) {
    if (!bar) return;
    gtk_label_set_text(bar->state->position_label, fmt::format("Ln {}, Col {}", line, column).c_str());
}

void set_selected_lines(StatusBar* bar, unsigned count) {
    if (!bar) return;
    const std::string text = count >= 2 ? fmt::format("{} lines selected", count) : std::string();
    gtk_label_set_text(bar->state->selection_label, text.c_str());
}

void set_cursor_count(StatusBar* bar, unsigned count) {
    if (!bar || count < 2) return;
    gtk_label_set_text(bar->state->selection_label, fmt::format("{} cursors", count).c_str());
}

GtkLabel* position_label(StatusBar* bar) {
    return bar->state->position_label;
}
GtkLabel* selection_label(StatusBar* bar) {
    return bar->state->selection_label;
}
GtkLabel* counts_label(StatusBar* bar) {
    return bar->state->counts_label;
}
GtkLabel* recording_label(StatusBar* bar) {
    return bar->state->recording_label;
}
GtkLabel* message_label(StatusBar* bar) {
    return bar->state->message_label;
}
GtkLabel* problems_label(StatusBar* bar) {
    return bar->state->problems_label;
}
GtkLabel* git_label(StatusBar* bar) {
    return bar->state->git_label;
}
GtkLabel* language_label(StatusBar* bar) {
    return bar->state->language_label;
}
GtkLabel* encoding_field(StatusBar* bar) {
    return bar->state->encoding_field;
}
GtkLabel* line_ending_label(StatusBar* bar) {
    return bar->state->line_ending_label;
}
GtkLabel* indentation_label(StatusBar* bar) {
    return bar->state->indentation_label;
}

bool message_pending(StatusBar* bar) {
    return bar && bar->state->message_timer.active();
}

}  // namespace tessarin::ui
