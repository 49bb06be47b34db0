// The server's debug page "VEKcom Debug Information": what it shows (a snapshot the router
// thread takes), the page's HTML, and the HTTP listener that answers every hit with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_event.h"
#include "routing/router_view.h"

namespace vek::server {

/// The port of the page when the setting VEK_DEBUG_PAGE_PORT gives none.
constexpr uint16_t kDebugPagePort = 26505;
/// How long a hit waits for the router's snapshot.
constexpr int kDebugSnapshotTimeoutMs = 2000;

/// What a hit shows: the computer, the program's version and the router's view.
struct DebugSnapshot {
  std::string computer;
  std::string version;
  std::vector<ModemGroupView> groups;
  std::vector<LineView> lines;
};

/// The text with &, <, >, " and ' written as character references.
std::string htmlEscaped(const std::string& text);
/// The public name of a channel kind: "TCP/IP", "Serial", "Modem group", "Modem" or "None".
const char* publicChannelType(int32_t kind);
/// The character set the page names for an ANSI code page.
std::string pageCharset(uint32_t codePage);
/// The whole page; every text of the snapshot is escaped.
std::string debugPageHtml(const DebugSnapshot& snapshot, const std::string& charset);

/// The port of the setting VEK_DEBUG_PAGE_PORT (1 to 65535), else 26505. The address
/// it listens on is 127.0.0.1 unless VEK_HTTP_ADDRESS widens it.
uint16_t debugPagePort();

/// The listener of the page, on a thread of its own. Each hit takes a snapshot through
/// `snapshot` (false: it did not come in time, and the hit is answered 503). A port it cannot
/// listen on is not reported here: `port()` then answers 0.
class DebugPageServer {
 public:
  using Snapshot = std::function<bool(DebugSnapshot& out)>;
  DebugPageServer(uint16_t port, Snapshot snapshot);
  ~DebugPageServer();
  DebugPageServer(const DebugPageServer&) = delete;
  DebugPageServer& operator=(const DebugPageServer&) = delete;

  /// The port it listens on; 0 when it does not listen.
  uint16_t port() const { return port_.load(); }

 private:
  void run(uint16_t port);
  Snapshot snapshot_;
  std::atomic<uint16_t> port_{0};
  std::atomic<bool> ready_{false};
  platform::LocalEvent stopEvent_;
  std::thread thread_;
};

class CRouter;
/// The server's snapshot: the computer name, the program's version and the router's lines,
/// taken on the router thread within kDebugSnapshotTimeoutMs.
bool routerSnapshot(CRouter& router, DebugSnapshot& out);

}  // namespace vek::server
