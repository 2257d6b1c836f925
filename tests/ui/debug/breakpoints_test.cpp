/*
 * Sets breakpoint lines in a window's record and reads the gutter marks back from the source
 * buffer of a view opened on that file. The record is filled before the first open, because that
 * open is what turns it into marks.
 */
#include "ui/debug/breakpoints.h"

#include <gtest/gtest.h>
#include <gtksourceview/gtksource.h>

#include <vector>

#include "base/gobject.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/window/tabs.h"

using namespace tessarin;

namespace {

using BreakpointsTest = test::WindowTest;

std::vector<int> breakpoint_lines(TessarinEditorView* view) {
    std::vector<int> lines;
    auto buffer = editor::source_buffer(view);
    const int count = gtk_text_buffer_get_line_count(GTK_TEXT_BUFFER(buffer.get()));
    for (int line = 0; line < count; ++line) {
        GSList* marks = gtk_source_buffer_get_source_marks_at_line(buffer.get(), line, "breakpoint");
        if (marks) lines.push_back(line + 1);
        // The list belongs to the caller, the marks in it to the buffer.
        g_slist_free(marks);
    }
    return lines;
}

}  // namespace

TEST_F(BreakpointsTest, AFileOpensWithTheWindowsBreakpointsOfItsPathAsMarks) {
    const auto path = home_.work() / "main.py";
    const auto other = home_.work() / "other.py";
    // Written in another spelling of the same path; lines past the end are passed over.
    ui::breakpoints(window_)[home_.work() / "." / "main.py"] = {1, 3, 9};
    ui::breakpoints(window_)[other] = {2};

    TessarinEditorView* view = open_file(path, "one\ntwo\nthree\n");
    ASSERT_TRUE(view);
    EXPECT_EQ(breakpoint_lines(view), (std::vector<int>{1, 3}));

    // A view already open keeps the marks it has.
    ui::breakpoints(window_)[path] = {2};
    // The second open finds the view already there, so the new record {2} is not applied to it.
    ui::open_path(window_, path);
    EXPECT_EQ(breakpoint_lines(view), (std::vector<int>{1, 3}));
}
