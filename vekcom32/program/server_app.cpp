// The VEKcom32 program's life: start-up, settings, file watches and the orderly end.
#include "server_app.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/system_info.h"
#include "vekglib/file_watch.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/system.h"
#include "vekglib/text.h"
#include "vekglib/tls.h"
#include "vekglib/virtual_drives.h"

namespace vek::server {

namespace {

ServerApp* g_app = nullptr;
platform::StopSignals* g_stop = nullptr;

int32_t onFileChanged(uint32_t, uint32_t watch) {
  if (g_app) g_app->fileChanged(watch);
  return -1;
}

/// Ends the main loop when a stop request comes.
class StopHandler final : public IhCallback {
 public:
  void OnSignalled() override {
    if (g_stop) g_stop->take();
    VEKlibQuitMainLoop();
  }
  void OnAbandoned() override { VEKlibQuitMainLoop(); }
  void NewIndex(int32_t, int32_t) override {}
};

StopHandler g_stopHandler;

void addStopSlot(IVEKMainLoopHelper* loop) {
  VEKWaitHandle handle;
  handle.handle = g_stop->handle();
  handle.kind = platform::SignalKind::Level;
  loop->AddWaitSlot(handle, &g_stopHandler, 0);
}

/// The real path of a settings file's virtual path.
std::string realPath(const char* path) {
  int32_t error = 0;
  const char* real = VEKTransVirtDrive(path, 0, &error);
  return real && *real ? std::string(real) : std::string(path);
}

bool sameAscii(const std::string& a, const char* b) {
  std::string x = a;
  std::string y = b;
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i]))) return false;
  }
  return true;
}

}  // namespace

ServerApp::ServerApp(Options options) : options_(options) {}

ServerApp::~ServerApp() = default;

void ServerApp::say(const std::string& text) {
  if (!options_.verbose) return;
  std::lock_guard lock(sayMutex_);
  std::fprintf(stdout, "VEKcom32: %s\n", text.c_str());
  std::fflush(stdout);
}

void ServerApp::readTrace() {
  std::vector<SettingsSection> sections;
  std::string trace = "Off";
  if (readSettingsFile(realPath(kProductSettingsFile), sections)) {
    for (const SettingsSection& s : sections) {
      if (sameAscii(s.name, "VEKcom")) trace = s.keys("Trace", "Off").substr(0, 132);
    }
  }
  if (sameAscii(trace, "Fails")) {
    VEKcom32_SetupTrace(0, 1);
  } else {
    VEKcom32_SetupTrace(VEKlibStringToBool(trace.c_str(), int32_t(0x80000000u), 0) == 1 ? 1 : 0, 0);
  }
}

void ServerApp::protectSettings() {
  // The channel file holds line passwords: its owner alone reads it (the product group too when
  // the server serves the machine).
  const std::string path = files::toHostPath(realPath(kChannelFile));
  const bool service = (GetSystemFlags() & kSysService) != 0;
  const auto put = [this](const std::string& text, uint32_t category) {
    VEKmsgPut(text.c_str(), category);
    say(text);
  };
  uint32_t mode = 0;
  switch (protectChannelFile(path, service, &mode)) {
    case FileProtection::Changed:
      put(path + (mode == 0640 ? " made readable by its owner and the product group only (mode 0640)"
                               : " made readable by its owner only (mode 0600)"),
          2);
      break;
    case FileProtection::Failed:
      put(path + " holds passwords but its mode cannot be changed to be readable by its owner only", 1);
      break;
    case FileProtection::Kept:
    case FileProtection::Missing: break;
  }
}

void ServerApp::readSettings() {
  protectSettings();
  if (routingWatch_) {
    FileWatchRemoveItem(routingWatch_);
    routingWatch_ = 0;
  }
  int32_t error = 0;
  if (watchClient_)
    FileWatchAddItem(watchClient_, &routingWatch_, realPath(kRoutingFile).c_str(), 0, 0, 0, &error,
                     "VEKline routing table");
  ServerSettings settings =
      readServerSettings(realPath(kChannelFile), realPath(kRoutingFile), [this](const std::string& text, int category) {
        VEKmsgPut(text.c_str(), uint32_t(category));
        say(text);
      });
  say(std::string("Settings read: ") + (settings.haveChannelFile ? "channel file" : "no channel file") + ", " +
      (settings.haveRoutingFile ? "routing file" : "no routing file"));
  // The session links answer from settings of their own reading: a load's sections are the
  // router's alone. They take theirs first, so that a link the router connects once it has its
  // settings never answers from the empty table of start-up.
  if (sessions_)
    sessions_->applySettings(readServerSettings(
        realPath(kChannelFile), realPath(kRoutingFile), [](const std::string&, int) {}, 0, false));
  router_->applySettings(std::move(settings));
}

void ServerApp::fileChanged(uint32_t watch) {
  if (watch == channelWatch_ || watch == routingWatch_) {
    // While tools hold session links the reload waits until the last one has closed.
    if (sessions_ && sessions_->holdReload()) {
      say("Settings changed: read again when the last session link closes");
      return;
    }
    say("Settings changed: reading them again");
    readSettings();
  } else if (watch == productWatch_) {
    readTrace();
  }
}

