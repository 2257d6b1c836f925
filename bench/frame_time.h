#pragma once
// The time a window's frames take (from the frame clock's before-paint to
// its after-paint: updates, layout and drawing), so that a benchmark can
// tell the longest main-loop turn apart from what drawing costs in it. On
// a virtual display with software rendering a frame of a large window takes
// tens of milliseconds by itself, whatever the program did before it.

#include <gtk/gtk.h>

#include <chrono>

#include "main_loop_step.h"

namespace tessarin::bench {

class FrameTime {
public:
    // The window must be realized (presented).
    explicit FrameTime(GtkWidget* window) : clock_(gtk_widget_get_frame_clock(window)) {
        if (!clock_) return;
        g_object_ref(clock_);
        before_ = g_signal_connect_swapped(clock_, "before-paint", G_CALLBACK(&FrameTime::on_before), this);
        after_ = g_signal_connect_swapped(clock_, "after-paint", G_CALLBACK(&FrameTime::on_after), this);
    }
    ~FrameTime() {
        if (!clock_) return;
        g_signal_handler_disconnect(clock_, before_);
        g_signal_handler_disconnect(clock_, after_);
        g_object_unref(clock_);
    }
    FrameTime(const FrameTime&) = delete;
    FrameTime& operator=(const FrameTime&) = delete;

    // The frames' time since the last call.
    Step take() {
        const Step spent = spent_;
        spent_ = {};
        return spent;
    }

private:
    using Clock = std::chrono::steady_clock;

    static void on_before(FrameTime* self) {
        self->start_ = Clock::now();
        self->cpu_start_ = thread_cpu_ms();
        self->painting_ = true;
    }
    static void on_after(FrameTime* self) {
        if (!self->painting_) return;
        self->painting_ = false;
        self->spent_.wall_ms +=
            std::chrono::duration<double, std::milli>(Clock::now() - self->start_).count();
        self->spent_.cpu_ms += thread_cpu_ms() - self->cpu_start_;
    }
    GdkFrameClock* clock_ = nullptr;
    gulong before_ = 0;
    gulong after_ = 0;
    bool painting_ = false;
    Clock::time_point start_;
    double cpu_start_ = 0;
    Step spent_;
};

}  // namespace tessarin::bench
