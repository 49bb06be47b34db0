// The lines of the channels: for a controller address the line that serves it, made on first
// use and kept, by line address, until the next settings load.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "channel_config.h"
#include "lines.h"
#include "modem_lines.h"

namespace vek::server {

/// The line settings a serial channel gives its lines: parity odd for the VEKline subtype,
/// none for the others; `stopBits` by the port (two for the machine's own ports).
LineSettings channelLineSettings(const SerialChannelSettings& channel, uint8_t stopBits);

/// The host device of a line's address text ("\\.\COM3"): the serial map of the settings.
using DeviceLookup = std::function<std::string(const std::string& addressText)>;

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
  /// Routed lines and cached routes.
  size_t lineCount() const { return lines_.size(); }
  const std::map<uint16_t, uint32_t>& routeCache() const { return routeCache_; }
  /// The routed lines by line address (kind, address text in lower case).
  const std::map<std::pair<int32_t, std::string>, uint32_t>& lineAddresses() const { return lines_; }
  /// Forgets every line (a new settings load); their ids are refused from then on.
  void reset();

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
  /// Line ids by line address (kind and address text in lower case; null lines by their error).
  std::map<std::pair<int32_t, std::string>, uint32_t> lines_;
  std::map<uint16_t, uint32_t> routeCache_;
  mutable std::mutex modemMutex_;  // guards the groups and the modem ids against other threads
  std::map<std::string, std::shared_ptr<CModemGroupChannel>> groups_;
  std::vector<std::shared_ptr<CModemGroupChannel>> groupOrder_;
  std::map<const GroupModem*, uint32_t> modemLines_;
};

}  // namespace vek::server
