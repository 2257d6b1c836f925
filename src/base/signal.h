#pragma once
// Lambda signal connection: the callable lives on the heap and is freed by
// the closure's destroy notify, so a handler never outlives its instance.

#include <glib-object.h>

#include <functional>
#include <string>
#include <type_traits>

namespace tessarin::base {

// Logs an exception that escaped a callback; never lets it unwind through C.
void report_callback_exception(const char* where) noexcept;

namespace detail {

template <typename Sig>
struct Trampoline;

template <typename R, typename... A>
struct Trampoline<R(A...)> {
    using Fn = std::function<R(A...)>;

    static R call(A... args, gpointer data) noexcept {
        auto* fn = static_cast<Fn*>(data);
        try {
            return (*fn)(args...);
        } catch (...) {
            report_callback_exception("signal handler");
            if constexpr (!std::is_void_v<R>) return R{};
        }
    }
    static void destroy(gpointer data, GClosure*) { delete static_cast<Fn*>(data); }
};

}  // namespace detail

// connect<void(GtkButton*)>(button, "clicked", [](GtkButton*) { ... });
// The signature lists the signal's own arguments (instance first); the user
// data pointer is handled here.
template <typename Sig, typename F>
gulong connect(gpointer instance, const char* signal, F&& fn, bool after = false) {
    using T = detail::Trampoline<Sig>;
    auto* heap = new typename T::Fn(std::forward<F>(fn));
    return g_signal_connect_data(instance, signal, G_CALLBACK(&T::call), heap, &T::destroy,
                                 after ? G_CONNECT_AFTER : GConnectFlags(0));
}

}  // namespace tessarin::base
