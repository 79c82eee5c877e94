/*
 * unique_ptr deleters for GLib resources: GObjectPtr drops one reference with g_object_unref, and
 * GCharPtr frees GLib-allocated memory with g_free.
 */
#pragma once
#include <glib-object.h>

#include <memory>

namespace quorvel::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// An owned GObject reference.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace quorvel::gtk
