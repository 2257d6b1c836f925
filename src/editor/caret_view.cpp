/*
 * Defines a source view widget that carries a list of extra carets and an optional preferred x.
 * This state is a C++ object, so the GObject structure holds just a pointer to it: init makes it
 * and finalize deletes it. The accessors return references into the state, good only while the
 * widget lives.
 */
#include "editor/caret_view.h"

#include "editor/view.h"

namespace {

struct CaretViewState {
    std::vector<tessarin::editor::ExtraCaret> carets;
    std::optional<int32_t> main_preferred_x;
};

}  // namespace

struct _TessarinCaretView {
    GtkSourceView parent_instance;
    CaretViewState* state;
};

G_DEFINE_FINAL_TYPE(TessarinCaretView, tessarin_caret_view, GTK_SOURCE_TYPE_VIEW)

static void tessarin_caret_view_init(TessarinCaretView* self) {
    self->state = new CaretViewState();
}

static void caret_view_finalize(GObject* object) {
    auto* self = TESSARIN_CARET_VIEW(object);
    // Drops the list's references only; the marks leave the buffer through
    // the caret operations, not here.
    delete self->state;
    self->state = nullptr;
    // Chaining up comes last, since the parent classes tear down the rest of the object.
    G_OBJECT_CLASS(tessarin_caret_view_parent_class)->finalize(object);
}

static void tessarin_caret_view_class_init(TessarinCaretViewClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = caret_view_finalize;
}

namespace tessarin::editor {

GType caret_view_type() {
    return tessarin_caret_view_get_type();
}

GtkWidget* new_caret_view(GtkSourceBuffer* buffer) {
    return GTK_WIDGET(g_object_new(tessarin_caret_view_get_type(), "buffer", buffer, nullptr));
}

std::vector<ExtraCaret>& extra_carets(TessarinCaretView* widget) {
    return widget->state->carets;
}

std::optional<int32_t>& main_preferred_x(TessarinCaretView* widget) {
    return widget->state->main_preferred_x;
}

base::Ref<TessarinCaretView> caret_view(TessarinEditorView* view) {
    if (!view) return {};
    GtkSourceView* text = view_state(view).text_view;
    // A text view of another type gives an empty reference, so callers must check before using it.
    if (!text || !TESSARIN_IS_CARET_VIEW(text)) return {};
    return base::take_ref(TESSARIN_CARET_VIEW(text));
}

}  // namespace tessarin::editor
