/*
 * Turns the Markup menu's entries into edits of the window's current document. A command table
 * binds action names to plain functions, and the menus are built from the same names. Most
 * commands edit at once through the editor's helpers. Link in Markdown takes a snapshot of the
 * text and selection, parses it on a worker, then unlinks, refuses or inserts in the callback.
 * Snapshot positions are byte offsets while the text buffer counts characters, so they are
 * converted at each crossing.
 */
#include "ui/markup/markup_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "editor/view/document.h"
#include "editor/markup/emphasis.h"
#include "editor/markup/links.h"
#include "editor/markup/markup.h"
#include "editor/snippets/snippets.h"
#include "editor/view/view_access.h"
#include "text/snippets/snippet_syntax.h"
#include "ui/window/actions.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

bool is_markdown(TessarinEditorView* view) {
    return editor::language_id(view) == "markdown";
}

// The kind serves only Markdown, where the editor toggles it; the tag pair serves every other
// language and is only ever added, not taken out again.
void emphasis_or_tags(MainWindow* window, editor::EmphasisKind kind, std::string_view open,
                      std::string_view close) {
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    if (is_markdown(view))
        editor::toggle_emphasis(view, kind);
    else
        editor::wrap_selection(view, open, close);
}

// The tags are template arguments so that each pair yields a plain function taking only the
// window, which is what the command table holds.
template <const char* OPEN, const char* CLOSE>
void wrap_in(MainWindow* window) {
    if (TessarinEditorView* view = current_view(window)) editor::wrap_selection(view, OPEN, CLOSE);
}

template <const char* TEXT>
void insert_tag(MainWindow* window) {
    if (TessarinEditorView* view = current_view(window)) editor::insert_at_cursor(view, TEXT);
}

// Named arrays because a string literal can't be a template argument: the address of an object
// with static storage can.
constexpr char CODE[] = "<code>", CODE_END[] = "</code>";
constexpr char P[] = "<p>", P_END[] = "</p>";
constexpr char H1[] = "<h1>", H1_END[] = "</h1>";
constexpr char H2[] = "<h2>", H2_END[] = "</h2>";
constexpr char H3[] = "<h3>", H3_END[] = "</h3>";
// The newlines put the list's tags on lines of their own, with the selection between them.
constexpr char UL[] = "<ul>\n", UL_END[] = "\n</ul>";
constexpr char LI[] = "<li>", LI_END[] = "</li>";
constexpr char QUOTE[] = "<blockquote>", QUOTE_END[] = "</blockquote>";
constexpr char PRE[] = "<pre>", PRE_END[] = "</pre>";
constexpr char BR[] = "<br>\n";
constexpr char HR[] = "<hr>\n";

// Whether a Link parse runs for the view: a second Link meanwhile does nothing.
struct LinkRun {
    // Kept on the view, so a parse in one document doesn't block Link in another.
    bool running = false;
};
const base::ObjectSlot<LinkRun> LINK_RUN{"tessarin-link-run"};

// What Link works on, taken when the command runs.
struct LinkRequest {
    std::string text;      // the whole document
    size_t start = 0;      // byte offset of the selection in it
    std::string selected;  // the selection, empty at a bare cursor
    // The document's version at the snapshot; a different one when the parse returns means the
    // offsets no longer fit the text.
    uint64_t version = 0;
};

// Takes everything Link needs in one go, so that the parse and the later edit refer to the same
// text.
LinkRequest link_request(TessarinEditorView* view) {
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) end = start;
    LinkRequest request;
    request.text = editor::document_text(view);
    const char* text = request.text.c_str();
    // The buffer counts characters and the parser's offsets are bytes: in "né x" the x is
    // character 3 but byte 4, as é takes two bytes.
    request.start =
        static_cast<size_t>(g_utf8_offset_to_pointer(text, gtk_text_iter_get_offset(&start)) - text);
    request.selected = base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
    request.version = editor::document(view).version();
    return request;
}

// The way back from a byte offset to the buffer's characters. An offset past the end counts as the
// end, so the pointer stays inside the string.
size_t char_offset(const std::string& text, size_t byte) {
    return static_cast<size_t>(
        g_utf8_pointer_to_offset(text.c_str(), text.c_str() + std::min(byte, text.size())));
}

