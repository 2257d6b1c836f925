#pragma once
// The bookmark commands of the Search menu, attached to each window as a
// feature: `win.toggle-bookmark`, `win.next-bookmark`,
// `win.previous-bookmark` and `win.clear-bookmarks`, on the current document;
// and in each view, the bookmarks' looks and the presses in its gutter.

#include "ui/window/features.h"

namespace tessarin::ui {

Feature bookmarks_feature();

}  // namespace tessarin::ui
