/*
 * Moves a main window between projects and keeps the window's state in step with the one it has. A
 * project file is read first, then goes either straight to the switch or through a prompt that
 * shows its commands, and the switch itself waits until unsaved documents are settled. The switch
 * saves the old session, empties the tabs, makes the new project current and loads its session.
 * Startup restore takes a shorter path that joins the same code at set_project. The window's
 * project value and its hold on the leave-out rules change together, and the title, action states
 * and session file follow from the project value.
 */
#include "ui/projects/projects.h"

#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>

#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/signal.h"
#include "base/excerpt.h"
#include "base/text.h"
#include "config/leave_out.h"
#include "config/projects/recent_projects.h"
#include "text/paths.h"
#include "ui/window/actions.h"
#include "ui/documents/closing.h"
#include "ui/documents/file_dialogs.h"
#include "ui/documents/session_restore.h"
#include "ui/window/main_window.h"
#include "ui/window/openers.h"
#include "ui/projects/project_dialog.h"
#include "ui/projects/recent_projects_menu.h"
#include "ui/window/services.h"
#include "ui/window/session_parts.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::main_window");

// One window's hold on the leave-out rules of its project's folder: the
// registry counts the windows holding a folder, so each hold is given back
// exactly once, when it is replaced, released or destroyed with its window.
class LeaveOutHold {
public:
    LeaveOutHold() = default;
    // Takes over a registration the caller has already made; nothing is registered here. Building
    // a hold without a matching register_leave_out call would make release() give back a count
    // that belongs to another window.
    LeaveOutHold(std::weak_ptr<config::LeaveOutRegistry> registry, fs::path folder)
        : registry_(std::move(registry)), folder_(std::move(folder)) {}
    LeaveOutHold(const LeaveOutHold&) = delete;
    LeaveOutHold& operator=(const LeaveOutHold&) = delete;
    // The members start out empty, so the release() inside the assignment finds no registry and
    // does nothing.
    LeaveOutHold(LeaveOutHold&& other) noexcept { *this = std::move(other); }
    LeaveOutHold& operator=(LeaveOutHold&& other) noexcept {
        if (this != &other) {
            // The folder held so far is given back before its path is overwritten; afterwards
            // nothing would remember which folder to forget.
            release();
            registry_ = std::move(other.registry_);
            folder_ = std::move(other.folder_);
            // The source ends up empty, so its destructor does not give back the hold that has
            // just moved here.
            other.registry_.reset();
        }
        return *this;
    }
    ~LeaveOutHold() { release(); }

    void release() {
        // The reference is weak because the registry may be destroyed before the window; there is
        // then no count left to correct. Resetting it afterwards makes a second release() do
        // nothing, which lets set_project, closing the project, the close step and the destructor
        // call it in any combination.
        if (auto registry = registry_.lock()) registry->forget_leave_out(folder_);
        registry_.reset();
    }

private:
    std::weak_ptr<config::LeaveOutRegistry> registry_;
    fs::path folder_;
};

// The leave-out rules the window's project holds in the registry.
const base::ObjectSlot<LeaveOutHold> PROJECT_RULES{"tessarin-window-project-rules"};

bool is_folder(const fs::path& path) {
    // The error_code overload keeps a missing or unreadable path from throwing; such a path simply
    // counts as not a folder.
    std::error_code error;
    return fs::is_directory(path, error);
}

// Null when the window has no services. set_project then goes on without registering any rules.
std::shared_ptr<config::LeaveOutRegistry> leave_out_registry(MainWindow* window) {
    Services* s = services_of(GTK_WIDGET(window));
    return s ? s->leave_out : nullptr;
}

// The folder that holds the file, made absolute ("." for a bare name).
fs::path folder_of_file(const fs::path& file) {
    const fs::path parent = file.parent_path();
    return text::absolute_path(parent.empty() ? fs::path(".") : parent);
}

