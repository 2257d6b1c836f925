#include "editor/build/build_marks.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

struct BuildMarksState {
    std::vector<ShownBuildMark> marks;
    uint64_t generation = 0;
    // Counts the times the marks were cleared, so that marks still being
    // put in place for an older set can tell they are stale.
    uint64_t epoch = 0;
};

const base::ObjectSlot<BuildMarksState> BUILD_MARKS{"tessarin-build-marks"};
// The view's listener of its document's file_read; it ends with the view.
const base::ObjectSlot<base::Connection> FILE_READ_HEARD{"tessarin-build-marks-file-read"};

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
    ++state->epoch;
    for (auto& shown : state->marks) {
        GtkTextMark* m = GTK_TEXT_MARK(shown.mark.get());
        if (GtkTextBuffer* buffer = gtk_text_mark_get_buffer(m)) gtk_text_buffer_delete_mark(buffer, m);
    }
    state->marks.clear();
}

void clear_build_marks_on_file_read(TessarinEditorView* view) {
    Document* document = document_of(view);
    if (!document) return;
    FILE_READ_HEARD.get(view) = document->file_read.connect([view] { clear_build_marks(view); });
}

BuildMarksBuilder::BuildMarksBuilder(TessarinEditorView* view) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    if (!text) return;
    clear_build_marks(view);
    epoch_ = BUILD_MARKS.get(view).epoch;
    last_line_ =
        std::max(0, gtk_text_buffer_get_line_count(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text))) - 1);
}

void BuildMarksBuilder::add(uint32_t line, BuildSeverity severity, std::string_view message) {
    // One mark per line and kind, holding all their messages: the gutter
    // shows one icon and one tooltip for a line anyway, and marks piled on
    // one line cost the buffer time in proportion to their number with every
    // new one (a build printing a million problems against a short file
    // froze the window for many minutes).
    const int at = int(std::clamp<int64_t>(int64_t(line) - 1, 0, last_line_));
    const uint64_t key = (uint64_t(uint32_t(at)) << 8) | uint64_t(severity);
    auto [it, added] = by_place_.try_emplace(key, places_.size());
    if (added) places_.push_back(Place{at, severity, {}, 0, 0});
    Place& place = places_[it->second];
    if (message.empty()) return;
    if (place.messages == MAX_MESSAGES_PER_MARK) {
        ++place.left_out;
        return;
    }
    if (!place.message.empty()) place.message += '\n';
    place.message += message;
    ++place.messages;
}

bool BuildMarksBuilder::stale(TessarinEditorView* view) const {
    auto* state = view ? BUILD_MARKS.find(view) : nullptr;
    return !state || state->epoch != epoch_ || !text_widget(view);
}

bool BuildMarksBuilder::place(TessarinEditorView* view, size_t max) {
    if (stale(view)) return true;
    if (placed_ == 0) by_place_ = {};
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_widget(view)));
    // The text may have lost lines since the problems were gathered.
    const int last = std::max(0, gtk_text_buffer_get_line_count(buffer) - 1);
    auto& shown = build_marks(view);
    const size_t end = placed_ + std::min(max, places_.size() - placed_);
    for (; placed_ < end; ++placed_) {
        Place& place = places_[placed_];
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(buffer, &at, std::min(place.line, last));
        GtkSourceMark* made = gtk_source_buffer_create_source_mark(GTK_SOURCE_BUFFER(buffer), nullptr,
                                                                   build_mark_category(place.severity), &at);
        if (place.left_out) place.message += fmt::format("\nand {} more", place.left_out);
        shown.push_back(ShownBuildMark{base::take_ref(made), std::move(place.message)});
    }
    return placed_ == places_.size();
}

void set_build_marks(TessarinEditorView* view, const std::vector<BuildMark>& marks) {
    if (!view || !text_widget(view)) return;
    BuildMarksBuilder builder(view);
    for (const BuildMark& mark : marks) builder.add(mark.line, mark.severity, mark.message);
    builder.place(view, marks.size());
}

std::string build_mark_tooltip(TessarinEditorView* view, GtkSourceMark* mark) {
    auto* state = view ? BUILD_MARKS.find(view) : nullptr;
    if (!state) return {};
    for (const auto& shown : state->marks)
        if (shown.mark.get() == mark) return shown.message;
    return {};
}

}  // namespace tessarin::editor
