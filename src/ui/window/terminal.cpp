/*
 * Builds the bottom panel: a notebook holding shell terminals, one page for the latest Run, and
 * pages that callers add under an id. The page list exists twice, in PanelState and in the
 * notebook, and add_page and remove_page change both so that positions agree. A shell starts only
 * when its page is first mapped. A Run starts asynchronously in run_in_terminal; run_spawned
 * learns its pid and run_child_exited reports its end. Either callback may find that a newer Run
 * has taken over, so both compare their terminal with run_terminal before touching run_pid.
 */
#include "ui/window/terminal.h"

#include <signal.h>
#include <sys/wait.h>
#include <vte/vte.h>

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "base/gobject.h"
#include "base/log.h"
#include "base/process_groups.h"
#include "text/command_expansion.h"
#include "ui/window/passing_keys.h"

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::terminal");

// `id` is unique within a panel, since add_page refuses one already present. `order` sorts the
// pages, and pages of equal order stay in the order they were added.
struct Page {
    std::string id;
    int order = 0;
    tessarin::base::Ref<GtkWidget> widget;
};

// One Run's child as its two callbacks see it.
struct RunChild {
    // Stays 0 until run_spawned fills it in. The exit handler needs it to take the right group off
    // the stop list.
    pid_t pid = 0;
    // Also set when the start failed, so true means that no exit is left to wait for.
    bool ended = false;
};

// The C++ members live behind a pointer because GObject allocates the instance itself and runs no
// C++ constructors or destructors on it. Init creates this object and finalize deletes it.
struct PanelState {
    std::vector<Page> pages;  // in notebook order
    tessarin::base::Signal<const std::string&> page_closed;
    std::vector<tessarin::base::Ref<VteTerminal>> terminals;
    // Only counts up, so the ids terminal-1, terminal-2 and so on are not used twice in one panel.
    int terminal_count = 0;
    tessarin::base::Ref<GtkWidget> run_page;
    tessarin::base::Ref<VteTerminal> run_terminal;
    // The current Run's child, which also names its process group. It is 0 before the start has
    // completed, after the exit, and as soon as a stop was requested.
    pid_t run_pid = 0;
    std::shared_ptr<RunChild> run_child;
    // Replaced Run terminals whose command has not ended yet: they keep
    // watching it, so its group leaves the stop list when it ends.
    std::vector<tessarin::base::Ref<VteTerminal>> retired;
    // Borrowed and never deleted here. It is null until set_process_groups, so each use tests it
    // first.
    tessarin::base::ProcessGroups* groups = nullptr;
};

}  // namespace

// The notebook and the label are plain pointers to children that the widget tree keeps alive; only
// `state` has to be freed by hand.
struct _TessarinTerminalPanel {
    GtkBox parent_instance;
    GtkNotebook* notebook;
    GtkLabel* title_label;
    PanelState* state;
};

G_DEFINE_FINAL_TYPE(TessarinTerminalPanel, tessarin_terminal_panel, GTK_TYPE_BOX)

