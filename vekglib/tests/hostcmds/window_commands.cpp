// Test-host commands on the window directory.
#include <string>
#include <vector>

#include "testkit/host_commands.h"
#include "vekglib/sysinfo.h"

using namespace vek::testkit;

// "windowenter <window> <message> <token> <visible 0|1> <title words...>" → the entry's number.
VEK_HOST_COMMAND("windowenter") {
  std::string title;
  for (size_t i = 4; i < args.size(); ++i) title += (i > 4 ? " " : "") + args[i];
  return std::to_string(vek::windows::enter(title, "CHostFrame", args.at(3) == "1", uint32_t(hostNumber(args.at(0))),
                                            uint32_t(hostNumber(args.at(1))), hostNumber(args.at(2))));
}

// "appactivate <flags> <name words...>" and "apprestore ..." → "<result> <error bits>".
static std::string windowOperation(int32_t (*call)(const char*, int32_t, int32_t*),
                                   const std::vector<std::string>& args) {
  std::string name;
  for (size_t i = 1; i < args.size(); ++i) name += (i > 1 ? " " : "") + args[i];
  int32_t bits = -1;
  const int32_t result = call(name.c_str(), int32_t(hostNumber(args.at(0))), &bits);
  return std::to_string(result) + " " + std::to_string(bits);
}

VEK_HOST_COMMAND("appactivate") { return windowOperation(VEKlibAppActivate, args); }
VEK_HOST_COMMAND("apprestore") { return windowOperation(VEKlibAppRestore, args); }
