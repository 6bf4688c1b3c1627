// Owning holders for GObject references (core/ref_ptr.hpp) and GLib allocations.
#pragma once
#include <glib-object.h>

#include <memory>

#include "core/ref_ptr.hpp"

namespace bc {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

using GVariantPtr = RefPtr<GVariant>;

}  // namespace bc
