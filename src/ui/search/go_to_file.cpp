#include "ui/search/go_to_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "config/project.h"
#include "config/recent_files.h"
#include "text/paths.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/openers.h"
#include "ui/projects/projects.h"
#include "ui/window/services.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

using WeakState = std::weak_ptr<GoToFileState>;

// The folder whose files are offered: the open project's, else the
// window's active folder; absolute either way.
fs::path offered_folder(MainWindow* window) {
    if (const auto& project = window_project(window)) return config::project_folder(*project);
    return text::absolute_path(active_folder(window));
}

// The recent files inside `folder`, relative to it: the most recent first
// and the current document last.
std::vector<fs::path> recent_inside(std::vector<fs::path> files, const fs::path& folder,
                                    const std::optional<fs::path>& current) {
    if (current) {
        std::erase_if(files, [&](const fs::path& file) { return text::same_components(file, *current); });
        files.push_back(*current);
    }
    const size_t depth = text::path_components(folder).size();
    std::vector<fs::path> out;
    for (const fs::path& file : files) {
        if (!text::lies_within(file, folder)) continue;
        const auto components = text::path_components(file);
        fs::path relative;
        for (size_t i = depth; i < components.size(); ++i) relative /= components[i];
        if (!relative.empty()) out.push_back(std::move(relative));
    }
    return out;
}

// The listing's index of the file `relative` names; none when it is not
// listed.
std::optional<size_t> listing_index(const GoToFileState& state, const fs::path& relative) {
    const std::vector<std::string>& paths = state.ranker->paths();
    const std::string shown = base::make_valid_utf8(relative.native());
    auto [from, to] = std::equal_range(paths.begin(), paths.end(), shown);
    for (auto it = from; it != to; ++it) {
        const auto index = static_cast<size_t>(it - paths.begin());
        if (state.listing.real_path(index) == relative) return index;
    }
    return std::nullopt;
}

GtkWidget* file_row(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const std::string folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_widget_set_margin_top(box, 4);
    gtk_widget_set_margin_bottom(box, 4);

    GtkWidget* icon = gtk_image_new_from_icon_name("text-x-generic-symbolic");
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 16);
    gtk_box_append(GTK_BOX(box), icon);

    gtk_box_append(GTK_BOX(box), bold_label(name));

    GtkWidget* folder_label = gtk_label_new(folder.c_str());
    gtk_widget_add_css_class(folder_label, "dim-label");
    gtk_label_set_xalign(GTK_LABEL(folder_label), 0.0f);
    gtk_widget_set_hexpand(folder_label, TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(folder_label), PANGO_ELLIPSIZE_START);
    gtk_box_append(GTK_BOX(box), folder_label);
    return box;
}

// A row file_row built, now showing `path`.
void show_file_row(GtkWidget* box, std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    GtkWidget* icon = gtk_widget_get_first_child(box);
    GtkWidget* name_label = icon ? gtk_widget_get_next_sibling(icon) : nullptr;
    GtkWidget* folder_label = name_label ? gtk_widget_get_next_sibling(name_label) : nullptr;
    if (!GTK_IS_LABEL(name_label) || !GTK_IS_LABEL(folder_label)) return;
    const std::string escaped =
        base::take_string(g_markup_escape_text(name.data(), static_cast<gssize>(name.size())));
    gtk_label_set_markup(GTK_LABEL(name_label), fmt::format("<b>{}</b>", escaped).c_str());
    gtk_label_set_text(GTK_LABEL(folder_label), folder.c_str());
}

std::string status_text(const GoToFileState& state, bool query_empty, size_t rows) {
    const size_t files = state.ranker->size();
    if (rows == 0) return files > 0 ? "No file matches" : "No files here";
    if (query_empty) return base::counted(files, "file", "files");
    if (rows >= GO_TO_FILE_ROWS) return fmt::format("The best {} matches", base::format_count(rows));
    return base::counted(rows, "match", "matches");
}

// The listing and its prepared ranker, made on the task thread.
struct Listed {
    git::FileListing listing;
    std::shared_ptr<text::PathRanker> ranker = std::make_shared<text::PathRanker>();
};

