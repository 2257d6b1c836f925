/*
 * Answers GtkSourceView's hover requests for one editor view by joining the diagnostics marked at
 * the hovered offset with the language server's hover reply in one box. install_lsp_hover comes
 * first: it makes the provider object, fills its state and registers it. Each hover then enters at
 * hover_populate_async, which packs that state into a HoverInput for hover_task. The diagnostics
 * are read at once, the server is asked if it offers hovers, and the done callback completes the
 * GTask that hover_populate_finish reads.
 */
#include "editor/lsp/hover.h"

#include <fmt/format.h>

#include <utility>

#include "base/signal.h"
#include "base/text.h"
#include "base/widget.h"
#include "editor/lsp/diagnostics.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "lsp/client.h"
#include "lsp/diagnostics.h"
#include "lsp/markup.h"
#include "lsp/reply.h"

namespace {

// GObject hands out zeroed memory and runs no C++ constructors, so these members live in a block
// of their own, made with new in the instance's init and deleted in its finalize.
struct HoverProviderState {
    // Weak, because the provider is held in a slot of the view: a strong reference back would keep
    // both alive.
    tessarin::base::WeakRef<TessarinEditorView> view;
    std::weak_ptr<tessarin::lsp::LspManager> manager;
    std::string quick_fix_action;
};

}  // namespace

struct _TessarinLspHoverProvider {
    GObject parent_instance;
    HoverProviderState* state;
};

static void hover_provider_iface_init(GtkSourceHoverProviderInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(TessarinLspHoverProvider, tessarin_lsp_hover_provider, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GTK_SOURCE_TYPE_HOVER_PROVIDER,
                                                    hover_provider_iface_init))

namespace tessarin::editor {

namespace {

const char* severity_word(lsp::DiagnosticSeverity severity) {
    switch (severity) {
        case lsp::DiagnosticSeverity::Error: return "error";
        case lsp::DiagnosticSeverity::Warning: return "warning";
        default: return "info";
    }
}

GtkWidget* hover_label() {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    // Comes after set_selectable, which makes a label focusable: the text can be selected with the
    // pointer, but the label takes no keyboard focus.
    gtk_widget_set_focusable(label, FALSE);
    return label;
}

// Whether the view's window has the window action (prefix "win") enabled.
bool window_action_enabled(TessarinEditorView* view, std::string_view detailed) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    const size_t dot = detailed.find('.');
    // Only the part after the first dot is looked up, among the window's own actions: "win.fix"
    // has its dot at 3 and gives "fix". A view outside a window, or a name without a dot, counts
    // as not enabled.
    if (!root || !G_IS_ACTION_MAP(root) || dot == std::string_view::npos) return false;
    const std::string name(detailed.substr(dot + 1));
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(root), name.c_str());
    return action && g_action_get_enabled(action);
}

}  // namespace

GtkWidget* hover_box(TessarinEditorView* view, const std::vector<lsp::Diagnostic>& diagnostics,
                     const std::string& quick_fix_action, int32_t offset, const std::string& markup) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_start(box, 8);
    gtk_widget_set_margin_end(box, 8);
    gtk_widget_set_margin_top(box, 6);
    gtk_widget_set_margin_bottom(box, 6);
    for (const lsp::Diagnostic& d : diagnostics) {
        GtkWidget* label = hover_label();
        const std::string text =
            base::make_valid_utf8(fmt::format("{}: {}", severity_word(d.severity), lsp::diagnostic_text(d)));
        // Set as plain text, so that < and & in a message show as they are; GTK wants valid UTF-8,
        // hence the conversion above.
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
        if (d.severity == lsp::DiagnosticSeverity::Error) gtk_widget_add_css_class(label, "error");
        if (d.severity == lsp::DiagnosticSeverity::Warning) gtk_widget_add_css_class(label, "warning");
        gtk_box_append(GTK_BOX(box), label);
    }
    if (!diagnostics.empty() && !quick_fix_action.empty()) {
        const std::string text =
            base::text_with_first_accelerator(GTK_WIDGET(view), "Quick Fix…", quick_fix_action);
        GtkWidget* button = gtk_button_new_with_label(text.c_str());
        gtk_widget_add_css_class(button, "flat");
        gtk_widget_set_halign(button, GTK_ALIGN_START);
        // Another part of the program binds the action; until it does the
        // button has nothing to open.
        gtk_widget_set_sensitive(button, window_action_enabled(view, quick_fix_action));
        base::connect<void(GtkButton*)>(
            button, "clicked",
            [weak = base::WeakRef<TessarinEditorView>(view), offset, quick_fix_action](GtkButton*) {
                on_hover_quick_fix_clicked(weak, offset, quick_fix_action);
            });
        gtk_box_append(GTK_BOX(box), button);
    }
    if (!markup.empty()) {
        // The button is only made when there are diagnostics, so this one test covers whatever may
        // stand above the markup.
        if (!diagnostics.empty()) gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
        GtkWidget* label = hover_label();
        gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
        gtk_box_append(GTK_BOX(box), label);
    }
    return box;
}

