// The channel file "VEKcom.ini" and the routing file "VEKcomRouting.ini" as the tools change
// them: typed access to the server's section, the channels and the routing entries over the
// files' documents, which keep whatever else the files hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "comsettings/profile_document.h"

namespace vek::comsettings {

/// Section names.
inline constexpr char kServerSection[] = "VEKcom";
inline constexpr char kDeviceSection[] = "Device";
inline constexpr char kRoutingSection[] = "Routing Entry";

/// Channel type keys (`Type` of a [Device] section).
inline constexpr char kSerialType[] = "*WinPort";
inline constexpr char kLocalSerialType[] = "*LocalPort";  ///< read as a serial port too
inline constexpr char kTcpType[] = "*TCP/IP";
inline constexpr char kModemGroupType[] = "*DialUpGroup";
inline constexpr char kModemType[] = "*DialUpModem";

/// The keys of the server's section in the order they are written.
const std::vector<std::string_view>& serverKeyOrder();
/// The keys of a [Device] section of that type in the order they are written: `Name`, `Type`,
/// `Description`, then the type's own keys (none for a type not known here).
const std::vector<std::string_view>& channelKeyOrder(std::string_view type);
/// The keys of a [Routing Entry] section in the order they are written.
const std::vector<std::string_view>& routingKeyOrder();

/// The channel file. Channel `i` is the i-th [Device] section of the file.
class ChannelFile {
 public:
  ChannelFile() = default;
  explicit ChannelFile(ProfileDocument document) : document_(std::move(document)) {}

  /// Reads the file; a missing file gives an empty one.
  static std::error_code read(const std::string& path, ChannelFile& out);
  /// Writes the file whole in the place of the old one (ProfileDocument::write), readable by its
  /// owner only, and by the product group too when `groupReadable` and the machine has one, since
  /// it holds line passwords: the new file has that mode before it takes the old one's place.
  std::error_code write(const std::string& path, bool groupReadable = false) const;

  ProfileDocument& document() { return document_; }
  const ProfileDocument& document() const { return document_; }

  /// A key of the server's section ("" when absent).
  std::string server(std::string_view key) const;
  /// Sets a key of the server's section in its place; an empty value removes the key. A missing
  /// section is made as the file's first.
  std::error_code setServer(std::string_view key, std::string_view value);

  size_t channelCount() const { return document_.sectionsNamed(kDeviceSection).size(); }
  /// The channel of that name (case ignored).
  std::optional<size_t> findChannel(std::string_view name) const;
  /// A key of the channel ("" when absent).
  std::string channel(size_t index, std::string_view key) const;
  /// Sets a key of the channel in the order of its type's keys; an empty value removes the key.
  std::error_code setChannel(size_t index, std::string_view key, std::string_view value);
  /// Adds a channel after the last one (at the end of the file when there is none).
  std::error_code addChannel(std::string_view name, std::string_view type, size_t& index);
  void removeChannel(size_t index);

 private:
  size_t deviceSection(size_t index) const { return document_.sectionsNamed(kDeviceSection).at(index); }
  ProfileDocument document_;
};

/// The texts of a routing entry as the file holds them ("" for a key the entry does not have).
struct RouteText {
  std::string minPla, maxPla, minEla, maxEla;
  std::string device;  ///< the channel's name
  std::string address;
  std::string description;
  bool operator==(const RouteText&) const = default;
};

/// The routing file. Entry `i` is the i-th [Routing Entry] section; their order is their meaning
/// (the first entry that covers an address routes it).
class RoutingFile {
 public:
  RoutingFile() = default;
  explicit RoutingFile(ProfileDocument document) : document_(std::move(document)) {}

  /// Reads the file; a missing file gives an empty one.
  static std::error_code read(const std::string& path, RoutingFile& out);
  /// Writes the file whole in the place of the old one (ProfileDocument::write).
  std::error_code write(const std::string& path) const { return document_.write(path); }

  ProfileDocument& document() { return document_; }
  const ProfileDocument& document() const { return document_; }

  size_t entryCount() const { return document_.sectionsNamed(kRoutingSection).size(); }
  RouteText entry(size_t index) const;
  /// Sets the entry's keys in their order; empty texts remove their keys, other keys of the
  /// section stay.
  std::error_code setEntry(size_t index, const RouteText& entry);
  /// Puts a new entry before entry `before` (entryCount(): after the last entry, or at the end of
  /// a file without entries).
  std::error_code insertEntry(size_t before, const RouteText& entry);
  void removeEntry(size_t index);
  /// Moves the entry to stand before entry `before` (entryCount(): after the last).
  void moveEntry(size_t index, size_t before);

 private:
  size_t entrySection(size_t index) const { return document_.sectionsNamed(kRoutingSection).at(index); }
  ProfileDocument document_;
};

}  // namespace vek::comsettings
