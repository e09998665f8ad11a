/*
 * Decides who answers a request of the page: the service, the UI's assets, or nobody when the host
 * is unknown. routeAppUri splits the URI and hands its parts to routeAppRequest. A URI of another
 * scheme yields empty parts, so its empty host ends as UnknownHost.
 */
#include "app_request.h"

#include <algorithm>
#include <cctype>

#include "app_config.h"
#include "asset_lookup.h"
#include "percent_encoding.h"

namespace kestrane {

namespace {

// The cast matters: tolower is undefined for negative char values.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

AppRequestRoute routeAppRequest(std::string_view host, std::string_view encodedPath,
                                std::string_view query) {
  // An exact comparison, so a direct caller must pass the host in lower case, as splitAppUri does.
  if (host != "app") return {AppRequestRoute::Kind::UnknownHost, std::string(host)};
  std::string decoded = percentDecode(encodedPath);
  if (isServicePath(decoded)) {
    // Forwards the path still encoded; sending the decoded one would turn "%2F" into a separator.
    std::string target(encodedPath);
    if (!query.empty()) target.append("?").append(query);
    return {AppRequestRoute::Kind::Service, std::move(target)};
  }
  return {AppRequestRoute::Kind::Asset, std::move(decoded)};
}

AppUriParts splitAppUri(std::string_view uri) {
  const std::string prefix = std::string(kAppScheme) + "://";
  // The length check comes first because equal reads a full prefix from uri.
  if (uri.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), uri.begin(),
                                                [](char a, char b) { return a == lower(b); }))
    return {};
  uri.remove_prefix(prefix.size());
  // Cut before the query is sought, so a "?" inside the fragment is not taken for one.
  if (auto hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
  AppUriParts parts;
  size_t hostEnd = std::min(uri.find_first_of("/?"), uri.size());
  parts.host = std::string(uri.substr(0, hostEnd));
  std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(), lower);
  uri.remove_prefix(hostEnd);
  size_t query = uri.find('?');
  parts.path = std::string(uri.substr(0, query));
  if (query != std::string_view::npos) parts.query = std::string(uri.substr(query + 1));
  if (parts.path.empty()) parts.path = "/";
  return parts;
}

AppRequestRoute routeAppUri(std::string_view uri) {
  AppUriParts parts = splitAppUri(uri);
  return routeAppRequest(parts.host, parts.path, parts.query);
}

}  // namespace kestrane
