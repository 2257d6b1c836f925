/*
 * Asks the language server for the signature of the call being typed and shows it in a popover at
 * the cursor. Buffer signals become triggers; schedule_signature_help keeps one as pending and
 * restarts a timer, and the timeout passes it to request_signature_help, which can also be called
 * directly. Replies arrive later, so each request and each hide advances a shared generation
 * number, and a reply with an older number is dropped. The state lives in a slot on the view, and
 * the handlers and callbacks hold it weakly. install_signature_hint must run first; without it a
 * request does nothing.
 */
#include "editor/lsp/signature_hint.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/signal.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "lsp/client.h"
#include "lsp/reply.h"
#include "lsp/signature.h"

namespace tessarin::editor {

namespace {

using json = nlohmann::json;

const base::ObjectSlot<std::shared_ptr<SignatureHint>> SIGNATURE_HINT{"tessarin-signature-hint"};

// Gives nullopt when the manager or the view is gone, which the typing handler treats like a
// server without signature help.
std::optional<lsp::ServerCapabilities> capabilities_of(SignatureHint& hint) {
    auto manager = hint.manager.lock();
    auto view = hint.view.lock();
    auto served = view ? lsp_view(view.get()) : nullptr;
    if (!manager || !served) return std::nullopt;
    return manager->capabilities_for_view(*served);
}

// A prefix test, not equality: a typed ":" matches a listed "::". The check for empty text matters
// because every string starts with the empty one.
bool any_begins_with(const std::vector<std::string>& characters, std::string_view typed) {
    return std::any_of(characters.begin(), characters.end(),
                       [&](const std::string& c) { return !typed.empty() && c.starts_with(typed); });
}

// The character a keystroke typed: a one-character insertion, or an opener
// with the closer auto-closing put in with it ("()"); nothing for longer
// insertions (pastes, completions, snippets).
std::optional<std::string> typed_character(const char* text, int length) {
    // The signal's length is in bytes while this counts characters, so "é" is two bytes but still
    // one typed character.
    const glong count = g_utf8_strlen(text, length);
    if (count == 1) return std::string(text, size_t(length));
    if (count != 2) return std::nullopt;
    const char* second = g_utf8_next_char(text);
    const gunichar open = g_utf8_get_char(text);
    const gunichar close = g_utf8_get_char(second);
    constexpr std::pair<gunichar, gunichar> PAIRS[] = {{'(', ')'}, {'[', ']'},   {'{', '}'}, {'<', '>'},
                                                       {'"', '"'}, {'\'', '\''}, {'`', '`'}};
    // For "()" the second character starts one byte in, so the result is "(". Two characters that
    // form no pair, such as "ab", fall through to nullopt.
    for (auto [o, c] : PAIRS)
        if (open == o && close == c) return std::string(text, size_t(second - text));
    return std::nullopt;
}

void on_insert_text_signature_help(const std::weak_ptr<SignatureHint>& weak, const char* text, int length) {
    auto hint = weak.lock();
    if (!hint || !text || length <= 0) return;
    const auto character = typed_character(text, length);
    if (!character) return;
    const auto capabilities = capabilities_of(*hint);
    if (!capabilities || !capabilities->signature_help) return;
    const std::string& typed = *character;
    const bool visible = signature_hint_visible(*hint);
    // Trigger characters count whether or not the hint shows. Retrigger characters count only
    // while it shows, and then any other typed character still asks again as a content change,
    // since it may have moved the call to another parameter.
    if (any_begins_with(capabilities->signature_trigger_characters, typed))
        schedule_signature_help(*hint, {HintTrigger::Kind::Character, typed});
    else if (visible && any_begins_with(capabilities->signature_retrigger_characters, typed))
        schedule_signature_help(*hint, {HintTrigger::Kind::Character, typed});
    else if (visible)
        schedule_signature_help(*hint, {HintTrigger::Kind::ContentChange, {}});
}

void refresh_signature_help(const std::weak_ptr<SignatureHint>& weak) {
    auto hint = weak.lock();
    if (hint && signature_hint_visible(*hint))
        schedule_signature_help(*hint, {HintTrigger::Kind::ContentChange, {}});
}

// Typing moves the cursor as well. While a trigger is already pending the move is ignored, so it
// does not lengthen the wait that the keystroke began.
void refresh_signature_help_if_idle(const std::weak_ptr<SignatureHint>& weak) {
    auto hint = weak.lock();
    if (hint && signature_hint_visible(*hint) && !hint->pending)
        schedule_signature_help(*hint, {HintTrigger::Kind::ContentChange, {}});
}

void on_signature_hint_timeout(const std::weak_ptr<SignatureHint>& weak) {
    auto hint = weak.lock();
    if (!hint) return;
    // Emptied before the request goes out, so that the next cursor move finds nothing pending and
    // can schedule again.
    auto trigger = std::exchange(hint->pending, std::nullopt);
    auto view = hint->view.lock();
    if (trigger && view) request_signature_help(view.get(), *trigger);
}

// Points the popover at the cursor and shows it.
void place_and_show(SignatureHint& hint) {
    GtkTextView* text = GTK_TEXT_VIEW(hint.text_view);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    GdkRectangle location;
    gtk_text_view_get_iter_location(text, &cursor, &location);
    int x = 0;
    int y = 0;
    // The cursor's location is in buffer coordinates, but the popover is a child of the text
    // widget and needs widget coordinates. With the text scrolled down 400 pixels, a cursor at
    // buffer y 500 is pointed at near y 100.
    gtk_text_view_buffer_to_window_coords(text, GTK_TEXT_WINDOW_WIDGET, location.x, location.y, &x, &y);
    const GdkRectangle pointing{x, y, 1, std::max(1, location.height)};
    gtk_popover_set_pointing_to(hint.popover, &pointing);
    // A popover already showing is only placed anew. One that is hidden pops up only if the text
    // widget is mapped, because a reply can arrive after its tab or window was hidden.
    if (gtk_widget_get_visible(GTK_WIDGET(hint.popover)))
        gtk_popover_present(hint.popover);
    else if (gtk_widget_get_mapped(GTK_WIDGET(hint.text_view)))
        gtk_popover_popup(hint.popover);
}

// The caller has already advanced the generation. Each way out before the request hides the hint,
// so that an old signature does not stay up for a place that can no longer be asked about.
void fetch_signature_help(TessarinEditorView* view, const std::shared_ptr<SignatureHint>& hint,
                          uint64_t generation, const HintTrigger& trigger, bool was_visible) {
    auto manager = hint->manager.lock();
    auto served = lsp_view(view);
    if (!manager || !served) {
        hide_signature_hint(*hint);
        return;
    }
    auto document = manager->check_lsp_feature(served.get(), lsp::LspFeature::SignatureHelp);
    if (!document || !*document || !(*document)->client) {
        hide_signature_hint(*hint);
        return;
    }
    const auto& client = (*document)->client;
    // Copied into the reply handler too, so the reply's offsets are read in the same units the
    // cursor position was sent in.
    const lsp::PositionEncoding encoding = client->capabilities().position_encoding;
    auto cursor = cursor_iter(view);
    if (!cursor) {
        hide_signature_hint(*hint);
        return;
    }
    json params =
        lsp::text_document_position_params((*document)->uri, lsp_position_of_iter(view, &*cursor, encoding));
    params["context"] = signature_help_context(trigger, was_visible);
    lsp::Reply reply =
        client->request("textDocument/signatureHelp", std::move(params), lsp::POPUP_REPLY_LIMIT);
    std::weak_ptr<SignatureHint> weak = hint;
    lsp::await_response(reply, [weak, generation, encoding](lsp::ReplyOutcome outcome) {
        auto hint = weak.lock();
        // If request 5 is under way and a hide moves the generation to 6, the reply to 5 ends here
        // and cannot bring the hint back. The label is null once the text widget has been
        // destroyed.
        if (!hint || hint->generation != generation || !hint->label) return;
        std::optional<lsp::SignatureHelp> help;
        // A failed outcome leaves help empty, so failures and replies without a signature share
        // the hiding path below.
        if (outcome) help = lsp::read_signature_help(*outcome, encoding);
        if (!help || !hint->view.lock()) {
            hide_signature_hint(*hint);
            return;
        }
        const std::string markup = lsp::signature_markup(*help);
        gtk_label_set_markup(hint->label, markup.c_str());
        place_and_show(*hint);
    });
}

}  // namespace

json signature_help_context(const HintTrigger& trigger, bool retrigger) {
    json context = json::object();
    switch (trigger.kind) {
        case HintTrigger::Kind::Invoked: context["triggerKind"] = 1; break;
        case HintTrigger::Kind::Character:
            context["triggerKind"] = 2;
            context["triggerCharacter"] = trigger.character;
            break;
        case HintTrigger::Kind::ContentChange: context["triggerKind"] = 3; break;
    }
    // Independent of the kind: a "(" typed while a hint already shows gives triggerKind 2 with
    // isRetrigger true.
    context["isRetrigger"] = retrigger;
    return context;
}

bool signature_hint_visible(const SignatureHint& hint) {
    // The popover is null before installation finishes and after the text widget is destroyed;
    // both count as not visible.
    return hint.popover && gtk_widget_get_visible(GTK_WIDGET(hint.popover));
}

void schedule_signature_help(SignatureHint& hint, HintTrigger trigger) {
    // If "(" is pending and a deletion follows 20 ms later, "(" stays the trigger, so the server
    // still learns which character was typed, but the wait starts over. A newer typed character
    // replaces an older one.
    const bool keep = hint.pending && hint.pending->kind == HintTrigger::Kind::Character &&
                      trigger.kind == HintTrigger::Kind::ContentChange;
    if (!keep) hint.pending = std::move(trigger);
    auto view = hint.view.lock();
    // The timer needs a weak pointer, which a plain reference cannot give, so the shared one is
    // fetched from the view's slot. If the view is gone the weak pointer is empty and the timeout
    // does nothing.
    auto shared = view ? signature_hint(view.get()) : nullptr;
    std::weak_ptr<SignatureHint> weak = shared;
    // The wait also means the request is built from the main loop after the edit has finished, so
    // it reads the cursor where the edit left it.
    hint.timer.start(SIGNATURE_HINT_DELAY_MS, [weak] { on_signature_hint_timeout(weak); });
}

void request_signature_help(TessarinEditorView* view, HintTrigger trigger) {
    auto hint = view ? signature_hint(view) : nullptr;
    if (!hint || !hint->view.lock()) return;
    // Outdates any reply still awaited. A pending trigger and its timer are left alone; if they
    // fire later, their request outdates this one in turn.
    const uint64_t generation = ++hint->generation;
    fetch_signature_help(view, hint, generation, trigger, signature_hint_visible(*hint));
}

void hide_signature_hint(SignatureHint& hint) {
    // Advanced even when nothing shows, because a reply on its way could otherwise open the
    // popover after the hide. Clearing the trigger and stopping the timer cancel a request not yet
    // sent.
    ++hint.generation;
    hint.pending.reset();
    hint.timer.stop();
    if (signature_hint_visible(hint)) gtk_popover_popdown(hint.popover);
}

std::shared_ptr<SignatureHint> signature_hint(TessarinEditorView* view) {
    // find only looks, so asking about a view without a hint does not create an empty one.
    auto* slot = view ? SIGNATURE_HINT.find(view) : nullptr;
    return slot ? *slot : nullptr;
}

void install_signature_hint(TessarinEditorView* view, std::weak_ptr<lsp::LspManager> manager) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    // A second call returns here, which keeps the signal handlers below from being connected
    // twice.
    if (!text || signature_hint(view)) return;
    auto hint = std::make_shared<SignatureHint>();
    hint->view.set(view);
    hint->manager = std::move(manager);
    hint->text_view = text;
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 90);
    gtk_widget_set_margin_start(label, 8);
    gtk_widget_set_margin_end(label, 8);
    gtk_widget_set_margin_top(label, 4);
    gtk_widget_set_margin_bottom(label, 4);
    GtkWidget* popover = gtk_popover_new();
    gtk_popover_set_child(GTK_POPOVER(popover), label);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_TOP);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    // An autohiding popover would take the keyboard and close on a click outside it. This one must
    // leave typing in the text, so it takes no focus, and with targeting off pointer events pass
    // through to the text beneath.
    gtk_popover_set_autohide(GTK_POPOVER(popover), FALSE);
    gtk_widget_set_focusable(popover, FALSE);
    gtk_widget_set_can_target(popover, FALSE);
    gtk_widget_add_css_class(popover, "signature-hint");
    gtk_widget_set_parent(popover, GTK_WIDGET(text));
    hint->popover = GTK_POPOVER(popover);
    hint->label = GTK_LABEL(label);
    // The handlers below reach the hint through weak pointers, so this slot is what keeps it alive
    // once the function returns.
    SIGNATURE_HINT.get(view) = hint;

    std::weak_ptr<SignatureHint> weak = hint;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        buffer, "insert-text", [weak](GtkTextBuffer*, GtkTextIter*, char* inserted, int length) {
            on_insert_text_signature_help(weak, inserted, length);
        });
    base::connect<void(GtkTextBuffer*, GtkTextIter*, GtkTextIter*)>(
        buffer, "delete-range",
        [weak](GtkTextBuffer*, GtkTextIter*, GtkTextIter*) { refresh_signature_help(weak); });
    base::connect<void(GObject*, GParamSpec*)>(
        buffer, "notify::cursor-position",
        [weak](GObject*, GParamSpec*) { refresh_signature_help_if_idle(weak); });
    GtkEventController* keys = gtk_event_controller_key_new();
    // The capture phase sees Escape before the text widget's own key handling can consume it.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed", [weak](GtkEventControllerKey*, guint key, guint, GdkModifierType) -> gboolean {
            auto h = weak.lock();
            if (h && key == GDK_KEY_Escape && signature_hint_visible(*h)) hide_signature_hint(*h);
            // The key is never consumed: Escape hides the hint and still does whatever else it
            // does in the editor.
            return FALSE;
        });
    gtk_widget_add_controller(GTK_WIDGET(text), keys);
    GtkEventController* focus = gtk_event_controller_focus_new();
    base::connect<void(GtkEventControllerFocus*)>(focus, "leave", [weak](GtkEventControllerFocus*) {
        if (auto h = weak.lock()) hide_signature_hint(*h);
    });
    gtk_widget_add_controller(GTK_WIDGET(text), focus);
    // Covers the text being hidden without the focus leaving it; hiding also cancels a request
    // that is waiting on the timer.
    base::connect<void(GtkWidget*)>(text, "unmap", [weak](GtkWidget*) {
        if (auto h = weak.lock()) hide_signature_hint(*h);
    });
    // A popover must leave its parent before the parent goes.
    base::connect<void(GtkWidget*)>(text, "destroy", [weak](GtkWidget*) {
        auto h = weak.lock();
        if (!h || !h->popover) return;
        h->timer.stop();
        gtk_widget_unparent(GTK_WIDGET(h->popover));
        // With these null, signature_hint_visible answers false and a late reply stops at its
        // label check, so code still holding the hint does not touch widgets that are gone.
        h->popover = nullptr;
        h->label = nullptr;
    });
}

}  // namespace tessarin::editor
