// The page's request body on GTK: held up to the cap, refused past it, as on Windows.
#include "request_body_sink.h"

#include <gtest/gtest.h>

#include "caps.h"

namespace kestrane::gtk {
namespace {

TEST(RequestBodySink, HoldsUpToTheCapAndRefusesMore) {
  // Covers an empty body, a small one, one exactly at the cap and one a single byte past it.
  for (gsize size : {gsize{0}, gsize{1000}, gsize{kMaxPageRequestBodyBytes},
                     gsize{kMaxPageRequestBodyBytes + 1}}) {
    GOutputStream* sink = newRequestBodySink();
    // g_malloc0 returns null for a size of zero, so at least one byte is allocated. The stream
    // takes over the buffer and releases it with g_free.
    GInputStream* body = g_memory_input_stream_new_from_data(g_malloc0(size ? size : 1),
                                                             static_cast<gssize>(size), g_free);
    GError* error = nullptr;
    // The splice closes both streams but keeps their references, so both are still unreferenced
    // below.
    gssize moved = g_output_stream_splice(
        sink, body,
        static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                              G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        nullptr, &error);
    if (size <= kMaxPageRequestBodyBytes) {
      EXPECT_EQ(moved, static_cast<gssize>(size));
      EXPECT_EQ(g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(sink)), size);
    } else {
      // A refused write makes the whole splice return -1, not the bytes moved so far.
      EXPECT_EQ(moved, -1);
      EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE));
    }
    if (error) g_error_free(error);
    g_object_unref(body);
    g_object_unref(sink);
  }
}

}  // namespace
}  // namespace kestrane::gtk