// Puts the link's text in place of its whole source, or its destination when the text is empty:
// "[docs](a.md)" becomes "docs" and "[](a.md)" becomes "a.md". The buffer must still hold the
// request's text, since the link's offsets come from it.
void unlink(TessarinEditorView* view, const LinkRequest& request, const editor::MarkdownLink& link) {
    GtkTextBuffer* buffer = editor::text_buffer(view);
    std::string replacement = link.text_end > link.text_start
                                  ? request.text.substr(link.text_start, link.text_end - link.text_start)
                                  : link.destination;
    const int from = static_cast<int>(char_offset(request.text, link.source_start));
    const int to = static_cast<int>(char_offset(request.text, link.source_end));
    // Deletion and insertion form one user action, so a single undo brings the link back.
    gtk_text_buffer_begin_user_action(buffer);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, from);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, to);
    gtk_text_buffer_delete(buffer, &a, &b);
    // The deletion leaves both iterators valid where the text was, and the insertion moves this
    // one to the end of the new text. Other iterators are invalid after it, so the start is
    // fetched anew from its offset.
    gtk_text_buffer_insert(buffer, &a, replacement.data(), static_cast<int>(replacement.size()));
    GtkTextIter start;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, from);
    gtk_text_buffer_select_range(buffer, &a, &start);
    gtk_text_buffer_end_user_action(buffer);
}

// Every line of the selection after its first stays inside one paragraph:
// not blank, and not starting a quote, list item or heading of its own.
bool within_one_paragraph(std::string_view selected) {
    // The search starts at the first newline, so the first line is never tested and a selection
    // without a newline passes. One that ends in a newline fails: "word\n" leaves an empty last
    // line.
    size_t newline = selected.find('\n');
    while (newline != std::string_view::npos) {
        const size_t start = newline + 1;
        newline = selected.find('\n', start);
        const std::string_view line =
            selected.substr(start, newline == std::string_view::npos ? newline : newline - start);
        if (base::trim_space(line).empty()) return false;
        size_t blanks = 0;
        while (blanks < line.size() && (line[blanks] == ' ' || line[blanks] == '\t')) ++blanks;
        // Content that starts beyond the leading blanks means a block marker stands between them.
        if (blanks < editor::line_content_start(line)) return false;
    }
    return true;
}

size_t count_of(std::string_view text, char c) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

// The target goes inside a double-quoted href, which a plain quote would end early.
std::string replace_quotes(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '"' ? std::string("&quot;") : std::string(1, c);
    return out;
}

