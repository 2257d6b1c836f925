/*
 * Reads and restores a main window's place on screen, taking size and maximized state from GTK and
 * position from the X server through functions looked up at run time. Both directions go through
 * x11_handles, which gives nothing when the display is not X11, the window has no surface yet or a
 * symbol is missing; the position is then skipped and the rest still works. The position is saved
 * as the corner of the outer frame, and restoring takes the client-side extents off again.
 * Restoring waits for the first map, so it has to be connected before the window is shown.
 */
#include "ui/window/window_geometry.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>

#include <memory>
#include <optional>

#include "base/gobject.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::window::window_geometry");

// Xlib's types as the looked-up functions see them.
using XDisplay = void;
using XWindow = unsigned long;
using XAtom = unsigned long;
constexpr XAtom XA_CARDINAL = 6;
// XGetWindowProperty reports success as this zero, while the other Xlib calls tested here return
// zero on failure; the checks below differ for that reason.
constexpr int X_SUCCESS = 0;

// dlsym hands back untyped addresses, so nothing checks these signatures: each must match the real
// function exactly, or the call passes its arguments wrongly.
struct X11Functions {
    int (*query_tree)(XDisplay*, XWindow, XWindow*, XWindow*, XWindow**, unsigned int*);
    int (*get_geometry)(XDisplay*, XWindow, XWindow*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                        unsigned int*);
    int (*move_window)(XDisplay*, XWindow, int, int);
    int (*translate_coordinates)(XDisplay*, XWindow, XWindow, int, int, int*, int*, XWindow*);
    XAtom (*intern_atom)(XDisplay*, const char*, int);
    int (*get_window_property)(XDisplay*, XWindow, XAtom, long, long, int, XAtom, XAtom*, int*,
                               unsigned long*, unsigned long*, unsigned char**);
    int (*free)(void*);
    int (*flush)(XDisplay*);
    XDisplay* (*get_xdisplay)(GdkDisplay*);
    XWindow (*get_xid)(GdkSurface*);
};

