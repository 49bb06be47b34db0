// Test-host commands on file watches: a callback client that records its kicks, watches, and
// declared changes.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "loops/filewatch/file_watch.h"
#include "platform/thread_local_key.h"
#include "testkit/host_commands.h"
#include "vekglib/file_watch.h"
#include "vekglib/loops.h"

using vek::testkit::hostNumber;

namespace {

struct Kick {
  uint32_t watch;
  unsigned thread;
};
std::vector<Kick> g_kicks;

int32_t recordKick(uint32_t wParam, uint32_t watch) {
  if (wParam == 1) g_kicks.push_back({watch, vek::platform::currentThreadId()});
  return 1;
}

}  // namespace

// "watchclient" → "<client> <thread>": a callback client of this thread
VEK_HOST_COMMAND("watchclient") {
  (void)args;
  uint32_t client = 0, message = 0;
  int32_t error = -1;
  if (FileWatchRegClient(&client, reinterpret_cast<uintptr_t>(&recordKick), &message, FWE_Callback, 0, &error, "") !=
      -1)
    throw std::runtime_error("not registered");
  return std::to_string(client) + " " + std::to_string(vek::platform::currentThreadId());
}

// "watchwindowclient <window>" → the client offset
VEK_HOST_COMMAND("watchwindowclient") {
  uint32_t client = 0;
  if (FileWatchRegClient(&client, uintptr_t(hostNumber(args.at(0))), nullptr, FWE_WndMsg, 0, nullptr, "") != -1)
    throw std::runtime_error("not registered");
  return std::to_string(client);
}

// "watchadd <client> <file>" → the watch offset
VEK_HOST_COMMAND("watchadd") {
  uint32_t watch = 0;
  if (FileWatchAddItem(uint32_t(hostNumber(args.at(0))), &watch, args.at(1).c_str(), 1, 0, 0, nullptr, nullptr) != -1)
    throw std::runtime_error("no watch");
  return std::to_string(watch);
}

// "watchchanged <file>": declares the file changed
VEK_HOST_COMMAND("watchchanged") { return std::to_string(FileWatchFileChanged(args.at(0).c_str(), nullptr)); }

// "watchkickid <watch>" → the watched file's kick id
VEK_HOST_COMMAND("watchkickid") {
  uint32_t id = 0;
  FileWatchGetWatchKickID(uint32_t(hostNumber(args.at(0))), &id);
  return std::to_string(id);
}

// "watchpump <ms>" → "<watch> <thread>" of the next kick the callback got, "none" after <ms>
VEK_HOST_COMMAND("watchpump") {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostNumber(args.at(0)));
  while (g_kicks.empty() && std::chrono::steady_clock::now() < deadline) VEKlibIdleMsgQueue();
  if (g_kicks.empty()) return "none";
  const Kick k = g_kicks.front();
  g_kicks.erase(g_kicks.begin());
  return std::to_string(k.watch) + " " + std::to_string(k.thread);
}

// "watchunreg <client>" → the result
VEK_HOST_COMMAND("watchunreg") { return std::to_string(FileWatchUnRegClient(uint32_t(hostNumber(args.at(0))))); }

namespace {

std::vector<std::string> g_reports;

void recordReport(const std::string& text, uint32_t attributes) {
  std::string line = std::to_string(attributes) + ":";
  for (char c : text) line += c == '\n' ? '~' : c;
  g_reports.push_back(line);
}

}  // namespace

// "watchreports" → the reports of the file watch since the last call, joined by "|" (line
// breaks as "~"); the first call starts recording
VEK_HOST_COMMAND("watchreports") {
  (void)args;
  vek::loops::setWatchReportHookForTesting(recordReport);
  std::string out;
  for (const std::string& r : g_reports) out += (out.empty() ? "" : "|") + r;
  g_reports.clear();
  return out;
}

// "watchclientcount" → the clients of the machine
VEK_HOST_COMMAND("watchclientcount") {
  (void)args;
  return std::to_string(vek::loops::watchClientCount());
}