// Inserts the link snippet in place of the selection.
void insert_link_snippet(TessarinEditorView* view, const LinkRequest& request, bool markdown) {
    const std::string& selected = request.selected;
    editor::LinkParts parts;
    if (markdown) {
        // Markers can only open a line, so the split is looked for only when the selection starts
        // the document or follows a newline. Elsewhere it stays 0.
        size_t split = 0;
        if (request.start == 0 || request.text[request.start - 1] == '\n')
            split = editor::line_content_start(std::string_view(selected).substr(0, selected.find('\n')));
        parts = editor::guess_link_target(selected, split);
        // Markdown ends a bare destination at an unmatched closing parenthesis, so uneven counts
        // put the target in angle brackets: "a(b" becomes "<a(b>".
        if (count_of(parts.target, '(') != count_of(parts.target, ')'))
            parts.target = "<" + parts.target + ">";
        // Escaped only after the guess, which has to see the text as it was selected.
        parts.text = editor::escape_link_text(parts.text);
    } else {
        parts = editor::guess_link_target(selected, 0);
        parts.target = replace_quotes(parts.target);
    }
    // Empty parts become tab stops, numbered in the order they are met. With both empty, Markdown
    // gives [$1]($2) and HTML gives href="$1" with $2 as the text, as the address comes first
    // there. With one part known, the other is $1.
    const std::string text_part = !parts.text.empty() ? text::escape_snippet_text(parts.text)
                                  : (markdown || !parts.target.empty()) ? std::string("$1")
                                                                        : std::string("$2");
    const std::string target_part = !parts.target.empty() ? text::escape_snippet_text(parts.target)
                                    : (markdown && parts.text.empty()) ? std::string("$2")
                                                                       : std::string("$1");
    // Document text is escaped so that a dollar sign in it isn't read as a tab stop.
    const std::string lead = text::escape_snippet_text(parts.lead);
    const std::string tail = text::escape_snippet_text(parts.tail);
    const std::string snippet =
        markdown ? fmt::format("{}[{}]({})$0{}", lead, text_part, target_part, tail)
                 : fmt::format("{}<a href=\"{}\">{}</a>$0{}", lead, target_part, text_part, tail);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    // Groups the deletion with whichever insertion follows, so one undo restores the selection.
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
    GtkTextIter cursor;
    // Fetched after the deletion, which invalidates earlier iterators.
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    if (selected.find('\n') == std::string::npos) {
        editor::insert_snippet(view, snippet, "", &cursor);
    } else {
        // Across lines the tab stops would not survive the reflowed text:
        // the plain text goes in, the cursor at the first empty part.
        const auto items = text::parse_snippet(snippet);
        std::string plain;
        std::optional<size_t> first_stop;
        // Starts at the largest value so that the place with the lowest focus number wins,
        // wherever it stands in the text; among equals the first is kept.
        uint32_t first_focus = UINT32_MAX;
        for (const auto& item : items) {
            if (const auto* place = std::get_if<text::SnippetPlace>(&item);
                place && place->focus < first_focus) {
                first_focus = place->focus;
                // Counted in characters of the text gathered so far, to be added to the buffer
                // offset below.
                first_stop = g_utf8_strlen(plain.c_str(), static_cast<gssize>(plain.size()));
            }
            plain += text::snippet_plain_text({item});
        }
        // Read before the insertion, which moves the iterator to the end of the new text. That end
        // is where the cursor goes when there is no stop.
        const int at = gtk_text_iter_get_offset(&cursor);
        gtk_text_buffer_insert(buffer, &cursor, plain.data(), static_cast<int>(plain.size()));
        GtkTextIter place;
        gtk_text_buffer_get_iter_at_offset(
            buffer, &place,
            first_stop ? at + static_cast<int>(*first_stop) : gtk_text_iter_get_offset(&cursor));
        gtk_text_buffer_place_cursor(buffer, &place);
    }
    gtk_text_buffer_end_user_action(buffer);
}

// Decides between removing a link, refusing and inserting one. The links are checked first, so
// unlinking isn't held to the one-paragraph rule.
void apply_markdown_link(MainWindow* window, TessarinEditorView* view, const LinkRequest& request,
                         const std::vector<editor::MarkdownLink>& links) {
    const size_t s = request.start;
    const size_t e = s + request.selected.size();
    const bool empty = request.selected.empty();
    for (const auto& link : links) {
        // A selection may share the link's edges, but a bare cursor must be strictly inside. For a
        // link at bytes 4 to 16, the selection 4 to 16 unlinks, while a cursor at 4 or 16 goes on
        // to insert a new link.
        if ((!empty && link.source_start <= s && e <= link.source_end) ||
            (empty && link.source_start < s && s < link.source_end)) {
            unlink(view, request, link);
            return;
        }
        // A partial overlap is refused. Touching isn't overlap: a selection from 0 to 4 beside a
        // link starting at 4 passes.
        if (link.source_start < e && s < link.source_end) {
            show_status_message(window, "The selection has a link in it already.");
            return;
        }
    }
    if (!within_one_paragraph(request.selected)) {
        show_status_message(
            window, "A link can't reach across paragraphs, list items or quotes: select words within one.");
        return;
    }
    insert_link_snippet(view, request, true);
}

// Looks only at the text before the cursor, so a closing tag further on doesn't count. When no
// element is open there, nothing is inserted.
void close_tag_in(TessarinEditorView* view) {
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!buffer) return;
    GtkTextIter start, cursor;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    const std::string before = base::take_string(gtk_text_buffer_get_text(buffer, &start, &cursor, TRUE));
    if (auto name = editor::innermost_open_tag(before))
        editor::insert_at_cursor(view, fmt::format("</{}>", *name));
}

}  // namespace

