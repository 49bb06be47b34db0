// The HTTP request reader and the file server's texts.
#include "loops/http/http_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/filesystem.h"
#include "platform/local_time.h"

namespace vek::loops {
namespace {

// Turns received bytes into an HttpRequestData and does the text conversions the file server
// needs. HttpRequestReader::feed cuts the input into lines, in whatever pieces it arrives, and
// gives them to takeLine, which fills the request and moves state_ from RequestLine to Headers and
// then to Body or Complete. Exceeding a bound leads to TooLarge, which is final, as Complete is.
// The URL, date and HTML functions keep no state between calls.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Gives -1 for a character that is no hexadecimal digit, which decodeUrl needs to tell it from the
// digit 0.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Returns 1 to 12, ignoring case, or 0 for an unknown name, which parseHttpDate then rejects.
int monthOf(const char* name) {
  if (std::strlen(name) != 3) return 0;
  for (int i = 0; i < 12; ++i)
    if (lower(name[0]) == kMonths[i][0] && lower(name[1]) == kMonths[i][1] && lower(name[2]) == kMonths[i][2])
      return i + 1;
  return 0;
}

}  // namespace

const std::string* HttpRequestData::header(std::string_view lowerName) const {
  const auto it = headers.find(std::string(lowerName));
  return it == headers.end() ? nullptr : &it->second;
}

HttpRequestReader::State HttpRequestReader::feed(std::string_view bytes) {
  while (!bytes.empty() && state_ != State::Complete && state_ != State::TooLarge) {
    if (state_ == State::Body) {
      // Taking no more than the missing part keeps the body at contentLength; surplus bytes are
      // left over when the state becomes Complete.
      const size_t take = std::min(bytes.size(), request_.contentLength - request_.body.size());
      request_.body.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (request_.body.size() == request_.contentLength) state_ = State::Complete;
      continue;
    }
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Carriage returns are dropped wherever they stand, so lines may end in CR LF or in a bare LF.
    for (const char c : piece)
      if (c != '\r') line_ += c;
    // Checked before a line end is required, so a line that never ends cannot grow without bound.
    if (line_.size() > kMaxRequestLine) {
      state_ = State::TooLarge;
      break;
    }
    // The unfinished line stays in line_ and the next call continues it: "GE" followed by "T /
    // HTTP/1.0\n" gives one request line.
    if (end == bytes.npos) break;
    bytes.remove_prefix(end + 1);
    std::string line;
    line.swap(line_);
    takeLine(line);
  }
  return state_;
}

void HttpRequestReader::takeLine(std::string_view line) {
  if (state_ == State::RequestLine) {
    const size_t first = line.find(' ');
    // A request line without a space leaves method and url empty but still moves on to the
    // headers.
    if (first != line.npos) {
      request_.method = std::string(line.substr(0, first));
      std::string_view rest = line.substr(first + 1);
      const size_t second = rest.find(' ');
      std::string_view url = rest.substr(0, second);
      if (second != rest.npos) request_.version = std::string(trim(rest.substr(second + 1)));
      // The query is split off before decoding, so "/a%3Fb?c" gives the url "/a?b" and the query
      // "c".
      const size_t question = url.find('?');
      if (question != url.npos) {
        request_.query = std::string(url.substr(question + 1));
        request_.hasQuery = true;
        url = url.substr(0, question);
      }
      request_.url = decodeUrl(url);
    }
    state_ = State::Headers;
    return;
  }
  // The empty line ends the headers, and Content-Length alone decides whether a body follows.
  if (line.empty()) {
    const std::string* length = request_.header("content-length");
    size_t n = 0;
    if (length) {
      for (const char c : trim(*length)) {
        // Testing n before multiplying keeps it from overflowing on a long run of digits; a
        // non-digit is treated like a length over the bound.
        if (c < '0' || c > '9' || n > kMaxRequestBody) {
          n = kMaxRequestBody + 1;
          break;
        }
        n = n * 10 + size_t(c - '0');
      }
    }
    if (n > kMaxRequestBody) {
      state_ = State::TooLarge;
      return;
    }
    request_.contentLength = n;
    state_ = n ? State::Body : State::Complete;
    return;
  }
  if (++headerLines_ > kMaxHeaderLines) {
    state_ = State::TooLarge;
    return;
  }
  const size_t colon = line.find(':');
  if (colon == line.npos) return;
  std::string name(line.substr(0, colon));
  for (char& c : name) c = lower(c);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // A repeated header replaces the earlier value.
  request_.headers[name] = std::string(value);
}

std::string decodeUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      out += url[i];
      continue;
    }
    if (i + 1 < url.size() && url[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    const int high = i + 1 < url.size() ? hexValue(url[i + 1]) : -1;
    const int low = i + 2 < url.size() ? hexValue(url[i + 2]) : -1;
    // An incomplete or invalid escape stays as text: "%4" and "%zz" come out unchanged, while
    // "%41" becomes "A".
    if (high < 0 || low < 0) {
      out += '%';
      continue;
    }
    out += char(high * 16 + low);
    i += 2;
  }
  return out;
}

bool hasControlCharacters(std::string_view text) {
  // The cast keeps bytes from 0x80 up from counting as negative, and so as control characters,
  // where char is signed.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

bool parseHttpDate(std::string_view text, int64_t& seconds) {
  if (text.size() < 4 || text.size() > 64) return false;
  const std::string s(text);
  char month[8] = {};
  platform::CalendarTime t;
  // The fourth character tells the forms apart: a space after "Sun", a comma after "Sun", or a
  // further letter of a full day name.
  if (s[3] == ' ') {  // asctime: "Sun Nov  6 08:49:37 1994"
    if (std::sscanf(s.c_str() + 4, "%3s %d %d:%d:%d %d", month, &t.day, &t.hour, &t.minute, &t.second, &t.year) != 6)
      return false;
  } else if (s[3] == ',') {  // RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (std::sscanf(s.c_str() + 4, " %d %3s %d %d:%d:%d", &t.day, month, &t.year, &t.hour, &t.minute, &t.second) != 6)
      return false;
  } else {  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    const size_t comma = s.find(", ");
    if (comma == s.npos) return false;
    if (std::sscanf(s.c_str() + comma + 2, "%d-%3[A-Za-z]-%d %d:%d:%d", &t.day, month, &t.year, &t.hour, &t.minute,
                    &t.second) != 6)
      return false;
    // Two-digit years above 80 belong to the 1900s and the others to the 2000s: 94 gives 1994, 80
    // gives 2080.
    if (t.year < 100) t.year += t.year > 80 ? 1900 : 2000;
  }
  t.month = monthOf(month);
  if (t.year < 1900 || t.year > 9999 || t.month == 0 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
      t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
    return false;
  seconds = platform::joinUtcTime(t);
  return true;
}

std::string formatHttpDate(int64_t seconds) {
  const platform::CalendarTime t = platform::splitTime(seconds, false);
  char text[40];
  // The modulo operations keep both table indexes in range; month 1 gives index 0 and month 12
  // gives index 11.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDayNames[t.weekday % 7], t.day,
                kMonthNames[(t.month + 11) % 12], t.year, t.hour, t.minute, t.second);
  return text;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vek::loops
