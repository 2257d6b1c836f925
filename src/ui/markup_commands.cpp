/*
 * Connects the Markup menu's action names to edits of the current view. Bold and italic look at
 * the document's language on each call, while the other commands are made from two templates and a
 * set of tag constants. Adding a command takes an entry in the action table and a binding under
 * the same name.
 */
#include "ui/markup_commands.h"

#include <string_view>

#include "editor/emphasis.h"
#include "editor/view_access.h"
#include "ui/actions.h"

namespace tessarin::ui {

namespace {

bool is_markdown(TessarinEditorView* view) {
    return editor::language_id(view) == "markdown";
}

// The language is asked for on every call, so the same action follows the user from a Markdown tab
// to an HTML one. Only the Markdown branch uses the kind, and only the other one uses the tags.
void emphasis_or_tags(MainWindow* window, editor::EmphasisKind kind, std::string_view open,
                      std::string_view close) {
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    if (is_markdown(view))
        editor::toggle_emphasis(view, kind);
    else
        editor::wrap_selection(view, open, close);
}

// The tags are template arguments, so each pair gives a plain function that takes just the window,
// the same shape as markup_bold.
template <const char* OPEN, const char* CLOSE>
void wrap_in(MainWindow* window) {
    if (TessarinEditorView* view = current_view(window)) editor::wrap_selection(view, OPEN, CLOSE);
}

template <const char* TEXT>
void insert_tag(MainWindow* window) {
    if (TessarinEditorView* view = current_view(window)) editor::insert_at_cursor(view, TEXT);
}

// These are named arrays because a string literal cannot be a template argument.
constexpr char CODE[] = "<code>", CODE_END[] = "</code>";
constexpr char P[] = "<p>", P_END[] = "</p>";
constexpr char H1[] = "<h1>", H1_END[] = "</h1>";
constexpr char H2[] = "<h2>", H2_END[] = "</h2>";
constexpr char H3[] = "<h3>", H3_END[] = "</h3>";
// The line breaks belong to the tags: wrapping "a" gives <ul>, "a" and </ul> on three lines.
constexpr char UL[] = "<ul>\n", UL_END[] = "\n</ul>";
constexpr char LI[] = "<li>", LI_END[] = "</li>";
constexpr char QUOTE[] = "<blockquote>", QUOTE_END[] = "</blockquote>";
constexpr char PRE[] = "<pre>", PRE_END[] = "</pre>";
constexpr char BR[] = "<br>\n";
constexpr char HR[] = "<hr>\n";

}  // namespace

void markup_bold(MainWindow* window) {
    emphasis_or_tags(window, editor::EmphasisKind::Strong, "<strong>", "</strong>");
}

void markup_italic(MainWindow* window) {
    emphasis_or_tags(window, editor::EmphasisKind::Emphasis, "<em>", "</em>");
}

namespace {

const ActionEntry MARKUP_ACTIONS[] = {
    recorded_action("markup-bold"),       recorded_action("markup-italic"), recorded_action("markup-code"),
    recorded_action("markup-p"),          recorded_action("markup-h1"),     recorded_action("markup-h2"),
    recorded_action("markup-h3"),         recorded_action("markup-ul"),     recorded_action("markup-li"),
    recorded_action("markup-blockquote"), recorded_action("markup-pre"),    recorded_action("markup-br"),
    recorded_action("markup-hr"),
};

}  // namespace

// The names must match the table's entries letter for letter, as text is all that links the two.
void bind_markup_actions(MainWindow* window) {
    add_action_entries(window, MARKUP_ACTIONS);
    bind_action(window, "markup-bold", markup_bold);
    bind_action(window, "markup-italic", markup_italic);
    bind_action(window, "markup-code", wrap_in<CODE, CODE_END>);
    bind_action(window, "markup-p", wrap_in<P, P_END>);
    bind_action(window, "markup-h1", wrap_in<H1, H1_END>);
    bind_action(window, "markup-h2", wrap_in<H2, H2_END>);
    bind_action(window, "markup-h3", wrap_in<H3, H3_END>);
    bind_action(window, "markup-ul", wrap_in<UL, UL_END>);
    bind_action(window, "markup-li", wrap_in<LI, LI_END>);
    bind_action(window, "markup-blockquote", wrap_in<QUOTE, QUOTE_END>);
    bind_action(window, "markup-pre", wrap_in<PRE, PRE_END>);
    bind_action(window, "markup-br", insert_tag<BR>);
    bind_action(window, "markup-hr", insert_tag<HR>);
}

}  // namespace tessarin::ui
