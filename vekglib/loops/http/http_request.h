// Reading HTTP/1.0 requests as they arrive, in bounded sizes, and the small texts of the file
// server: decoded URLs, HTTP dates and HTML escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vek::loops {

/// Bounds of one request.
constexpr size_t kMaxRequestLine = 8192;
constexpr size_t kMaxHeaderLines = 100;
constexpr size_t kMaxRequestBody = 1 << 20;

struct HttpRequestData {
  std::string method;
  std::string url;      ///< decoded, without the query
  std::string version;  ///< empty when the request line had none
  std::string query;
  bool hasQuery = false;
  std::map<std::string, std::string> headers;  ///< names in lower case
  std::string body;
  size_t contentLength = 0;
  /// The header's value, or null.
  const std::string* header(std::string_view lowerName) const;
};

/// Splits received bytes into a request: the request line, header lines up to an empty line,
/// then a body of Content-Length bytes.
class HttpRequestReader {
 public:
  enum class State { RequestLine, Headers, Body, Complete, TooLarge };
  /// Takes more bytes; bytes after a complete request are ignored.
  State feed(std::string_view bytes);
  State state() const { return state_; }
  const HttpRequestData& request() const { return request_; }

 private:
  void takeLine(std::string_view line);
  State state_ = State::RequestLine;
  std::string line_;
  size_t headerLines_ = 0;
  HttpRequestData request_;
};

/// "%%" becomes "%", "%" and two hexadecimal digits the byte; any other "%" stays as it is.
std::string decodeUrl(std::string_view url);
/// Whether the text holds a NUL or another control character.
bool hasControlCharacters(std::string_view text);
/// A date in the RFC 1123, RFC 850 or asctime form as seconds since 1970; false when it is not
/// a valid date of one of them.
bool parseHttpDate(std::string_view text, int64_t& seconds);
/// The date form of the response headers: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string formatHttpDate(int64_t seconds);
/// `&`, `<`, `>`, `"` and `'` as HTML entities.
std::string htmlEscape(std::string_view text);

}  // namespace vek::loops
