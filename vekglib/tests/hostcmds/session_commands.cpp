// Test-host commands of the session link: a tool that opens a link and keeps it, lists the
// channels over one, asks for a static route, and calls a station through a modem group.
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testkit/host_commands.h"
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
