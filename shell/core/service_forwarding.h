#pragma once
// What the forwarding of the page's /api/ requests decides: which headers the service sees and
// the answers the page gets when the service cannot.
#include <array>
#include <string>
#include <string_view>

namespace kestrane {

// Headers of the page's request that the service sees; no other header leaves the window.
inline constexpr std::array<const char*, 3> kForwardedHeaders = {"Authorization", "Content-Type",
                                                                 "Accept"};

// The JSON body of the 502 answer when the service cannot be reached. Text that is not UTF-8
// is replaced, never thrown over.
std::string unreachableServiceBody(std::string_view serviceUrl, std::string_view reason);

// The JSON body of the 400 answer when the page's request body cannot be read.
std::string unreadableRequestBody(std::string_view reason);

}  // namespace kestrane
