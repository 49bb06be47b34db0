// Test-host commands of the session link: a tool that opens a link and keeps it.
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
