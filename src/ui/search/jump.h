#pragma once
// The location opener of each window's jumps and Go Back
// (ui/window/go_back.h): a file is opened as the documents open one, and
// the cursor put at its line once the text has loaded.

#include "ui/window/features.h"

namespace tessarin::ui {

Feature location_opener_feature();

}  // namespace tessarin::ui