bool is_blank(std::string_view text) {
    return base::trim_space(text).empty();
}

// Drops every entry naming `path` from the recent projects; a failure to
// save is of no consequence here.
void forget_recent_project(MainWindow* window, const fs::path& path) {
    auto projects = config::load_recent_projects();
    // Compares component by component rather than as text, and removes duplicates of the same path
    // in one pass.
    std::erase_if(projects, [&](const fs::path& p) { return text::same_components(p, path); });
    if (auto saved = config::save_recent_projects(projects); !saved)
        log().debug("Could not drop {} from the recent projects: {}", path.string(), saved.error().message);
    rebuild_recent_projects_menu(window);
}

void set_action_enabled(MainWindow* window, const char* name, bool enabled) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), name);
    // A name that is not in the window's action map is skipped silently, so a misspelled name
    // shows up only as an action whose state never changes.
    if (action && G_IS_SIMPLE_ACTION(action)) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

// The one definition of "hidden" that both reveal_hidden_characters and restore_hidden_characters
// use, so the two stay inverse when a range is added here. The first test covers the control
// characters, tab and newline among them; the others cover marks that take no visible space,
// separators that break a line, and controls that reorder text. An ordinary space (0x20) and a
// no-break space (0xa0) fall just outside the ranges and stay as they are.
bool hidden_character(gunichar c) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return true;
    if (c == 0x061c || c == 0xfeff || c == 0x2028 || c == 0x2029) return true;
    return (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// Returns a clone rather than a reference, so the caller's copy stays usable when the window
// switches project meanwhile.
std::optional<config::Project> project_containing(MainWindow* window, const std::optional<fs::path>& path) {
    const auto& project = window_project(window);
    if (!project) return std::nullopt;
    if (path && !text::lies_within(text::absolute_path(*path), config::project_folder(*project)))
        return std::nullopt;
    return config::clone_project(*project);
}

fs::path active_folder(MainWindow* window) {
    if (sidebar_of(window)) {
        const auto root = root_folder(sidebar_of(window));
        if (root && is_folder(*root)) return *root;
    }
    if (tab_view_of(window)) {
        if (auto path = current_path(tab_view_of(window))) {
            // A bare file name has no parent path; the test lets it fall through to the working
            // folder instead of returning an empty path.
            if (path->has_parent_path() && is_folder(path->parent_path())) return path->parent_path();
        }
    }
    std::error_code error;
    // Asking for the working folder fails when that folder has been deleted, for example; "." is
    // then the last resort.
    fs::path working = fs::current_path(error);
    return error ? fs::path(".") : working;
}

fs::path resolve_typed_path(MainWindow* window, std::string_view typed) {
    fs::path path;
    // Only the two characters "~/" are expanded. A lone "~" or "~name/x" is an ordinary relative
    // path and ends up inside the active folder.
    if (typed.starts_with("~/")) {
        const auto home = text::home_dir();
        std::string_view rest = typed.substr(2);
        // Appended, not joined: a rest that starts with "/" stays inside home.
        path = home ? fs::path(home->native() + "/" + std::string(rest)) : fs::path(rest);
    } else {
        path = fs::path(typed);
    }
    if (path.is_absolute()) return path;
    return active_folder(window) / path;
}

void set_project(MainWindow* window, config::Project project) {
    LeaveOutHold& rules = PROJECT_RULES.get(window);
    const fs::path folder = config::project_folder(project);
    // The old project's hold is given back before the new one is taken, as
    // a window holds one folder at a time.
    rules.release();
    if (auto registry = leave_out_registry(window)) {
        // The registration comes before the hold that stands for it, so the two always pair up.
        // The move assignment below calls release() once more on the old hold, which is already
        // empty by then.
        registry->register_leave_out(folder, project.exclude);
        rules = LeaveOutHold(registry, folder);
    }
    auto recent = config::with_recent_project(config::load_recent_projects(), project.path);
    if (auto saved = config::save_recent_projects(recent); !saved)
        log().warn("Failed to save recent projects: {}", saved.error().message);
    if (TessarinSidebar* sidebar = sidebar_of(window)) {
        auto root = root_folder(sidebar);
        // A sidebar that already shows the folder is left alone rather than given the same root
        // again.
        if (!root || !text::same_components(*root, folder)) set_sidebar_root(sidebar, folder);
    }
    // The move comes after the last use of `project` above, since its path and exclude rules are
    // needed there. It also comes before update_project_actions, which reads the window's stored
    // project and would otherwise show the old name.
    window_project_value(window) = std::move(project);
    update_project_actions(window);
    rebuild_recent_projects_menu(window);
}

void close_window_project(MainWindow* window) {
    auto& project = window_project_value(window);
    if (!project) return;
    // `project` refers to the window's own value, so this reset is what update_project_actions
    // sees below: both project actions go grey and the title returns to "Tessarin".
    project.reset();
    PROJECT_RULES.get(window).release();
    update_project_actions(window);
}

void release_project_rules(MainWindow* window) {
    // A window with no stored hold has nothing to give back. The project value is left in place,
    // unlike in close_window_project, so a session saved later in the closing still names the
    // project.
    if (auto* rules = PROJECT_RULES.find(window)) rules->release();
}

void update_project_actions(MainWindow* window) {
    const auto& project = window_project(window);
    set_action_enabled(window, "project-settings", project.has_value());
    set_action_enabled(window, "close-project", project.has_value());
    // The name is the project file's own text.
    const std::string title =
        project ? fmt::format("{} \u2014 Tessarin", base::excerpt(project->name)) : "Tessarin";
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(window), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
}

bool is_project_file(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // A name such as ".x" is a hidden file without an extension, so a dot in first place does not
    // count. Only the text after the last dot is compared, and letter case matters.
    if (dot == std::string::npos || dot == 0) return false;
    return std::string_view(name).substr(dot + 1) == config::PROJECT_EXTENSION;
}

bool opens_without_prompt(const config::Project& project) {
    // Blank commands alone are not enough: the folder must also lie at or below the one holding
    // the file. A file in /a/b that covers /a/b/src opens at once, while one in /a/b that covers
    // /a reaches out of its own folder and needs approval even without commands.
    if (is_blank(project.build) && is_blank(project.run) &&
        text::lies_within(config::project_folder(project), folder_of_file(project.path)))
        return true;
    return config::is_project_approved(project);
}

std::string reveal_hidden_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        // NUL is a character here, not the end of the text.
        const gunichar c = *p ? g_utf8_get_char_validated(p, end - p) : 0;
        // GLib returns -1 for an invalid sequence and -2 for one that is cut short, both as
        // unsigned values. Only one byte is skipped, so reading picks up again at the next valid
        // character; a three-byte character missing its last byte gives two replacement marks.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out += "\uFFFD";
            ++p;
            continue;
        }
        const char* next = *p ? g_utf8_next_char(p) : p + 1;
        if (hidden_character(c))
            out += fmt::format("\\u{{{:04X}}}", static_cast<uint32_t>(c));
        else
            out.append(p, next);
        p = next;
    }
    return out;
}