void insert_link(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    if (!view || !editor::text_buffer(view)) return;
    if (!is_markdown(view)) {
        // Outside Markdown there is no parse to wait for and no unlinking.
        insert_link_snippet(view, link_request(view), false);
        return;
    }
    LinkRun& run = LINK_RUN.get(view);
    if (run.running) return;
    run.running = true;
    // Shared by the worker, which reads the text, and the callback, which needs the offsets and
    // version that belong to it.
    auto request = std::make_shared<LinkRequest>(link_request(view));
    base::run_in_thread<std::vector<editor::MarkdownLink>>(
        [request] { return editor::find_markdown_links(request->text); },
        [request, weak_window = base::WeakRef<MainWindow>(window),
         weak_view =
             base::WeakRef<TessarinEditorView>(view)](base::Result<std::vector<editor::MarkdownLink>> links) {
            auto view = weak_view.lock();
            if (!view) return;
            // Cleared ahead of the remaining returns, or a failed parse would leave Link dead for
            // this view. The rerun below also depends on it, as it would stop at the flag
            // otherwise.
            LINK_RUN.get(view.get()).running = false;
            auto window = weak_window.lock();
            if (!window || !links) return;
            // An edit meanwhile makes the parse stale: parse what is there now.
            if (editor::document(view.get()).version() != request->version) {
                // The rerun acts on the window's current view, so it happens only while that is
                // still the view the parse was for. It takes a new snapshot with the selection of
                // that moment.
                if (current_view(window.get()) == view.get()) insert_link(window.get());
                return;
            }
            apply_markdown_link(window.get(), view.get(), *request, *links);
        },
        base::Pool::Short);
}

void close_open_tag(MainWindow* window) {
    if (TessarinEditorView* view = current_view(window)) close_tag_in(view);
}

void markup_bold(MainWindow* window) {
    emphasis_or_tags(window, editor::EmphasisKind::Strong, "<strong>", "</strong>");
}

void markup_italic(MainWindow* window) {
    emphasis_or_tags(window, editor::EmphasisKind::Emphasis, "<em>", "</em>");
}

namespace {

// The menus refer to these names with "win." in front, so a renamed action must be renamed there
// too.
const WindowCommand MARKUP_COMMANDS[] = {
    {recorded_action("markup-bold"), markup_bold},
    {recorded_action("markup-italic"), markup_italic},
    {recorded_action("markup-code"), wrap_in<CODE, CODE_END>},
    {recorded_action("markup-p"), wrap_in<P, P_END>},
    {recorded_action("markup-h1"), wrap_in<H1, H1_END>},
    {recorded_action("markup-h2"), wrap_in<H2, H2_END>},
    {recorded_action("markup-h3"), wrap_in<H3, H3_END>},
    {recorded_action("markup-ul"), wrap_in<UL, UL_END>},
    {recorded_action("markup-li"), wrap_in<LI, LI_END>},
    {recorded_action("markup-blockquote"), wrap_in<QUOTE, QUOTE_END>},
    {recorded_action("markup-pre"), wrap_in<PRE, PRE_END>},
    {recorded_action("markup-br"), insert_tag<BR>},
    {recorded_action("markup-hr"), insert_tag<HR>},
    {recorded_action("markup-anchor"), insert_link},
    {recorded_action("markup-close-tag"), close_open_tag},
};

}  // namespace

void attach_markup_actions(WindowShell& shell) {
    shell.add_commands(MARKUP_COMMANDS);
    MainWindow* window = shell.main_window();
    auto inline_tags = new_menu({{"Bold", "win.markup-bold"},
                                 {"Italic", "win.markup-italic"},
                                 {"Code", "win.markup-code"},
                                 {"Link", "win.markup-anchor"}});
    auto blocks = new_menu({{"Paragraph", "win.markup-p"},
                            {"Heading 1", "win.markup-h1"},
                            {"Heading 2", "win.markup-h2"},
                            {"Heading 3", "win.markup-h3"},
                            {"Unordered List", "win.markup-ul"},
                            {"List Item", "win.markup-li"},
                            {"Blockquote", "win.markup-blockquote"},
                            {"Preformatted", "win.markup-pre"}});
    // Inline tags and blocks are separate menus added to the same place, each as a section of its
    // own.
    add_menu_section(window, "Markup.markup", G_MENU_MODEL(inline_tags.get()));
    add_menu_section(window, "Markup.markup", G_MENU_MODEL(blocks.get()));
    add_menu_items(window, "Markup.inserts",
                   {{"Line Break", "win.markup-br"},
                    {"Horizontal Rule", "win.markup-hr"},
                    {"Close Current Tag", "win.markup-close-tag"}});
}

}  // namespace tessarin::ui
