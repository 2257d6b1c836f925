#pragma once
// Waiting for a text view's layout to settle before a test reads places
// from it.

#include <gtk/gtk.h>

namespace tessarin::test {

// Waits until a text view's layout has settled, so that places read from it
// (points of lines, sizes, its scroll) stay true until the test changes
// something: its window has the size asked of it, and a frame followed by
// the toolkit's idle measuring of lines moved neither the view's size nor
// its scroll range or position. A text view measures only the lines on
// screen at its first paint and the rest from idle work: until then an
// unmeasured line has no height, and a point computed for a line below it
// belongs to another line. False if it never settled.
bool wait_for_text_layout(GtkTextView* view);

}  // namespace tessarin::test
