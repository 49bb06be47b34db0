// The registry store: hive files, their text form, and their reading and replacing.
//
// A hive file is UTF-8 text:
//   VEK registry hive 1
//   ; comment lines and empty lines are skipped
//   [Software\Norrvik\Tools]
//   @="the key's default value"
//   "Name"="a string: \\ \" \n \r \t and \uXXXX for other control characters"
//   "Path"=expand:"%TEMP%\\x"
//   "Count"=dword:0000002a
//   "Bytes"=hex:01,02,ff
//   "Other"=hex(b):2a,00,00,00,00,00,00,00
// One [key] line per key, its full path from the hive's root ([] for the root itself), followed
// by its values. Strings with an embedded null character are written in the hex(N) form.
#include "settings/registry_store.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "msgsystem/msg_put.h"
#include "platform/accounts.h"
#include "platform/filesystem.h"
#include "platform/system_info.h"
#include "platform/whole_file.h"
#include "settings/bootstrap_settings.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/text.h"

namespace vek::reg {
namespace {

// Keeps each hive as a map from folded key path to values, and turns that map into the text of a
// hive file and back. Loading goes from hiveFile through readHive to HiveData::parse; changing
// does the same under the writers' lock, hands the data to the caller's function and writes the
// text from serialise() over the old file. What valueData and quoted write, readValueData and
// readQuoted must read back, so the two sides change together. No hive is cached between calls;
// the state kept is the set of files already reported as unreadable.
constexpr std::string_view kHeader = "VEK registry hive 1";
constexpr uint32_t kCriticalError = 3;  // the message category

// Folding goes unit by unit, so the result is as long as the input. HiveData::subkeys relies on
// that when it cuts a path as written at the length of a folded prefix.
std::u16string folded(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = upperCaseW(c);
  return out;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Key names: not empty, no control characters and no unpaired surrogates, so that the [key]
// line of the file carries them as they are.
bool validKeyPath(std::u16string_view path) {
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find(u'\\', start), path.size());
    // An empty name fails here, which covers a leading, a doubled and a trailing `\`: for `A\` the
    // second round starts at 2 and finds `end` at 2 as well.
    if (end == start) return false;
    for (size_t i = start; i < end; ++i) {
      const char16_t c = path[i];
      if (c < 0x20 || c == 0x7F) return false;
      if (isHighSurrogate(c) && !(i + 1 < end && isLowSurrogate(path[i + 1]))) return false;
      if (isLowSurrogate(c) && !(i > start && isHighSurrogate(path[i - 1]))) return false;
    }
    if (end == path.size()) return true;
    start = end + 1;
  }
}

std::string hexByte(unsigned b) {
  char buffer[3];
  std::snprintf(buffer, sizeof buffer, "%02x", b & 0xFF);
  return buffer;
}

// Plain characters gather in `plain` and are converted in one run, so both halves of a surrogate
// pair reach the UTF-8 conversion together. An escape flushes the run first to keep the order.
std::string quoted(std::u16string_view text) {
  std::string out = "\"";
  std::u16string plain;
  auto flush = [&] {
    out += cp::utf16ToUtf8(plain);
    plain.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char* escape = c == u'\\'   ? "\\\\"
                         : c == u'"'  ? "\\\""
                         : c == u'\n' ? "\\n"
                         : c == u'\r' ? "\\r"
                         : c == u'\t' ? "\\t"
                                      : nullptr;
    const bool pairedHigh = isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1]);
    const bool lone =
        (isHighSurrogate(c) && !pairedHigh) || (isLowSurrogate(c) && !(i > 0 && isHighSurrogate(text[i - 1])));
    if (escape) {
      flush();
      out += escape;
    } else if (c < 0x20 || c == 0x7F || lone) {
      flush();
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
      out += buffer;
    } else {
      plain.push_back(c);
    }
  }
  flush();
  return out + "\"";
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string at `pos`, leaving `pos` after its closing quote.
bool readQuoted(std::string_view line, size_t& pos, std::u16string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  out.clear();
  std::string plain;
  auto flush = [&] {
    out += cp::utf8ToUtf16(plain);
    plain.clear();
  };
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') {
      flush();
      return true;
    }
    if (c != '\\') {
      plain.push_back(c);
      continue;
    }
    if (pos >= line.size()) return false;
    const char e = line[pos++];
    flush();
    switch (e) {
      case '\\': out.push_back(u'\\'); break;
      case '"': out.push_back(u'"'); break;
      case 'n': out.push_back(u'\n'); break;
      case 'r': out.push_back(u'\r'); break;
      case 't': out.push_back(u'\t'); break;
      case 'u': {
        if (pos + 4 > line.size()) return false;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
          const int d = hexDigit(line[pos++]);
          if (d < 0) return false;
          v = v * 16 + unsigned(d);
        }
        out.push_back(char16_t(v));
        break;
      }
      default: return false;
    }
  }
  return false;
}