std::string restore_hidden_characters(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    for (size_t at = 0; at < shown.size();) {
        const size_t escape = shown.find("\\u{", at);
        if (escape == std::string_view::npos) {
            out.append(shown.substr(at));
            break;
        }
        out.append(shown.substr(at, escape - at));
        const size_t digits = escape + 3;
        const size_t close = shown.find('}', digits);
        gunichar c = 0;
        bool valid = close != std::string_view::npos && close > digits && close - digits <= 6;
        for (size_t i = digits; valid && i < close; ++i) {
            const int digit = g_ascii_xdigit_value(shown[i]);
            // A character that is not a hex digit gives -1 and ends the loop. The value of `c` is
            // then meaningless, but it is not looked at unless `valid` holds.
            valid = digit >= 0;
            c = c * 16 + static_cast<gunichar>(digit);
        }
        // Only what reveal_hidden_characters writes goes back: any other
        // "\u{…}" is the user's own text.
        if (valid && hidden_character(c)) {
            // Six bytes is the room g_unichar_to_utf8 may need. It writes no terminator, so its
            // returned length is used, which also lets a restored NUL go in as one byte.
            char buffer[6];
            out.append(buffer, static_cast<size_t>(g_unichar_to_utf8(c, buffer)));
            at = close + 1;
        } else {
            out.append(shown.substr(escape, 3));
            at = digits;
        }
    }
    return out;
}