void take_listed(GoToFileState& state, Listed listed) {
    state.listing = std::move(listed.listing);
    state.ranker = std::move(listed.ranker);
    state.listed = true;
    show_go_to_file_results(state, gtk_editable_get_text(GTK_EDITABLE(state.picker->entry.get())));
}

// Writes the status line for the rows, keeps them and refills the picker.
void show_rows(GoToFileState& state, bool query_empty, std::vector<std::string> rows,
               std::vector<fs::path> row_paths) {
    if (state.listed)
        gtk_label_set_text(state.picker->status.get(), status_text(state, query_empty, rows.size()).c_str());
    state.rows = std::move(rows);
    state.row_paths = std::move(row_paths);
    // The rows of the last keystroke take the new texts, those in view
    // first: building 200 rows anew on every keystroke cost more than
    // ranking the listing, and so did new texts in all of them.
    refill_picker_rows(state.picker, state.rows.size());
    // These are the rows of the newest query, but for a query typed before
    // the listing came, whose rows come with it: a choice that waited for
    // them is made once they are here.
    set_picker_rows_pending(state.picker, !state.listed && !query_empty);
}

// Ranks the queued query on a worker: over 100,000 files a query takes
// tens of milliseconds on a loaded machine, which the main loop would
// spend waiting instead of drawing and taking keys. One ranking runs at a
// time, as the ranker keeps the last query's matches for the next; keys
// typed meanwhile leave only their newest query, ranked next.
void rank_queued(GoToFileState& state) {
    if (state.ranking || !state.queued_query) return;
    std::string query = std::move(*state.queued_query);
    state.queued_query.reset();
    state.ranking = true;
    set_picker_rows_pending(state.picker, true);
    base::run_in_thread<std::vector<size_t>>(
        [ranker = state.ranker, query] { return ranker->rank(query); },
        [weak = state.weak_from_this(), asked = state.asked](base::Result<std::vector<size_t>> ranked) {
            auto state = weak.lock();
            if (!state) return;
            state->ranking = false;
            if (state->queued_query) {
                rank_queued(*state);
                return;
            }
            // Rows asked for since (an emptied query, a new listing) stand,
            // and so do the rows shown when the ranking failed.
            if (asked != state->asked || !ranked) {
                set_picker_rows_pending(state->picker, false);
                return;
            }
            std::vector<std::string> rows;
            std::vector<fs::path> row_paths;
            for (size_t index : *ranked) {
                rows.push_back(state->ranker->paths()[index]);
                row_paths.push_back(state->listing.real_path(index));
            }
            show_rows(*state, false, std::move(rows), std::move(row_paths));
        },
        base::Pool::Short, state.listing_token);
}

}  // namespace

void take_file_listing(GoToFileState& state, git::FileListing listing) {
    auto ranker = std::make_shared<text::PathRanker>(listing.paths);
    take_listed(state, Listed{std::move(listing), std::move(ranker)});
}

void list_files_task(const fs::path& folder, std::weak_ptr<GoToFileState> state,
                     std::shared_ptr<const config::LeaveOutRegistry> leave_out) {
    auto strong = state.lock();
    if (!strong) return;
    const base::Cancellable token = strong->listing_token;
    strong.reset();
    git::list_git_files(
        folder, std::move(leave_out),
        [state = std::move(state), token](git::FileListing listing) {
            auto shared = std::make_shared<git::FileListing>(std::move(listing));
            base::run_in_thread<Listed>(
                [shared]() {
                    Listed listed;
                    listed.listing = std::move(*shared);
                    listed.ranker = std::make_shared<text::PathRanker>(listed.listing.paths);
                    return listed;
                },
                [state](base::Result<Listed> result) {
                    auto strong = state.lock();
                    if (!strong) return;
                    // A failed listing counts as an empty one.
                    take_listed(*strong, result ? std::move(*result) : Listed{});
                },
                base::Pool::Long, token);
        },
        token);
}

