// Test-host commands of the session link: a tool that opens a link and keeps it, lists the
// channels over one, asks for a static route, calls a station through a modem group, and makes,
// uses and releases ports of the server.
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testkit/host_commands.h"
#include "vekglib/comclient.h"
#include "vekglib/loops.h"
#include "vekglib/ports.h"
#include "vekglib/session_link.h"

using namespace vek::testkit;

namespace {

// Callbacks that take nothing: the tool only holds its link.
struct QuietCallbacks final : CScanCallbacksIgnored {};

QuietCallbacks g_callbacks;

}  // namespace

// linkopen: opens a tool's link to the running server and keeps it: "1", or "0" when refused.
VEK_HOST_COMMAND("linkopen") {
  (void)args;
  static IVEKscanAPI* kept = nullptr;
  kept = VEKcomConnectFromTool(&g_callbacks);
  return kept ? "1" : "0";
}

namespace {

// Keeps the channels a link reports.
struct ChannelList final : CScanCallbacksIgnored {
  std::string text;
  static std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += char(*s);
    return out;
  }
  void Channel(uint32_t, uint32_t, uint8_t type, const char16_t* name, const char16_t* attributes) override {
    text += (text.empty() ? "" : ";") + std::to_string(type) + " " + narrow(name) + " [" + narrow(attributes) + "]";
  }
};

}  // namespace

// linkchannels: the channels of the running server, "<type> <name> [<attributes>]" joined by ';'.
VEK_HOST_COMMAND("linkchannels") {
  (void)args;
  ChannelList list;
  IVEKscanAPI* link = VEKcomConnectFromTool(&list);
  if (!link) throw std::runtime_error("refused");
  const bool listed = link->GetAllChannels();
  link->EndSession();
  link->Release();
  if (!listed) throw std::runtime_error("no answer");
  return list.text;
}

// linkstatic <pla> <ela>: "<result> <type> <address text>" of VEKcomGetStaticRoute.
VEK_HOST_COMMAND("linkstatic") {
  int16_t type = -1;
  BSTR address = nullptr, port = nullptr;
  const int32_t r =
      VEKcomGetStaticRoute(uint8_t(hostNumber(args.at(0))), uint8_t(hostNumber(args.at(1))), &type, &address, &port);
  std::string text;
  for (const char16_t c : vek::bstrView(address)) text += char(c);
  vek::bstrFree(address);
  vek::bstrFree(port);
  return std::to_string(r) + " " + std::to_string(type) + " " + text;
}

namespace {

// Keeps what a call through a modem group reports.
struct CallRecord final : CScanCallbacksIgnored {
  uint32_t group = 0;
  std::string groupName;
  uint32_t port = 0;
  bool acked = false, connected = false;
  std::string text;
  void Channel(uint32_t channel, uint32_t, uint8_t type, const char16_t* name, const char16_t*) override {
    if (type == 2 && ChannelList::narrow(name) == groupName) group = channel;
  }
  void CreatePortAck(uint32_t, uint32_t, uint32_t p, uint8_t success, const char16_t* message) override {
    port = p;
    acked = true;
    text += (text.empty() ? "" : ";") + std::string("ack ") + std::to_string(success) + (p ? " port" : " none") + " [" +
            ChannelList::narrow(message) + "]";
  }
  void CallStatusChange(uint32_t modem, uint8_t detail, uint8_t, uint8_t, const char16_t* message) override {
    if (!acked || modem != port) return;
    text += ";status " + std::to_string(detail) + " [" + ChannelList::narrow(message) + "]";
    if (detail == 1) connected = true;
  }
};

CallRecord g_call;
IVEKscanAPI* g_callLink = nullptr;

}  // namespace

