#pragma once
// Forwards the page's /api/ requests to the service and streams the answer back.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

#include "gobject_ptr.h"

namespace kestrane::gtk {

class ServiceForwarder {
 public:
  explicit ServiceForwarder(std::string serviceUrl);
  // `pathAndQuery` begins with "/api/". Finishes the request when the service answers.
  void forward(WebKitURISchemeRequest* request, const std::string& pathAndQuery);
  const std::string& serviceUrl() const { return serviceUrl_; }

 private:
  std::string serviceUrl_;
  GObjectPtr<SoupSession> session_;
};

// Answers a scheme request with a complete body.
void finishWithBody(WebKitURISchemeRequest* request, unsigned status, const char* contentType,
                    std::string body);

}  // namespace kestrane::gtk
