// Settings files with the semantics of Windows profile files.
#include "settings/settings_file.h"

#include "platform/file_update.h"
#include "platform/filesystem.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/text.h"

namespace vek::settings {
namespace {

// Reads and edits INI-style settings files as text, carrying along the lines it does not
// understand. Queries read the whole file anew, split it with lines() and, when given a section,
// look in the first one of that name; the object itself holds just the path and the way names are
// compared. Edits go through update(), which holds the file, hands the split lines to a function
// that builds the new text, and commits the result. The views in a Line point into the text they
// were split from, so that text has to outlive them.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view unquoted(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool holdsLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A line written from these names reads back as the same section, key and value.
bool writable(std::string_view section, std::string_view key, std::string_view value) {
  if (trim(section).empty() || trim(key).empty()) return false;
  if (holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(value)) return false;
  if (key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos) return false;
  const std::string_view k = trim(key);
  // front() needs a key that is not blank, which the first test ensures. A name starting with [ or
  // ; would read back as a section or a comment.
  return k.front() != '[' && k.front() != ';';
}

// Reads a number as far as it goes: `12abc` gives 12, `0x1F` gives 31, `-5` gives -5 and `abc`
// gives 0. No text is refused.
int32_t integerOf(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint32_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (base == 16 && asciiUpper(c) >= 'A' && asciiUpper(c) <= 'F') {
      digit = unsigned(asciiUpper(c) - 'A' + 10);
    } else {
      break;
    }
    v = v * base + digit;  // wraps like the 32-bit routine it stands for
  }
  return int32_t(negative ? 0u - v : v);
}

}  // namespace

// One line of the file as it stands, and what it is.
struct ProfileFile::Line {
  enum Kind { Other, Section, Key } kind = Other;
  std::string_view text;   ///< the whole line without its line end
  std::string_view name;   ///< section or key name, trimmed
  std::string_view value;  ///< a key's value, trimmed, quotes kept
};

ProfileFile::ProfileFile(std::string hostPath, NameMatch match) : path_(std::move(hostPath)), match_(match) {}

bool ProfileFile::sameName(std::string_view a, std::string_view b) const {
  if (match_ == NameMatch::Ascii) return equalAsciiNoCase(a, b);
  return locale::equal(std::string(a).c_str(), std::string(b).c_str());
}