// linkcall <group> <pla> <ela> <number> <ms>: calls the address through the modem group on a
// link it keeps, waits up to <ms> for the connection and then routes the address over it:
// "ack <detail> port [<text>];status <detail> [<text>]..." as the server reported them.
VEK_HOST_COMMAND("linkcall") {
  g_call.groupName = args.at(0);
  if (!g_callLink) g_callLink = VEKcomConnectFromTool(&g_call);
  if (!g_callLink || !g_callLink->GetAllChannels()) throw std::runtime_error("refused");
  if (!g_call.group) throw std::runtime_error("no such group");
  const uint8_t pla = uint8_t(hostNumber(args.at(1))), ela = uint8_t(hostNumber(args.at(2)));
  std::u16string number;
  for (const char c : args.at(3)) number += char16_t(c);
  g_call.text.clear();
  g_call.acked = g_call.connected = false;
  g_callLink->Call(g_call.group, 0, 123, 0, pla, ela, number.c_str(), u"", u"");
  // Callbacks are delivered while the link waits for an answer of its own.
  const int64_t rounds = hostNumber(args.at(4)) / 50;
  for (int64_t i = 0; i < rounds && !g_call.connected; ++i) {
    g_callLink->GetAllConnectedPorts(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (g_call.connected) {
    const uint16_t entry = uint16_t(pla | ela << 8);
    g_callLink->AddDynamicRoute(g_call.port, 1, &entry);
    g_callLink->GetAllConnectedPorts(4);
  }
  return g_call.text;
}

// linkbreak <pla> <ela>: ends the kept link's call of the address.
VEK_HOST_COMMAND("linkbreak") {
  if (!g_callLink) throw std::runtime_error("no call");
  g_callLink->Break(uint8_t(hostNumber(args.at(0))), uint8_t(hostNumber(args.at(1))), g_call.port);
  g_callLink->GetAllConnectedPorts(4);
  return "1";
}

namespace {

// Keeps what a link's port requests report: the port acknowledgements, the connected ports, the
// static route and the echoes that mark the server's answers as complete.
struct PortRecord final : CScanCallbacksIgnored {
  std::map<std::string, uint32_t> channels;
  bool acked = false;
  std::string ack, ports, route;
  uint32_t echoes = 0;
  void Channel(uint32_t channel, uint32_t, uint8_t, const char16_t* name, const char16_t*) override {
    channels[ChannelList::narrow(name)] = channel;
  }
  void CreatePortAck(uint32_t, uint32_t, uint32_t port, uint8_t success, const char16_t* text) override {
    acked = true;
    ack = "ack " + std::to_string(success) + " " + std::to_string(port) + " [" + ChannelList::narrow(text) + "]";
  }
  void PortEnum(uint32_t port, uint32_t channel, uint32_t, uint8_t pla, uint8_t ela, const char16_t* text) override {
    ports += (ports.empty() ? "" : ";") + std::string("port ") + std::to_string(port) + " " + std::to_string(channel) +
             " " + std::to_string(pla) + ":" + std::to_string(ela) + " " + ChannelList::narrow(text);
  }
  void StaticRoute(uint8_t, uint8_t, uint8_t type, uint32_t channel, uint32_t, const char16_t* address, uint32_t port,
                   const char16_t* portText) override {
    route = std::to_string(type) + " " + std::to_string(channel) + " " + ChannelList::narrow(address) + "|" +
            std::to_string(port) + "|" + ChannelList::narrow(portText) + "|";
  }
  void Echo(uint32_t, uint32_t) override { ++echoes; }
};

PortRecord g_ports;
IVEKscanAPI* g_portLink = nullptr;

IVEKscanAPI& portLink() {
  if (!g_portLink) g_portLink = VEKcomConnectFromTool(&g_ports);
  if (!g_portLink) throw std::runtime_error("refused");
  return *g_portLink;
}

/// Pumps the thread's messages until `done` or `ms` have passed.
bool pumpUntil(const std::function<bool()>& done, int64_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    VEKlibDoMsgQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// The server has answered everything sent before: its echo of a last request came back.
void settle(IVEKscanAPI& link) {
  const uint32_t awaited = g_ports.echoes + 1;
  link.Echo(0xEC40, awaited);
  if (!pumpUntil([&] { return g_ports.echoes >= awaited; }, 10000)) throw std::runtime_error("no echo");
}

std::u16string wide(const std::string& text) {
  std::u16string w;
  for (const char c : text) w += char16_t(static_cast<unsigned char>(c));
  return w;
}

}  // namespace

// linkport <channel name or #handle> <pla> <ela> <address> <ms> [<second text>]: asks the server
// for a port on a link it keeps and waits up to <ms> for the answer: "ack <success> <port> [<text>]".
VEK_HOST_COMMAND("linkport") {
  IVEKscanAPI& link = portLink();
  uint32_t channel = 0;
  if (args.at(0).rfind("#", 0) == 0) {
    channel = uint32_t(hostNumber(args[0].substr(1)));
  } else {
    if (!link.GetAllChannels()) throw std::runtime_error("no channels");
    const auto it = g_ports.channels.find(args[0]);
    if (it == g_ports.channels.end()) throw std::runtime_error("no such channel");
    channel = it->second;
  }
  g_ports.acked = false;
  link.CreatePort(channel, 0, 77, 0, uint8_t(hostNumber(args.at(1))), uint8_t(hostNumber(args.at(2))),
                  wide(args.at(3)).c_str(), wide(args.size() > 5 ? args[5] : "").c_str(), u"");
  if (!pumpUntil([] { return g_ports.acked; }, int64_t(hostNumber(args.at(4))))) return "no answer";
  return g_ports.ack;
}

// linkportref <port> / linkportrelease <port>: one reference more or less over the kept link, once
// the server has handled it: "1".
VEK_HOST_COMMAND("linkportref") {
  IVEKscanAPI& link = portLink();
  link.AddRefPort(uint32_t(hostNumber(args.at(0))));
  settle(link);
  return "1";
}

VEK_HOST_COMMAND("linkportrelease") {
  IVEKscanAPI& link = portLink();
  link.ReleasePort(uint32_t(hostNumber(args.at(0))));
  settle(link);
  return "1";
}

// linkports <kind>: the connected ports of that public channel type (4: all), as
// "port <line> <channel> <pla>:<ela> <port text>" joined by ';'.
VEK_HOST_COMMAND("linkports") {
  IVEKscanAPI& link = portLink();
  g_ports.ports.clear();
  if (!link.GetAllConnectedPorts(uint8_t(hostNumber(args.at(0))))) throw std::runtime_error("no answer");
  return g_ports.ports;
}

// linkstaticport <pla> <ela>: the static route as the server answers it over the kept link:
// "<type> <channel> <address>|<port>|<port text>|".
VEK_HOST_COMMAND("linkstaticport") {
  IVEKscanAPI& link = portLink();
  g_ports.route.clear();
  link.GetStaticRoute(uint8_t(hostNumber(args.at(0))), uint8_t(hostNumber(args.at(1))));
  settle(link);
  return g_ports.route;
}

// comport <port> <request hex>: the request on that port, as a tool sends it with a block of its
// own: "<result> <com> <mod> <length>", then the answer in hex when there is one.
VEK_HOST_COMMAND("comport") {
  const std::vector<unsigned char> request = fromHex(args.at(1));
  const uint32_t crtb = VEKcomAllocateCrtb(168);
  if (!crtb) throw std::runtime_error("no block");
  VEKcomSetData(crtb, request.data(), int32_t(request.size()), 1, 0x80000000u, "");
  VEKcomSetPort(crtb, uint32_t(hostNumber(args.at(0))));
  if (!VEKcomInitRequest(crtb)) {
    VEKcomDeallocCrtb(crtb, 0);
    throw std::runtime_error("refused");
  }
  pumpUntil([&] { return VEKcomPollRequest(crtb) != 0; }, 30000);
  uint8_t answer[128] = {};
  uint16_t length = sizeof answer, com = 0, mod = 0;
  const int32_t r = VEKcomGetData(crtb, answer, &length, &com, &mod);
  VEKcomDeallocCrtb(crtb, 0);
  return std::to_string(r) + " " + std::to_string(com) + " " + std::to_string(mod) + " " + std::to_string(length) +
         (r && length ? " " + toHex(answer, length) : std::string());
}
