#include "app/renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "base/gobject.h"
#include "base/log.h"

namespace tessarin::app {
namespace {

auto& log() {
    static auto& l = base::logger("tessarin::app::renderer");
    return l;
}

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

}  // namespace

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
