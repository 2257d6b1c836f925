#pragma once
// The Git status of the sidebar's rows: each file and folder row shows its
// status letter and is coloured by its status's class (modified, added,
// conflicted, ignored), through the sidebar's row marks.

#include <memory>
#include <optional>

#include "git/status.h"
#include "ui/window/sidebar.h"

namespace tessarin::ui {

// The mark of one status: its letter and its CSS class; none for none.
std::optional<RowMark> git_row_mark(std::optional<git::GitStatus> status);

// Stores the Git status that the sidebar's rows show (null: none) and marks
// the rows on screen anew; rows bound later take it when they are bound.
// Installs the colours of the classes on the sidebar's display.
void set_sidebar_git_state(TessarinSidebar* sidebar, std::shared_ptr<const git::Statuses> statuses);
// The status the rows show; null before any.
std::shared_ptr<const git::Statuses> sidebar_git_state(TessarinSidebar* sidebar);

}  // namespace tessarin::ui