namespace tessarin::ui {
namespace {

constexpr int TERMINAL_PAGE_ORDER = 0;
// After every other page: a new Run is the newest page.
constexpr int RUN_PAGE_ORDER = 100;
constexpr long SCROLLBACK_LINES = 10000;
constexpr const char* TERMINAL_FONT = "Monospace 11";
// Escape sequences written into the terminal's output: the first turns bold on, the second resets
// all attributes so that later output starts unstyled.
constexpr std::string_view BOLD = "\x1b[1m";
constexpr std::string_view PLAIN = "\x1b[0m";
constexpr std::string_view SHELL_ENDED_TEXT = "[The shell ended. Press Return for a new shell.]";

// Moves from NotStarted to Running at the first map, to Ended when the child exits, and back to
// Running when Return is pressed. Only in Ended does the panel take Return for itself.
enum class ShellLife { NotStarted, Running, Ended };

// The pointer leads into the pages vector, so it is good only until the next page is added or
// removed.
Page* find_page(TessarinTerminalPanel* panel, std::string_view id) {
    for (Page& page : panel->state->pages)
        if (page.id == id) return &page;
    return nullptr;
}

// A lone page needs no tab strip, as the header already shows its title. This has to run after
// each change in the number of pages.
void update_tabs(TessarinTerminalPanel* panel) {
    gtk_notebook_set_show_tabs(panel->notebook, gtk_notebook_get_n_pages(panel->notebook) > 1);
}

// The title on the page's tab: its label, or the label beside its close
// button; "Terminal" for anything else.
std::string tab_title(TessarinTerminalPanel* panel, GtkWidget* page) {
    GtkWidget* tab = page ? gtk_notebook_get_tab_label(panel->notebook, page) : nullptr;
    // tab_label puts the label into the box before the close button, so the first child is the
    // title. Changing that order would turn such titles into "Terminal".
    if (tab && GTK_IS_BOX(tab)) tab = gtk_widget_get_first_child(tab);
    if (tab && GTK_IS_LABEL(tab)) return gtk_label_get_text(GTK_LABEL(tab));
    return "Terminal";
}

// The page is passed in because a switch-page handler runs before the notebook has changed its
// current page; asking the notebook there would give the old one.
void update_panel_title(TessarinTerminalPanel* panel, GtkWidget* page) {
    gtk_label_set_text(panel->title_label, tab_title(panel, page).c_str());
}

GtkWidget* tab_label(TessarinTerminalPanel* panel, const std::string& id, std::string_view title,
                     bool closable) {
    const std::string text(title);
    GtkWidget* label = gtk_label_new(text.c_str());
    if (!closable) return label;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_append(GTK_BOX(box), label);
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
    gtk_button_set_has_frame(GTK_BUTTON(close), FALSE);
    // A click on the button leaves the keyboard focus where it was, for example in a terminal.
    gtk_widget_set_focus_on_click(close, FALSE);
    gtk_widget_add_css_class(close, "flat");
    gtk_widget_set_tooltip_text(close, ("Close " + text).c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(close), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   ("Close " + text).c_str(), -1);
    gtk_box_append(GTK_BOX(box), close);
    base::connect<void(GtkButton*)>(close, "clicked",
                                    [weak = base::WeakRef<TessarinTerminalPanel>(panel), id](GtkButton*) {
                                        auto p = weak.lock();
                                        // The id is looked up again at click time, so a click for
                                        // a page that is already gone reports nothing.
                                        if (!p || !find_page(p.get(), id)) return;
                                        remove_page(p.get(), id);
                                        // Emitted after the removal, so a listener finds the id
                                        // free and can add a page under it again.
                                        p->state->page_closed.emit(id);
                                    });
    return box;
}

// The button shows only an icon, so the tooltip text doubles as its name for screen readers.
GtkWidget* header_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_add_css_class(button, "flat");
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip, -1);
    return button;
}

// The window commands whose keys skip the program in a terminal: the ways
// to the rest of the window (the palette, Go to File, the document tabs),
// Build and Run, and the panel's own. Every other key is the program's,
// the Control keys of the document's commands too; function keys that
// name a command run it from anywhere (dispatch_function_key).
constexpr std::array PASSING_COMMANDS = {
    "win.command-palette", "win.go-to-file", "win.build",           "win.run", "win.stop",
    "win.next-tab",        "win.prev-tab",   "win.toggle-terminal",
};

// Whether the key pressed with `state` is Shift+Ctrl and `key`.
bool shift_control(guint keyval, GdkModifierType state, guint key) {
    // Drops Caps Lock, Num Lock and mouse button bits, which would otherwise spoil the exact
    // comparison below.
    const auto mods = GdkModifierType(state & gtk_accelerator_get_default_mod_mask());
    // The match is exact: Ctrl+Alt+Shift+C does not count. With Shift held the key arrives as an
    // upper-case C, hence the lowering before it is compared with GDK_KEY_c.
    return mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && gdk_keyval_to_lower(keyval) == key;
}

// Without a selection the clipboard keeps what it had. The text format leaves colours and other
// styling behind.
void copy_selection(VteTerminal* terminal) {
    if (vte_terminal_get_has_selection(terminal))
        vte_terminal_copy_clipboard_format(terminal, VTE_FORMAT_TEXT);
}

// A terminal's own commands, and its right-click menu once first asked for.
struct TerminalCommands {
    base::Ref<GSimpleActionGroup> actions;
    // Null until the first right-click and again once the terminal is destroyed. The terminal owns
    // the popover as its parent.
    GtkWidget* menu = nullptr;
};

const base::ObjectSlot<TerminalCommands> TERMINAL_COMMANDS{"tessarin-terminal-commands"};

