#include "app_request.h"

#include "asset_lookup.h"
#include "percent_encoding.h"

namespace kestrane {

AppRequestRoute routeAppRequest(std::string_view host, std::string_view encodedPath,
                                std::string_view query) {
  if (host != "app") return {AppRequestRoute::Kind::UnknownHost, std::string(host)};
  std::string decoded = percentDecode(encodedPath);
  if (isServicePath(decoded)) {
    std::string target(encodedPath);
    if (!query.empty()) target.append("?").append(query);
    return {AppRequestRoute::Kind::Service, std::move(target)};
  }
  return {AppRequestRoute::Kind::Asset, std::move(decoded)};
}

}  // namespace kestrane
