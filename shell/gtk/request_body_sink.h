#pragma once
// Where a page's request body is gathered before it is forwarded to the service.
#include <gio/gio.h>

namespace kestrane::gtk {

// A memory stream that holds up to the page's request cap (caps.h); writing past it fails with
// G_IO_ERROR_NO_SPACE. The caller owns the reference.
GOutputStream* newRequestBodySink();

}  // namespace kestrane::gtk