// Copy is there only for a selection.
void update_copy_action(VteTerminal* terminal) {
    TerminalCommands* commands = TERMINAL_COMMANDS.find(terminal);
    if (!commands || !commands->actions) return;
    GAction* copy = g_action_map_lookup_action(G_ACTION_MAP(commands->actions.get()), "copy");
    // This governs the menu item only; the Shift+Ctrl+C handler calls copy_selection directly and
    // does not ask the action.
    if (copy) g_simple_action_set_enabled(G_SIMPLE_ACTION(copy), vte_terminal_get_has_selection(terminal));
}

// The right-click menu: Copy, Paste, Select All, each with its key.
void show_context_menu(VteTerminal* terminal, double x, double y) {
    TerminalCommands& commands = TERMINAL_COMMANDS.get(terminal);
    GtkWidget* popover = commands.menu;
    // Built once for each terminal and reused; later clicks only move the popover and refresh
    // Copy.
    if (!popover) {
        base::Ref<GMenu> menu = base::adopt_ref(g_menu_new());
        const std::array<std::array<const char*, 3>, 3> items = {{
            {"Copy", "terminal.copy", "<Control><Shift>c"},
            {"Paste", "terminal.paste", "<Control><Shift>v"},
            {"Select All", "terminal.select-all", nullptr},
        }};
        for (const auto& [label, action, accel] : items) {
            base::Ref<GMenuItem> item = base::adopt_ref(g_menu_item_new(label, action));
            // The attribute only displays the key beside the item. The key itself is handled by
            // the controller in add_terminal_commands, so the two must be changed together.
            if (accel) g_menu_item_set_attribute(item.get(), "accel", "s", accel);
            g_menu_append_item(menu.get(), item.get());
        }
        popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu.get()));
        gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
        gtk_widget_set_halign(popover, GTK_ALIGN_START);
        gtk_widget_set_parent(popover, GTK_WIDGET(terminal));
        commands.menu = popover;
        // A child VTE does not know of must leave before the terminal goes.
        base::connect<void(GtkWidget*)>(terminal, "destroy", [](GtkWidget* widget) {
            TerminalCommands* held = TERMINAL_COMMANDS.find(widget);
            // The exchange clears the pointer before unparenting, so a second "destroy" emission
            // finds null and does not unparent the menu twice.
            if (GtkWidget* menu = held ? std::exchange(held->menu, nullptr) : nullptr)
                gtk_widget_unparent(menu);
        });
    }
    update_copy_action(terminal);
    // The popover points at a one-pixel rectangle in the terminal's own coordinates; a click at
    // 120.7, 48.2 gives 120, 48.
    const GdkRectangle at{int(x), int(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
    gtk_popover_popup(GTK_POPOVER(popover));
}

// Copy and paste as the desktop's terminal has them (Shift+Ctrl+C copies
// the selection and leaves the program alone, Shift+Ctrl+V pastes, a
// right-click menu), and the window commands that skip the program.
void add_terminal_commands(VteTerminal* terminal) {
    base::Ref<GSimpleActionGroup> group = base::adopt_ref(g_simple_action_group_new());
    const GActionEntry entries[] = {
        {"copy",
         +[](GSimpleAction*, GVariant*, gpointer t) { copy_selection(VTE_TERMINAL(t)); },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"paste",
         +[](GSimpleAction*, GVariant*, gpointer t) { vte_terminal_paste_clipboard(VTE_TERMINAL(t)); },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"select-all",
         +[](GSimpleAction*, GVariant*, gpointer t) { vte_terminal_select_all(VTE_TERMINAL(t)); },
         nullptr,
         nullptr,
         nullptr,
         {}},
    };
    // The terminal is the user data that each entry above receives as `t`.
    g_action_map_add_action_entries(G_ACTION_MAP(group.get()), entries, G_N_ELEMENTS(entries), terminal);
    // The prefix has to stay "terminal", because the menu names its actions "terminal.copy",
    // "terminal.paste" and "terminal.select-all".
    gtk_widget_insert_action_group(GTK_WIDGET(terminal), "terminal", G_ACTION_GROUP(group.get()));
    TERMINAL_COMMANDS.get(terminal).actions = std::move(group);
    update_copy_action(terminal);
    base::connect<void(VteTerminal*)>(terminal, "selection-changed", update_copy_action);

    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase this controller sees a key before VTE does; later, VTE would already
    // have sent it to the program.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [terminal](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) -> gboolean {
            if (shift_control(keyval, state, GDK_KEY_c)) {
                // Without a selection too: ^C would end the program.
                copy_selection(terminal);
                return TRUE;
            }
            if (shift_control(keyval, state, GDK_KEY_v)) {
                vte_terminal_paste_clipboard(terminal);
                return TRUE;
            }
            return FALSE;
        });
    gtk_widget_add_controller(GTK_WIDGET(terminal), keys);

    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "pressed", [terminal](GtkGestureClick* gesture, int, double x, double y) {
            // Claiming the press keeps it from VTE, which would otherwise pass it on to a program
            // that has asked for mouse events.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
            show_context_menu(terminal, x, y);
        });
    gtk_widget_add_controller(GTK_WIDGET(terminal), GTK_EVENT_CONTROLLER(click));

    let_commands_pass(GTK_WIDGET(terminal), {PASSING_COMMANDS.begin(), PASSING_COMMANDS.end()});
}

