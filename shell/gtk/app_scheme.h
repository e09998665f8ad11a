#pragma once
// The shell's own origin: documents and files from the asset table, /api/ to the service.
#include <webkit2/webkit2.h>

#include <memory>

#include "asset_table.h"
#include "service_forwarder.h"

namespace kestrane::gtk {

class AppScheme {
 public:
  AppScheme(const AssetTable& assets, ServiceForwarder& forwarder)
      : assets_(assets), forwarder_(forwarder) {}
  // Registers the scheme on the context as a secure, CORS-enabled origin; the context owns
  // the handler from then on and frees it with its destroy-notify.
  static void registerOn(WebKitWebContext* context, std::unique_ptr<AppScheme> scheme);

 private:
  void handle(WebKitURISchemeRequest* request);
  const AssetTable& assets_;
  ServiceForwarder& forwarder_;
};

}  // namespace kestrane::gtk
