// Network names: canonical names of paths on mapped drives, the drive letters of shares, and the
// process's network strategy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "vekglib/network_names.h"

namespace vek::paths {

/// Flags of the canonical-name functions.
enum : uint32_t {
  kCanonKeepDrives = 0x04,     ///< mapped drive letters stay
  kCanonNoTranslation = 0x10,  ///< the path holds no virtual drive
  kCanonQuiet = 0x80000000u,   ///< unexpected network errors are not put as messages
};
/// Flags of ForceConnect.
constexpr uint32_t kConnectShare = 0x08;

/// Answers of the drive-connection query (the system's codes).
enum : uint32_t {
  kNetOk = 0,
  kNetMoreData = 234,
  kNetNotSupported = 50,
  kNetBadDevice = 1200,
  kNetNoNetwork = 1201,
  kNetNotConnected = 2250,
};

/// The network strategy of a process.
class SpecificNet {
 public:
  virtual ~SpecificNet() = default;
  virtual uint8_t CallNetBIOS(NCB* block);
  /// A path on a mapped drive letter in its UNC form.
  virtual std::string CanonicalName(const std::string& path, uint32_t flags, int32_t* error);
  /// The computer's name; nothing when there is none.
  virtual bool ComputerName(std::string& name);
  virtual std::string ErrorText(uint32_t code);
  virtual bool NetBIOSInstalled();
};

/// The strategy with the machine's network: this platform has no NetBIOS, so its NetBIOS calls
/// answer as without a network.
class NetNetBIOS : public SpecificNet {};

/// No network: paths stay as they are, no computer name, no NetBIOS.
class NoNet : public SpecificNet {
 public:
  std::string CanonicalName(const std::string& path, uint32_t flags, int32_t* error) override;
  bool ComputerName(std::string& name) override;
};

/// The strategy while nothing has asked the network yet: its first use puts the real strategy in
/// its place, once, whichever threads ask at the same time.
class LazyNet : public SpecificNet {
 public:
  uint8_t CallNetBIOS(NCB* block) override;
  std::string CanonicalName(const std::string& path, uint32_t flags, int32_t* error) override;
  bool ComputerName(std::string& name) override;
  std::string ErrorText(uint32_t code) override;
  bool NetBIOSInstalled() override;

 private:
  SpecificNet& resolved();
  std::once_flag once_;
};

/// The current strategy (a LazyNet until first use).
SpecificNet& currentNet();

/// What a drive letter is connected to, cached: letters of local drives for the life of the
/// process, remote names for 2000 ms.
class DriveConnections {
 public:
  using Clock = std::function<uint32_t()>;
  explicit DriveConnections(Clock clock);
  /// The remote name of `localName` ("K:"): kNetOk with the name, kNetNotConnected for a local
  /// or unconnected drive, kNetMoreData when the name does not fit into `capacity` characters
  /// (its length is then in `length`).
  uint32_t Query(std::u16string_view localName, std::u16string& remote, size_t capacity, size_t& length);

 private:
  struct Entry {
    std::u16string remote;
    uint32_t tick = 0;
  };
  std::mutex lock_;
  Clock clock_;
  std::set<char16_t> local_;
  std::map<char16_t, Entry> entries_;
};

/// The process's connection cache.
DriveConnections& driveConnections();

std::string GetCanonicalName(std::string_view path, uint32_t flags, int32_t* error);
std::u16string GetCanonicalNameW(std::u16string_view path, uint32_t flags, int32_t* error);
/// The drive letter of a share or drive path (upper case), 0 when none.
char ForceConnect(std::string_view name, uint32_t flags, int32_t* error);
char16_t ForceConnectW(std::u16string_view name, uint32_t flags, int32_t* error);
bool CompareFileName(std::string_view a, std::string_view b, uint32_t flags, int32_t* error);
bool CompareFileNameW(std::u16string_view a, std::u16string_view b, uint32_t flags, int32_t* error);
bool CompareFileNameLsW(std::u16string_view a, std::u16string_view b, uint32_t flags, int32_t* error);
uint32_t HashFileNameW(std::u16string_view path, uint32_t flags, int32_t* error);

}  // namespace vek::paths
