#pragma once
// The marks a build puts in a view's gutter: one per problem in the view's
// file, with the problem's message as the mark's tooltip, kept on the view
// with the number of the build they came from.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/gobject.h"
#include "editor/build/build_output.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// One mark to show.
struct BuildMark {
    uint32_t line = 0;  // as printed, from 1
    BuildSeverity severity = BuildSeverity::Error;
    std::string message;
};

// A mark the view shows, with its message.
struct ShownBuildMark {
    base::Ref<GtkSourceMark> mark;
    std::string message;
};

// The view's build marks.
std::vector<ShownBuildMark>& build_marks(TessarinEditorView* view);
// The window's build counter of the build whose marks the view shows; 0
// for a new view.
uint64_t& build_marks_generation(TessarinEditorView* view);

// The mark category for a severity: "build-error", "build-warning" or
// "build-note".
const char* build_mark_category(BuildSeverity severity);

// Gives the view's text widget the looks of the three build categories and
// their tooltips. Once per view.
void install_build_mark_categories(TessarinEditorView* view);

// Replaces the view's build marks: each at the start of its line, a line 0
// on the first line and a line past the end on the last.
void set_build_marks(TessarinEditorView* view, const std::vector<BuildMark>& marks);

// Gathers one view's marks from any number of problems, then puts them in
// its buffer, each a bounded slice at a time: an open file named by
// hundreds of thousands of problems never holds the main loop for long.
// Starting one clears the view's marks; once they are replaced or cleared
// again (a newer build, a reload), it is stale and puts nothing more.
class BuildMarksBuilder {
public:
    explicit BuildMarksBuilder(TessarinEditorView* view);

    void add(uint32_t line, BuildSeverity severity, std::string_view message);
    // Puts at most `max` more of the gathered marks in the view; true once
    // all are there or the builder is stale. Nothing may be added after
    // the first call: a mark's tooltip is whole once it shows.
    bool place(TessarinEditorView* view, size_t max);
    bool stale(TessarinEditorView* view) const;

private:
    struct Place {
        int line = 0;
        BuildSeverity severity = BuildSeverity::Error;
        std::string message;
        size_t messages = 0;
        size_t left_out = 0;
    };
    uint64_t epoch_ = 0;
    int last_line_ = 0;
    // In the order their first problem came, as the gutter lists them.
    std::vector<Place> places_;
    std::unordered_map<uint64_t, size_t> by_place_;
    size_t placed_ = 0;
};

// Deletes the view's build marks from its buffer (a reloaded file's old
// problems no longer point at the right lines); the stamp stays.
void clear_build_marks(TessarinEditorView* view);

// Clears the view's build marks each time its file's text is read in again
// (the document's file_read event). For each window the view joins;
// joining another replaces the listener.
void clear_build_marks_on_file_read(TessarinEditorView* view);

// The message of the view's build mark `mark`; empty for another mark.
std::string build_mark_tooltip(TessarinEditorView* view, GtkSourceMark* mark);

}  // namespace tessarin::editor