template <typename F>
bool look_up(F& slot, const char* name) {
    // RTLD_DEFAULT searches what the process has already loaded and loads nothing itself, so a
    // symbol is found only if GTK or another library brought it in.
    void* symbol = dlsym(RTLD_DEFAULT, name);
    slot = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

std::optional<X11Functions> find_x11_functions() {
    X11Functions f{};
    if (look_up(f.query_tree, "XQueryTree") && look_up(f.get_geometry, "XGetGeometry") &&
        look_up(f.move_window, "XMoveWindow") && look_up(f.translate_coordinates, "XTranslateCoordinates") &&
        look_up(f.intern_atom, "XInternAtom") && look_up(f.get_window_property, "XGetWindowProperty") &&
        look_up(f.free, "XFree") && look_up(f.flush, "XFlush") &&
        look_up(f.get_xdisplay, "gdk_x11_display_get_xdisplay") &&
        look_up(f.get_xid, "gdk_x11_surface_get_xid"))
        return f;
    return std::nullopt;
}

// Looked up once per process; all or nothing.
const std::optional<X11Functions>& x11_functions() {
    // A failed search is kept too: libraries loaded after the first call are not noticed.
    static const std::optional<X11Functions> functions = find_x11_functions();
    return functions;
}

struct X11Handles {
    const X11Functions* f;
    XDisplay* display;
    XWindow window;
};

std::optional<X11Handles> x11_handles(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    // Comparing the type's name avoids naming GDK's X11 type, which would need its header and a
    // link to its symbols. This test comes before get_xdisplay and get_xid, which are valid only
    // for X11 objects.
    if (!display || g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") != 0) return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface) return std::nullopt;
    const auto& functions = x11_functions();
    if (!functions) return std::nullopt;
    XDisplay* xdisplay = functions->get_xdisplay(display);
    XWindow xid = functions->get_xid(surface);
    if (!xdisplay || !xid) return std::nullopt;
    // The pointer refers to the static in x11_functions, so it stays valid for the whole process;
    // the display and window id are borrowed and should be used at once.
    return X11Handles{&*functions, xdisplay, xid};
}

std::optional<XWindow> root_of(const X11Handles& x) {
    XWindow root = 0;
    XWindow parent = 0;
    XWindow* children = nullptr;
    unsigned int count = 0;
    // Only the root is wanted, but the call also allocates the list of children, which has to be
    // freed here. The list is null for a window without children.
    if (!x.f->query_tree(x.display, x.window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) x.f->free(children);
    return root;
}

// (left, top) of a frame-extents property (left, right, top, bottom); (0, 0)
// when the property is missing or malformed.
std::pair<long, long> frame_extents(const X11Handles& x, const char* name) {
    // The last argument asks for an existing atom only: when no client has ever used the name, the
    // result is 0 and no new atom is made on the server.
    XAtom atom = x.f->intern_atom(x.display, name, 1);
    if (!atom) return {0, 0};
    XAtom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads four 32-bit units from offset 0 without deleting the property. If its type is not
    // CARDINAL, the server returns no items and the extents stay (0, 0).
    int status = x.f->get_window_property(x.display, x.window, atom, 0, 4, 0, XA_CARDINAL, &type, &format,
                                          &items, &after, &data);
    std::pair<long, long> extents{0, 0};
    if (status == X_SUCCESS && data && format == 32 && items == 4) {
        // Format-32 items are longs in memory, whatever their width on the wire.
        const long* values = reinterpret_cast<const long*>(data);
        // The order is left, right, top, bottom, so a property of 26, 26, 23, 29 gives (26, 23).
        extents = {values[0], values[2]};
    }
    if (data) x.f->free(data);
    return extents;
}

bool is_tiled(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_TOPLEVEL(surface)) return false;
    GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
    // One bit is enough: a window may be reported as tiled as a whole or by single edges.
    constexpr int TILED = GDK_TOPLEVEL_STATE_TILED | GDK_TOPLEVEL_STATE_TOP_TILED |
                          GDK_TOPLEVEL_STATE_RIGHT_TILED | GDK_TOPLEVEL_STATE_BOTTOM_TILED |
                          GDK_TOPLEVEL_STATE_LEFT_TILED;
    return (state & TILED) != 0;
}

// The position restore of one window: where to go, and whether the first
// map has come.
struct PositionRestore {
    int32_t x = 0;
    int32_t y = 0;
    bool done = false;
};

void restore_window_position(GtkWindow* window, PositionRestore& record) {
    if (record.done) return;
    // Set before the checks, so a restore that gives up is not tried again, and a window hidden
    // and shown later stays where the user has moved it.
    record.done = true;
    auto x = x11_handles(window);
    if (!x) return;
    auto root = root_of(*x);
    if (!root) return;
    XWindow geometry_root = 0;
    int root_x = 0;
    int root_y = 0;
    unsigned int screen_width = 0;
    unsigned int screen_height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    // Asked of the root window, whose width and height are those of the whole X screen, spanning
    // its monitors.
    if (!x->f->get_geometry(x->display, *root, &geometry_root, &root_x, &root_y, &screen_width,
                            &screen_height, &border, &depth))
        return;
    int width = 0;
    int height = 0;
    // The width is -1 when no default was set; position_out_of_reach counts anything below 2 as 1.
    gtk_window_get_default_size(window, &width, &height);
    if (position_out_of_reach(record.x, record.y, width, screen_width, screen_height)) return;
    auto [left, top] = frame_extents(*x, "_GTK_FRAME_EXTENTS");
    // The frame's extents are whatever the property held.
    auto to_int = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The X window includes the client-side shadow, so it starts further up and left than the
    // visible frame: for a saved x of 100 and a left extent of 26 it moves to 74.
    x->f->move_window(x->display, x->window, to_int(int64_t{record.x} - left),
                      to_int(int64_t{record.y} - top));
    // XMoveWindow only queues the request; flushing sends it now instead of at the next exchange
    // with the server.
    x->f->flush(x->display);
}

const base::ObjectSlot<LayoutToSaveSource> LAYOUT_TO_SAVE{"tessarin-layout-to-save"};

}  // namespace

bool position_out_of_reach(int64_t x, int64_t y, int64_t width, int64_t screen_width, int64_t screen_height) {
    // For a width of 800 on a 1920 by 1080 screen, x may run from -736 (64 pixels still showing)
    // to 1856, and y from -32 to 1016.
    return x + (width >= 2 ? width : 1) < 64 || y > screen_height - 64 || y < -32 || x > screen_width - 64;
}

void restore_window_position_on_map(MainWindow* window, const config::Settings& settings) {
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    // The list includes this window once it belongs to the application, so more than one entry
    // means another window is open.
    if (!app || g_list_length(gtk_application_get_windows(app)) > 1) return;
    if (settings.window_maximized || !settings.window_x || !settings.window_y) return;
    // The handler owns the record, so its done flag lasts from one map to the next.
    auto record = std::make_shared<PositionRestore>(PositionRestore{*settings.window_x, *settings.window_y});
    base::connect<void(GtkWidget*)>(
        window, "map", [record](GtkWidget* w) { restore_window_position(GTK_WINDOW(w), *record); });
}

WindowGeometry window_geometry(MainWindow* window) {
    GtkWindow* gwindow = GTK_WINDOW(window);
    WindowGeometry geometry;
    if (is_tiled(gwindow)) {
        geometry.width = gtk_widget_get_width(GTK_WIDGET(gwindow));
        geometry.height = gtk_widget_get_height(GTK_WIDGET(gwindow));
    } else {
        gtk_window_get_default_size(gwindow, &geometry.width, &geometry.height);
    }
    geometry.maximized = gtk_window_is_maximized(gwindow);
    // Leaves has_position false: a maximized window's corner says nothing about where it goes when
    // restored.
    if (geometry.maximized) return geometry;

    auto x = x11_handles(gwindow);
    if (!x) return geometry;
    auto root = root_of(*x);
    if (!root) return geometry;
    int rx = 0;
    int ry = 0;
    XWindow child = 0;
    // Maps the window's own corner (0, 0) to root coordinates, because a window manager may have
    // placed it inside a frame window of its own.
    if (!x->f->translate_coordinates(x->display, x->window, *root, 0, 0, &rx, &ry, &child)) return geometry;
    auto [net_left, net_top] = frame_extents(*x, "_NET_FRAME_EXTENTS");
    auto [gtk_left, gtk_top] = frame_extents(*x, "_GTK_FRAME_EXTENTS");
    // With rx 74, a client-side extent of 26 and no window manager frame this gives 100, the value
    // the restore turns back into 74. With a window manager border of 4 and no client-side extent,
    // rx 104 gives 100 as well.
    geometry.x = static_cast<int32_t>(rx + gtk_left - net_left);
    geometry.y = static_cast<int32_t>(ry + gtk_top - net_top);
    geometry.has_position = true;
    return geometry;
}

void remember_maximized_state(MainWindow* window) {
    base::connect<void(GObject*, GParamSpec*)>(window, "notify::maximized", [](GObject* object, GParamSpec*) {
        auto* w = GTK_WINDOW(object);
        // Before the first map the state is the one read from the settings.
        if (!gtk_widget_get_mapped(GTK_WIDGET(w))) return;
        const bool maximized = gtk_window_is_maximized(w);
        // Loaded afresh, so that saving changes this one field and does not write back older
        // values of the others.
        config::Settings settings = config::load_settings();
        if (settings.window_maximized == maximized) return;
        settings.window_maximized = maximized;
        if (auto saved = config::save_settings(settings); !saved)
            log().warn("Failed to save settings: {}", saved.error().message);
    });
}

void set_layout_to_save(MainWindow* window, LayoutToSaveSource source) {
    LAYOUT_TO_SAVE.get(window) = std::move(source);
}

std::optional<LayoutToSave> layout_to_save(MainWindow* window) {
    const LayoutToSaveSource* source = LAYOUT_TO_SAVE.find(window);
    // Both tests are needed: the pointer is null when no source was set, and a source that was
    // removed leaves an empty function, which would throw if called.
    return source && *source ? (*source)() : std::nullopt;
}

}  // namespace tessarin::ui