// Makes one Line for each line of the file, Other ones too, so that an edit can write back what it
// does not understand. `text` must be a string that lives on in the caller, never a temporary.
std::vector<ProfileFile::Line> ProfileFile::lines(const std::string& text) const {
  std::vector<Line> out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    Line line;
    line.text = std::string_view(text).substr(start, end - start);
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    const std::string_view t = trim(line.text);
    if (!t.empty() && t.front() == '[') {
      line.kind = Line::Section;
      const size_t close = t.find(']');
      // For `[ab] x` the bracket is at 3, so the name is the 2 characters from 1. Without a `]`
      // the rest of the line is the name.
      line.name = trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else if (!t.empty() && t.front() != ';') {
      // The first = splits the line, so `a=b=c` is key a with value b=c; a line without one stays
      // Other.
      const size_t eq = t.find('=');
      if (eq != std::string_view::npos) {
        line.kind = Line::Key;
        line.name = trim(t.substr(0, eq));
        line.value = trim(t.substr(eq + 1));
      }
    }
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

bool ProfileFile::read(std::string& text) const { return !platform::readWholeFile(path_, text); }

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const {
  std::string text;
  if (!read(text)) return std::nullopt;
  const std::vector<Line> ls = lines(text);
  bool inSection = false;
  for (const Line& l : ls) {
    if (l.kind == Line::Section) {
      if (inSection) return std::nullopt;  // only the first section of the name counts
      inSection = sameName(l.name, section);
    } else if (inSection && l.kind == Line::Key && sameName(l.name, key)) {
      return std::string(unquoted(l.value));
    }
  }
  return std::nullopt;
}

int32_t ProfileFile::getInt(std::string_view section, std::string_view key, int32_t def) const {
  const std::optional<std::string> v = value(section, key);
  // The default stands in only for a missing key or an unreadable file; a value that is no number
  // gives 0.
  return v ? integerOf(*v) : def;
}

bool ProfileFile::exists() const { return platform::pathExists(path_); }

size_t ProfileFile::getString(std::string_view section, std::string_view key, std::string_view def, size_t capacity,
                              std::string& out) const {
  std::optional<std::string> v = value(section, key);
  if (!v) {
    while (!def.empty() && blank(def.back())) def.remove_suffix(1);
    v = std::string(def);
  }
  // `capacity` counts room for a terminating null: 4 cuts `abcdef` to `abc` and returns 3.
  out = capacity == 0 ? std::string() : v->substr(0, capacity - 1);
  return out.size();
}

size_t ProfileFile::getStringW(std::u16string_view section, std::u16string_view key, std::u16string_view def,
                               size_t capacity, std::u16string& out) const {
  std::string narrow;
  // Asks for the whole text, since the cut has to be made on the wide text: `capacity` counts
  // UTF-16 units here, and ANSI bytes need not match them one to one.
  getString(cp::wideToAnsi(section), cp::wideToAnsi(key), cp::wideToAnsi(def), std::string::npos, narrow);
  const std::u16string wide = cp::ansiToWide(narrow);
  out = capacity == 0 ? std::u16string() : wide.substr(0, capacity - 1);
  return out.size();
}

std::vector<std::string> ProfileFile::sectionNames() const {
  std::vector<std::string> names;
  std::string text;
  if (!read(text)) return names;
  for (const Line& l : lines(text))
    if (l.kind == Line::Section) names.emplace_back(l.name);
  return names;
}

std::vector<std::string> ProfileFile::keyNames(std::string_view section) const {
  std::vector<std::string> names;
  std::string text;
  if (!read(text)) return names;
  bool inSection = false;
  for (const Line& l : lines(text)) {
    if (l.kind == Line::Section) {
      if (inSection) break;
      inSection = sameName(l.name, section);
    } else if (inSection && l.kind == Line::Key) {
      names.emplace_back(l.name);
    }
  }
  return names;
}

// Runs `change` on the file's lines under the writer's hold; it returns the new contents, or
// nothing to leave the file as it is.
template <class Change>
std::error_code ProfileFile::update(bool create, Change change) const {
  platform::FileUpdate u;
  if (auto ec = platform::FileUpdate::begin(path_, create, u)) return ec;
  // A missing file that is not to be created has nothing to remove, so this counts as success.
  if (!u.exists()) return {};
  const std::string& text = u.contents();
  // CRLF if it occurs anywhere or there is no line end at all, as in a new file; LF otherwise. The
  // edits end each line they write with it, so a mixed file comes out uniform.
  const std::string newline =
      text.find("\r\n") != std::string::npos || text.find('\n') == std::string::npos ? "\r\n" : "\n";
  const std::vector<Line> ls = lines(text);
  std::optional<std::string> changed = change(ls, newline);
  if (!changed) return {};
  return u.commit(*changed);
}

std::error_code ProfileFile::write(std::string_view section, std::string_view key, std::string_view value) const {
  if (!writable(section, key, value)) return std::make_error_code(std::errc::invalid_argument);
  return update(true, [&](const std::vector<Line>& ls, const std::string& nl) -> std::optional<std::string> {
    std::string out;
    const std::string entry = std::string(key) + "=" + std::string(value);
    // ls.size() stands for "not found" in `first` and `keyLine`. `end` is the next section's
    // header or the end of the file.
    size_t first = ls.size(), end = ls.size();
    for (size_t i = 0; i < ls.size() && first == ls.size(); ++i)
      if (ls[i].kind == Line::Section && sameName(ls[i].name, section)) first = i;
    for (size_t i = first + 1; i < ls.size(); ++i)
      if (ls[i].kind == Line::Section) {
        end = i;
        break;
      }
    size_t keyLine = ls.size(), lastContent = first;
    for (size_t i = first + 1; first < ls.size() && i < end; ++i) {
      // A new key goes after the last line with content, so blank lines before the next section
      // stay there. With [A], x=1, an empty line and [B], lastContent is 1 and the key lands right
      // below x=1.
      if (!trim(ls[i].text).empty()) lastContent = i;
      if (keyLine == ls.size() && ls[i].kind == Line::Key && sameName(ls[i].name, key)) keyLine = i;
    }
    for (size_t i = 0; i < ls.size(); ++i) {
      if (i == keyLine) {
        out += std::string(ls[i].name) + "=" + std::string(value) + nl;
        continue;
      }
      out += std::string(ls[i].text) + nl;
      if (first < ls.size() && keyLine == ls.size() && i == lastContent) out += entry + nl;
    }
    if (first == ls.size()) {
      if (!ls.empty() && !trim(ls.back().text).empty()) out += nl;
      out += "[" + std::string(section) + "]" + nl + entry + nl;
    }
    return out;
  });
}

// Drops the first matching key in the first section of the name, the one value() would have found.
// `seen` keeps later sections of that name from matching. Without a match the file is not written
// and the result is still success.
std::error_code ProfileFile::removeKey(std::string_view section, std::string_view key) const {
  return update(false, [&](const std::vector<Line>& ls, const std::string& nl) -> std::optional<std::string> {
    bool inSection = false, seen = false, removed = false;
    std::string out;
    for (const Line& l : ls) {
      if (l.kind == Line::Section) {
        inSection = !seen && sameName(l.name, section);
        seen = seen || inSection;
      } else if (inSection && !removed && l.kind == Line::Key && sameName(l.name, key)) {
        removed = true;
        continue;
      }
      out += std::string(l.text) + nl;
    }
    if (!removed) return std::nullopt;
    return out;
  });
}

// Everything from the header up to the next one goes, comments and blank lines too. A later
// section of the same name stays and becomes the one value() finds.
std::error_code ProfileFile::removeSection(std::string_view section) const {
  return update(false, [&](const std::vector<Line>& ls, const std::string& nl) -> std::optional<std::string> {
    bool inSection = false, seen = false;
    std::string out;
    for (const Line& l : ls) {
      if (l.kind == Line::Section) {
        inSection = !seen && sameName(l.name, section);
        seen = seen || inSection;
      }
      if (!inSection) out += std::string(l.text) + nl;
    }
    if (!seen) return std::nullopt;
    return out;
  });
}

}  // namespace vek::settings
