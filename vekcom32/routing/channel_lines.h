// The lines of the channels: for a controller address the line that serves it, made on first
// use and kept, by line address, until the next settings load.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lines/lines.h"
#include "lines/modem_lines.h"
#include "routing/settings_model.h"

namespace vek::server {

/// The line settings a serial channel gives its lines: parity odd for the VEKline subtype,
/// none for the others; `stopBits` by the port (two for the machine's own ports).
LineSettings channelLineSettings(const SerialChannelSettings& channel, uint8_t stopBits);

/// The host device of a line's address text ("\\.\COM3"): the serial map of the settings.
using DeviceLookup = std::function<std::string(const std::string& addressText)>;

/// The key of a routed line: its kind and its address text in lower case (a TCP/IP line's with
/// its password; null lines by their error).
using LineAddress = std::pair<int32_t, std::string>;
/// The line address that a route of `channel` with the address text `address` gives PLA:ELA
/// (`entry` the routing entry or null); false when the route names no line (an empty serial
/// address). Null lines and modem groups get the null line address of their error.
/// `text` (may be null) gets the line's own address text.
bool lineAddressOf(const ChannelConfig& channel, const std::string& address, uint8_t pla, uint8_t ela,
                   const RoutingEntry* entry, LineAddress& out, std::string* text = nullptr);

/// How long a TCP/IP connection may stay idle before the minute tick closes it: 120 s, or the
/// milliseconds of VEK_TCP_IDLE_MS.
std::chrono::milliseconds tcpIdleLimit();

/// Routes addresses to lines of one settings load. Lines enter `table` and are removed from it
/// again by `reset` or the destructor.
class ChannelLines {
 public:
  /// `devices` null: the serial map of the environment and the default devices.
  ChannelLines(LineTable& table, LineCompletion completion, DeviceLookup devices = {});
  ~ChannelLines();
  ChannelLines(const ChannelLines&) = delete;
  ChannelLines& operator=(const ChannelLines&) = delete;

  /// The id of the line for the address, made when needed; 0 when no channel serves it.
  /// `created` (may be null) tells whether a new line was made for it.
  uint32_t route(const ChannelTable& channels, uint8_t pla, uint8_t ela, bool* created = nullptr);
  /// The back-connect line of a station name (routes "Auto,<name>" of TCP/IP channels; white
  /// space and case do not count), made when needed; null when no route names the station.
  std::shared_ptr<CPortPump> backConnectLine(const ChannelTable& channels, const std::string& name);
  /// Whether the line of `id` is one of the routed lines (the settings load owns it).
  bool owns(uint32_t id) const;
  /// Routed lines and cached routes; the router's thread only.
  size_t lineCount() const { return lines_.size(); }
  const std::map<uint16_t, uint32_t>& routeCache() const { return routeCache_; }
  /// The routed lines by line address (kind, address text in lower case); the router's thread only.
  const std::map<LineAddress, uint32_t>& lineAddresses() const { return lines_; }
  /// Forgets every line (a new settings load); their ids are refused from then on.
  void reset();

  // Any thread:
  /// The route cache as it stands.
  std::map<uint16_t, uint32_t> routeCacheCopy() const;
  /// The routed line of a line address, 0 when there is none.
  uint32_t lineAt(const LineAddress& address) const;
  /// The name of the channel that made the line of `id` (routed or a port), empty when none did.
  std::string channelOf(uint32_t id) const;
  /// What the routed line of `id` was made to reach, as a user reads it: a serial line's port
  /// and the device it names ("COM1 (/dev/ttyS0)", a device path alone), a TCP/IP line's
  /// "TCP/IP " and address; empty for null lines and modem groups.
  std::string targetOf(uint32_t id) const;
  /// Makes a line of `channel` for the address text, PLA and ELA that no route holds: a port
  /// whose only reference is its creator's. A non-empty `second` shorter than 260 characters
  /// takes the place of a TCP/IP line's password. 0 when the line cannot be made.
  uint32_t createPort(const ChannelConfig& channel, const std::string& address, uint8_t pla, uint8_t ela,
                      const std::string& second);
  /// Whether the line of `id` is a port made by createPort; its last release ends it.
  bool isPort(uint32_t id) const;
  /// Forgets a port that ends.
  void forgetPort(uint32_t id);

  /// Where the modem events go: the group, the modem's line id and the event, on the modem's thread.
  using ModemSink = std::function<void(CModemGroupChannel& group, uint32_t modem, const ModemEvent& event)>;
  /// Makes the modem groups of the channels with their modems (entered into the line table);
  /// a modem whose port does not open is reported and left out.
  void startModems(const ChannelTable& channels, ModemSink sink, const ConfigReport& report);
  /// The modem group of a channel name, or null; any thread.
  std::shared_ptr<CModemGroupChannel> modemGroup(const std::string& name) const;
  /// The line id of a group's modem, 0 when it is none of this load's; any thread.
  uint32_t modemLine(const GroupModem* modem) const;
  /// The modem groups of this load, in the order of their channels; any thread.
  std::vector<std::shared_ptr<CModemGroupChannel>> modemGroups() const;

 private:
  LineTable& table_;
  LineCompletion completion_;
  DeviceLookup devices_;
  /// The line of a serial or TCP/IP channel for its line address text; `target` (may be null)
  /// gets what it reaches (see targetOf).
  std::shared_ptr<CPortPump> makeLine(const ChannelConfig& channel, const std::string& text, bool keepRefusal,
                                      std::string* target = nullptr);
  /// Guards the routed lines, the route cache and the lines' channels against other threads'
  /// reads; only the router's thread changes the first two.
  mutable std::mutex linesMutex_;
  /// Line ids by line address (kind and address text in lower case; null lines by their error).
  std::map<LineAddress, uint32_t> lines_;
  std::map<uint16_t, uint32_t> routeCache_;
  std::map<uint32_t, std::string> lineChannels_;
  std::map<uint32_t, std::string> lineTargets_;
  std::set<uint32_t> ports_;
  mutable std::mutex modemMutex_;  // guards the groups and the modem ids against other threads
  std::map<std::string, std::shared_ptr<CModemGroupChannel>> groups_;
  std::vector<std::shared_ptr<CModemGroupChannel>> groupOrder_;
  std::map<const GroupModem*, uint32_t> modemLines_;
};

}  // namespace vek::server