// An empty text is valid and gives no bytes, as valueData writes `hex:` for empty data. Bytes take
// exactly two digits with single commas between them: `01,02` gives two bytes, while `01,` and
// `1,2` fail.
bool readHexBytes(std::string_view text, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    if (i + 2 > text.size()) return false;
    const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(char(hi * 16 + lo));
    i += 2;
    if (i < text.size()) {
      if (text[i] != ',' || i + 1 == text.size()) return false;
      ++i;
    }
  }
  return true;
}

// The limit of eight digits keeps the sum far inside 64 bits, so the test against `max` sees the
// true value. `2a` in base 16 gives 2 * 16 + 10 = 42; a sign or a blank fails as a non-digit.
bool readNumber(std::string_view text, int base, uint32_t max, uint32_t& out) {
  if (text.empty() || text.size() > 8) return false;
  uint64_t v = 0;
  for (char c : text) {
    const int d = hexDigit(c);
    if (d < 0 || d >= base) return false;
    v = v * unsigned(base) + unsigned(d);
  }
  if (v > max) return false;
  out = uint32_t(v);
  return true;
}

// Whether the bytes are a UTF-16 text with one terminating null and no other.
bool isPlainString(const std::string& data) {
  if (data.size() < 2 || data.size() % 2) return false;
  for (size_t i = 0; i + 2 < data.size(); i += 2)
    if (data[i] == 0 && data[i + 1] == 0) return false;
  return data[data.size() - 2] == 0 && data[data.size() - 1] == 0;
}

// The short forms are used only where reading them back gives the same bytes; other data goes out
// as hex with its type. A string without its terminator is thus written as hex(1): and a dword
// value of three bytes as hex(4):.
std::string valueData(const Value& v) {
  if ((v.type == kTypeString || v.type == kTypeExpandString) && isPlainString(v.data))
    return (v.type == kTypeExpandString ? "expand:" : "") + quoted(valueText(v));
  if (v.type == kTypeDword && v.data.size() == 4) {
    char buffer[16];
    const auto* b = reinterpret_cast<const unsigned char*>(v.data.data());
    // The bytes are little-endian: 2a 00 00 00 is written as dword:0000002a. The top byte is made
    // unsigned before the shift, since 0x80 << 24 does not fit an int.
    std::snprintf(buffer, sizeof buffer, "dword:%08x", unsigned(b[0] | b[1] << 8 | b[2] << 16 | unsigned(b[3]) << 24));
    return buffer;
  }
  std::string out;
  if (v.type == kTypeBinary) {
    out = "hex:";
  } else {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "hex(%x):", v.type);
    out = buffer;
  }
  for (size_t i = 0; i < v.data.size(); ++i) {
    if (i) out.push_back(',');
    out += hexByte((unsigned char)v.data[i]);
  }
  return out;
}

