#pragma once
// A refused request as a value: the HTTP status and the text of the body's "detail".
#include <expected>
#include <string>

namespace kestrane::devservice {

struct ServiceError {
  int status;
  std::string detail;
};

template <typename T>
using Result = std::expected<T, ServiceError>;

inline std::unexpected<ServiceError> refuse(int status, std::string detail) {
  return std::unexpected(ServiceError{status, std::move(detail)});
}

}  // namespace kestrane::devservice
