#pragma once
// application/x-www-form-urlencoded bodies and query strings.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane {

using FormFields = std::map<std::string, std::string, std::less<>>;
using FormParams = std::vector<std::pair<std::string, std::string>>;

// Parses an encoded form body or query string (without its "?") into decoded names and values:
// "+" is a space, %XX escapes are decoded once. A name without "=" has an empty value; of a
// repeated name the first value counts.
FormFields parseForm(std::string_view encoded);

// The parameters as an encoded form body or query string, in the order given.
std::string encodeForm(const FormParams& params);

// `uri` with the parameters appended to its query, before any fragment.
std::string withQuery(std::string_view uri, const FormParams& params);

}  // namespace kestrane
