#include "editor/build/build_marks.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/signal.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

struct BuildMarksState {
    std::vector<ShownBuildMark> marks;
    uint64_t generation = 0;
};

const base::ObjectSlot<BuildMarksState> BUILD_MARKS{"tessarin-build-marks"};

// Past this, a mark's tooltip says how many more messages its line has.
constexpr size_t MAX_MESSAGES_PER_MARK = 20;

struct Category {
    BuildSeverity severity;
    const char* icon;
    std::optional<GdkRGBA> background;
    int priority;
};

const Category CATEGORIES[] = {
    {BuildSeverity::Error, "dialog-error-symbolic", GdkRGBA{0.88f, 0.11f, 0.14f, 0.16f}, 30},
    {BuildSeverity::Warning, "dialog-warning-symbolic", GdkRGBA{0.9f, 0.38f, 0.0f, 0.14f}, 20},
    {BuildSeverity::Note, "dialog-information-symbolic", std::nullopt, 5},
};

}  // namespace

std::vector<ShownBuildMark>& build_marks(TessarinEditorView* view) {
    return BUILD_MARKS.get(view).marks;
}

uint64_t& build_marks_generation(TessarinEditorView* view) {
    return BUILD_MARKS.get(view).generation;
}

const char* build_mark_category(BuildSeverity severity) {
    switch (severity) {
        case BuildSeverity::Error: return "build-error";
        case BuildSeverity::Warning: return "build-warning";
        case BuildSeverity::Note: break;
    }
    return "build-note";
}

void install_build_mark_categories(TessarinEditorView* view) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    if (!text) return;
    for (const Category& c : CATEGORIES) {
        auto attrs = base::adopt_ref(gtk_source_mark_attributes_new());
        gtk_source_mark_attributes_set_icon_name(attrs.get(), c.icon);
        if (c.background) gtk_source_mark_attributes_set_background(attrs.get(), &*c.background);
        // The attributes live as long as the text widget; the view may go
        // first.
        base::connect<char*(GtkSourceMarkAttributes*, GtkSourceMark*)>(
            attrs.get(), "query-tooltip-text",
            [weak = base::WeakRef<TessarinEditorView>(view)](GtkSourceMarkAttributes*, GtkSourceMark* mark) {
                auto v = weak.lock();
                return g_strdup(v ? build_mark_tooltip(v.get(), mark).c_str() : "");
            });
        gtk_source_view_set_mark_attributes(text, build_mark_category(c.severity), attrs.get(), c.priority);
    }
}

void clear_build_marks(TessarinEditorView* view) {
    auto* state = BUILD_MARKS.find(view);
    if (!state) return;
    for (auto& shown : state->marks) {
        GtkTextMark* m = GTK_TEXT_MARK(shown.mark.get());
        if (GtkTextBuffer* buffer = gtk_text_mark_get_buffer(m)) gtk_text_buffer_delete_mark(buffer, m);
    }
    state->marks.clear();
}

void set_build_marks(TessarinEditorView* view, const std::vector<BuildMark>& marks) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    if (!text) return;
    clear_build_marks(view);
    GtkSourceBuffer* buffer = GTK_SOURCE_BUFFER(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)));
    const int last = std::max(0, gtk_text_buffer_get_line_count(GTK_TEXT_BUFFER(buffer)) - 1);
    // One mark per line and kind, holding all their messages: the gutter
    // shows one icon and one tooltip for a line anyway, and marks piled on
    // one line cost the buffer time in proportion to their number with every
    // new one (a build printing a million problems against a short file
    // froze the window for many minutes).
    struct Pending {
        size_t index;
        size_t messages = 0;
        size_t left_out = 0;
    };
    std::map<std::pair<int, int>, Pending> by_place;
    std::vector<ShownBuildMark> shown;
    std::vector<Pending*> order;
    for (const BuildMark& mark : marks) {
        const int line = int(std::clamp<int64_t>(int64_t(mark.line) - 1, 0, last));
        auto [it, added] = by_place.try_emplace({line, int(mark.severity)}, Pending{shown.size()});
        Pending& place = it->second;
        if (added) {
            GtkTextIter at;
            gtk_text_buffer_get_iter_at_line(GTK_TEXT_BUFFER(buffer), &at, line);
            GtkSourceMark* made =
                gtk_source_buffer_create_source_mark(buffer, nullptr, build_mark_category(mark.severity), &at);
            shown.push_back(ShownBuildMark{base::take_ref(made), {}});
            order.push_back(&place);
        }
        if (mark.message.empty()) continue;
        if (place.messages == MAX_MESSAGES_PER_MARK) {
            ++place.left_out;
            continue;
        }
        std::string& text = shown[place.index].message;
        if (!text.empty()) text += '\n';
        text += mark.message;
        ++place.messages;
    }
    for (const Pending* place : order)
        if (place->left_out) shown[place->index].message += fmt::format("\nand {} more", place->left_out);
    build_marks(view) = std::move(shown);
}

std::string build_mark_tooltip(TessarinEditorView* view, GtkSourceMark* mark) {
    auto* state = view ? BUILD_MARKS.find(view) : nullptr;
    if (!state) return {};
    for (const auto& shown : state->marks)
        if (shown.mark.get() == mark) return shown.message;
    return {};
}

}  // namespace tessarin::editor
