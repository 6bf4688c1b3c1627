// One owning holder for every reference-counted type the code keeps: GObjects and the GLib
// types with refcounts of their own (GBytes, GVariant, GUri, GMainLoop, GMainContext, GSource)
// here; engine types where the floor that knows them says how they are counted
// (webview/engine_refs.hpp). Say at every call site whether a reference is adopted (we were given
// it) or added (we take one of our own).
#pragma once
#include <glib-object.h>

#include <utility>

namespace bc {

// How a type is counted: `ref` and `unref` of a non-null pointer. Specialised per type.
template <typename T>
struct RefCounting;

template <typename T, typename Counting = RefCounting<T>>
class RefPtr {
 public:
  RefPtr() = default;
  static RefPtr adopt(T* object) { return RefPtr(object); }
  static RefPtr add_ref(T* object) {
    if (object) Counting::ref(object);
    return RefPtr(object);
  }
  RefPtr(const RefPtr& other) : object_(other.object_) {
    if (object_) Counting::ref(object_);
  }
  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~RefPtr() {
    if (object_) Counting::unref(object_);
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to the caller.
  T* release() { return std::exchange(object_, nullptr); }

 private:
  explicit RefPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Every GObject type is counted the same way.
struct GObjectCounting {
  static void ref(gpointer object) { g_object_ref(object); }
  static void unref(gpointer object) { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = RefPtr<T, GObjectCounting>;

#define BC_REF_COUNTING(Type, ref_fn, unref_fn)           \
  template <>                                             \
  struct RefCounting<Type> {                              \
    static void ref(Type* object) { ref_fn(object); }     \
    static void unref(Type* object) { unref_fn(object); } \
  }

BC_REF_COUNTING(GBytes, g_bytes_ref, g_bytes_unref);
// Full references only (a bus call's reply, a value taken out of a container); a floating one
// is sunk by whoever takes it.
BC_REF_COUNTING(GVariant, g_variant_ref, g_variant_unref);
BC_REF_COUNTING(GUri, g_uri_ref, g_uri_unref);
BC_REF_COUNTING(GMainLoop, g_main_loop_ref, g_main_loop_unref);
BC_REF_COUNTING(GMainContext, g_main_context_ref, g_main_context_unref);
BC_REF_COUNTING(GSource, g_source_ref, g_source_unref);

}  // namespace bc
