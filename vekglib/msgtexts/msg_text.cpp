// Message texts by code and language: message files (profiles with the section "Message List",
// one per language) read once per process into a cache of 30 files, the English fallback, check
// values of verified texts, placeholders, and the languages installed for a message file.
#include "msgtexts/msg_text.h"

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "interp/profiles/profile_intp.h"
#include "msgsystem/msg_put.h"
#include "msgsystem/msg_system.h"
#include "paths/host_path.h"
#include "paths/path_strings.h"
#include "paths/virtual_drives.h"
#include "platform/filesystem.h"
#include "runtime/assert.h"
#include "runtime/client_messages.h"
#include "runtime/startup_steps.h"
#include "runtime/tls_manager.h"
#include "settings/settings_reader.h"
#include "text/language_codes.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/locale_table.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/sapphire.h"
#include "vekglib/tls.h"
#include "vekglib/version.h"

namespace vek::rt {
namespace {

constexpr size_t kMaxCaches = 30;
// Bit of the `flags` argument of clientMessageOf. With it set, a text whose check value is missing
// or differs counts as not found, in the fallback file too.
constexpr uint32_t kVerify = 1;
constexpr uint32_t kMessageFileReadFlags = 0x1000018;  // no missing-file message, no name indexes
constexpr const char16_t* kFallbackLanguage = u"ENU";

// The library's own key of the check values; the machine setting may name another.
constexpr uint8_t kBuiltInCheckKey[kMessageCheckKeySize] = {0x3A, 0x91, 0x5C, 0x07, 0xE4, 0x28,
                                                            0xB6, 0x4F, 0x1D, 0x83, 0x6E, 0xC2};

// One loaded message file: its key (the file name with extension) and its texts by code.
struct CCache {
  std::u16string name;
  std::unordered_map<uint32_t, std::u16string> texts;
};

// The loaded files: an index by key and the keys in load order; the oldest cache is reused for
// the 31st file.
class CCacheList {
 public:
  CCacheList() { index_.reserve(17); }
  ~CCacheList() { RemoveAll(); }
  CCacheList(const CCacheList&) = delete;
  CCacheList& operator=(const CCacheList&) = delete;

  // Hold this from Find or GetCache until the returned pointer is no longer used, because loading
  // another file may hand the same CCache to a different key. The mutex is recursive so that a
  // text asked for by the same thread while a file is loading does not block on itself.
  std::recursive_mutex& Lock() { return lock_; }

  CCache* Find(const std::u16string& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second.get();
  }

  // An empty cache entered under `key`, for the caller to load.
  CCache* GetCache(const std::u16string& key) {
    // Call only after Find returned null for `key`: a second entry under the same key would put it
    // twice into queue_ and break its match with index_. Example: with 30 files loaded, the front
    // key leaves both containers, its CCache object is taken over and cleared, and the new key
    // brings both back to 30.
    std::unique_ptr<CCache> cache;
    if (index_.size() >= kMaxCaches && !queue_.empty()) {
      const std::u16string oldest = queue_.front();
      queue_.pop_front();
      const auto it = index_.find(oldest);
      if (it == index_.end()) {
        vek::msgsystem::putText("Internal error in CCacheList::GetCache. Expected cache in list not found.", 3);
      } else {
        cache = std::move(it->second);
        index_.erase(it);
      }
    }
    if (!cache) cache = std::make_unique<CCache>();
    cache->name = key;
    cache->texts.clear();
    CCache* made = cache.get();
    index_[key] = std::move(cache);
    queue_.push_back(key);
    if (queue_.size() > kMaxCaches)
      internalAssert("Internal error in CCacheList::GetCache. Too many clients in queue.", 3);
    return made;
  }

  void RemoveAll() {
    index_.clear();
    queue_.clear();
  }