void on_hover_quick_fix_clicked(const base::WeakRef<TessarinEditorView>& weak, int32_t offset,
                                const std::string& action) {
    auto view = weak.lock();
    if (!view) return;
    if (GtkSourceView* text = text_widget(view.get())) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
        GtkTextIter at;
        // The offset dates from the hover; if the text has become shorter than that since, GTK
        // gives the end of the buffer.
        gtk_text_buffer_get_iter_at_offset(buffer, &at, offset);
        gtk_text_buffer_place_cursor(buffer, &at);
        gtk_widget_grab_focus(GTK_WIDGET(text));
    }
    // The action gets no parameter, so the hovered place reaches it through the cursor set above.
    gtk_widget_activate_action(GTK_WIDGET(view.get()), action.c_str(), nullptr);
}

// Calls done before returning when no server reply is needed, otherwise from the reply's callback,
// so a caller must be ready for both.
void hover_task(HoverInput input, std::function<void(bool shown)> done) {
    TessarinEditorView* view = input.view.get();
    if (!view || !input.offset || !text_widget(view) || !input.display) {
        done(false);
        return;
    }
    const int32_t offset = *input.offset;
    // Copies taken now: edits or a new publication during the wait for the server do not change
    // what this hover shows.
    std::vector<lsp::Diagnostic> diagnostics = diagnostics_in_range(view, offset, offset);
    auto manager = input.manager.lock();
    auto served = lsp_view(view);
    bool quick_fix = false;
    std::shared_ptr<lsp::DocumentSync> document;
    if (manager && served) {
        const auto capabilities = manager->capabilities_for_view(*served);
        quick_fix = capabilities && capabilities->code_actions;
        document = manager->synced_document(*served);
    }
    // An empty name is how hover_box learns to leave the button out.
    const std::string action = quick_fix ? input.quick_fix_action : std::string();
    // Owns all it uses, as input is gone once hover_task returns: the references keep the view and
    // the display alive until the reply comes.
    auto finish = [view = input.view, display = base::take_ref(input.display), diagnostics, action, offset,
                   done](std::string markup) {
        markup = lsp::showable_markup(lsp::cut_hover_markup(markup));
        // Tested only after both steps above, so a reply they reduce to nothing counts as no hover
        // text.
        if (diagnostics.empty() && markup.empty()) {
            done(false);
            return;
        }
        gtk_source_hover_display_append(display.get(),
                                        hover_box(view.get(), diagnostics, action, offset, markup));
        done(true);
    };
    // With no server hover to ask for, the diagnostics show alone, or done(false) is called when
    // there are none either.
    if (!document || !document->client || !document->client->capabilities().hover) {
        finish({});
        return;
    }
    GtkTextBuffer* buffer = text_buffer(view);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, offset);
    const lsp::PositionEncoding encoding = document->client->capabilities().position_encoding;
    // The buffer counts characters, the server columns in its own encoding: after one emoji at the
    // start of a line, the character offset is 1 but the column is 2 in UTF-16 and 4 in UTF-8.
    const lsp::LspPosition position = lsp_position_of_iter(view, &iter, encoding);
    lsp::Reply reply = document->client->request("textDocument/hover",
                                                 lsp::text_document_position_params(document->uri, position),
                                                 lsp::POPUP_REPLY_LIMIT);
    // A failed outcome becomes empty markup, so the diagnostics found earlier still show.
    lsp::await_response(reply, [finish](lsp::ReplyOutcome outcome) {
        finish(outcome ? lsp::hover_contents_markup(*outcome) : std::string());
    });
}

