// Name resolution, the ARP and DNS caches, local subnets and UTF-8 conversion for the board
// classes, over the platform's network tables.
#include "tn471xnet/net_utils.h"

#include <mutex>
#include <vector>

#include "platform/filesystem.h"
#include "platform/net_info.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tn471xnet/port_frame.h"
#include "vekglib/codepages.h"

namespace vek::tn471x {

namespace {
// Stands for two things here: the failure result of ResolveHost, and the broadcast address that
// IsAddressOnLocalSubnet refuses. It reads the same in either byte order.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr char kResolvectl[] = "/usr/bin/resolvectl";
constexpr char kResolvedRunFolder[] = "/run/systemd/resolve";
constexpr int kFlushWaitMs = 10000;
std::mutex g_flushLock;
std::string g_flushProgram, g_flushRunFolder;

// Length in UTF-8 of the code point at text[i], and how many UTF-16 units it takes.
size_t utf8Length(std::u16string_view text, size_t i, size_t& units) {
  const char32_t c = text[i];
  units = 1;
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
    units = 2;
    return 4;
  }
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  return 3;  // a lone surrogate becomes the three bytes of U+FFFD
}
}  // namespace

uint32_t toNetworkOrder(uint32_t h) {
  const uint8_t bytes[4] = {uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
  uint32_t n;
  __builtin_memcpy(&n, bytes, 4);
  return n;
}

uint32_t toHostOrder(uint32_t n) {
  uint8_t bytes[4];
  __builtin_memcpy(bytes, &n, 4);
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

uint32_t ResolveHost(std::string_view text) {
  uint32_t literal = 0;
  if (platform::parseIpv4(text, literal)) return toNetworkOrder(literal);
  std::vector<uint32_t> found;
  // A true result from the lookup is an error. The empty check must stay ahead of the modulo
  // below, which would otherwise divide by zero.
  if (platform::netInfo().lookUpHost(std::string(text), found) || found.empty()) return kAllOnes;
  // Picks one of several addresses at random, which also moves the shared generator on by one
  // byte.
  return toNetworkOrder(found[SharedRandom().NextByte() % found.size()]);
}

void DeleteArpEntries(uint32_t address) {
  platform::NetInfo& info = platform::netInfo();
  std::vector<platform::NeighbourRow> rows;
  if (info.neighbours(rows)) return;
  // Callers pass network order, while the table rows hold host order. Every matching row goes, not
  // just the first.
  const uint32_t wanted = toHostOrder(address);
  for (const platform::NeighbourRow& row : rows)
    if (row.address == wanted) info.deleteNeighbour(row);
}

void FlushDnsCacheWith(const std::string& program, const std::string& resolverRunFolder) {
  // Only where the resolver runs: elsewhere there is no cache of ours to flush.
  if (platform::fileKind(resolverRunFolder) != platform::FileKind::Directory || !platform::isExecutable(program))
    return;
  platform::ChildProcess child;
  if (platform::ChildProcess::start({program, "flush-caches"}, {}, child)) return;
  int code = 0;
  // The exit code is not looked at. A child still running after the 10 seconds is killed, so the
  // caller's wait is bounded.
  if (!child.wait(kFlushWaitMs, code)) child.kill(9);
}

// An empty string for either value brings back its built-in default in FlushDnsCache.
void SetDnsFlushTarget(const std::string& program, const std::string& resolverRunFolder) {
  const std::lock_guard<std::mutex> hold(g_flushLock);
  g_flushProgram = program;
  g_flushRunFolder = resolverRunFolder;
}

void FlushDnsCache() {
  std::string program, folder;
  {
    // Copies both values under the lock and releases it before the program runs, so a setter is
    // not held up for as long as the flush takes.
    const std::lock_guard<std::mutex> hold(g_flushLock);
    program = g_flushProgram.empty() ? kResolvectl : g_flushProgram;
    folder = g_flushRunFolder.empty() ? kResolvedRunFolder : g_flushRunFolder;
  }
  FlushDnsCacheWith(program, folder);
}

bool IsAddressOnLocalSubnet(uint32_t address) {
  const uint32_t a = toHostOrder(address);
  if (a == 0 || a == kAllOnes) return false;
  std::vector<platform::Ipv4AddressRow> rows;
  if (platform::netInfo().addressTable(rows)) return true;
  for (const platform::Ipv4AddressRow& row : rows) {
    if (row.address == 0 || row.address == kAllOnes) continue;
    if ((a & row.mask) == (row.address & row.mask)) return true;
  }
  return false;
}

std::string ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  return cp::toNarrow(text, cp::kUtf8);
}

std::string ToUtf8Limited(std::u16string_view text, size_t limit) {
  if (text.empty() || limit <= 5) return {};
  size_t bytes = 0, units = 0;
  while (units < text.size()) {
    size_t step = 0;
    const size_t n = utf8Length(text, units, step);
    // The extra 1 keeps room for a terminator within the limit. With limit 6, "ab€" fits (1+1+3+1
    // = 6), but "abc€" stops after "abc", as 3+3+1 = 7. Whole code points are counted, so neither
    // a sequence nor a surrogate pair is cut.
    if (bytes + n + 1 > limit) break;
    bytes += n;
    units += step;
  }
  return ToUtf8(text.substr(0, units));
}

std::u16string FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  return cp::toWide(text, cp::kUtf8);
}

}  // namespace vek::tn471x