int ServerApp::run() {
  VEKSyncThread();
  // The server's own use of the shared memory, given back on every way out, so that the last
  // process of the machine removes the heap's files.
  struct SharedUse {
    SharedUse() { VEKlibUseSharedMemory(); }
    ~SharedUse() { VEKlibUnUseSharedMemory(); }
    SharedUse(const SharedUse&) = delete;
    SharedUse& operator=(const SharedUse&) = delete;
  } sharedUse;
  // One server per machine session: the title's mutex is held for the server's life.
  platform::NamedMutex instance;
  if (platform::NamedMutex::openOrCreate(std::string("Local\\") + kServerTitle, instance) ||
      instance.lock(0) == platform::NamedMutex::LockResult::TimedOut) {
    std::printf("%s\n", kAnotherInstanceText);
    std::fflush(stdout);
    VEKmsgPut(kAnotherInstanceText, 0);
    return 1;
  }
  platform::StopSignals stop;
  if (platform::StopSignals::open(stop)) {
    instance.unlock();
    return 1;
  }
  g_stop = &stop;
  g_app = this;
  VEKmsgRegProcClient("VEKcom32", 0x48000020u, nullptr, 0, 0);
  VEKcom32_AddRefExistence();
  say("running as process " + std::to_string(platform::currentProcessId()));
  // Incoming sessions and the debug page's connections each hold a descriptor.
  uint64_t openFiles = 0;
  if (platform::raiseOpenFileLimit(openFiles)) say("open descriptors limited to " + std::to_string(openFiles));

  router_ = std::make_unique<CRouter>([this](const std::string& text) { say(text); });
  // Session links: their own thread; a reload held back for them is asked for again as a change
  // of the channel file, which the main thread's watch then reads.
  sessions_ = std::make_unique<SessionService>(
      router_.get(), [] { FileWatchFileChanged(kChannelFile, nullptr); },
      [this](const std::string& text) { say("session " + text); });
  router_->setSessionConnector([this](GLibComReq& item) { sessions_->connect(item); });
  uint32_t messageNumber = 0;
  int32_t error = 0;
  FileWatchRegClient(&watchClient_, reinterpret_cast<uintptr_t>(&onFileChanged), &messageNumber, FWE_Callback, 0,
                     &error, "VEKcom32");
  if (watchClient_) {
    FileWatchAddItem(watchClient_, &channelWatch_, realPath(kChannelFile).c_str(), 0, 0, 0, &error, "VEKcom Settings");
    FileWatchAddItem(watchClient_, &productWatch_, realPath(kProductSettingsFile).c_str(), 0, 0, 0, &error,
                     "Morvane settings");
  }
  readTrace();
  readSettings();
  debugPage_ = std::make_unique<DebugPageServer>(debugPagePort(),
                                                 [this](DebugSnapshot& out) { return routerSnapshot(*router_, out); });
  say(debugPage_->port() ? "debug page on port " + std::to_string(debugPage_->port())
                         : "debug page: cannot listen on port " + std::to_string(debugPagePort()));
  say("ready");

  // VEK_COMSERVER_IDLE (seconds): the server stops by itself after so long without an item,
  // as test machines want it.
  std::thread idleGuard;
  std::mutex idleMutex;
  std::condition_variable idleChanged;
  bool ending = false;
  if (const int idleSeconds = std::atoi(platform::environmentVariable("VEK_COMSERVER_IDLE").c_str()); idleSeconds > 0) {
    idleGuard = std::thread([&, idleSeconds] {
      uint64_t seen = router_->itemsTaken();
      auto last = std::chrono::steady_clock::now();
      std::unique_lock lock(idleMutex);
      while (!idleChanged.wait_for(lock, std::chrono::milliseconds(200), [&] { return ending; })) {
        const uint64_t now = router_->itemsTaken();
        if (now != seen) {
          seen = now;
          last = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - last > std::chrono::seconds(idleSeconds)) {
          say("idle for " + std::to_string(idleSeconds) + " s");
          std::raise(SIGTERM);
          return;
        }
      }
    });
  }

  if (options_.started) options_.started();
  VEKlibCreateAndPerformMainLoop(addStopSlot);
  if (options_.ending) options_.ending();

  {
    std::lock_guard lock(idleMutex);
    ending = true;
  }
  idleChanged.notify_all();
  if (idleGuard.joinable()) idleGuard.join();

  say("stopping");
  debugPage_.reset();
  // Open session links end first: their tools' requests go through the router.
  router_->setSessionConnector({});
  sessions_.reset();
  // Requests still queued end with error 2, the lines close, the server counts itself out.
  router_->stop();
  router_.reset();
  if (watchClient_) FileWatchUnRegClient(watchClient_);
  watchClient_ = channelWatch_ = routingWatch_ = productWatch_ = 0;
  VEKcom32_ReleaseExistence();
  // What was queued while the server counted itself out.
  CRouter::failToolQueue();
  g_app = nullptr;
  g_stop = nullptr;
  VEKmsgUnRegProcClient(0, 0);
  instance.unlock();
  instance.close();
  say("stopped");
  return 0;
}

}  // namespace vek::server
