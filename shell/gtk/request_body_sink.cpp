#include "request_body_sink.h"

#include "caps.h"

namespace kestrane::gtk {

namespace {

// The buffer grows (in powers of two) up to the cap and no further.
gpointer cappedRealloc(gpointer data, gsize size) {
  return size > kMaxPageRequestBodyBytes ? nullptr : g_realloc(data, size);
}

}  // namespace

GOutputStream* newRequestBodySink() {
  return g_memory_output_stream_new(nullptr, 0, cappedRealloc, g_free);
}

}  // namespace kestrane::gtk
