#pragma once
// Compression of the service's answers: what the client takes, when it pays, and the answer's
// headers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace kestrane::devservice {

enum class Encoding { Identity, Gzip, Brotli };

// The request header that carries the client's Accept-Encoding past the HTTP library, which
// would otherwise compress every answer itself at its slowest level.
inline constexpr const char* kAcceptedEncodingHeader = "X-Kestrane-Accept-Encoding";

// Below one TCP segment an answer goes out in one packet either way: compressing it saves no
// round trip.
inline constexpr size_t kCompressFromBytes = 1400;

// The codings among brotli and gzip that the client takes (an Accept-Encoding value; q=0
// refuses, "*" takes any not named), best first; brotli first at equal weight.
std::vector<Encoding> acceptedEncodings(std::string_view acceptEncoding);

// Text answers (JSON, HTML, scripts, style sheets, SVG) compress; images and fonts are already
// compressed.
bool isCompressibleType(std::string_view contentType);

std::string_view encodingName(Encoding encoding);

// Fast for answers made per request (brotli quality 1, gzip level 1), Best for files compressed
// once at build time.
enum class Level { Fast, Best };

// The body compressed; nullopt on a coder error.
std::optional<std::string> compressBody(Encoding encoding, std::string_view body,
                                        Level level = Level::Fast);

// Adds Accept-Encoding to the answer's Vary: its form depends on what the client takes.
void addVary(httplib::Response& res);

// Compresses a whole 200 API answer in place when the client takes it and it pays, with
// Content-Encoding, Content-Length and Vary; partial answers, streams and answers that carry
// their own coding are left as they are.
void compressAnswer(const httplib::Request& req, httplib::Response& res);

}  // namespace kestrane::devservice
