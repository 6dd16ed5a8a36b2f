#pragma once
// Holders of the engine's library objects: a GObject reference, and a GError, each let go
// with its holder.
//
// Threads: any; a holder is used by one thread at a time.
#include <glib-object.h>

namespace platform {

// A GObject reference held for as long as the holder lives.
template <class T>
struct GObjectRef {
  T* object = nullptr;
  explicit GObjectRef(T* adopted = nullptr) : object(adopted) {}
  GObjectRef(const GObjectRef& other) : object(other.object) {
    if (object) g_object_ref(object);
  }
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
};

struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error) g_error_free(error);
  }
};

}  // namespace platform