std::string cut_for_prompt(std::string_view command) {
    const std::string_view trimmed = base::trim_space(command);
    size_t cut = 0;
    size_t characters = 0;
    // Counted the way reveal_hidden_characters reads the text: an invalid
    // byte or a NUL is one character.
    auto next = [&](size_t at) {
        const gunichar c = trimmed[at] ? g_utf8_get_char_validated(trimmed.data() + at,
                                                                   static_cast<gssize>(trimmed.size() - at))
                                       : 0;
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || c == 0) return at + 1;
        return static_cast<size_t>(g_utf8_next_char(trimmed.data() + at) - trimmed.data());
    };
    // The limit counts characters of the command, not of what is shown: a zero-width space counts
    // once although its escape takes eight characters. The cut falls between characters, so the
    // part handed to reveal_hidden_characters does not end inside one.
    while (cut < trimmed.size() && characters < PROMPT_COMMAND_CHARACTERS) {
        cut = next(cut);
        ++characters;
    }
    std::string shown = reveal_hidden_characters(trimmed.substr(0, cut));
    if (cut == trimmed.size()) return shown;
    uint64_t more = 0;
    // Counts the rest with the same steps as the part shown. A trimmed command of 305 plain
    // letters stops at 300 and reports 5 more.
    for (size_t at = cut; at < trimmed.size(); at = next(at)) ++more;
    return fmt::format("{}… {}", shown, base::counted(more, "more character", "more characters"));
}

bool prompt_cuts_commands(const config::Project& project) {
    // Compares the finished texts instead of repeating the limit, so this answer follows
    // cut_for_prompt when its rule changes.
    return cut_for_prompt(project.build) != reveal_hidden_characters(base::trim_space(project.build)) ||
           cut_for_prompt(project.run) != reveal_hidden_characters(base::trim_space(project.run));
}

void add_full_commands_view(GtkWindow* alert, const config::Project& project) {
    // The pointer and its type are checked first because the message area exists only on a
    // GtkMessageDialog; another kind of alert is left without the expander.
    if (!alert || !GTK_IS_MESSAGE_DIALOG(alert) || !prompt_cuts_commands(project)) return;
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(alert));
    GtkWidget* expander = gtk_expander_new("Show the Full Commands");
    gtk_widget_set_name(expander, "full-commands");
    gtk_box_append(GTK_BOX(area), expander);
    // The whole text is laid out only when asked for: laying out a long
    // command is what takes the time.
    std::string full;
    if (!is_blank(project.build))
        full += fmt::format("Build runs:\n{}", reveal_hidden_characters(base::trim_space(project.build)));
    if (!is_blank(project.run))
        full += fmt::format("{}Run runs:\n{}", full.empty() ? "" : "\n\n",
                            reveal_hidden_characters(base::trim_space(project.run)));
    base::connect<void(GObject*, GParamSpec*)>(
        G_OBJECT(expander), "notify::expanded", [full = std::move(full)](GObject* object, GParamSpec*) {
            GtkExpander* ex = GTK_EXPANDER(object);
            // The signal also fires on collapsing, and again on later openings. The child test
            // makes the view once and keeps it from then on.
            if (!gtk_expander_get_expanded(ex) || gtk_expander_get_child(ex)) return;
            GtkWidget* view = gtk_text_view_new();
            gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
            gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
            // Wrapping at any character goes with the scroller's policy of never scrolling
            // sideways: a long word without spaces would otherwise widen the dialog.
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_CHAR);
            gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           "Full commands", -1);
            // GTK requires valid UTF-8 here. reveal_hidden_characters has already replaced invalid
            // bytes and escaped NULs, so the text meets that whatever the project file held.
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), full.data(),
                                     static_cast<int>(full.size()));
            GtkWidget* scroller = gtk_scrolled_window_new();
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                           GTK_POLICY_AUTOMATIC);
            gtk_widget_set_size_request(scroller, 480, 240);
            gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view);
            gtk_expander_set_child(ex, scroller);
        });
}

