#pragma once
// A window shows the remote documents' status texts ("Sent notes.txt") about
// its own views, until it is closed.

#include "ui/window/features.h"

namespace tessarin::ui {

Feature remote_status_feature();

}  // namespace tessarin::ui