 private:
  std::recursive_mutex lock_;
  // The unique_ptr keeps each CCache at a fixed address, so pointers from Find and GetCache
  // survive a rehash of the map.
  std::unordered_map<std::u16string, std::unique_ptr<CCache>> index_;
  // Holds the keys of index_ with the oldest load in front. A lookup does not move a key, so a
  // file in frequent use is still replaced when its turn comes.
  std::deque<std::u16string> queue_;
};

// Null before createTextCache and after deleteTextCache; textInFile then works without a cache.
CCacheList*& cacheList() {
  static CCacheList* list = nullptr;
  return list;
}

// A parameter name that is a code: decimal digits, or "0x" and hexadecimal digits, nothing else.
bool codeOf(std::string_view name, uint32_t& code) {
  unsigned base = 10;
  // More than two characters are required, so a bare "0x" stays decimal and fails at the 'x'.
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    base = 16;
    name.remove_prefix(2);
  }
  if (name.empty()) return false;
  uint64_t value = 0;
  for (char c : name) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      // Setting bit 0x20 turns 'A' to 'F' into lower case, so 'F' and 'f' both give 15.
      digit = unsigned((c | 0x20) - 'a' + 10);
    } else {
      return false;
    }
    // Example: "0x1F" gives 1, then 1 * 16 + 15 = 31. The 64-bit value cannot wrap, because it is
    // at most 0xFFFFFFFF before each step and is checked after it. On failure `code` keeps its old
    // value.
    value = value * base + digit;
    if (value > 0xFFFFFFFFu) return false;
  }
  code = uint32_t(value);
  return true;
}

// Fills the cache from the section "Message List". If the file or the section can't be read, the
// cache stays empty and is still kept, so later lookups miss without reading the file again until
// the cache is reused.
void loadFile(CCache& cache, const std::u16string& path) {
  cache.texts.clear();
  const std::string narrowPath = cp::wideToAnsi(path);
  CIntpSectionList sections;
  sections.Add("Message List");
  CProfileIntpHandle* read = nullptr;
  uint32_t status = 0;
  const std::string description = "the message file '" + narrowPath + "'";
  intp::readProfileFile(narrowPath.c_str(), &read, &sections, kMessageFileReadFlags, &status, description.c_str(),
                        nullptr);
  // Takes ownership of the profile, so it is released on every return below; the section and entry
  // handles are used only while it lives.
  std::unique_ptr<CProfileIntpHandle> profile(read);
  if (!profile) return;
  CIntpHandle2D* section = profile->GetNext();
  if (!section || !locale::equal(intp::toNarrow(section->GetName()).c_str(), "Message List")) return;
  while (IIntpObjectHandle* entry = section->GetNext()) {
    std::string name;
    std::u16string text;
    uint32_t code = 0;
    // An entry needs a name and at least one value, and the name must be a code; others are
    // skipped without a message.
    if (entry->GetSize() < 2 || !entry->GetByNum(0, name) || !codeOf(name, code)) continue;
    entry->GetByNum(1, text);
    // If a code appears twice in the file, the later entry wins.
    cache.texts[code] = std::move(text);
  }
}

// The text of `code` in the file `path` (and, when verifying, only a text whose check value stands
// in the entry code + 1).
bool textInFile(const std::u16string& path, uint32_t code, bool verify, std::u16string& out) {
  std::u16string key;
  // The key is the file name without its folder, so paths that differ only in the folder share one
  // cache.
  SplitPathW(path, nullptr, &key);
  auto pick = [&](const CCache& cache) {
    const auto it = cache.texts.find(code);
    if (it == cache.texts.end()) return false;
    if (verify) {
      const auto check = cache.texts.find(code + 1);
      uint32_t expected = 0;
      // A missing check entry becomes an empty string and fails the test below. The digits test
      // comes before codeOf because codeOf would also accept a hexadecimal number such as "0x1F",
      // while check values must be decimal.
      const std::string digits = check == cache.texts.end() ? std::string() : cp::wideToAnsi(check->second);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || !codeOf(digits, expected) ||
          expected != messageCheckValue(it->second))
        return false;
    }
    out = it->second;
    return true;
  };
  CCacheList* list = cacheList();
  if (!list) {
    // Without the list the file is read anew for each call and dropped afterwards, so texts are
    // available before the cache exists and after it is gone.
    CCache once;
    loadFile(once, path);
    return pick(once);
  }
  std::lock_guard<std::recursive_mutex> g(list->Lock());
  CCache* cache = list->Find(key);
  if (!cache) {
    cache = list->GetCache(key);
    loadFile(*cache, path);
    // A text asked for while the file was loading found it empty; the cache may have been reused.
    cache = list->Find(key);
    if (!cache) return false;
  }
  return pick(*cache);
}

std::u16string decimal(uint32_t value) { return cp::utf8ToUtf16(std::to_string(value)); }

