// Network names: the strategy object, the drive-connection cache, canonical names, comparing
// and hashing file names, and the drive letters of shares.
#include "paths/network_names.h"

#include <atomic>
#include <new>

#include "msgsystem/error_texts.h"
#include "msgsystem/msg_put.h"
#include "paths/drive_map.h"
#include "paths/path_strings.h"
#include "paths/virtual_drives.h"
#include "platform/system_info.h"
#include "runtime/assert.h"
#include "runtime/startup_steps.h"
#include "runtime/tls_manager.h"
#include "text/text_utils.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/network_names.h"
#include "vekglib/paths.h"
#include "vekglib/text.h"
#include "vekglib/tls.h"

namespace vek::paths {
namespace {

// Turns paths on mapped drive letters into share names, and compares, orders and hashes file
// names. A narrow canonical name passes through virtual-drive translation, then the current
// strategy, which asks the connection cache; the wide form converts to the ANSI code page and back
// around the same steps. Finding a share's letter goes to the cache directly. g_current holds the
// strategy: start-up stores a lazy one, whose first use stores the real one, and the release step
// must come after the last use.
constexpr uint32_t kRemoteNameLifetimeMs = 2000;
constexpr size_t kRemoteNameCapacity = 260;

// Read without a lock by currentNet; the release stores pair with its acquire load, so a thread
// that sees the pointer also sees the finished object.
std::atomic<SpecificNet*> g_current{nullptr};
LazyNet* g_lazy = nullptr;

template <class C>
bool beginsWithDrive(std::basic_string_view<C> p) {
  // "K:" and "K:\dir" qualify, "K:file" does not: it is relative to the drive's current directory,
  // and its rest joined to a share name would give "\\srv\sharefile".
  return p.size() >= 2 && isAsciiLetter(char16_t((unsigned char)p[0])) && p[1] == C(':') &&
         (p.size() == 2 || isPathSeparator(char16_t(p[2])));
}

template <class C>
bool isUncName(std::basic_string_view<C> p) {
  return p.size() >= 2 && p[0] == C('\\') && p[1] == C('\\');
}

bool driveExists(char16_t letter) { return driveTarget(letter).kind != DriveTarget::Kind::None; }

// Letters A to Z whose remote name equals `name` under `same`; 0 when none.
template <class Same>
char16_t letterOfShare(Same same) {
  // Asks for one letter at a time, so the lowest letter wins when two are connected to the same
  // share. A letter whose query fails, also because its name does not fit the capacity, is passed
  // over.
  for (char16_t l = u'A'; l <= u'Z'; ++l) {
    std::u16string remote;
    size_t length = 0;
    if (driveConnections().Query(std::u16string{l, u':'}, remote, kRemoteNameCapacity, length) == kNetOk &&
        same(remote))
      return l;
  }
  return 0;
}

// Connects the share to the preferred letter (flags bits 16 to 22) when it names no drive, else to
// the highest letter that names none.
char16_t connectToFreeLetter(std::u16string_view share, uint32_t flags) {
  // Flags 0x4B0008 give 0x4B, the letter K, beside the kConnectShare bit. A value outside A to Z,
  // such as a lower-case letter, means no preference.
  const char16_t preferred = char16_t((flags >> 16) & 0x7F);
  if (preferred >= u'A' && preferred <= u'Z' && !driveExists(preferred) && connectShare(preferred, share))
    return preferred;
  for (char16_t l = u'Z'; l >= u'A'; --l)
    if (!driveExists(l) && connectShare(l, share)) return l;
  return 0;
}

std::u16string upperW(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = upperCaseW(c);
  return out;
}

}  // namespace

// ---- strategies ----

uint8_t SpecificNet::CallNetBIOS(NCB*) { return 3; }

std::string SpecificNet::CanonicalName(const std::string& path, uint32_t flags, int32_t* error) {
  std::u16string remote;
  size_t length = 0;
  const uint32_t answer =
      driveConnections().Query(cp::ansiToWide(path.substr(0, 2)), remote, kRemoteNameCapacity, length);
  std::string result;
  if (answer == kNetOk) {
    result = cp::wideToAnsi(remote);
  } else {
    // A local or unconnected drive and a missing network are ordinary answers. Other codes, for
    // instance kNetMoreData for a name too long for the capacity, set bit 0 of the error; the path
    // comes back unchanged either way.
    if (answer != kNetNotSupported && answer != kNetNoNetwork && answer != kNetNotConnected) {
      if (!(flags & kCanonQuiet))
        vek::msgsystem::putText(("Unexpected error from WNetGetConnection" + ErrorText(answer)).c_str(), 0);
      if (error) *error |= 1;
    }
    result = path;
  }
  // With K: connected to \\srv\share, "K:\a\b" loses its first two characters and becomes
  // "\\srv\share\a\b"; the joining separator comes from the path.
  if (answer == kNetOk && result.size() >= 2 && result[0] == '\\' && result[1] == '\\' && path.size() > 2)
    result += path.substr(2);
  return result;
}

bool SpecificNet::ComputerName(std::string& name) {
  const std::string host = platform::computerName();
  if (host.empty()) return false;
  name = cp::utf8ToAnsi(host);
  return true;
}

std::string SpecificNet::ErrorText(uint32_t code) {
  std::string text = msgsystem::systemErrorText(code & 0xFFFF);
  return text.empty() ? "System error " + std::to_string(code & 0xFFFF) + "." : text;
}

bool SpecificNet::NetBIOSInstalled() { return false; }

std::string NoNet::CanonicalName(const std::string& path, uint32_t, int32_t*) { return path; }
bool NoNet::ComputerName(std::string&) { return false; }

// call_once makes competing first callers wait for one creation and makes the plain pointer
// readable afterwards. Storing into g_current sends later currentNet callers past this object. If
// the allocation fails, the process runs on as without a network.
SpecificNet& LazyNet::resolved() {
  static NoNet fallback;
  static SpecificNet* real = nullptr;
  // The lazy strategy stays alive until unload: another thread may still be inside one of its
  // operations when the first one replaces it.
  std::call_once(once_, [] {
    real = new (std::nothrow) NetNetBIOS;
    if (!real) real = &fallback;
    g_current.store(real, std::memory_order_release);
  });
  return *real;
}

uint8_t LazyNet::CallNetBIOS(NCB* block) { return resolved().CallNetBIOS(block); }
std::string LazyNet::CanonicalName(const std::string& path, uint32_t flags, int32_t* error) {
  return resolved().CanonicalName(path, flags, error);
}
bool LazyNet::ComputerName(std::string& name) { return resolved().ComputerName(name); }
std::string LazyNet::ErrorText(uint32_t code) { return resolved().ErrorText(code); }
bool LazyNet::NetBIOSInstalled() { return resolved().NetBIOSInstalled(); }

// The reference does not keep the strategy alive: it must not be used after networkNamesRelease.
SpecificNet& currentNet() {
  if (SpecificNet* s = g_current.load(std::memory_order_acquire)) return *s;
  // Before start-up made the strategy, and after unload.
  static NoNet none;
  return none;
}

// ---- the connection cache ----

DriveConnections::DriveConnections(Clock clock) : clock_(std::move(clock)) {}

uint32_t DriveConnections::Query(std::u16string_view localName, std::u16string& remote, size_t capacity,
                                 size_t& length) {
  if (localName.size() != 2 || !isAsciiLetter(localName[0]) || localName[1] != u':') return kNetBadDevice;
  const char16_t letter = asciiUpper(localName[0]);
  // Held to the end, so the drive lookup and the clock run under the lock too; a clock must not
  // call Query.
  std::lock_guard<std::mutex> hold(lock_);
  // A letter once seen as a folder is answered from here without another lookup, even if it is
  // connected to a share later.
  if (local_.count(letter)) return kNetNotConnected;
  const DriveTarget target = driveTarget(letter);
  if (target.kind == DriveTarget::Kind::Folder) {
    local_.insert(letter);
    return kNetNotConnected;
  }
  const uint32_t now = clock_();
  auto it = entries_.find(letter);
  // Unsigned subtraction survives the wrap of the tick count: stored 0xFFFFFF00 and now 0x100
  // differ by 512. A hit does not renew the tick, so an entry ages from the lookup that made it.
  if (it != entries_.end() && now - it->second.tick < kRemoteNameLifetimeMs) {
    length = it->second.remote.size();
    // The capacity leaves room for a terminator: with 260, a name of 259 characters fits and one
    // of 260 does not.
    if (length >= capacity) return kNetMoreData;
    remote = it->second.remote;
    return kNetOk;
  }
  if (target.kind != DriveTarget::Kind::Share) return kNetNotConnected;
  length = target.share.size();
  if (length >= capacity) return kNetMoreData;
  remote = target.share;
  entries_[letter] = Entry{target.share, now};
  return kNetOk;
}

DriveConnections& driveConnections() {
  static DriveConnections connections(platform::tickCountMs);
  return connections;
}

// ---- canonical names and comparisons ----

std::string GetCanonicalName(std::string_view path, uint32_t flags, int32_t* error) {
  if (error) *error = 0;
  std::string p(path);
  // Translation comes before the drive test because a virtual drive may stand for a path on a
  // mapped letter. Its own error is dropped; error reports only the network query.
  if (!(flags & kCanonNoTranslation)) {
    int32_t ignored = 0;
    p = cp::wideToAnsi(TransVirtDrive(cp::ansiToWide(p), kTransKeepUnc | (flags & 0x80000000u), ignored));
  }
  if (!(flags & kCanonKeepDrives) && beginsWithDrive(std::string_view(p)))
    p = currentNet().CanonicalName(p, flags, error);
  return RemoveDirSlashStr(p);
}

std::u16string GetCanonicalNameW(std::u16string_view path, uint32_t flags, int32_t* error) {
  return cp::ansiToWide(GetCanonicalName(cp::wideToAnsi(path), flags, error));
}

namespace {

// Two names of one drive are compared as they stand; others by their canonical names.
template <class C, class Canonical>
void comparable(std::basic_string<C>& a, std::basic_string<C>& b, uint32_t flags, int32_t* error, Canonical canonical) {
  if (error) *error = 0;
  // Same first character and a colon on both sides: the drive cancels out, so no network query is
  // needed. "k:\a" and "K:\a" do not take this way, since the letters are compared exactly.
  if (!a.empty() && !b.empty() && a.size() >= 2 && a[1] == C(':') && b.size() >= 2 && a[0] == b[0] && a[1] == b[1]) {
    if constexpr (sizeof(C) == 1) {
      RemoveDirSlashStr(a);
      RemoveDirSlashStr(b);
    } else {
      RemoveDirSlashStrW(a);
      RemoveDirSlashStrW(b);
    }
    return;
  }
  int32_t first = 0, second = 0;
  a = canonical(a, flags, &first);
  b = canonical(b, flags, &second);
  if (error) *error = first | second;
}

}  // namespace

bool CompareFileName(std::string_view a, std::string_view b, uint32_t flags, int32_t* error) {
  std::string x(a), y(b);
  comparable(x, y, flags, error,
             [](const std::string& p, uint32_t f, int32_t* e) { return GetCanonicalName(p, f, e); });
  return locale::equal(x.c_str(), y.c_str());
}

bool CompareFileNameW(std::u16string_view a, std::u16string_view b, uint32_t flags, int32_t* error) {
  std::u16string x(a), y(b);
  comparable(x, y, flags, error,
             [](const std::u16string& p, uint32_t f, int32_t* e) { return GetCanonicalNameW(p, f, e); });
  return intp::isUndefinedW(x) || equalNoCaseW(x, y);
}

bool CompareFileNameLsW(std::u16string_view a, std::u16string_view b, uint32_t flags, int32_t* error) {
  std::u16string x(a), y(b);
  comparable(x, y, flags, error,
             [](const std::u16string& p, uint32_t f, int32_t* e) { return GetCanonicalNameW(p, f, e); });
  // Orders by upper-case code units, not by locale rules, so names that differ only in case are
  // equivalent as keys.
  return upperW(x) < upperW(y);
}

uint32_t HashFileNameW(std::u16string_view path, uint32_t flags, int32_t* error) {
  if (error) *error = 0;
  std::u16string p(path);
  // A name with a colon in second place is hashed by its own text, without a network query.
  if (p.size() >= 2 && p[1] == u':')
    RemoveDirSlashStrW(p);
  else
    p = GetCanonicalNameW(p, flags, error);
  return locale::wideHash(p.c_str());
}

char ForceConnect(std::string_view name, uint32_t flags, int32_t* error) {
  if (error) *error = 0;
  if (name.empty()) {
    rt::internalAssert("VEKlibForceConnect illegal parameter 1 (UNC)");
    return 0;
  }
  if (name.size() >= 2 && name[1] == ':') return char(locale::toUpper((unsigned char)name[0]));
  if (!isUncName(name)) return 0;
  const std::string wanted(name);
  // The whole name must equal the remote name: "\\srv\share\dir" does not find the letter of
  // "\\srv\share". An existing connection is preferred, and a new one is made only with
  // kConnectShare.
  char16_t letter = letterOfShare(
      [&](const std::u16string& remote) { return locale::equal(cp::wideToAnsi(remote).c_str(), wanted.c_str()); });
  if (!letter && (flags & kConnectShare)) letter = connectToFreeLetter(cp::ansiToWide(wanted), flags);
  return char(letter);
}

char16_t ForceConnectW(std::u16string_view name, uint32_t flags, int32_t* error) {
  if (error) *error = 0;
  if (name.empty()) {
    rt::internalAssert("VEKlibForceConnect illegal parameter 1 (UNC)");
    return 0;
  }
  if (name.size() >= 2 && name[1] == u':') return upperCaseW(name[0]);
  if (!isUncName(name)) return 0;
  char16_t letter = letterOfShare([&](const std::u16string& remote) { return equalNoCaseW(remote, name); });
  if (!letter && (flags & kConnectShare)) letter = connectToFreeLetter(name, flags);
  return letter;
}

}  // namespace vek::paths

namespace vek::startup {

void networkNames() {
  paths::g_lazy = new paths::LazyNet;
  paths::g_current.store(paths::g_lazy, std::memory_order_release);
}

void networkNamesRelease() {
  // Emptying g_current first makes later currentNet calls answer without a network. If the
  // strategy was never used, the lazy one is still here, and the test keeps it from being deleted
  // twice. No thread may be inside a strategy by now.
  paths::SpecificNet* current = paths::g_current.exchange(nullptr, std::memory_order_acq_rel);
  if (current && current != paths::g_lazy) delete current;
  delete paths::g_lazy;
  paths::g_lazy = nullptr;
}

}  // namespace vek::startup