// Makes the terminal of a Run; shells are set up in new_terminal with settings of their own. The
// result has no parent yet, which scrolled() gives it.
VteTerminal* make_terminal() {
    VteTerminal* terminal = VTE_TERMINAL(vte_terminal_new());
    vte_terminal_set_scrollback_lines(terminal, SCROLLBACK_LINES);
    PangoFontDescription* font = pango_font_description_from_string(TERMINAL_FONT);
    vte_terminal_set_font(terminal, font);
    pango_font_description_free(font);
    gtk_widget_set_vexpand(GTK_WIDGET(terminal), TRUE);
    add_terminal_commands(terminal);
    return terminal;
}

// The notebook page is this scroller, not the terminal inside it. Calls that take a page need the
// scroller, while run_terminal and panel_terminals return the inner terminal.
GtkWidget* scrolled(VteTerminal* terminal) {
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), GTK_WIDGET(terminal));
    return scroller;
}

// The user's shell: SHELL as it is when it is set and UTF-8, even empty.
std::string user_shell() {
    const char* shell = std::getenv("SHELL");
    if (shell && g_utf8_validate(shell, -1, nullptr)) return shell;
    return "/bin/bash";
}

// The page of a shell that does not start stays empty; the user sees that
// much, and the log says why for whoever asks it.
void shell_spawned(VteTerminal*, GPid, GError* error, gpointer) {
    if (error) log().debug("The shell did not start: {}", error->message);
}

void spawn_shell(VteTerminal* terminal) {
    const std::string shell = user_shell();
    char* argv[] = {const_cast<char*>(shell.c_str()), nullptr};
    // The null folder and environment let the shell inherit this program's own. Only the start is
    // reported to shell_spawned; the shell's end arrives through the "child-exited" signal.
    vte_terminal_spawn_async(terminal, VTE_PTY_DEFAULT, nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr,
                             nullptr, nullptr, -1, nullptr, shell_spawned, nullptr);
}

// Writes to the screen as though the program had printed the text; nothing is sent to the program
// as input. The explicit size means the view needs no terminating null.
void feed(VteTerminal* terminal, std::string_view text) {
    vte_terminal_feed(terminal, text.data(), gssize(text.size()));
}

void feed_bold_line(VteTerminal* terminal, std::string_view text) {
    // Text fed directly passes through no tty, so a line feed alone would move down without
    // returning to the first column; the carriage return does that.
    feed(terminal, fmt::format("{}{}{}\r\n", BOLD, text, PLAIN));
}

// Context of one Run's start, handed to VTE's completion callback.
struct RunStart {
    // Weak, because the panel can go away while the start is still pending.
    base::WeakRef<TessarinTerminalPanel> panel;
    std::shared_ptr<RunChild> child;
};

// This can release the last reference to the terminal, so callers do it after their last use of
// it. A terminal that is not in the list changes nothing.
void forget_retired(PanelState& state, VteTerminal* terminal) {
    std::erase_if(state.retired, [terminal](const auto& held) { return held.get() == terminal; });
}

