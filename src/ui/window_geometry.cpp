/*
 * Gathers a window's size and maximized state from GTK, then adds a screen position when the
 * window runs on X11. window_geometry fills the fields in that order, and a step that fails
 * returns what has been gathered so far, with has_position still false. x11_handles is the gate to
 * the X part: it gives the function table, display and window id together or not at all, and the
 * later helpers take that bundle. The table is filled through dlsym on first use and kept for the
 * rest of the process.
 */
#include "ui/window_geometry.h"

#include <dlfcn.h>

#include <optional>

namespace tessarin::ui {

namespace {

// Xlib's types as the looked-up functions see them.
using XDisplay = void;
using XWindow = unsigned long;
using XAtom = unsigned long;
// Both values are fixed by the X protocol, so they can be written out here; a predefined atom
// needs no XInternAtom call.
constexpr XAtom XA_CARDINAL = 6;
constexpr int X_SUCCESS = 0;

// Each pointer type must match the C signature of the function stored in it. dlsym gives a bare
// address, so the compiler can't notice a mismatch.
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
    void* symbol = dlsym(RTLD_DEFAULT, name);
    slot = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

std::optional<X11Functions> find_x11_functions() {
    X11Functions f{};
    // The chain stops at the first missing name and leaves the later slots null. That partial
    // table is dropped, so callers never meet a null slot.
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
    // A failed search is kept as well: later calls don't try again.
    static const std::optional<X11Functions> functions = find_x11_functions();
    return functions;
}

// `f` points into the static table of x11_functions, so it stays valid. The display belongs to GDK
// and must not be closed here.
struct X11Handles {
    const X11Functions* f;
    XDisplay* display;
    XWindow window;
};

std::optional<X11Handles> x11_handles(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    // Comparing the type's name needs no symbol of GDK's X11 backend at link time. It must come
    // before get_xdisplay and get_xid, which accept X11 objects only: on Wayland the functions may
    // be found although the display is of another type.
    if (!display || g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") != 0) return std::nullopt;
    // A window has no surface until it is realized.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface) return std::nullopt;
    const auto& functions = x11_functions();
    if (!functions) return std::nullopt;
    XDisplay* xdisplay = functions->get_xdisplay(display);
    XWindow xid = functions->get_xid(surface);
    if (!xdisplay || !xid) return std::nullopt;
    return X11Handles{&*functions, xdisplay, xid};
}

std::optional<XWindow> root_of(const X11Handles& x) {
    XWindow root = 0;
    XWindow parent = 0;
    XWindow* children = nullptr;
    unsigned int count = 0;
    // Only the root is wanted, but the call also allocates the list of children, which has to be
    // given back with XFree.
    if (!x.f->query_tree(x.display, x.window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) x.f->free(children);
    return root;
}

// (left, top) of a frame-extents property (left, right, top, bottom); (0, 0)
// when the property is missing or malformed.
std::pair<long, long> frame_extents(const X11Handles& x, const char* name) {
    // The last argument asks for an existing atom only: a name no client has used gives 0 instead
    // of a new atom.
    XAtom atom = x.f->intern_atom(x.display, name, 1);
    if (!atom) return {0, 0};
    XAtom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = x.f->get_window_property(x.display, x.window, atom, 0, 4, 0, XA_CARDINAL, &type, &format,
                                          &items, &after, &data);
    std::pair<long, long> extents{0, 0};
    // A property of another type still gives a success status, but with no items, so the count has
    // to be tested too.
    if (status == X_SUCCESS && data && format == 32 && items == 4) {
        // Format-32 items are longs in memory, whatever their width on the wire.
        const long* values = reinterpret_cast<const long*>(data);
        extents = {values[0], values[2]};
    }
    if (data) x.f->free(data);
    return extents;
}

bool is_tiled(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_TOPLEVEL(surface)) return false;
    GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
    // The general flag or a single edge flag is enough to count as tiled.
    constexpr int TILED = GDK_TOPLEVEL_STATE_TILED | GDK_TOPLEVEL_STATE_TOP_TILED |
                          GDK_TOPLEVEL_STATE_RIGHT_TILED | GDK_TOPLEVEL_STATE_BOTTOM_TILED |
                          GDK_TOPLEVEL_STATE_LEFT_TILED;
    return (state & TILED) != 0;
}

}  // namespace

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
    if (geometry.maximized) return geometry;

    auto x = x11_handles(gwindow);
    if (!x) return geometry;
    auto root = root_of(*x);
    if (!root) return geometry;
    int rx = 0;
    int ry = 0;
    XWindow child = 0;
    // The window manager may have put the window inside a frame of its own, so its origin (0, 0)
    // is translated to the root instead of asking for its place in its parent.
    if (!x->f->translate_coordinates(x->display, x->window, *root, 0, 0, &rx, &ry, &child)) return geometry;
    auto [net_left, net_top] = frame_extents(*x, "_NET_FRAME_EXTENTS");
    auto [gtk_left, gtk_top] = frame_extents(*x, "_GTK_FRAME_EXTENTS");
    // A window manager's frame lies outside the window, a client-side shadow inside it. Origin 110
    // with a frame of 10 gives 110 + 0 - 10 = 100; origin 80 with a shadow of 20 gives 80 + 20 - 0
    // = 100.
    geometry.x = static_cast<int32_t>(rx + gtk_left - net_left);
    geometry.y = static_cast<int32_t>(ry + gtk_top - net_top);
    geometry.has_position = true;
    return geometry;
}

}  // namespace tessarin::ui
