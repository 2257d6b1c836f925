/*
 * Turns Git statuses into the letters and colours of the sidebar's rows. set_sidebar_git_state
 * keeps the statuses with the sidebar and installs a callback that looks up a row's path and
 * converts its status through git_row_mark.
 */
#include "ui/git/git_row_marks.h"

#include <string>
#include <utility>

#include "base/css.h"
#include "base/gobject.h"

namespace tessarin::ui {

namespace {

const char* const GIT_CSS =
    ".git-modified { color: #c17d11; } .git-added { color: #26a269; } .git-conflicted { color: #c01c28; } "
    ".git-ignored { opacity: 0.5; }";

// The status the sidebar's rows show, kept with the sidebar.
const base::ObjectSlot<std::shared_ptr<const git::Statuses>> GIT_STATE{"tessarin-sidebar-git-state"};

}  // namespace

std::optional<RowMark> git_row_mark(std::optional<git::GitStatus> status) {
    if (!status) return std::nullopt;
    return RowMark{std::string(git::status_letter(*status)), std::string(git::status_css_class(*status))};
}

void set_sidebar_git_state(TessarinSidebar* sidebar, std::shared_ptr<const git::Statuses> statuses) {
    if (!sidebar) return;
    base::install_display_css(gtk_widget_get_display(GTK_WIDGET(sidebar)), "tessarin-sidebar-git", GIT_CSS,
                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Copied, not moved, because the callback below takes the pointer; the slot and the callback
    // then share one read-only map.
    GIT_STATE.get(sidebar) = statuses;
    // The slot is already null here, so removing the callback leaves the stored state and the rows
    // in agreement.
    if (!statuses) return set_sidebar_row_marks(sidebar, nullptr);
    set_sidebar_row_marks(sidebar, [statuses = std::move(statuses)](const std::filesystem::path& path) {
        return git_row_mark(git::git_status_for_path(*statuses, path));
    });
}

std::shared_ptr<const git::Statuses> sidebar_git_state(TessarinSidebar* sidebar) {
    const auto* state = sidebar ? GIT_STATE.find(sidebar) : nullptr;
    return state ? *state : nullptr;
}

}  // namespace tessarin::ui
