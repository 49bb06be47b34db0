// Settings files as documents: lines kept as they stand, values through the profile reader and
// writer.
#include "comsettings/profile_document.h"

#include <algorithm>

#include "platform/file.h"
#include "platform/filesystem.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_api.h"

namespace vek::comsettings {

namespace {

constexpr unsigned char kPilcrow = 0xB6;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trimmedFront(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trimmed(std::string_view text) {
  text = trimmedFront(text);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

/// A character the profile reader does not take as part of a name word.
bool breaksWord(char c) {
  return isBlank(c) || c == '\r' || c == '\n' || c == '[' || c == ']' || c == '=' || c == '"' || c == ';' ||
         c == '\0' || c == '\x1a';
}

/// Where the multi-line value that opens in `text` at `from` (just after its "[") is closed, with
/// the depth still open carried from line to line; npos while it is open.
size_t closingBracket(std::string_view text, size_t from, int& depth) {
  for (size_t i = from; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == kPilcrow) {
      ++i;
    } else if (c == '`' && i + 1 < text.size() && text[i + 1] == '`') {
      i += 2;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

/// Whether the value text of a line, up to its comment, ends in an escape that still waits for
/// its character.
bool endsInEscape(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ';') return false;
    if (c == kPilcrow) {
      if (i + 1 == text.size()) return true;
      ++i;
    } else if (c == '`' && i + 1 < text.size() && text[i + 1] == '`') {
      if (i + 2 == text.size()) return true;
      i += 2;
    }
  }
  return false;
}

/// Whether such an escape takes the line break `end` as its character (of a break of two
/// characters it takes the first, and the second ends the line).
bool escapesLineBreak(std::string_view text, std::string_view end) { return end.size() == 1 && endsInEscape(text); }

/// The undefined marker as an empty text.
std::string defined(const char* text) {
  return text && text != VEKintpGetUndefinedAttr() ? std::string(text) : std::string();
}

/// The first parameter of a profile text as the profile reader makes it; false when the text
/// gives none without a syntax error.
bool readParameter(const std::string& lines, std::string& key, std::string& value) {
  const std::string text = "[s]\r\n" + lines;
  VEKINTPHANDLE profile = nullptr;
  const int32_t read = VEKintpReadProfileString(text.c_str(), &profile, nullptr, 0x80000000u, nullptr, "settings");
  bool found = false;
  if (profile && read == -1) {
    VEKINTPPOS at = nullptr;
    const char* name = nullptr;
    const char* comment = nullptr;
    if (VEKINTPHANDLE section = VEKintpGetNextProfileSection(profile, &name, &comment, &at)) {
      VEKINTPPOS p = nullptr;
      const char* k = nullptr;
      const char* v = nullptr;
      const char* c = nullptr;
      if (VEKintpGetNextProfileParam(section, &k, &v, &c, &p)) {
        key = defined(k);
        value = defined(v);
        found = true;
      }
    }
  }
  if (profile) VEKintpDeleteIntpHandle(&profile);
  return found;
}

/// The parameter line the profile writer writes for the key and value, without its line break.
bool writeParameter(std::string_view key, std::string_view value, std::string& line) {
  const std::string k(key), v(value);
  VEKINTPHANDLE section = VEKintpNewProfileSectionHandle("s", nullptr, 0, 0, "settings");
  if (!section) return false;
  VEKINTPOBJECT parameter = VEKintpNewProfileParam(k.c_str(), v.c_str(), VEKintpGetUndefinedAttr());
  bool made = false;
  if (parameter && VEKintpInsertIntpObjectLast(section, parameter)) {
    // "[s]" CR LF, the parameter's line, CR LF, and the empty line that ends a section.
    const std::string text = defined(VEKintpWriteToString(section));
    const size_t first = text.find("\r\n");
    const size_t last = text.rfind("\r\n\r\n");
    if (first != std::string::npos && last != std::string::npos && last > first) {
      line = text.substr(first + 2, last - first - 2);
      made = line.find_first_of("\r\n") == std::string::npos;
    }
  } else if (parameter) {
    VEKintpDeleteIntpHandle(&parameter);
  }
  VEKintpDeleteIntpHandle(&section);
  return made;
}

bool validKey(std::string_view key) {
  return !key.empty() && std::none_of(key.begin(), key.end(), breaksWord) &&
         static_cast<unsigned char>(key.front()) != kPilcrow;
}

bool validValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0\x1a", 4)) == std::string_view::npos;
}

bool validSectionName(std::string_view name) {
  if (name.empty() || isBlank(name.front()) || isBlank(name.back()) || name.front() == '"' || name.back() == '"')
    return false;
  return name.find_first_of(std::string_view("]\r\n\0\x1a;", 6)) == std::string_view::npos;
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

ProfileDocument ProfileDocument::parse(std::string_view text) {
  ProfileDocument d;
  // The profile reader's input ends at NUL or 0x1A: what follows is kept as it is, unread.
  if (const size_t end = text.find_first_of(std::string_view("\0\x1a", 2)); end != std::string_view::npos) {
    d.tail_ = std::string(text.substr(end));
    text = text.substr(0, end);
  }
  std::vector<Line> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find_first_of("\r\n", at);
    Line line;
    if (end == std::string_view::npos) {
      line.text = std::string(text.substr(at));
      at = text.size();
    } else {
      line.text = std::string(text.substr(at, end - at));
      const size_t breakLength = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
      line.end = std::string(text.substr(end, breakLength));
      at = end + breakLength;
    }
    lines.push_back(std::move(line));
  }
  for (const Line& line : lines) {
    if (!line.end.empty()) {
      d.newLine_ = line.end;
      break;
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view rest = trimmedFront(lines[i].text);
    if (!rest.empty() && rest.front() == '[') {
      // The header's name runs to the next "]", on a later line if need be.
      std::string joined(rest.substr(1));
      size_t last = i;
      size_t close = joined.find(']');
      while (close == std::string::npos && last + 1 < lines.size()) {
        joined += lines[last].end + lines[last + 1].text;
        ++last;
        close = joined.find(']');
      }
      if (close != std::string::npos) {
        std::string_view name = trimmedFront(std::string_view(joined).substr(0, close));
        if (!name.empty() && name.front() == '"') name.remove_prefix(1);
        name = trimmed(name);
        if (!name.empty() && name.back() == '"') name.remove_suffix(1);
        Section s;
        s.name = std::string(name);
        s.header.assign(lines.begin() + long(i), lines.begin() + long(last) + 1);
        d.sections_.push_back(std::move(s));
        i = last;
        continue;
      }
    }
    Entry e;
    e.lines.push_back(lines[i]);
    const size_t equals = rest.find('=');
    if (!rest.empty() && rest.front() != ';' && equals != std::string_view::npos && !d.sections_.empty()) {
      // A multi-line value takes the lines up to its closing bracket.
      const std::string_view value = trimmedFront(rest.substr(equals + 1));
      if (!value.empty() && value.front() == '[') {
        int depth = 1;
        size_t j = i;
        while (j + 1 < lines.size() && closingBracket(lines[j + 1].text, 0, depth) == std::string_view::npos) ++j;
        if (j + 1 < lines.size()) ++j;
        for (size_t k = i + 1; k <= j; ++k) e.lines.push_back(lines[k]);
        i = j;
      } else {
        // An escape at the end of a line takes a line break of one character into the value.
        std::string_view part = value;
        while (i + 1 < lines.size() && escapesLineBreak(part, lines[i].end)) {
          e.lines.push_back(lines[++i]);
          part = lines[i].text;
        }
      }
      std::string joined;
      for (const Line& l : e.lines) joined += l.text + l.end;
      e.parameter = readParameter(joined, e.key, e.value);
    }
    if (d.sections_.empty()) {
      for (Line& l : e.lines) d.preamble_.push_back(std::move(l));
    } else {
      d.sections_.back().entries.push_back(std::move(e));
    }
  }
  return d;
}

std::error_code ProfileDocument::read(const std::string& path, ProfileDocument& out) {
  const std::string host = files::toHostPath(path);
  platform::File file;
  if (const std::error_code ec = platform::File::open(host, {}, file)) return ec;
  std::string text;
  char buffer[8192];
  for (;;) {
    size_t got = 0;
    if (const std::error_code ec = file.read(buffer, sizeof buffer, got)) return ec;
    if (got == 0) break;
    text.append(buffer, got);
  }
  if (text.size() >= 2 && ((text[0] == '\xff' && text[1] == '\xfe') || (text[0] == '\xfe' && text[1] == '\xff')))
    return std::make_error_code(std::errc::not_supported);
  out = parse(text);
  return {};
}

std::string ProfileDocument::text() const {
  std::vector<const Line*> lines;
  for (const Line& l : preamble_) lines.push_back(&l);
  for (const Section& s : sections_) {
    for (const Line& l : s.header) lines.push_back(&l);
    for (const Entry& e : s.entries) {
      for (const Line& l : e.lines) lines.push_back(&l);
    }
  }
  // Only the last line of the text read may lack a line break; one that no longer ends the text
  // gets one.
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i]->text;
    if (!lines[i]->end.empty() || i + 1 == lines.size()) {
      out += lines[i]->end;
      continue;
    }
    out += newLine_;
    // An escape at its end would take a break of one character and the next line with it.
    if (escapesLineBreak(lines[i]->text, newLine_)) out += newLine_;
  }
  return out + tail_;
}

std::error_code ProfileDocument::write(const std::string& path,
                                       const std::function<std::error_code(const std::string&)>& beforeCommit) const {
  const std::string host = files::toHostPath(path);
  platform::File file;
  std::string replacement;
  if (const std::error_code ec = platform::File::createReplacement(host, file, replacement)) return ec;
  const std::string body = text();
  std::error_code ec = file.write(body.data(), body.size());
  if (!ec) ec = file.flush();
  if (const std::error_code closed = file.close(); !ec) ec = closed;
  if (!ec && beforeCommit) ec = beforeCommit(replacement);
  if (!ec) ec = platform::commitReplacement(replacement, host);
  if (ec) (void)platform::removeFile(replacement);
  return ec;
}

std::vector<size_t> ProfileDocument::sectionsNamed(std::string_view name) const {
  std::vector<size_t> found;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (sameName(sections_[i].name, name)) found.push_back(i);
  }
  return found;
}

std::optional<std::string> ProfileDocument::value(size_t section, std::string_view key) const {
  for (const Entry& e : sections_[section].entries) {
    if (e.parameter && sameName(e.key, key)) return e.value;
  }
  return std::nullopt;
}

std::vector<std::string> ProfileDocument::keys(size_t section) const {
  std::vector<std::string> names;
  for (const Entry& e : sections_[section].entries) {
    if (e.parameter) names.push_back(e.key);
  }
  return names;
}

std::error_code ProfileDocument::set(size_t section, std::string_view key, std::string_view value,
                                     const std::vector<std::string_view>& order) {
  std::string line;
  if (!validKey(key) || !validValue(value) || !writeParameter(key, value, line))
    return std::make_error_code(std::errc::invalid_argument);
  std::vector<Entry>& entries = sections_[section].entries;
  for (Entry& e : entries) {
    if (!e.parameter || !sameName(e.key, key)) continue;
    if (e.value == value) return {};  // the line stays as it stands
    const std::string end = e.lines.back().end;
    e.lines = {Line{line, end}};
    e.value = std::string(value);
    return {};
  }
  Entry e;
  e.parameter = true;
  e.key = std::string(key);
  e.value = std::string(value);
  e.lines = {Line{line, newLine_}};
  const auto rank = [&order](std::string_view name) {
    for (size_t i = 0; i < order.size(); ++i) {
      if (sameName(order[i], name)) return i;
    }
    return order.size();
  };
  // After the last key that the order puts before it, else before the first it puts after it,
  // else after the section's last parameter.
  const size_t mine = rank(key);
  std::optional<size_t> after, before;
  size_t afterLast = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].parameter) continue;
    afterLast = i + 1;
    const size_t theirs = rank(entries[i].key);
    if (mine == order.size() || theirs == order.size()) continue;
    if (theirs < mine) after = i + 1;
    if (theirs > mine && !before) before = i;
  }
  const size_t at = after ? *after : before ? *before : afterLast;
  entries.insert(entries.begin() + long(at), std::move(e));
  return {};
}