void show_go_to_file_results(GoToFileState& state, std::string_view query) {
    ++state.asked;
    const bool query_empty = base::trim_space(query).empty();
    if (!query_empty && state.listed) {
        state.queued_query = std::string(query);
        rank_queued(state);
        return;
    }
    state.queued_query.reset();
    std::vector<std::string> rows;
    std::vector<fs::path> row_paths;
    // Before the listing a query has nothing to match.
    if (query_empty) {
        std::vector<size_t> taken;
        for (const fs::path& recent : state.recent) {
            if (rows.size() == GO_TO_FILE_ROWS) break;
            if (!state.listed) {
                rows.push_back(base::make_valid_utf8(recent.native()));
                row_paths.push_back(recent);
            } else if (auto index = listing_index(state, recent);
                       index && std::find(taken.begin(), taken.end(), *index) == taken.end()) {
                taken.push_back(*index);
                rows.push_back(state.ranker->paths()[*index]);
                row_paths.push_back(state.listing.real_path(*index));
            }
        }
        std::sort(taken.begin(), taken.end());
        for (size_t index = 0; index < state.ranker->size() && rows.size() < GO_TO_FILE_ROWS; ++index) {
            if (std::binary_search(taken.begin(), taken.end(), index)) continue;
            rows.push_back(state.ranker->paths()[index]);
            row_paths.push_back(state.listing.real_path(index));
        }
    }
    show_rows(state, query_empty, std::move(rows), std::move(row_paths));
}

void choose_file_row(const WeakState& weak, size_t index) {
    auto state = weak.lock();
    if (!state || index >= state->row_paths.size()) return;
    const fs::path path = state->folder / state->row_paths[index];
    if (auto window = state->picker->window.lock()) gtk_window_close(window.get());
    if (state->open) state->open(path);
}

std::shared_ptr<GoToFileState> show_go_to_file(MainWindow* window) {
    const fs::path folder = offered_folder(window);
    TabView* tabs = tab_view_of(window);
    const std::optional<fs::path> current = tabs ? current_path(tabs) : std::nullopt;

    auto state = std::make_shared<GoToFileState>();
    state->folder = folder;
    const std::string name = base::make_valid_utf8(folder.filename().native());
    state->picker = new_picker(GTK_WINDOW(window), "Go to File", fmt::format("File in {}", name));
    state->open = [weak = base::WeakRef<MainWindow>(window)](const fs::path& path) {
        if (auto w = weak.lock()) open_path(w.get(), path);
    };

    WeakState weak = state;
    set_picker_choice(state->picker, [weak](size_t index) { choose_file_row(weak, index); });
    set_picker_row_maker(
        state->picker, [] { return file_row(""); },
        [weak](GtkWidget* row, size_t index) {
            auto s = weak.lock();
            if (s && index < s->rows.size()) show_file_row(row, s->rows[index]);
        });
    base::connect<void(GtkSearchEntry*)>(
        state->picker->entry.get(), "search-changed", [weak](GtkSearchEntry* entry) {
            if (auto s = weak.lock()) show_go_to_file_results(*s, gtk_editable_get_text(GTK_EDITABLE(entry)));
        });
    connect_picker_close_request(state->picker, state);
    gtk_label_set_text(state->picker->status.get(), "Listing files\u2026");

    // The recent files come from a worker; the rows take them when they come.
    config::load_recent_files_later([weak, folder, current](config::RecentFiles recent) {
        auto s = weak.lock();
        if (!s) return;
        s->recent = recent_inside(std::move(recent.files), folder, current);
        s->recent_read = true;
        show_go_to_file_results(*s, gtk_editable_get_text(GTK_EDITABLE(s->picker->entry.get())));
    });

    std::shared_ptr<const config::LeaveOutRegistry> leave_out;
    if (Services* s = services_of(GTK_WIDGET(window))) leave_out = s->leave_out;
    list_files_task(folder, weak, std::move(leave_out));

    if (auto picker_window = state->picker->window.lock()) {
        gtk_window_present(picker_window.get());
        gtk_widget_grab_focus(GTK_WIDGET(state->picker->entry.get()));
    }
    return state;
}

namespace {

const ActionEntry GO_TO_FILE_ACTIONS[] = {
    plain_action("go-to-file"),
};

}  // namespace

void attach_go_to_file_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_action_entries(window, GO_TO_FILE_ACTIONS);
    bind_action(window, "go-to-file", [](MainWindow* w) { show_go_to_file(w); });
    add_menu_items(window, "Project.go-to-file", {{"Go to File...", "win.go-to-file"}});
}

}  // namespace tessarin::ui
