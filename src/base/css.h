#pragma once
// Style sheets that every widget of a display shares, installed once per
// display: the display keeps the provider, so a second display (or a test
// that opens one afresh) gets its own.

#include <gtk/gtk.h>

namespace tessarin::base {

// Adds `css` to the display at `priority` unless a provider under `key` is
// there already. A null display (no display open) installs nothing.
void install_display_css(GdkDisplay* display, const char* key, const char* css,
                         int priority = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

}  // namespace tessarin::base
