/*
 * Turns key and pointer requests into xdotool runs and waits for each to end, so a true result
 * means that the tool exited with 0, not that the widget has handled the event yet. Pointer
 * requests first convert widget coordinates to a pixel of the X window; when that fails, xdotool
 * is not started.
 */
#include "support/keys.h"

#include <sys/wait.h>

#include <cmath>
#include <optional>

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
    // The exit status has a meaning only after a normal exit, so a run ended by a signal counts as
    // failed.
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

namespace {

// The words of an xdotool "mousemove" to (x, y) in the widget's coordinates.
std::optional<std::vector<std::string>> move_words(GtkWidget* widget, double x, double y) {
    GtkNative* native = gtk_widget_get_native(widget);
    if (!native) return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
    graphene_point_t from = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), to;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &from, &to)) return std::nullopt;
    double dx = 0, dy = 0;
    // The computed point is relative to the native widget, while X counts from the surface's
    // corner, which can lie further out by a shadow margin. With to.x 20.4 and dx 12, xdotool gets
    // 32.
    gtk_native_get_surface_transform(native, &dx, &dy);
    const auto xid = gdk_x11_surface_get_xid(surface);
    return std::vector<std::string>{"mousemove",
                                    "--sync",
                                    "--window",
                                    std::to_string(xid),
                                    std::to_string(std::lround(to.x + dx)),
                                    std::to_string(std::lround(to.y + dy))};
}

}  // namespace

bool click_at(GtkWidget* widget, double x, double y, int button) {
    auto words = move_words(widget, x, y);
    if (!words) return false;
    // Both commands go into one xdotool run: --sync holds the click back until the pointer has
    // moved.
    words->insert(words->end(), {"click", std::to_string(button)});
    return run_xdotool(std::move(*words));
}

bool move_pointer_to(GtkWidget* widget, double x, double y) {
    auto words = move_words(widget, x, y);
    return words && run_xdotool(std::move(*words));
}

}  // namespace tessarin::test