Alert project_commands_alert(const config::Project& project) {
    std::string name = project.name;
    // A blank name would leave the question's quotes empty, so the file's name stands in. It is
    // made valid UTF-8 because file names on Linux can hold any bytes.
    if (is_blank(name)) name = base::make_valid_utf8(project.path.filename().native());
    Alert alert;
    alert.message = fmt::format("Use the Commands in \u201c{}\u201d?", reveal_hidden_characters(name));
    alert.detail = fmt::format("It covers the folder {}.",
                               reveal_hidden_characters(config::project_folder(project).native()));
    if (!is_blank(project.build))
        alert.detail += fmt::format("\n\nBuild runs:\n{}", cut_for_prompt(project.build));
    if (!is_blank(project.run)) alert.detail += fmt::format("\n\nRun runs:\n{}", cut_for_prompt(project.run));
    alert.detail += "\n\nUse its commands only if you trust where the file came from.";
    // The answer is the button's position in this list. on_project_commands_answer tests for 1 and
    // 2, and the two indexes below point into the list as well, so reordering the buttons means
    // changing those places together.
    alert.buttons = {"Cancel", "Open Without Its Commands", "Use Its Commands"};
    alert.cancel_button = 0;
    alert.default_button = 1;
    return alert;
}

void on_project_commands_answer(const base::WeakRef<MainWindow>& window, const config::Project& project,
                                int answer) {
    auto w = window.lock();
    if (!w) return;
    // Each message is said once the switch is settled: after the switch's
    // own message, which would hide it, and only when the project opened
    // (the unsaved-changes question may be cancelled).
    if (answer == 1) {
        confirm_switch_project(w.get(), config::clone_project(project), [window](bool switched) {
            auto still = window.lock();
            if (still && switched)
                show_status_message(still.get(),
                                    "Opened the project without its commands: Build and Run use your own");
        });
    } else if (answer == 2) {
        // Approval is attempted before the switch, and a failure to save it does not stop the
        // project from opening. The error text is copied out because the callback runs after
        // `approved` is gone.
        const base::Status approved = config::approve_project(project);
        std::string failure = approved ? std::string() : approved.error().message;
        confirm_switch_project(
            w.get(), config::clone_project(project), [window, failure = std::move(failure)](bool) {
                auto still = window.lock();
                if (still && !failure.empty())
                    show_status_message(
                        still.get(),
                        fmt::format("Could not save the approval: {}; Tessarin will ask again", failure));
            });
    }
}

void open_project(MainWindow* window, const fs::path& path) {
    if (const auto& open = window_project(window); open && text::same_file(open->path, path)) {
        show_status_message(window, "That project is open already");
        return;
    }
    // Kept absolute, so the session and recent projects name it from anywhere.
    auto project = config::read_project_file(text::absolute_path(path));
    if (!project) {
        // A file that is gone leaves the list; one that is only invalid stays.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) forget_recent_project(window, path);
        show_message_dialog(
            GTK_WINDOW(window), "Open Project",
            fmt::format("{} could not be opened: {}", path.string(), project.error().message));
        return;
    }
    if (opens_without_prompt(*project)) {
        confirm_switch_project(window, std::move(*project));
        return;
    }
    // The alert is answered later, when the window may be gone and this function has returned. The
    // callback therefore holds a weak reference and its own copy of the project.
    GtkWindow* alert = show_alert(GTK_WINDOW(window), project_commands_alert(*project),
                                  [weak = base::WeakRef<MainWindow>(window), project = *project](int answer) {
                                      on_project_commands_answer(weak, project, answer);
                                  });
    add_full_commands_view(alert, *project);
}