void run_spawned(VteTerminal* terminal, GPid pid, GError* error, gpointer data) {
    // Takes over the object that run_in_terminal allocated, so each return below frees it.
    std::unique_ptr<RunStart> start(static_cast<RunStart*>(data));
    // VTE passes null when the terminal was destroyed before the start completed.
    if (!terminal) return;
    auto panel = start->panel.lock();
    if (error) {
        log().error("Could not run the program: {}", error->message);
        // Without this line the page would look as if the command ran.
        feed_bold_line(terminal, fmt::format("[Could not run the program: {}]", error->message));
        // A failed start brings no "child-exited". Were this left false, the next Run would retire
        // this terminal and wait for an exit that does not come.
        start->child->ended = true;
        if (panel) forget_retired(*panel->state, terminal);
        return;
    }
    start->child->pid = pid;
    // If the exit was handled first, adding the pid now would leave a dead group on the stop list
    // with nothing to remove it.
    if (!panel || start->child->ended) return;
    PanelState& state = *panel->state;
    // A replaced Run is added as well: it has only been asked to stop, and run_child_exited takes
    // it off once it really ends.
    if (state.groups) state.groups->add(pid);
    if (state.run_terminal.get() == terminal) {
        state.run_pid = pid;
    } else if (pid > 1) {
        // A later Run replaced this one before it started: it is stopped as
        // it would have been had it started in time.
        kill(-pid, SIGTERM);
    }
}

void run_child_exited(TessarinTerminalPanel* panel, VteTerminal* terminal, RunChild& child, int status) {
    // Set before the panel is checked, so that run_spawned sees the end even if it runs later.
    child.ended = true;
    // Moves off a line that the program may have left without a line feed, so the closing message
    // starts on its own line.
    feed(terminal, "\r\n");
    feed_bold_line(terminal, fmt::format("[{}]", run_end_text(status)));
    if (!panel) return;
    PanelState& state = *panel->state;
    // A pid of 0 means run_spawned has not run yet, so there is no entry to remove.
    if (state.groups && child.pid > 0) state.groups->remove(child.pid);
    // A late exit of a replaced Run must not clear the running one's group.
    if (state.run_terminal.get() == terminal) state.run_pid = 0;
    forget_retired(state, terminal);
}

}  // namespace
}  // namespace tessarin::ui

static void tessarin_terminal_panel_init(TessarinTerminalPanel* self) {
    using namespace tessarin;
    self->state = new PanelState();
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
    gtk_widget_add_css_class(GTK_WIDGET(self), "terminal-panel");

    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_add_css_class(header, "toolbar");
    gtk_widget_set_margin_start(header, 4);
    gtk_widget_set_margin_end(header, 4);
    GtkWidget* title = gtk_label_new("Terminal");
    gtk_widget_set_hexpand(title, TRUE);
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    self->title_label = GTK_LABEL(title);
    GtkWidget* add = ui::header_button("tab-new-symbolic", "New Terminal");
    GtkWidget* close = ui::header_button("window-close-symbolic", "Close Terminal");
    gtk_box_append(GTK_BOX(header), title);
    gtk_box_append(GTK_BOX(header), add);
    gtk_box_append(GTK_BOX(header), close);
    gtk_box_append(GTK_BOX(self), header);

    self->notebook = GTK_NOTEBOOK(gtk_notebook_new());
    // Starts hidden; update_tabs shows the strip once there is a second page.
    gtk_notebook_set_show_tabs(self->notebook, FALSE);
    gtk_notebook_set_scrollable(self->notebook, TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(self->notebook), TRUE);
    gtk_box_append(GTK_BOX(self), GTK_WIDGET(self->notebook));
    gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_LABEL, "Bottom panel", -1);

    // The handlers below hold the panel weakly. They belong to widgets inside the panel, so a
    // strong reference would form a cycle and the panel would never be finalized.
    base::WeakRef<TessarinTerminalPanel> weak(self);
    base::connect<void(GtkNotebook*, GtkWidget*, guint)>(self->notebook, "switch-page",
                                                         [weak](GtkNotebook*, GtkWidget* page, guint) {
                                                             if (auto p = weak.lock())
                                                                 ui::update_panel_title(p.get(), page);
                                                         });
    // The user asked for a shell to type into: the keyboard goes with the
    // new terminal, never staying on the button, where Return would open
    // yet another.
    base::connect<void(GtkButton*)>(add, "clicked", [weak](GtkButton*) {
        auto p = weak.lock();
        if (!p) return;
        ui::new_terminal(p.get());
        ui::focus_current_page(p.get());
    });
    // Hiding keeps every page and whatever runs in it.
    base::connect<void(GtkButton*)>(close, "clicked", [weak](GtkButton*) {
        if (auto p = weak.lock()) gtk_widget_set_visible(GTK_WIDGET(p.get()), FALSE);
    });
}

