// Wildcard comparison and search of 8-bit texts.
#include <string>

#include "text/text_utils.h"
#include "vekglib/locale.h"

namespace vek {
namespace {

// The whole text against the whole pattern. "+" is "?" followed by "*", so one backtracking
// point (the last "*") is enough and the time stays proportional to pattern times text.
bool matchWhole(std::string_view pattern, std::string_view text) {
  if (pattern.find('[') != pattern.npos) return false;
  std::string p;
  for (char c : pattern) {
    if (c == '+')
      p += "?*";
    else
      p.push_back(c);
  }
  size_t pi = 0, ti = 0;
  size_t star = std::string::npos, starText = 0;
  while (ti < text.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      starText = ti;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == text[ti])) {
      ++pi;
      ++ti;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ti = ++starText;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// 1-based position where the pattern first matches a beginning of the text's rest, 0 for none.
int findIn(std::string_view pattern, std::string_view text) {
  if (pattern.empty() || pattern == "*") return 1;
  if (text.empty()) return 0;
  const std::string_view rest = pattern.substr(1);
  switch (pattern[0]) {
    case '*': return findIn(rest, text) ? 1 : 0;
    case '+': return findIn(rest, text.substr(1)) ? 1 : 0;
    case '?': return findIn(rest, text.substr(1));
    case '[': return 0;
    default: break;
  }
  const std::string tail = std::string(rest) + "*";
  for (size_t at = text.find(pattern[0]); at != text.npos; at = text.find(pattern[0], at + 1))
    if (matchWhole(tail, text.substr(at + 1))) return int(at + 1);
  return 0;
}

std::string upper(std::string_view text) {
  std::string s(text);
  locale::upperInPlace(s.data());
  return s;
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view text, bool withCase) {
  if (withCase) return matchWhole(pattern, text);
  if (pattern == "*") return true;
  return matchWhole(upper(pattern), upper(text));
}

int wildcardFind(std::string_view pattern, std::string_view text, bool withCase) {
  // Upper-casing keeps every byte in its place, so positions carry over.
  return withCase ? findIn(pattern, text) : findIn(upper(pattern), upper(text));
}

}  // namespace vek
