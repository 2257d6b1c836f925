#pragma once
// The signature hint of an editor view: while the user types a call's
// arguments, the called function's signature shows above the cursor with
// the current parameter in bold and underlined. Typed trigger characters
// (and, while it shows, retrigger characters, edits and cursor moves) ask
// the view's server 60 ms after the last keystroke; Escape, the focus
// leaving the text, and an empty or failed reply hide it.

#include <gtksourceview/gtksource.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "lsp/manager.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// The quiet after the last keystroke before a hint is asked for.
inline constexpr guint SIGNATURE_HINT_DELAY_MS = 60;

// What asked for a hint.
struct HintTrigger {
    enum class Kind : uint8_t { Invoked, Character, ContentChange };
    Kind kind = Kind::Invoked;
    // The typed character of a Character trigger.
    std::string character;
    bool operator==(const HintTrigger&) const = default;
};

struct SignatureHint {
    base::WeakRef<TessarinEditorView> view;
    std::weak_ptr<lsp::LspManager> manager;
    GtkSourceView* text_view = nullptr;
    GtkPopover* popover = nullptr;
    GtkLabel* label = nullptr;
    // Every request and every hide moves it on; a reply counts only while
    // it is still its request's.
    uint64_t generation = 0;
    base::Timeout timer;
    std::optional<HintTrigger> pending;
};

// Makes the view's hint and connects its handlers; once per view.
void install_signature_hint(TessarinEditorView* view, std::weak_ptr<lsp::LspManager> manager);
// The view's hint; null before install_signature_hint.
std::shared_ptr<SignatureHint> signature_hint(TessarinEditorView* view);

// The request's "context": triggerKind 1 (invoked), 2 with the
// triggerCharacter (typed), 3 (content change), and isRetrigger.
nlohmann::json signature_help_context(const HintTrigger& trigger, bool retrigger);

// Debounces a request: a pending typed character survives a content change
// that follows it; the 60 ms wait starts again.
void schedule_signature_help(SignatureHint& hint, HintTrigger trigger);
// Asks the view's server now (a completion that opened a call does this).
void request_signature_help(TessarinEditorView* view, HintTrigger trigger);
// Hides the hint and makes any reply still awaited stale.
void hide_signature_hint(SignatureHint& hint);
// Whether the hint shows.
bool signature_hint_visible(const SignatureHint& hint);

}  // namespace tessarin::editor