static void tessarin_terminal_panel_finalize(GObject* object) {
    // Deleted here rather than in dispose, so the state stays valid while the child widgets are
    // torn down. Chaining up comes last because it frees the instance.
    delete TESSARIN_TERMINAL_PANEL(object)->state;
    G_OBJECT_CLASS(tessarin_terminal_panel_parent_class)->finalize(object);
}

static void tessarin_terminal_panel_class_init(TessarinTerminalPanelClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tessarin_terminal_panel_finalize;
}

namespace tessarin::ui {

TessarinTerminalPanel* new_terminal_panel() {
    auto* panel = TESSARIN_TERMINAL_PANEL(g_object_new(TESSARIN_TYPE_TERMINAL_PANEL, nullptr));
    // A new panel thus has a page from the start, but no shell process until that page is mapped.
    new_terminal(panel);
    return panel;
}

GtkNotebook* terminal_panel_notebook(TessarinTerminalPanel* panel) {
    return panel->notebook;
}

std::string panel_title(TessarinTerminalPanel* panel) {
    return gtk_label_get_text(panel->title_label);
}

void new_terminal(TessarinTerminalPanel* panel) {
    VteTerminal* terminal = VTE_TERMINAL(vte_terminal_new());
    vte_terminal_set_cursor_blink_mode(terminal, VTE_CURSOR_BLINK_ON);
    vte_terminal_set_mouse_autohide(terminal, TRUE);
    // Output does not pull the view down while the user reads earlier lines; the next line makes
    // typing return to the bottom.
    vte_terminal_set_scroll_on_output(terminal, FALSE);
    vte_terminal_set_scroll_on_keystroke(terminal, TRUE);
    vte_terminal_set_scrollback_lines(terminal, SCROLLBACK_LINES);
    PangoFontDescription* font = pango_font_description_from_string(TERMINAL_FONT);
    vte_terminal_set_font(terminal, font);
    pango_font_description_free(font);
    gtk_widget_set_vexpand(GTK_WIDGET(terminal), TRUE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(terminal), GTK_ACCESSIBLE_PROPERTY_LABEL, "Terminal", -1);
    add_terminal_commands(terminal);
    // The shell starts when its page is first on screen: a window whose
    // panel stays hidden starts none.
    auto shell = std::make_shared<ShellLife>(ShellLife::NotStarted);
    // "map" comes again each time the page returns to the screen, after a tab change or after the
    // panel was hidden. The state check lets only the first one start a shell.
    base::connect<void(GtkWidget*)>(terminal, "map", [shell](GtkWidget* widget) {
        if (*shell != ShellLife::NotStarted) return;
        *shell = ShellLife::Running;
        spawn_shell(VTE_TERMINAL(widget));
    });
    // A page whose shell ended says so, and Return there starts another
    // below what the last one left.
    base::connect<void(VteTerminal*, int)>(terminal, "child-exited", [shell](VteTerminal* t, int) {
        *shell = ShellLife::Ended;
        feed(t, "\r\n");
        feed_bold_line(t, SHELL_ENDED_TEXT);
    });
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [shell, terminal](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) -> gboolean {
            // While a shell runs, Return belongs to it and passes through untouched.
            if (*shell != ShellLife::Ended) return FALSE;
            if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) return FALSE;
            // Return with Shift, Control or Alt is left alone; Caps Lock and Num Lock are not in
            // the mask and do not matter.
            if (state & gtk_accelerator_get_default_mod_mask()) return FALSE;
            *shell = ShellLife::Running;
            // The state has already changed by now, so a second Return during the asynchronous
            // start does not launch another shell.
            spawn_shell(terminal);
            return TRUE;
        });
    gtk_widget_add_controller(GTK_WIDGET(terminal), keys);
    PanelState& state = *panel->state;
    state.terminals.push_back(base::take_ref(terminal));
    const std::string id = fmt::format("terminal-{}", ++state.terminal_count);
    add_page(panel, id, "Terminal", scrolled(terminal), false, TERMINAL_PAGE_ORDER);
    // page_widget returns the scroller given to add_page just above, which is what the notebook
    // knows as the page.
    gtk_notebook_set_current_page(panel->notebook,
                                  gtk_notebook_page_num(panel->notebook, page_widget(panel, id)));
}

std::vector<VteTerminal*> panel_terminals(TessarinTerminalPanel* panel) {
    std::vector<VteTerminal*> out;
    for (const auto& terminal : panel->state->terminals) out.push_back(terminal.get());
    return out;
}

