/*
 * Each public function composes one sentence, and a shared helper escapes it into a compact
 * {"detail": "..."} object, so quotes or line breaks in a reason cannot break the JSON.
 */
#include "service_forwarding.h"

#include <nlohmann/json.hpp>

namespace kestrane {

namespace {

std::string detailBody(const std::string& detail) {
  return nlohmann::json({{"detail", detail}})
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string unreachableServiceBody(std::string_view serviceUrl, std::string_view reason) {
  return detailBody("Cannot reach the service at " + std::string(serviceUrl) + ": " +
                    std::string(reason));
}

std::string unreadableRequestBody(std::string_view reason) {
  return detailBody("Unreadable request body: " + std::string(reason));
}

}  // namespace kestrane