void show_open_project_dialog(MainWindow* window) {
    FileDialogOptions options;
    options.title = "Open Project";
    options.folder = dialog_start_folder(window);
    options.filter = FileFilter{"Tessarin projects", std::string(config::PROJECT_EXTENSION)};
    show_open_file_dialog(GTK_WINDOW(window), options,
                          [weak = base::WeakRef<MainWindow>(window)](std::optional<fs::path> chosen) {
                              if (auto w = weak.lock()) on_open_project_chosen(w.get(), chosen);
                          });
}

void on_open_project_chosen(MainWindow* window, const std::optional<fs::path>& chosen) {
    if (chosen) open_project(window, *chosen);
}

void switch_project_session(const ProjectSwitch& request, bool proceed) {
    auto window = request.window.lock();
    if (!window || !proceed) return;
    MainWindow* w = window.get();
    // Saved while the old project and its tabs are still in place, so the session goes to the old
    // project's file. After the tabs are removed, the saved session would be empty.
    save_session(w);
    if (TabView* tabs = tab_view_of(w)) {
        // Closes without asking, because confirm_switch_project has already put the question;
        // calling this function with `proceed` set skips that protection.
        for (const auto& view : views(tabs)) remove_view(tabs, GTK_WIDGET(view.get()));
    }
    if (!request.project) {
        close_window_project(w);
        // The session without a project: its folder in the sidebar, its files.
        config::Session session = read_session_or_empty(config::default_session_path());
        show_folder_in_sidebar(w, session.current_directory);
        open_session_files(w, session);
        // The project is gone by now, so the writer set in attach_project_session declines and
        // this save does not touch a project's session file.
        save_session(w);
        return;
    }
    const config::Project& project = *request.project;
    config::Session session = read_session_or_empty(config::project_session_path(project.name, project.path));
    // Runs before the documents open, so that the window already has its new project, rules and
    // sidebar folder when they load. A clone is passed because `request` is const and the name is
    // needed again below.
    set_project(w, config::clone_project(project));
    open_session_files(w, session);
    // From now on the session names this project, however it was opened:
    // a window that never closes comes back with it.
    save_session(w);
    show_status_message(w, fmt::format("Opened the project \u201c{}\u201d", project.name));
}

void confirm_switch_project(MainWindow* window, std::optional<config::Project> project,
                            std::function<void(bool switched)> done) {
    ProjectSwitch request{base::WeakRef<MainWindow>(window), std::move(project)};
    // The request is captured by copy, as the answer can come long after this function returns. It
    // holds the window weakly, so an open question does not keep a closed window alive.
    confirm_discarding_documents(window, [request, done = std::move(done)](bool proceed) {
        switch_project_session(request, proceed);
        // Called after the switch, so messages shown from `done` come last. A window destroyed in
        // the meantime counts as not switched, even when the answer was to proceed.
        if (done) done(proceed && request.window.lock());
    });
}

void close_project(MainWindow* window) {
    if (window_project(window)) confirm_switch_project(window, std::nullopt);
}

namespace {

const ActionEntry PROJECT_ACTIONS[] = {
    plain_action("new-project"),      plain_action("open-project"),  string_action("open-recent-project"),
    plain_action("project-settings"), plain_action("close-project"),
};

}  // namespace

