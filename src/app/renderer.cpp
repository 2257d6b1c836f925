#include "app/renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "base/gobject.h"
#include "base/log.h"

// Last: its macros (Status, None, Bool) would rename what other headers declare.
#include <X11/Xlib.h>

namespace tessarin::app {
namespace {

TESSARIN_LOGGER(log, "tessarin::app::renderer");

// The GL renderer string of the default display, or empty when the display
// has no GL the toolkit can use (it then draws with cairo by itself).
std::string display_gl_renderer() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    base::GErrorHolder error;
    GdkGLContext* context = gdk_display_create_gl_context(display, error.out());
    if (!context) {
        log().info("No GL on this display ({}): GTK draws without it", error.message());
        return {};
    }
    auto owned = base::adopt_ref(context);
    if (!gdk_gl_context_realize(context, error.out())) {
        log().info("No GL context on this display ({}): GTK draws without it", error.message());
        return {};
    }
    gdk_gl_context_make_current(context);
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string renderer = name ? name : "";
    gdk_gl_context_clear_current();
    return renderer;
}

// The X server GDK will open: none when GTK would take Wayland (or another
// backend) or there is no display to open.
bool gdk_opens_x11() {
    const char* display = g_getenv("DISPLAY");
    if (!display || !*display) return false;
    if (const char* backend = g_getenv("GDK_BACKEND"); backend && *backend)
        return std::strncmp(backend, "x11", 3) == 0;
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    return !wayland || !*wayland;
}

// Adds gl-disable to GDK_DEBUG, keeping what the user put there.
void disable_gdk_gl() {
    std::string flags = "gl-disable";
    if (const char* given = g_getenv("GDK_DEBUG"); given && *given) flags = std::string(given) + "," + flags;
    g_setenv("GDK_DEBUG", flags.c_str(), TRUE);
}

}  // namespace

bool x_server_gl_is_software(const std::vector<std::string_view>& extensions) {
    for (std::string_view name : extensions)
        if (name == "DRI3" || name == "DRI2" || name == "NV-GLX") return false;
    return true;
}

bool leave_gl_alone_on_software_x_server() {
    if (g_getenv("GSK_RENDERER") || !gdk_opens_x11()) return false;
    Display* display = XOpenDisplay(nullptr);
    // GTK reports a display it cannot open itself.
    if (!display) return false;
    std::vector<std::string_view> present;
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
        int opcode = 0, event = 0, error = 0;
        if (XQueryExtension(display, name, &opcode, &event, &error)) present.push_back(name);
    }
    XCloseDisplay(display);
    if (!x_server_gl_is_software(present)) return false;
    log().info(
        "The X server offers no direct rendering, so its GL is done in software: drawing with cairo, "
        "without starting GL");
    disable_gdk_gl();
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    return true;
}

bool is_software_gl(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

void choose_renderer() {
    if (const char* chosen = g_getenv("GSK_RENDERER")) {
        log().info("Drawing with the renderer GSK_RENDERER names ({})", chosen);
        return;
    }
    const std::string renderer = display_gl_renderer();
    if (renderer.empty() || !is_software_gl(renderer)) return;
    log().info(
        "The display's GL is done in software ({}): drawing with cairo, which starts and draws faster there",
        renderer);
    g_setenv("GSK_RENDERER", "cairo", TRUE);
}

}  // namespace tessarin::app