void add_page(TessarinTerminalPanel* panel, std::string_view id, std::string_view title, GtkWidget* widget,
              bool closable, int order) {
    // A known id, or a widget already in the notebook, changes nothing: the earlier page keeps its
    // title, place and close button.
    if (find_page(panel, id) || gtk_notebook_page_num(panel->notebook, widget) >= 0) return;
    auto& pages = panel->state->pages;
    // The new page goes behind all pages of equal or lower order. With orders 0, 0, 100 present,
    // another shell of order 0 lands at position 2, before Run, and a page of order 100 at
    // position 3.
    size_t position = 0;
    while (position < pages.size() && pages[position].order <= order) ++position;
    Page page{std::string(id), order, base::take_ref(widget)};
    gtk_notebook_insert_page(panel->notebook, widget, tab_label(panel, page.id, title, closable),
                             int(position));
    // The same position serves the vector and the notebook, keeping both in one order. The entry
    // is moved only now because tab_label above still reads page.id.
    pages.insert(pages.begin() + std::ptrdiff_t(position), std::move(page));
    update_tabs(panel);
}

bool show_page(TessarinTerminalPanel* panel, std::string_view id) {
    Page* page = find_page(panel, id);
    if (!page) return false;
    const int index = gtk_notebook_page_num(panel->notebook, page->widget.get());
    if (index < 0) return false;
    gtk_notebook_set_current_page(panel->notebook, index);
    // The notebook sends no switch-page when the page was current already, so the title is set
    // here too.
    update_panel_title(panel, page->widget.get());
    // The panel is shown after the page is chosen. The other way round, the formerly current page
    // could be mapped first, and an unused shell page would start its shell for nothing.
    gtk_widget_set_visible(GTK_WIDGET(panel), TRUE);
    return true;
}

// A widget that is already a page is shown under its existing id and `label` is ignored. Otherwise
// `label` becomes both the id and the title of a new page without a close button.
void show_page(TessarinTerminalPanel* panel, GtkWidget* page, const char* label) {
    for (const Page& known : panel->state->pages)
        if (known.widget.get() == page) {
            show_page(panel, known.id);
            return;
        }
    add_page(panel, label, label, page);
    show_page(panel, label);
}

// An unknown id is ignored. Removal from code does not emit page_closed; that signal is left to
// the tab's close button.
void remove_page(TessarinTerminalPanel* panel, std::string_view id) {
    auto& pages = panel->state->pages;
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        if (it->id != id) continue;
        // The entry's reference keeps the widget alive past its removal.
        Page page = std::move(*it);
        pages.erase(it);
        const int index = gtk_notebook_page_num(panel->notebook, page.widget.get());
        // When this was the current page, the notebook switches to a neighbour, and its
        // switch-page signal updates the panel title.
        if (index >= 0) gtk_notebook_remove_page(panel->notebook, index);
        update_tabs(panel);
        return;
    }
}

void focus_current_page(TessarinTerminalPanel* panel) {
    const int index = gtk_notebook_get_current_page(panel->notebook);
    // An empty notebook reports -1, and then the panel itself is asked to take the focus.
    GtkWidget* page = index >= 0 ? gtk_notebook_get_nth_page(panel->notebook, index) : nullptr;
    // The panel's own first focusable widget is New Terminal, where typing
    // would go nowhere and Return would open another terminal.
    if (!page || !gtk_widget_child_focus(page, GTK_DIR_TAB_FORWARD)) gtk_widget_grab_focus(GTK_WIDGET(panel));
}

bool is_page_current(TessarinTerminalPanel* panel, GtkWidget* page) {
    // A page of a hidden panel is not current, even though the notebook still has it selected. The
    // test also covers hidden parents of the panel.
    if (!page || !gtk_widget_is_visible(GTK_WIDGET(panel))) return false;
    const int index = gtk_notebook_page_num(panel->notebook, page);
    // The first test matters for an empty notebook: an unknown page and the missing current page
    // are both -1 and would compare equal.
    return index >= 0 && index == gtk_notebook_get_current_page(panel->notebook);
}

bool is_page_current(TessarinTerminalPanel* panel, std::string_view id) {
    Page* page = find_page(panel, id);
    return page && is_page_current(panel, page->widget.get());
}