namespace {

const base::ObjectSlot<base::Ref<TessarinLspHoverProvider>> HOVER_PROVIDER{"tessarin-lsp-hover"};

}  // namespace

void install_lsp_hover(TessarinEditorView* view, std::weak_ptr<lsp::LspManager> manager,
                       std::string quick_fix_action) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    if (!text) return;
    // A reference into the slot, so the assignment below stores the provider there. A filled slot
    // means a repeated call, which leaves the first manager and action in place.
    auto& slot = HOVER_PROVIDER.get(view);
    if (slot) return;
    slot = base::adopt_ref(static_cast<TessarinLspHoverProvider*>(
        g_object_new(tessarin_lsp_hover_provider_get_type(), nullptr)));
    slot.get()->state->view.set(view);
    slot.get()->state->manager = std::move(manager);
    slot.get()->state->quick_fix_action = std::move(quick_fix_action);
    // Registered last, so that no hover can reach the provider before its state is filled in.
    gtk_source_hover_add_provider(gtk_source_view_get_hover(text), GTK_SOURCE_HOVER_PROVIDER(slot.get()));
}

}  // namespace tessarin::editor

static void hover_populate_async(GtkSourceHoverProvider* provider, GtkSourceHoverContext* context,
                                 GtkSourceHoverDisplay* display, GCancellable* cancellable,
                                 GAsyncReadyCallback callback, gpointer user_data) {
    namespace editor = tessarin::editor;
    // The cancellable goes to the task alone, not to the server request; g_task_propagate_boolean
    // reports a cancelled hover as an error even if a result came.
    GTask* task = g_task_new(provider, cancellable, callback, user_data);
    HoverProviderState* state = TESSARIN_LSP_HOVER_PROVIDER(provider)->state;
    editor::HoverInput input;
    input.view = state->view.lock();
    input.display = display;
    input.manager = state->manager;
    input.quick_fix_action = state->quick_fix_action;
    GtkTextIter iter;
    // Without a place the offset stays empty, and hover_task answers done(false).
    if (gtk_source_hover_context_get_iter(context, &iter)) input.offset = gtk_text_iter_get_offset(&iter);
    editor::hover_task(std::move(input), [task](bool shown) {
        if (shown)
            g_task_return_boolean(task, TRUE);
        else
            g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "nothing to show");
        // Drops the reference from g_task_new, which the callback has held since then; done must
        // therefore run exactly once for each task.
        g_object_unref(task);
    });
}

static gboolean hover_populate_finish(GtkSourceHoverProvider*, GAsyncResult* result, GError** error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

static void hover_provider_iface_init(GtkSourceHoverProviderInterface* iface) {
    iface->populate_async = hover_populate_async;
    iface->populate_finish = hover_populate_finish;
}

static void tessarin_lsp_hover_provider_init(TessarinLspHoverProvider* self) {
    self->state = new HoverProviderState();
}

// A running GTask holds a reference to its source object, so the state is not deleted while a
// hover still waits for its reply.
static void hover_provider_finalize(GObject* object) {
    delete TESSARIN_LSP_HOVER_PROVIDER(object)->state;
    G_OBJECT_CLASS(tessarin_lsp_hover_provider_parent_class)->finalize(object);
}

static void tessarin_lsp_hover_provider_class_init(TessarinLspHoverProviderClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = hover_provider_finalize;
}