bool readValueData(std::string_view text, Value& v) {
  std::u16string s;
  size_t pos = 0;
  if (!text.empty() && text[0] == '"') {
    if (!readQuoted(text, pos, s) || pos != text.size()) return false;
    v = stringValue(s);
    return true;
  }
  if (text.substr(0, 7) == "expand:") {
    pos = 7;
    if (!readQuoted(text, pos, s) || pos != text.size()) return false;
    v = stringValue(s, kTypeExpandString);
    return true;
  }
  if (text.substr(0, 6) == "dword:") {
    uint32_t n = 0;
    if (!readNumber(text.substr(6), 16, 0xFFFFFFFFu, n)) return false;
    v = dwordValue(n);
    return true;
  }
  if (text.substr(0, 4) == "hex:") {
    v.type = kTypeBinary;
    return readHexBytes(text.substr(4), v.data);
  }
  if (text.substr(0, 4) == "hex(") {
    const size_t close = text.find("):");
    // For `hex(b):2a` the bracket closes at 5, so the type is the one character at 4, b = 11, and
    // the bytes start at 7.
    if (close == text.npos || !readNumber(text.substr(4, close - 4), 16, 0xFFFFFFFFu, v.type)) return false;
    return readHexBytes(text.substr(close + 2), v.data);
  }
  return false;
}

std::string machineRegistryFolder() { return settings::systemFolderHost() + "/registry"; }
std::string userRegistryFolder() { return userFolderHost() + "/registry"; }

bool isUserHive(Hive hive) { return hive == Hive::CurrentUser; }

// A hive file that cannot be read leaves its hive without values and refuses every write, so
// the user is told once per process and file which file and why; the file itself stays as it is.
void reportUnreadable(const std::string& path, const std::string& why) {
  static std::mutex lock;
  static std::set<std::string> reported;
  {
    std::lock_guard<std::mutex> g(lock);
    // The path is marked before the message goes out, and the lock ends with this block, so
    // anything the message sets off that comes back here for the same file returns at once instead
    // of waiting on the lock.
    if (!reported.insert(path).second) return;
  }
  const std::string text = "The registry file '" + path + "' cannot be read: " + why +
                           " Its values are not read and nothing is written into it until it is mended.";
  vek::msgsystem::putText(cp::utf8ToAnsi(text).c_str(), kCriticalError);
}

}  // namespace

// Data holds the low byte first and ends in two zero bytes: `A` gives 41 00 00 00, an empty text
// just 00 00. Null characters inside the text are kept, and they make valueData choose the hex
// form.
Value stringValue(std::u16string_view text, uint32_t type) {
  Value v;
  v.type = type;
  v.data.reserve(text.size() * 2 + 2);
  for (char16_t c : text) {
    v.data.push_back(char(c & 0xFF));
    v.data.push_back(char(c >> 8));
  }
  v.data.append(2, '\0');
  return v;
}

Value dwordValue(uint32_t value) {
  Value v;
  v.type = kTypeDword;
  for (int i = 0; i < 4; ++i) v.data.push_back(char((value >> (8 * i)) & 0xFF));
  return v;
}

std::u16string valueText(const Value& value) {
  std::u16string out;
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const char16_t c = char16_t((unsigned char)value.data[i] | ((unsigned char)value.data[i + 1] << 8));
    if (!c) break;
    out.push_back(c);
  }
  return out;
}

// The root key exists from the start; parseLines puts it back after clearing and deleteKey refuses
// it, so values can be set and looked up at the empty path.
HiveData::HiveData() { keys_[u""] = Key{}; }

HiveData::Key* HiveData::key(std::u16string_view path) {
  auto it = keys_.find(folded(path));
  return it == keys_.end() ? nullptr : &it->second;
}

const HiveData::Key* HiveData::key(std::u16string_view path) const {
  auto it = keys_.find(folded(path));
  return it == keys_.end() ? nullptr : &it->second;
}

bool HiveData::hasKey(std::u16string_view path) const { return key(path) != nullptr; }