GtkWidget* page_widget(TessarinTerminalPanel* panel, std::string_view id) {
    Page* page = find_page(panel, id);
    return page ? page->widget.get() : nullptr;
}

// The listener hears only closings by the user through the close button, and the page is already
// gone when it is called.
base::Connection on_page_closed(TessarinTerminalPanel* panel,
                                std::function<void(const std::string& id)> listener) {
    return panel->state->page_closed.connect(std::move(listener));
}

// Groups already registered are not carried over to the new list. Passing null stops the tracking
// of later Runs.
void set_process_groups(TessarinTerminalPanel* panel, base::ProcessGroups* groups) {
    panel->state->groups = groups;
}

std::string run_end_text(int wait_status) {
    // Tested first because the exit code means something only after a normal exit. A status of 15,
    // from SIGTERM, gives "Stopped."; exit code 3 arrives as 768 and gives "Exited with code 3."
    if (WIFSIGNALED(wait_status)) return "Stopped.";
    const int code = WEXITSTATUS(wait_status);
    return code == 0 ? "Finished." : fmt::format("Exited with code {}.", code);
}

void run_in_terminal(TessarinTerminalPanel* panel, const std::string& command, const std::string& folder) {
    PanelState& state = *panel->state;
    // Does nothing while the previous Run is still starting, as its pid is unknown; run_spawned
    // stops that one when it finds its terminal replaced.
    stop_run(panel);

    VteTerminal* terminal = make_terminal();
    gtk_accessible_update_property(GTK_ACCESSIBLE(terminal), GTK_ACCESSIBLE_PROPERTY_LABEL, "Run", -1);
    // Fed before the start so that the command stands above its output.
    feed_bold_line(terminal, "$ " + text::command_display_form(command));
    // Shared by the exit handler, the start callback and the panel state, since any of them may be
    // the last to need it.
    auto child = std::make_shared<RunChild>();
    base::WeakRef<TessarinTerminalPanel> weak(panel);
    base::connect<void(VteTerminal*, int)>(terminal, "child-exited",
                                           [weak, child](VteTerminal* t, int status) {
                                               auto p = weak.lock();
                                               run_child_exited(p.get(), t, *child, status);
                                           });
    // The replaced Run's terminal keeps watching a command that has not
    // ended, until it ends.
    if (state.run_terminal && state.run_child && !state.run_child->ended)
        state.retired.push_back(std::move(state.run_terminal));
    // Frees the id, which add_page would otherwise refuse. It has to follow the retiring above:
    // this and the assignments below let go of the old page and terminal, and the exit of a
    // command still running would go unheard.
    remove_page(panel, RUN_PAGE_ID);
    GtkWidget* page = scrolled(terminal);
    state.run_page = base::take_ref(page);
    // Set before the start, because run_spawned recognises the current Run by this terminal.
    state.run_terminal = base::take_ref(terminal);
    state.run_child = child;

    // The whole command is a single argument to the shell, so pipes, quotes and variables in it
    // work as typed.
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                    nullptr};
    vte_terminal_spawn_async(terminal, VTE_PTY_DEFAULT, folder.c_str(), argv, nullptr, G_SPAWN_DEFAULT,
                             nullptr, nullptr, nullptr, -1, nullptr, run_spawned, new RunStart{weak, child});

    add_page(panel, RUN_PAGE_ID, "Run", page, false, RUN_PAGE_ORDER);
    show_page(panel, RUN_PAGE_ID);
    // Comes last, once the terminal is in the panel and its page is showing.
    gtk_widget_grab_focus(GTK_WIDGET(terminal));
}

// Null before the first Run. After the command ends it still returns the terminal, whose output
// stays readable.
VteTerminal* run_terminal(TessarinTerminalPanel* panel) {
    return panel->state->run_terminal.get();
}

pid_t run_pid(TessarinTerminalPanel* panel) {
    return panel->state->run_pid;
}

// The negative pid signals the whole process group, so the programs a shell command started are
// reached too. Clearing run_pid first keeps a second call from signalling again. SIGTERM is only a
// request: the group stays on the stop list until the exit is heard.
void stop_run(TessarinTerminalPanel* panel) {
    const pid_t pid = std::exchange(panel->state->run_pid, 0);
    // The guard excludes 0, which would signal this program's own group, and 1, where kill(-1)
    // would reach every process the user may signal.
    if (pid > 1) kill(-pid, SIGTERM);
}

}  // namespace tessarin::ui