bool ProfileDocument::remove(size_t section, std::string_view key) {
  return std::erase_if(sections_[section].entries,
                       [key](const Entry& e) { return e.parameter && sameName(e.key, key); }) > 0;
}

std::error_code ProfileDocument::insertSection(size_t before, std::string_view name, size_t& index) {
  if (!validSectionName(name) || before > sections_.size()) return std::make_error_code(std::errc::invalid_argument);
  Section s;
  s.name = std::string(name);
  s.header = {Line{"[" + s.name + "]", newLine_}};
  // As the profile writer does, an empty line follows the section.
  Entry blank;
  blank.lines = {Line{"", newLine_}};
  s.entries.push_back(std::move(blank));
  sections_.insert(sections_.begin() + long(before), std::move(s));
  index = before;
  return {};
}

void ProfileDocument::removeSection(size_t section) { sections_.erase(sections_.begin() + long(section)); }

void ProfileDocument::moveSection(size_t section, size_t before) {
  if (before == section || before == section + 1) return;
  Section moved = std::move(sections_[section]);
  sections_.erase(sections_.begin() + long(section));
  if (before > section) --before;
  sections_.insert(sections_.begin() + long(before), std::move(moved));
}

std::vector<SettingsSection> ProfileDocument::settingsSections(const std::string& file) const {
  std::vector<SettingsSection> sections;
  readSettingsText(text(), sections, file);
  return sections;
}

}  // namespace vek::comsettings
