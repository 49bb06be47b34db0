// The lines of the channels, made on first use and kept until the next settings load.
#include "routing/channel_lines.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lines/tcp_lines.h"
#include "platform/serial_port.h"
#include "vekglib/host_path.h"
#include "vekglib/virtual_drives.h"

namespace vek::server {

namespace {

// Changes only the ASCII letters, whatever the locale: "mGroup1" becomes "mgroup1". The keys of
// lines and groups are built with it, so a lookup must lower its name the same way or it finds
// nothing.
std::string lowered(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return text;
}

/// Two stop bits for the machine's own ports ("\\.\COM<n>" with n among them), else one.
uint8_t stopBitsOf(const std::string& address) {
  std::string text = address.rfind("\\\\.\\", 0) == 0 ? address.substr(4) : address;
  if (lowered(text.substr(0, 3)) != "com") return 0;
  // strtoul stops at the first character that is no digit and gives 0 when there is none, so
  // "COM12" gives 12 and a bare "COM" gives 0.
  const uint32_t number = uint32_t(std::strtoul(text.c_str() + 3, nullptr, 10));
  std::vector<uint32_t> native;
  // A result other than zero means the port list could not be read; the port then counts as not
  // being the machine's own.
  if (platform::nativeSerialPortNumbers(native)) return 0;
  for (uint32_t n : native) {
    if (n == number) return 2;
  }
  return 0;
}

}  // namespace

LineSettings channelLineSettings(const SerialChannelSettings& channel, uint8_t stopBits) {
  LineSettings s;
  s.parity = channel.subtype == kSubtypeVEKline ? 1 : 0;
  s.bitRate = channel.bitRate;
  s.handshake = channel.handshake;
  s.frameMode = 1;
  s.stopBits = stopBits;
  s.modemFlag = 0;
  s.messageTimeout = channel.messageTimeout;
  s.characterTimeout = channel.characterTimeout;
  s.ctsTimeout = channel.ctsTimeout;
  return s;
}

ChannelLines::ChannelLines(LineTable& table, LineCompletion completion, DeviceLookup devices)
    : table_(table), completion_(std::move(completion)), devices_(std::move(devices)) {
  // An empty lookup is replaced here, so the other methods can call devices_ without testing it.
  if (!devices_) {
    devices_ = [](const std::string& address) {
      return platform::serialDeviceForPort(address, [](const std::string&) { return std::string(); });
    };
  }
}

ChannelLines::~ChannelLines() { reset(); }

void ChannelLines::reset() {
  // lines_ holds the modems' lines as well as the routed ones, so this pass takes both out of the
  // table. It reads without the lock because only the router's thread changes the map, and the
  // table is called with no mutex of this class held.
  for (const auto& [key, id] : lines_) table_.remove(id);
  {
    std::lock_guard lock(linesMutex_);
    lines_.clear();
    routeCache_.clear();
    lineChannels_.clear();
    lineTargets_.clear();
    ports_.clear();
  }
  // The first lock ended with its block, so the two mutexes are never held together. Dropping a
  // group here only releases this object's reference; a modem that still lives keeps its group
  // through its event function.
  std::lock_guard lock(modemMutex_);
  groups_.clear();
  groupOrder_.clear();
  modemLines_.clear();
}

void ChannelLines::startModems(const ChannelTable& channels, ModemSink sink, const ConfigReport& report) {
  // The routes as this load gave them, for the telephone numbers of the groups.
  auto routes = std::make_shared<const ChannelTable>(channels);
  for (const ChannelConfig& c : channels.channels()) {
    if (c.kind != ChannelKind::ModemGroup || !c.keys) continue;
    // The group's number lookup holds the shared copy of the routes, not the caller's table,
    // because the group can outlive this call. It answers an empty string when no route matches or
    // the route's channel does not exist.
    auto group = std::make_shared<CModemGroupChannel>(
        modemGroupConfig(c.keys, report, defaultGroupPassword()), [routes](uint8_t pla, uint8_t ela) {
          const RoutingEntry* e = routes->lookup(pla, ela);
          return e && routes->channel(e->channel) ? e->address : std::string();
        });
    std::vector<std::pair<std::shared_ptr<CModem>, std::shared_ptr<std::atomic<uint32_t>>>> made;
    for (const SectionKeys& keys : c.modems) {
      ModemConfig config;
      if (!modemConfig(keys, report, config)) continue;
      // The modem's events keep its group alive for as long as the modem lives.
      auto id = std::make_shared<std::atomic<uint32_t>>(0);
      ModemEvents events = [group, id, sink](const ModemEvent& e) {
        if (sink) sink(*group, id->load(), e);
      };
      uint16_t error = 0;
      // The properties file is named by a virtual path.
      std::string properties;
      if (!config.propertiesFile.empty()) {
        int32_t missing = 0;
        // When the translation gives null or an empty text, the configured path is used as it
        // stands.
        const char* real = VEKTransVirtDrive(config.propertiesFile.c_str(), 0, &missing);
        properties = files::toHostPath(real && *real ? real : config.propertiesFile.c_str());
      }
      std::shared_ptr<CModem> modem = CModem::open(config, readModemProperties(properties, report), *group,
                                                   devices_(config.portText), completion_, std::move(events), error);
      if (!modem) {
        report("Modem " + config.name + ": port " + config.portText + " did not open (error " + std::to_string(error) +
                   ")",
               0);
        continue;
      }
      made.emplace_back(std::move(modem), std::move(id));
    }
    // A group none of whose modems opened is not entered, so modemGroup answers null for its name.
    if (made.empty()) continue;
    // The group is complete before its modems start.
    group->Complete();
    for (auto& [modem, id] : made) {
      // The key and the name are taken before the modem is moved into the table, because the
      // pointer here is empty afterwards.
      const GroupModem* key = modem.get();
      const std::string name = lowered(modem->name);
      const uint32_t line = table_.add(std::move(modem));
      id->store(line);
      {
        std::lock_guard hold(linesMutex_);
        // The entry under the modem's name makes owns() count the line as one of this load's and
        // lets reset() remove it.
        lines_[{int32_t(ChannelKind::Modem), name}] = line;
      }
      std::lock_guard lock(modemMutex_);
      modemLines_[key] = line;
    }
    std::lock_guard lock(modemMutex_);
    // The copy for the ordered list comes first, since the next line moves the pointer away.
    groupOrder_.push_back(group);
    groups_[lowered(c.name)] = std::move(group);
  }
}

std::shared_ptr<CModemGroupChannel> ChannelLines::modemGroup(const std::string& name) const {
  std::lock_guard lock(modemMutex_);
  const auto it = groups_.find(lowered(name));
  return it == groups_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CModemGroupChannel>> ChannelLines::modemGroups() const {
  std::lock_guard lock(modemMutex_);
  return groupOrder_;
}

uint32_t ChannelLines::modemLine(const GroupModem* modem) const {
  std::lock_guard lock(modemMutex_);
  const auto it = modemLines_.find(modem);
  return it == modemLines_.end() ? 0 : it->second;
}

std::shared_ptr<CPortPump> ChannelLines::backConnectLine(const ChannelTable& channels, const std::string& name) {
  if (name.empty()) return nullptr;
  // Every back-connect route of a TCP/IP channel gets its line, so that a station that calls
  // before any request finds it.
  for (const RoutingEntry& e : channels.routes()) {
    const ChannelConfig* c = channels.channel(e.channel);
    if (!c || c->kind != ChannelKind::Tcp || stationNameOf(e.address).empty()) continue;
    // The lowest address of the route's range stands for the whole route. The call fills the route
    // cache, so this method belongs on the router's thread like route() itself.
    const uint32_t id = route(channels, e.minPla, e.minEla);
    // The cast gives null for a line that is no CTCPline, and the loop goes on to the next route.
    auto line = std::dynamic_pointer_cast<CTCPline>(table_.find(id));
    // The name asked for is put into the form of a route address and goes through the same
    // stationNameOf as the route's own, so both sides are normalised alike before they are
    // compared.
    if (line && lowered(line->stationName()) == lowered(stationNameOf("Auto," + name))) return line;
  }
  return nullptr;
}

bool ChannelLines::owns(uint32_t id) const {
  std::lock_guard lock(linesMutex_);
  // The map is keyed by line address, so finding an id means going through the values.
  for (const auto& [address, line] : lines_) {
    if (line == id) return true;
  }
  return false;
}

bool lineAddressOf(const ChannelConfig& channel, const std::string& address, uint8_t pla, uint8_t ela,
                   const RoutingEntry* entry, LineAddress& out, std::string* text) {
  std::string lineText;
  switch (channel.kind) {
    case ChannelKind::Serial:
      lineText = serialLineAddress(address, pla, ela);
      if (lineText.empty()) return false;
      out = {int32_t(ChannelKind::Serial), lowered(lineText)};
      break;
    case ChannelKind::Tcp:
    case ChannelKind::TcpAddress:
      lineText = tcpLineAddress(address, pla, ela, entry);
      // Lines of equal address and password are one line.
      out = {int32_t(ChannelKind::Tcp), lowered(lineText) + '\n' + channel.tcp.password};
      break;
    case ChannelKind::ModemGroup: out = {int32_t(ChannelKind::Null), std::to_string(kComErrNoConnection)}; break;
    default: out = {int32_t(ChannelKind::Null), std::to_string(kComErrNullChannel)}; break;
  }
  if (text) *text = lineText;
  return true;
}

std::chrono::milliseconds tcpIdleLimit() {
  const char* text = std::getenv("VEK_TCP_IDLE_MS");
  // An unset variable, a text without a leading number, zero and negative values all end in the
  // default of 120000 ms; "5000" gives five seconds.
  const long ms = text ? std::strtol(text, nullptr, 10) : 0;
  return std::chrono::milliseconds(ms > 0 ? ms : 120000);
}

std::shared_ptr<CPortPump> ChannelLines::makeLine(const ChannelConfig& channel, const std::string& text,
                                                  bool keepRefusal, std::string* target) {
  switch (channel.kind) {
    case ChannelKind::Serial: {
      uint16_t error = 0;
      const std::string device = devices_(text);
      if (target) {
        // For port COM1 and device /dev/ttyS0 the target reads "COM1 (/dev/ttyS0)". When the
        // lookup gives nothing, or the same text as the port, the port stands alone.
        const std::string port = text.rfind("\\\\.\\", 0) == 0 ? text.substr(4) : text;
        *target = device.empty() || device == port ? port : port + " (" + device + ")";
      }
      std::unique_ptr<CFixedLine> line =
          CFixedLine::open(device, text, channelLineSettings(channel.serial, stopBitsOf(text)), completion_, error);
      if (line) return line;
      // A route keeps the refusing line, and its error, until the next settings load.
      if (keepRefusal) return std::make_shared<CNullLine>(error, completion_);
      // createPort asks without keepRefusal, so a port that does not open gives it null and it
      // answers 0.
      return nullptr;
    }
    case ChannelKind::Tcp:
    case ChannelKind::TcpAddress: {
      if (target) *target = "TCP/IP " + text;
      auto line = std::make_shared<CTCPline>(channel.tcp, text, completion_);
      line->setIdleLimit(tcpIdleLimit());
      return line;
    }
    case ChannelKind::ModemGroup: return std::make_shared<CNullLine>(kComErrNoConnection, completion_);
    default: return std::make_shared<CNullLine>(kComErrNullChannel, completion_);
  }
}

// Looks twice before it makes a line: first by controller address in the route cache, then by line
// address in lines_, so that several controllers behind one port or host share a line. An address
// without a channel is not cached and is looked up again each time.
uint32_t ChannelLines::route(const ChannelTable& channels, uint8_t pla, uint8_t ela, bool* created) {
  if (created) *created = false;
  // PLA fills the low byte and ELA the high one: 3:1 gives 3 + 256 = 259.
  const uint16_t key = uint16_t(pla | (ela << 8));
  // Read without the lock, which is allowed only because the router's thread is the sole writer of
  // this map and the one that calls this method.
  if (auto it = routeCache_.find(key); it != routeCache_.end()) return it->second;
  std::string address;
  const ChannelConfig* channel = channels.route(pla, ela, address);
  if (!channel) return 0;
  LineAddress lineAddress;
  std::string text;
  if (!lineAddressOf(*channel, address, pla, ela, channels.lookup(pla, ela), lineAddress, &text)) return 0;
  uint32_t id = 0;
  if (auto it = lines_.find(lineAddress); it != lines_.end()) {
    id = it->second;
  } else {
    std::string target;
    // The line is made and entered before the lock is taken, so other threads' lookups do not wait
    // while a port opens. A refused serial port still gives a line here, one that holds the error.
    id = table_.add(makeLine(*channel, text, true, &target));
    std::lock_guard lock(linesMutex_);
    lines_[lineAddress] = id;
    lineChannels_[id] = channel->name;
    lineTargets_[id] = std::move(target);
    if (created) *created = true;
  }
  // The lock of the branch above has ended with its block; std::mutex must not be locked twice by
  // one thread.
  std::lock_guard lock(linesMutex_);
  routeCache_[key] = id;
  return id;
}

std::map<uint16_t, uint32_t> ChannelLines::routeCacheCopy() const {
  std::lock_guard lock(linesMutex_);
  return routeCache_;
}

// The key must have the form lineAddressOf gives it, with the address text lowered and, for
// TCP/IP, the password appended.
uint32_t ChannelLines::lineAt(const LineAddress& address) const {
  std::lock_guard lock(linesMutex_);
  const auto it = lines_.find(address);
  return it == lines_.end() ? 0 : it->second;
}

std::string ChannelLines::targetOf(uint32_t id) const {
  std::lock_guard lock(linesMutex_);
  const auto it = lineTargets_.find(id);
  return it == lineTargets_.end() ? std::string() : it->second;
}

std::string ChannelLines::channelOf(uint32_t id) const {
  std::lock_guard lock(linesMutex_);
  const auto it = lineChannels_.find(id);
  return it == lineChannels_.end() ? std::string() : it->second;
}

uint32_t ChannelLines::createPort(const ChannelConfig& channel, const std::string& address, uint8_t pla, uint8_t ela,
                                  const std::string& second) {
  // The channel is copied so that the other password applies to this port alone and the settings
  // stay as loaded.
  ChannelConfig made = channel;
  // A text of 259 characters still replaces the password; one of 260 or more is ignored and the
  // channel's own stays.
  if (!second.empty() && second.size() < 260) made.tcp.password = second;
  LineAddress lineAddress;
  std::string text;
  if (!lineAddressOf(made, address, pla, ela, nullptr, lineAddress, &text)) return 0;
  std::shared_ptr<CPortPump> line = makeLine(made, text, false);
  if (!line) return 0;
  // The new line goes into ports_ and not into lines_, so no route finds or shares it and owns()
  // answers false for it. The line address worked out above serves only to get the text and to
  // refuse an address that names no line.
  const uint32_t id = table_.add(std::move(line));
  std::lock_guard lock(linesMutex_);
  lineChannels_[id] = channel.name;
  ports_.insert(id);
  return id;
}

bool ChannelLines::isPort(uint32_t id) const {
  std::lock_guard lock(linesMutex_);
  return ports_.count(id) != 0;
}

// Clears only the notes kept here; the line's entry in the table is not touched.
void ChannelLines::forgetPort(uint32_t id) {
  std::lock_guard lock(linesMutex_);
  ports_.erase(id);
  lineChannels_.erase(id);
}

}  // namespace vek::server