template <class C>
std::basic_string<C> bake(std::basic_string_view<C> text, const std::vector<Placeholder<C>>& values) {
  std::basic_string<C> out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Placeholder<C>* hit = nullptr;
    // The first match in the order of `values` wins, so a longer placeholder must stand before its
    // own prefix: with "%1" ahead of "%10", the text "%10" becomes the value of "%1" followed by
    // "0". Empty names are skipped, since they would match everywhere without moving `at` forward
    // and the loop would not end.
    for (const Placeholder<C>& p : values)
      if (!p.first.empty() && text.compare(at, p.first.size(), p.first) == 0) {
        hit = &p;
        break;
      }
    if (hit) {
      // Inserted values are not searched again: "%1 %2" with "%1" = "%2" and "%2" = "x" gives "%2
      // x".
      out += hit->second;
      at += hit->first.size();
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

}  // namespace

std::string bakeText(std::string_view text, const std::vector<Placeholder<char>>& values) { return bake(text, values); }
std::u16string bakeText(std::u16string_view text, const std::vector<Placeholder<char16_t>>& values) {
  return bake(text, values);
}

// The key is settled at the first call and stays for the process. If the settings readers don't
// exist by then, the built-in key remains, even when the setting names another.
const uint8_t* messageCheckKey() {
  static uint8_t key[kMessageCheckKeySize];
  static std::once_flag once;
  std::call_once(once, [] {
    std::copy(std::begin(kBuiltInCheckKey), std::end(kBuiltInCheckKey), key);
    const settings::SettingsReaders* readers = settings::settingsReaders();
    if (!readers) return;
    const std::string text = readers->machine.GetStringA("VEKlib", "MessageCheckKey", "");
    if (text.empty()) return;
    uint8_t given[kMessageCheckKeySize];
    bool valid = text.size() == 2 * kMessageCheckKeySize;
    for (size_t i = 0; valid && i < kMessageCheckKeySize; ++i) {
      uint32_t byte = 0;
      // The "0x" prefix makes codeOf read the pair as hexadecimal: "1F" gives 31, and without the
      // prefix "10" would be ten, not sixteen.
      valid = codeOf("0x" + text.substr(2 * i, 2), byte);
      given[i] = uint8_t(byte);
    }
    if (!valid) {
      const std::string message = "The setting MessageCheckKey of the section [VEKlib] in '" +
                                  std::string(readers->machinePath) +
                                  "' is not 24 hexadecimal digits. The check values of message texts use the "
                                  "library's own key.";
      vek::msgsystem::putText(message.c_str(), 1);
      return;
    }
    // Copied only after all pairs have parsed, so a bad digit can't leave a mixture of both keys.
    std::copy(std::begin(given), std::end(given), key);
  });
  return key;
}

// Hashes key, text, key and makes a number from the four result bytes. Stored check values depend
// on the key, this order and the byte layout, so changing any of them makes verified lookups miss.
uint32_t messageCheckValue(std::u16string_view text) {
  const uint8_t* key = messageCheckKey();
  CSapphire hash;
  hash.HashInit(4);
  hash.HashUpdate(key, kMessageCheckKeySize);
  // Each UTF-16 unit goes in low byte first, whatever the byte order of the machine: u"A" becomes
  // 41 00.
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = char(text[i] & 0xFF);
    bytes[2 * i + 1] = char(text[i] >> 8);
  }
  hash.HashUpdate(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  hash.HashUpdate(key, kMessageCheckKeySize);
  uint8_t out[4] = {};
  hash.HashFinal(out, hash.HashLength());
  const uint32_t value = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
  // The top bit is cleared, so the value also fits a non-negative int32_t. Example: the bytes 01
  // 02 03 84 give 0x84030201, then 0x04030201.
  return value & 0x7FFFFFFFu;
}

// Sets resultKind to 0 for a text in the chosen language, 2 for one from the fallback file and 1
// when neither has it; the returned string is then a notice, not the message.
std::u16string clientMessageOf(uint32_t client, std::u16string_view basePath, uint32_t code, uint32_t flags,
                               int32_t* resultKind) {
  if (resultKind) *resultKind = 0;
  int32_t error = 0;
  const std::u16string base = paths::TransVirtDrive(basePath, 0, error);
  std::u16string language;
  // An extension in the path decides the language and overrides that of the client: "app.DEU"
  // looks in the DEU file first, then in "app.ENU".
  if (const size_t dot = ExtensionStart(std::u16string_view(base)); dot != std::u16string::npos) {
    language = base.substr(dot + 1);
  } else {
    language = cp::ansiToWide(client ? msgsystem::clientLanguage(client) : std::string());
    if (language.empty()) language = cp::ansiToWide(msgsystem::localeLanguage());
  }
  const bool verify = (flags & kVerify) != 0;
  std::u16string path = SetExtension(std::u16string_view(base), std::u16string_view(language));
  std::u16string text;
  if (textInFile(path, code, verify, text)) return text;
  if (language != kFallbackLanguage) {
    path = SetExtension(std::u16string_view(base), std::u16string_view(kFallbackLanguage));
    if (textInFile(path, code, verify, text)) {
      if (resultKind) *resultKind = 2;
      return text;
    }
  }
  if (resultKind) *resultKind = 1;
  // `path` is the file tried last, so after a failed fallback the notice names the ENU file.
  return u"The message with the code " + decimal(code) + u" does not exist in the file " + path;
}

std::u16string messageTextW(std::u16string_view basePath, uint32_t code, uint32_t flags, int32_t* resultKind) {
  return clientMessageOf(msgsystem::currentClientOrNone(), basePath, code, flags, resultKind);
}

std::string messageTextA(std::string_view basePath, uint32_t code, uint32_t flags, int32_t* resultKind) {
  return cp::wideToAnsi(messageTextW(cp::ansiToWide(basePath), code, flags, resultKind));
}

void createTextCache() {
  // A second call keeps the existing list and its loaded texts.
  if (!cacheList()) cacheList() = new CCacheList();
}

void deleteTextCache() {
  // The lock lives inside the list and can't guard this pointer, so create and delete while no
  // other thread looks up texts.
  CCacheList* list = cacheList();
  cacheList() = nullptr;
  delete list;
}

// On input `count` is the capacity of `lcids`, on output the number of languages found, which may
// be larger: with room for 2 and 3 found, 2 are written and `count` becomes 3. Pass a null `lcids`
// to learn the size needed. If the folder can't be listed, the result is 0 and the count 0.
int32_t installedLanguages(std::u16string_view basePath, int32_t* lcids, int32_t* count) {
  const int32_t capacity = count ? *count : 0;
  if (count) *count = 0;
  const std::u16string completed = AttachDefaultDir(basePath, u"Prod:\\Texts");
  int32_t error = 0;
  const std::u16string pattern = paths::TransVirtDrive(SetExtension(std::u16string_view(completed), u"*"), 0, error);
  std::u16string folder, file;
  SplitPathW(pattern, &folder, &file);
  const std::string stem = cp::wideToAnsi(file.substr(0, file.size() - 1));  // "name."
  std::vector<std::string> names;
  if (platform::listDirectory(paths::toHostPathW(folder.empty() ? u"." : folder), names)) return 0;
  int32_t found = 0;
  bool any = false;
  for (const std::string& name : names) {
    const std::string ansi = cp::utf8ToAnsi(name);
    // At least one character must follow the stem, so a name ending in the dot is not a language
    // file.
    if (ansi.size() <= stem.size() || !locale::equalN(ansi.c_str(), stem.c_str(), stem.size())) continue;
    const std::string extension = ansi.substr(stem.size());
    // With the stem "app.", the file "app.old.ENU" leaves "old.ENU" and belongs to another message
    // file.
    if (extension.find('.') != std::string::npos) continue;
    // Set before the language is looked up, so the result is VEK_TRUE even when no extension found
    // is a known language and the count is 0.
    any = true;
    const int32_t lcid = locale::lcidOfLanguageCode(extension.c_str());
    if (!lcid) continue;
    if (lcids && found < capacity) lcids[found] = lcid;
    ++found;
  }
  if (count) *count = found;
  return any ? VEK_TRUE : VEK_FALSE;
}

}  // namespace vek::rt

namespace vek::startup {

void messageTextHooks() {
  rt::MessageTextHooks hooks;
  hooks.clientMessageW = &rt::messageTextW;
  hooks.clientMessageA = &rt::messageTextA;
  // bakeText is overloaded and takes a view, so the lambda picks the char version and fits it to
  // the hook.
  hooks.bakeText = [](std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
    return rt::bakeText(text, values);
  };
  hooks.createCache = &rt::createTextCache;
  hooks.deleteCache = &rt::deleteTextCache;
  rt::installMessageTextHooks(hooks);
}

}  // namespace vek::startup