// Checks the whole path first, so a bad name leaves no half-made chain of keys. Then each prefix
// is entered in turn: for `A\B\C` these are `A`, `A\B` and `A\B\C`. A key already there keeps its
// values and its first spelling.
bool HiveData::createKey(std::u16string_view path) {
  if (!validKeyPath(path)) return false;
  for (size_t end = 0; end != path.npos;) {
    end = path.find(u'\\', end ? end + 1 : 0);
    const std::u16string_view part = path.substr(0, std::min(end, path.size()));
    Key& k = keys_[folded(part)];
    if (k.path.empty()) k.path = std::u16string(part);
  }
  return true;
}

const Value* HiveData::findValue(std::u16string_view keyPath, std::u16string_view name) const {
  const Key* k = key(keyPath);
  if (!k) return nullptr;
  auto it = k->values.find(folded(name));
  return it == k->values.end() ? nullptr : &it->second.value;
}

bool HiveData::setValue(std::u16string_view keyPath, std::u16string_view name, Value value) {
  if (!createKey(keyPath)) return false;
  NamedValue& v = key(keyPath)->values[folded(name)];
  if (v.name.empty()) v.name = std::u16string(name);
  v.value = std::move(value);
  return true;
}

bool HiveData::deleteValue(std::u16string_view keyPath, std::u16string_view name) {
  Key* k = key(keyPath);
  return k && k->values.erase(folded(name)) > 0;
}

bool HiveData::deleteKey(std::u16string_view keyPath) {
  if (keyPath.empty()) return false;
  const std::u16string top = folded(keyPath);
  if (keys_.erase(top) == 0) return false;
  // The keys below sort after the prefix, though not always right after the key itself.
  const std::u16string prefix = top + u"\\";
  // With `A`, `A B` and `A\C` in the hive, `A B` sorts between the other two because a blank comes
  // before `\`. Starting at the prefix `A\` leaves it out of the range.
  auto last = keys_.lower_bound(prefix);
  const auto first = last;
  while (last != keys_.end() && std::u16string_view(last->first).substr(0, prefix.size()) == prefix) ++last;
  keys_.erase(first, last);
  return true;
}

std::vector<std::u16string> HiveData::subkeys(std::u16string_view keyPath) const {
  std::vector<std::u16string> names;
  const std::u16string prefix = keyPath.empty() ? std::u16string() : folded(keyPath) + u"\\";
  for (auto it = keys_.lower_bound(prefix); it != keys_.end(); ++it) {
    const std::u16string& f = it->first;
    if (f.compare(0, prefix.size(), prefix) != 0) break;
    // For the root the prefix is empty, so the root's own entry turns up here and is skipped. A
    // further `\` marks a key more than one level down; its parent has an entry of its own, made
    // by createKey.
    if (f.size() == prefix.size() || f.find(u'\\', prefix.size()) != f.npos) continue;
    names.push_back(it->second.path.substr(prefix.size()));
  }
  return names;
}

bool HiveData::parse(std::string_view text, size_t* badLine) {
  size_t number = 0;
  const bool read = parseLines(text, number);
  if (!read && badLine) *badLine = number;
  return read;
}

// Replaces what the object held. On failure the keys read before the bad line remain, so callers
// must go by the result; `number` then holds that line, counted from 1. Empty text counts as an
// empty hive, but any other text must start with the header.
bool HiveData::parseLines(std::string_view text, size_t& number) {
  keys_.clear();
  keys_[u""] = Key{};
  if (text.empty()) return true;
  std::u16string current;
  bool inKey = false;
  bool first = true;
  while (!text.empty()) {
    ++number;
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == text.npos ? text.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      if (line != kHeader) return false;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return false;
      current = cp::utf8ToUtf16(line.substr(1, line.size() - 2));
      if (!createKey(current)) return false;
      inKey = true;
      continue;
    }
    if (!inKey) return false;
    std::u16string name;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (!readQuoted(line, pos, name)) {
      return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    Value v;
    if (!readValueData(line.substr(pos + 1), v)) return false;
    // The key was made when its [key] line was read, so this cannot fail. A name that appears
    // twice in a key keeps the later value.
    setValue(current, name, std::move(v));
  }
  return true;
}

