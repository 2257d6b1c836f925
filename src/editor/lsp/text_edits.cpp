#include "editor/lsp/text_edits.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/log.h"
#include "editor/view/quiet_access.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

auto& log() {
    static auto& l = base::logger("tessarin::editor::text_edits");
    return l;
}

bool is_backwards(const lsp::LspRange& range) {
    const auto& [start, end] = range;
    return start.line != end.line ? start.line > end.line : start.character > end.character;
}

struct PlacedEdit {
    int start = 0;
    int end = 0;
    size_t index = 0;
};

// The character offset of a protocol position in the buffer as it is.
int offset_of(GtkTextBuffer* buffer, const lsp::LspPosition& position, lsp::PositionEncoding encoding,
              int line_count, std::string& line_cache, int& cached_line) {
    GtkTextIter iter;
    if (int64_t(position.line) > int64_t(line_count) - 1) {
        gtk_text_buffer_get_end_iter(buffer, &iter);
        return gtk_text_iter_get_offset(&iter);
    }
    const int line = int(position.line);
    // Formatting sends many edits per line; each line's text is read once.
    if (cached_line != line) {
        line_cache = line_text(buffer, line);
        cached_line = line;
    }
    const uint32_t chars = lsp::protocol_column_to_chars(line_cache, position.character, encoding);
    gtk_text_buffer_get_iter_at_line_offset(buffer, &iter, line, int(chars));
    return gtk_text_iter_get_offset(&iter);
}

}  // namespace

bool apply_text_edits(GtkTextBuffer* buffer, const std::vector<lsp::TextEdit>& edits,
                      lsp::PositionEncoding encoding) {
    if (!buffer) return false;
    if (edits.empty()) return true;
    // The buffer takes only UTF-8 without NUL; it would drop such a text
    // with a warning and leave the other edits of the step applied.
    for (const auto& edit : edits) {
        if (!g_utf8_validate(edit.new_text.data(), gssize(edit.new_text.size()), nullptr)) {
            log().info("Edits not applied: a new text is not UTF-8 or holds a NUL");
            return false;
        }
        // Nothing says which text such a range means; taking it as the
        // text between its ends could replace the whole document.
        if (is_backwards(edit.range)) {
            log().info("Edits not applied: a range ends ({}:{}) before it starts ({}:{})",
                       edit.range.end.line, edit.range.end.character, edit.range.start.line,
                       edit.range.start.character);
            return false;
        }
    }
    const int line_count = gtk_text_buffer_get_line_count(buffer);
    std::string line_cache;
    int cached_line = -1;
    std::vector<PlacedEdit> placed;
    placed.reserve(edits.size());
    for (size_t i = 0; i < edits.size(); ++i) {
        const auto& range = edits[i].range;
        const int start = offset_of(buffer, range.start, encoding, line_count, line_cache, cached_line);
        // Both ends past the last line, or past their line's end, come to
        // one place; the end never lands before the start.
        const int end =
            std::max(start, offset_of(buffer, range.end, encoding, line_count, line_cache, cached_line));
        placed.push_back({start, end, i});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedEdit& a, const PlacedEdit& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    for (size_t i = 1; i < placed.size(); ++i) {
        if (placed[i].start < placed[i - 1].end) {
            log().info("Edits not applied: two of their ranges overlap");
            return false;
        }
    }
    // From the end towards the start, so the offsets of the edits still to
    // come stay valid; inserts at one place go last-sent first, which leaves
    // their texts in the order they were sent.
    gtk_text_buffer_begin_user_action(buffer);
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        // One lookup per edit: the end is counted from the start, and the
        // buffer leaves the start iterator valid at the place of a deletion.
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, it->start);
        if (it->end != it->start) {
            GtkTextIter end = at;
            gtk_text_iter_forward_chars(&end, it->end - it->start);
            gtk_text_buffer_delete(buffer, &at, &end);
        }
        const std::string& text = edits[it->index].new_text;
        if (!text.empty()) gtk_text_buffer_insert(buffer, &at, text.data(), int(text.size()));
    }
    gtk_text_buffer_end_user_action(buffer);
    return true;
}

bool apply_text_edits(TessarinEditorView* view, const std::vector<lsp::TextEdit>& edits,
                      lsp::PositionEncoding encoding) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return false;
    // A formatting reply holds thousands of edits: the document's listeners
    // (the server's sync, change marks, completion, the status counts) hear
    // them as the one change they make together, so that none of them works
    // once per edit.
    bool applied = false;
    GtkSourceView* text = text_widget(view);
    run_as_one_change(text ? GTK_TEXT_VIEW(text) : nullptr, view,
                      [&] { applied = apply_text_edits(buffer, edits, encoding); });
    return applied;
}

}  // namespace tessarin::editor
