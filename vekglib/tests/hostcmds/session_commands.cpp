// Test-host commands of the session link: a tool that opens a link and keeps it, lists the
// channels over one and asks for a static route.
#include <stdexcept>
#include <string>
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
