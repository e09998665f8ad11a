#pragma once
// How the shell's own origin answers a request: from the asset table, or by forwarding it
// to the service. The platform layer parses the request's URI and performs the answer.
#include <string>
#include <string_view>

namespace kestrane {

struct AppRequestRoute {
  enum class Kind { Asset, Service, UnknownHost };
  Kind kind;
  // Asset: the decoded path for the asset lookup. Service: the path and query as sent,
  // for the forwarder. UnknownHost: the host.
  std::string target;
};

// `encodedPath` and `query` as they appear in the request's URI (percent escapes intact).
AppRequestRoute routeAppRequest(std::string_view host, std::string_view encodedPath,
                                std::string_view query);

// The host (lower case), the encoded path ("/" when none) and the query of a URI of the shell's
// origin, without its fragment; all empty when the URI is not of the scheme kestrane-ui.
struct AppUriParts {
  std::string host;
  std::string path;
  std::string query;
};
AppUriParts splitAppUri(std::string_view uri);

// The route of a whole request URI, as both platforms receive it.
AppRequestRoute routeAppUri(std::string_view uri);

}  // namespace kestrane