// Keys come out in folded order, and a key without values still gets its line so that it survives;
// only the root is left out when empty. Comments added to the file by hand are not held in the
// map, so the next change drops them.
std::string HiveData::serialise() const {
  std::string out =
      std::string(kHeader) + "\n; Keys in [brackets], each followed by its values; @ is a key's default value.\n";
  for (const auto& [foldedPath, k] : keys_) {
    if (foldedPath.empty() && k.values.empty()) continue;
    out += "\n[" + cp::utf16ToUtf8(k.path) + "]\n";
    for (const auto& [foldedName, v] : k.values)
      out += (v.name.empty() ? std::string("@") : quoted(v.name)) + "=" + valueData(v.value) + "\n";
  }
  return out;
}

std::string userFolderHost() {
  std::string folder = platform::environmentVariable("VEK_USER_FOLDER");
  if (!folder.empty()) return folder;
  const std::string config = platform::environmentVariable("XDG_CONFIG_HOME");
  if (!config.empty() && config[0] == '/') return config + "/vek";
  return platform::homeFolder() + "/.config/vek";
}

std::string hiveFile(Hive hive) {
  switch (hive) {
    case Hive::LocalMachine: return machineRegistryFolder() + "/machine.hive";
    case Hive::Classes: return machineRegistryFolder() + "/classes.hive";
    case Hive::CurrentUser: return userRegistryFolder() + "/user.hive";
    default: return {};
  }
}

namespace {

// Reads a hive file into `out`; false when it cannot be read or understood, with the reason in
// `fault`. A missing file is an empty hive.
bool readHive(const std::string& path, HiveData& out, std::string& fault) {
  std::string text;
  // Only a missing file passes as empty. Any other read error must fail, or changeHive would go on
  // to replace a file whose content it never saw.
  if (std::error_code ec = platform::readWholeFile(path, text)) {
    out = HiveData();
    if (ec == std::errc::no_such_file_or_directory) return true;
    fault = ec.message() + ".";
    return false;
  }
  size_t line = 0;
  if (out.parse(text, &line)) return true;
  fault = "line " + std::to_string(line) + " is not understood.";
  return false;
}

}  // namespace

bool loadHive(Hive hive, HiveData& out) {
  const std::string path = hiveFile(hive);
  if (path.empty()) return false;
  std::string fault;
  if (readHive(path, out, fault)) return true;
  reportUnreadable(path, fault);
  return false;
}

bool changeHive(Hive hive, const std::function<bool(HiveData&)>& change) {
  const std::string path = hiveFile(hive);
  if (path.empty()) return false;
  // The user's hive is private; the machine's hives are read by every user, as on Windows.
  const unsigned folderMode = isUserHive(hive) ? 0700 : 0755;
  const unsigned fileMode = isUserHive(hive) ? 0600 : 0644;
  if (platform::makeDirectories(path.substr(0, path.rfind('/')), folderMode)) return false;
  std::string fault;
  {
    // The lock must be taken before the read: two writers that both read first would each write
    // back their own copy, and the later would undo the earlier one's change. It is held on a file
    // beside the hive, because the hive file itself is replaced.
    platform::WriterLock lock;
    if (platform::WriterLock::acquire(path + ".lock", fileMode, lock)) return false;
    platform::removeLeftoverReplacements(path);
    HiveData data;
    if (readHive(path, data, fault)) return change(data) && !platform::writeWholeFile(path, data.serialise(), fileMode);
  }
  // Reported once the writers' lock is let go, so that whatever the report does may use the hive.
  reportUnreadable(path, fault);
  return false;
}

}  // namespace vek::reg
