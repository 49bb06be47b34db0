// Fuzzing the HTTP request reader: any bytes, fed whole and again in small pieces, must give the
// same request, stay within its bounds, and decode to no more bytes than the URL had.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "loops/http/http_request.h"

using namespace vek::loops;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  HttpRequestReader whole;
  const HttpRequestReader::State state = whole.feed(input);
  HttpRequestReader pieces;
  for (size_t at = 0; at < input.size(); at += 7) pieces.feed(input.substr(at, 7));
  if (pieces.state() != state) std::abort();
  const HttpRequestData& a = whole.request();
  const HttpRequestData& b = pieces.request();
  if (a.method != b.method || a.url != b.url || a.version != b.version || a.headers != b.headers || a.body != b.body)
    std::abort();
  if (a.body.size() > kMaxRequestBody || a.headers.size() > kMaxHeaderLines || a.url.size() > kMaxRequestLine)
    std::abort();
  if (decodeUrl(input).size() > input.size()) std::abort();
  int64_t seconds = 0;
  if (parseHttpDate(input, seconds) && formatHttpDate(seconds).empty()) std::abort();
  const std::string escaped = htmlEscape(input);
  if (escaped.find('<') != std::string::npos || escaped.find('>') != std::string::npos) std::abort();
  return 0;
}
