// Fuzzing the meaning of the server's settings files: any bytes as the channel file and the
// routing file, read as the server reads them, its settings taken, its channels, modems, modem
// groups and routes built, and a few addresses routed. The null channel is always there, every
// route names a channel that exists, a route found holds the address asked for, and every line
// address of a route can be made.
#include "fuzz_file.h"
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "lines/modem_lines.h"
#include "lines/tcp_lines.h"
#include "routing/settings_model.h"

using namespace vek::server;

namespace {

void nothing(const std::string&, int) {}

void addresses(const ChannelTable& table, const RoutingEntry& e, uint8_t pla, uint8_t ela) {
  const ChannelConfig* c = table.channel(e.channel);
  if (!c) std::abort();
  switch (c->kind) {
    case ChannelKind::Serial: (void)serialLineAddress(e.address, pla, ela); break;
    case ChannelKind::Tcp: {
      const std::string line = tcpLineAddress(e.address, pla, ela, &e);
      if (isBackConnectAddress(line)) (void)stationNameOf(line);
      break;
    }
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size < 4) return 0;
  static const std::string channelPath = fuzzFilePath("channel_files_fuzz", ".ini");
  static const std::string routingPath = fuzzFilePath("channel_files_fuzz_routing", ".ini");
  // The first two bytes say where the channel file ends and the routing file begins.
  const size_t split = 2 + ((data[0] | size_t(data[1]) << 8) % (size - 1));
  const char* bytes = reinterpret_cast<const char*>(data);
  writeFuzzFile(channelPath, std::string(bytes + 2, bytes + (split < size ? split : size)));
  writeFuzzFile(routingPath, std::string(bytes + (split < size ? split : size), bytes + size));

  const ServerSettings s = readServerSettings(channelPath, routingPath, nothing, 0);
  if (s.publicCalls < kPublicReadOnlyAndSetClock || s.publicCalls > kPublicAllowAll) std::abort();
  ChannelTable table;
  table.loadChannels(s.haveChannelFile ? &s.channelFile : nullptr, s.defaultChannel, nothing);
  table.setServerPassword(s.password, nothing);
  table.loadRoutes(s.haveRoutingFile ? &s.routingFile : nullptr, nothing);
  if (!table.channel(kNullChannel)) std::abort();

  for (const ChannelConfig& c : table.channels()) {
    if (c.kind == ChannelKind::Tcp && c.tcp.requirePassword && c.tcp.password.empty()) std::abort();
    if (c.kind != ChannelKind::ModemGroup) continue;
    if (c.keys) (void)modemGroupConfig(c.keys, nothing, "qzw");
    for (const SectionKeys& keys : c.modems) {
      ModemConfig modem;
      if (modemConfig(keys, nothing, modem) && modem.bitRate <= 0) std::abort();
    }
  }
  for (const RoutingEntry& e : table.routes()) addresses(table, e, e.minPla, e.minEla);
  for (size_t i = 2; i + 1 < size && i < 18; i += 2) {
    const uint8_t pla = data[i], ela = data[i + 1];
    if (const RoutingEntry* e = table.lookup(pla, ela)) {
      if (pla < e->minPla || pla > e->maxPla || ela < e->minEla || ela > e->maxEla) std::abort();
      addresses(table, *e, pla, ela);
    }
    std::string address;
    (void)table.route(pla, ela, address);
  }
  return 0;
}
