#include "support/keys.h"

#include <sys/wait.h>

#include <cmath>

#include "base/process.h"

// Last: the X headers define names such as Status as macros.
#include <gdk/x11/gdkx.h>

namespace tessarin::test {

namespace {

bool run_xdotool(std::vector<std::string> words) {
    base::ProcessCommand command;
    command.program = "xdotool";
    command.args = std::move(words);
    command.output = base::Stream::Null;
    const auto done = base::run_process(command);
    return done && WIFEXITED(done->wait_status) && WEXITSTATUS(done->wait_status) == 0;
}

}  // namespace

bool press_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> words = {"key", "--delay", "10"};
    words.insert(words.end(), keys.begin(), keys.end());
    return run_xdotool(std::move(words));
}

bool type_keys(const std::string& text) {
    return run_xdotool({"type", "--delay", "10", text});
}

bool click_at(GtkWidget* widget, double x, double y, int button) {
    GtkNative* native = gtk_widget_get_native(widget);
    if (!native) return false;
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    graphene_point_t from = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), to;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &from, &to)) return false;
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    const auto xid = gdk_x11_surface_get_xid(surface);
    return run_xdotool({"mousemove", "--sync", "--window", std::to_string(xid),
                        std::to_string(std::lround(to.x + dx)), std::to_string(std::lround(to.y + dy)),
                        "click", std::to_string(button)});
}

}  // namespace tessarin::test
