#pragma once
// Ownership helpers for the GLib / GObject C API.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace tessarin::base {

// Owns one reference to a GObject. `adopt` takes over a reference the caller
// already owns (a "transfer full" return); `take` adds a reference of its own.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    static Ref adopt(T* object) {
        Ref r;
        r.ptr_ = object;
        return r;
    }
    static Ref take(T* object) {
        Ref r;
        r.ptr_ = object;
        if (object) g_object_ref(object);
        return r;
    }
    Ref(const Ref& other) : ptr_(other.ptr_) {
        if (ptr_) g_object_ref(ptr_);
    }
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (T* p = std::exchange(ptr_, nullptr)) g_object_unref(p);
    }
    // Gives the reference back to the caller.
    T* release() { return std::exchange(ptr_, nullptr); }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    operator T*() const { return ptr_; }

private:
    T* ptr_ = nullptr;
};

template <typename T>
Ref<T> adopt_ref(T* object) {
    return Ref<T>::adopt(object);
}
template <typename T>
Ref<T> take_ref(T* object) {
    return Ref<T>::take(object);
}
// Owns a new widget (or any GInitiallyUnowned): sinks its floating reference,
// or adds one when it has none. A C++ owner of a widget that may still be
// floating holds it this way, so a widget that never gets a parent is freed
// with its owner instead of staying floating for ever.
template <typename T>
Ref<T> sink_ref(T* object) {
    if (object) g_object_ref_sink(object);
    return Ref<T>::adopt(object);
}

// A weak reference that becomes null when the object is finalised.
template <typename T>
class WeakRef {
public:
    WeakRef() { g_weak_ref_init(&ref_, nullptr); }
    explicit WeakRef(T* object) { g_weak_ref_init(&ref_, object); }
    WeakRef(const WeakRef& other) {
        GObject* o = static_cast<GObject*>(g_weak_ref_get(const_cast<GWeakRef*>(&other.ref_)));
        g_weak_ref_init(&ref_, o);
        if (o) g_object_unref(o);
    }
    WeakRef& operator=(const WeakRef& other) {
        if (this != &other) {
            GObject* o = static_cast<GObject*>(g_weak_ref_get(const_cast<GWeakRef*>(&other.ref_)));
            g_weak_ref_set(&ref_, o);
            if (o) g_object_unref(o);
        }
        return *this;
    }
    ~WeakRef() { g_weak_ref_clear(&ref_); }
    void set(T* object) { g_weak_ref_set(&ref_, object); }
    // A strong reference, or null when the object is gone.
    Ref<T> lock() const {
        return Ref<T>::adopt(static_cast<T*>(g_weak_ref_get(const_cast<GWeakRef*>(&ref_))));
    }

private:
    GWeakRef ref_;
};

// A module's own typed data on a GObject whose class it does not own: one T
// per object, made on first use and destroyed with the object (at
// finalisation). A feature keeps its per-view or per-window state this way
// instead of adding fields to the view's or window's struct:
//
//     const base::ObjectSlot<FocusLayout> FOCUS_LAYOUT{"tessarin-focus-layout"};
//     FocusLayout& layout = FOCUS_LAYOUT.get(view);
//
// Main thread only, like the objects that carry it.
template <typename T>
class ObjectSlot {
public:
    // `name` is a string literal unique to the slot.
    explicit ObjectSlot(const char* name) : quark_(g_quark_from_static_string(name)) {}
    ObjectSlot(const ObjectSlot&) = delete;
    ObjectSlot& operator=(const ObjectSlot&) = delete;

    // The object's data, made with T's default constructor on first use.
    T& get(gpointer object) const {
        if (T* data = find(object)) return *data;
        auto* data = new T();
        g_object_set_qdata_full(G_OBJECT(object), quark_, data, &destroy);
        return *data;
    }
    // The object's data, or null when it has none.
    T* find(gpointer object) const { return static_cast<T*>(g_object_get_qdata(G_OBJECT(object), quark_)); }
    // Destroys the object's data now; the next get() makes it afresh.
    void reset(gpointer object) const { g_object_set_qdata(G_OBJECT(object), quark_, nullptr); }

private:
    static void destroy(gpointer data) { delete static_cast<T*>(data); }
    GQuark quark_;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GStrvDeleter {
    void operator()(char** v) const { g_strfreev(v); }
};
struct GBytesDeleter {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct GVariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// Takes ownership of a g_malloc'd string and returns it as std::string ("" for null).
inline std::string take_string(char* s) {
    GCharPtr owned(s);
    return s ? std::string(s) : std::string();
}

// Collects a GError through an out-parameter: `GErrorHolder err; f(..., err.out());`
class GErrorHolder {
public:
    ~GErrorHolder() { clear(); }
    GError** out() {
        clear();
        return &error_;
    }
    GError* get() const { return error_; }
    explicit operator bool() const { return error_ != nullptr; }
    const char* message() const { return error_ ? error_->message : ""; }
    void clear() {
        if (error_) g_clear_error(&error_);
    }

private:
    GError* error_ = nullptr;
};

}  // namespace tessarin::base