namespace {

// The project's part of the window's session, and the project's own
// session file as where a window with a project keeps its session.
void attach_project_session(MainWindow* window) {
    add_session_part(window, SessionPart{
                                 .name = "project",
                                 .order = SESSION_ORDER_PROJECT,
                                 .save = nullptr,
                                 .restore =
                                     [](MainWindow* w, SessionRestore& restore) {
                                         if (!restore.enabled || !restore.session.project) return;
                                         // The project the user had open comes back as it was left,
                                         // without the trust prompt; Build and Run still check its
                                         // approval. Its own session replaces the default one, folder
                                         // included: the sidebar shows the project's.
                                         auto project = config::read_project_file(*restore.session.project);
                                         // When the project file cannot be read, the restore
                                         // leaves the default session untouched, and the window
                                         // starts with that session's documents.
                                         if (!project) return;
                                         // The session is read before set_project, because the
                                         // path needs the name and file path that the next line
                                         // moves away. restore.session is replaced only after its
                                         // own project field has served to find the file.
                                         config::Session own = read_session_or_empty(
                                             config::project_session_path(project->name, project->path));
                                         set_project(w, std::move(*project));
                                         restore.session = std::move(own);
                                         restore.folder_shown = true;
                                     },
                             });
    set_session_writer(window, [](MainWindow* w, const config::Session& session) {
        const auto& project = window_project(w);
        // False says that this writer did not handle the session, as there is no project. With a
        // project the result is true even when writing fails, and session.json is then left as it
        // was.
        if (!project) return false;
        if (!write_session_or_log(session, config::project_session_path(project->name, project->path)))
            return true;
        // session.json keeps the documents of the last session without a
        // project and only learns which project to reopen.
        config::Session defaults = read_session_or_empty(config::default_session_path());
        defaults.project = project->path;
        write_session_or_log(defaults, config::default_session_path());
        return true;
    });
    // A closing window gives back its hold on its project's leave-out rules.
    add_close_step(window, release_project_rules);
}

}  // namespace

void attach_project_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_action_entries(window, PROJECT_ACTIONS);
    bind_action(window, "open-project", show_open_project_dialog);
    bind_action(window, "open-recent-project", [](MainWindow* w, GSimpleAction*, GVariant* parameter) {
        // The type is checked first because g_variant_get_string accepts only string-like
        // variants. The text belongs to the variant, and fs::path makes its own copy.
        if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
            open_project(w, fs::path(g_variant_get_string(parameter, nullptr)));
    });
    bind_action(window, "close-project", close_project);
    bind_action(window, "new-project", [](MainWindow* w) { show_new_project_dialog(w); });
    bind_action(window, "project-settings", [](MainWindow* w) { show_project_settings_dialog(w); });
    add_menu_items(window, "Project.projects",
                   {{"New Project...", "win.new-project"}, {"Open Project...", "win.open-project"}});
    add_menu_items(window, "Project.settings",
                   {{"Project Settings...", "win.project-settings"}, {"Close Project", "win.close-project"}});
    // Must follow add_action_entries, since actions are looked up by name and missing ones are
    // skipped. In a window without a project this greys out Project Settings and Close Project
    // from the start.
    update_project_actions(window);
    attach_project_session(window);
    // The open project's own file is not claimed: it opens as text, so that
    // the project can be edited by hand.
    add_opener(window, Opener{
                           .name = "project file",
                           .priority = PROJECT_FILE_PRIORITY,
                           .only_under = std::nullopt,
                           .only_kinds = {},
                           .claims =
                               [window](const Location& location) {
                                   // The extension is compared first, so other files are turned
                                   // down without comparing paths. With project A open, opening
                                   // B's project file switches to B, while A's own file falls
                                   // through to the other openers.
                                   if (!is_project_file(location.path)) return false;
                                   const auto& project = window_project(window);
                                   return !project || !text::same_file(project->path, location.path);
                               },
                           .open = [](TessarinMainWindow* w,
                                      const Location& location) { open_project(w, location.path); },
                       });
}

}  // namespace tessarin::ui
