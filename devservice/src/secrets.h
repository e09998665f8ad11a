#pragma once
// Bearer tokens and authorization codes: random, and kept only as hashes.
#include <string>
#include <string_view>

namespace kestrane::devservice {

// 256 random bits as URL-safe base64 without padding.
std::string randomSecret();

// SHA-256 of the secret as lowercase hex: the only form that is stored.
std::string hashSecret(std::string_view secret);

}  // namespace kestrane::devservice
