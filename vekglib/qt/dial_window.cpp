// Dial-up connection windows over live session links: the window in the GUI thread, its link on
// a thread of its own whose main loop takes the server's callbacks and the window's requests.
#include "qt/dial_window.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/local_event.h"
#include "qt/dialup_dialog.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_api.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/qt/qt_windows.h"
#include "vekglib/session_link.h"
#include "vekglib/shared_heap.h"
#include "vekglib/sysinfo.h"
#include "vekglib/tls.h"

namespace vek::qt {
namespace {

/// The class name the windows enter the window directory with.
constexpr char kWindowClass[] = "VEKcomDialler";
/// Request ids of the window's calls.
constexpr uint32_t kCallRequest = 123;

std::string narrow(const char16_t* text) { return text ? cp::wideToAnsi(text) : std::string(); }
std::u16string wide(const std::string& text) { return cp::ansiToWide(text); }

/// Runs `work` in the GUI thread and waits for it.
void inGui(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (QThread::currentThread() == app->thread()) return work();
  QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

/// The keys of the command line that the window reads.
std::map<std::string, std::string> commandLineKeys(const std::string& text) {
  std::map<std::string, std::string> keys;
  VEKINTPHANDLE handle = nullptr;
  uint32_t status = 0;
  VEKintpReadCmdLineStringEx(text.c_str(), &handle, 0, &status, "Dial-Up Service Connection", nullptr);
  if (!handle) return keys;
  // The entries in turn (a key that is missing is no fault); the first of a name counts, its
  // name in any case.
  const char* undefined = VEKintpGetUndefinedAttr();
  VEKINTPPOS position = nullptr;
  for (;;) {
    const char *name = nullptr, *value = nullptr;
    if (!VEKintpGetNextCmdLineEntry(handle, &name, &value, &position) || !name || !std::strcmp(name, undefined)) break;
    for (const char* key : {"ModemGroup", "PhoneNo", "Password", "PLA", "ELA", "NoOfCtrl", "ShowAll"}) {
      if (QString::fromLatin1(name).compare(QString::fromLatin1(key), Qt::CaseInsensitive) == 0)
        keys.emplace(key, value && std::strcmp(value, undefined) ? std::string(value) : std::string());
    }
  }
  VEKintpDeleteIntpHandle(&handle);
  return keys;
}

class DialWindow;
std::mutex g_windowsLock;
std::set<DialWindow*> g_windows;

/// One window and its link. Made and deleted in the GUI thread; the link lives in its own thread.
class DialWindow final : public CScanCallbacksIgnored {
 public:
  DialWindow(QString caption, std::string station, std::map<std::string, std::string> keys, uint32_t messageThread)
      : CScanCallbacksIgnored(kCallbacksId),
        caption_(std::move(caption)),
        station_(std::move(station)),
        keys_(std::move(keys)),
        thread_(messageThread) {
    platform::LocalEvent::create(false, wake_);
    {
      std::lock_guard lock(g_windowsLock);
      g_windows.insert(this);
    }
    worker_ = std::thread([this] { run(); });
  }
  ~DialWindow() {
    if (worker_.joinable()) worker_.join();
    delete dialog_.data();
    std::lock_guard lock(g_windowsLock);
    g_windows.erase(this);
  }

  DialUpDialog* dialog() const { return dialog_.data(); }

  // The server's callbacks, in the link's thread: handed to the window.
  void Channel(uint32_t channel, uint32_t, uint8_t publicType, const char16_t* name, const char16_t*) override {
    channels_.push_back({channel, publicType, narrow(name)});
  }
  void CreatePortAck(uint32_t, uint32_t, uint32_t port, uint8_t success, const char16_t* text) override {
    toWindow([port, success, t = narrow(text)](DialUpDialog& d) { d.onCreatePortAck(port, success, t); });
  }
  void CallStatusChange(uint32_t modem, uint8_t detail, uint8_t, uint8_t, const char16_t* text) override {
    toWindow([modem, detail, t = narrow(text)](DialUpDialog& d) { d.onCallStatusChange(modem, detail, t); });
  }
  void NewConnection(uint32_t modem, uint8_t pla, uint8_t ela, uint8_t, const char16_t*) override {
    toWindow([modem, pla, ela](DialUpDialog& d) { d.onNewConnection(modem, pla, ela); });
  }

 private:
  /// {4DF466D9-4B1A-4E58-A7CD-97E104B7D6C0}
  static constexpr GUID kCallbacksId = {0x4DF466D9, 0x4B1A, 0x4E58, {0xA7, 0xCD, 0x97, 0xE1, 0x04, 0xB7, 0xD6, 0xC0}};
  struct Listed {
    uint32_t tag;
    uint8_t type;
    std::string name;
  };
  using Work = std::function<void(IVEKscanAPI&)>;

  /// The link's thread: connects, lists the channels, has the window made and then serves the
  /// link until the window has closed.
  void run() {
    VEKSyncThread();
    VEKlibUseSharedMemory();
    if (thread_) {
      VEKmsgSetCurThread(0, thread_, 0, 0);
      VEKmsgReleaseThread(thread_);
    }
    link_ = VEKcomConnectFromTool(this);
    if (link_) link_->GetAllChannels();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { makeWindow(); }, Qt::QueuedConnection);
    // The loop: the wake-up of the window's requests, and an event that is never set, so that
    // the loop does not take itself for one with a single handle left.
    struct Wake final : IhCallback {
      DialWindow* owner = nullptr;
      void OnSignalled() override { owner->serve(); }
      void OnAbandoned() override { OnSignalled(); }
      void NewIndex(int32_t, int32_t) override {}
    } wake;
    wake.owner = this;
    struct Idle final : IhCallback {
      void OnSignalled() override {}
      void OnAbandoned() override {}
      void NewIndex(int32_t, int32_t) override {}
    } idle;
    platform::LocalEvent never;
    platform::LocalEvent::create(true, never);
    IVEKMainLoopHelper* loop = VEKlibGetMainLoopInterface();
    loop->AddWaitSlot(VEKWaitHandle{wake_.handle(), platform::SignalKind::Counter}, &wake, 0);
    loop->AddWaitSlot(VEKWaitHandle{never.handle(), platform::SignalKind::Level}, &idle, 0);
    serve();
    VEKlibCreateAndPerformMainLoop(nullptr);
    if (link_) {
      link_->EndSession();
      link_->Release();
      link_ = nullptr;
    }
    if (thread_) VEKmsgRemoveCurThread(0, 0);
    VEKlibUnUseSharedMemory();
    // The window and this object go in the GUI thread, once this thread is done.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { delete this; }, Qt::QueuedConnection);
  }

  /// The window's requests, in the link's thread.
  void serve() {
    for (;;) {
      Work work;
      {
        std::lock_guard lock(mutex_);
        if (work_.empty()) {
          if (quit_) VEKlibQuitMainLoop();
          return;
        }
        work = std::move(work_.front());
        work_.pop_front();
      }
      if (link_) work(*link_);
    }
  }

  void toLink(Work work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    wake_.set();
  }

  void toWindow(std::function<void(DialUpDialog&)> work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, work = std::move(work)] {
          if (dialog_) work(*dialog_);
        },
        Qt::QueuedConnection);
  }

  void quit() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.set();
  }

  /// In the GUI thread: the window with the listed groups and the command line's keys.
  void makeWindow() {
    com::DialUpLink link;
    link.call = [this](uint32_t channel, uint8_t pla, uint8_t ela, const std::string& telNo,
                       const std::string& password, const std::string& station) {
      toLink([=](IVEKscanAPI& l) {
        l.Call(channel, 0, kCallRequest, 0, pla, ela, wide(telNo).c_str(), wide(password).c_str(),
               wide(station).c_str());
      });
    };
    link.addDynamicRoute = [this](uint32_t port, const std::vector<uint16_t>& addresses) {
      toLink([=](IVEKscanAPI& l) { l.AddDynamicRoute(port, uint32_t(addresses.size()), addresses.data()); });
    };
    link.removeDynamicRoute = [this](uint32_t port, const std::vector<uint16_t>& addresses) {
      toLink([=](IVEKscanAPI& l) { l.RemoveDynamicRoute(port, uint32_t(addresses.size()), addresses.data()); });
    };
    link.breakCall = [this](uint8_t pla, uint8_t ela, uint32_t port) {
      toLink([=](IVEKscanAPI& l) { l.Break(pla, ela, port); });
    };
    auto* d = new DialUpDialog(std::move(link), caption_, station_);
    for (const Listed& c : channels_) d->addChannel(c.tag, c.type, c.name);
    d->applyCommandLine(keys_);
    d->onClosed = [this] { quit(); };
    dialog_ = d;
    enterInWindowDirectory(d, kWindowClass);
    d->show();
  }

  QString caption_;
  std::string station_;
  std::map<std::string, std::string> keys_;
  uint32_t thread_;
  std::vector<Listed> channels_;  // the link's thread, until the window is made
  QPointer<DialUpDialog> dialog_;
  IVEKscanAPI* link_ = nullptr;
  platform::LocalEvent wake_;
  std::mutex mutex_;
  std::deque<Work> work_;
  bool quit_ = false;
  std::thread worker_;
};

}  // namespace

void openDialWindow(const std::string& caption, const std::string& commandLine, uint32_t* found,
                    const std::string& station) {
  const bool byDefault = caption.empty() || caption == " ";
  const std::string title = byDefault ? std::string(com::kDialUpCaption) : caption;
  int32_t errors = 0;
  // A window of this title anywhere on the machine comes forward.
  const bool there = VEKlibAppActivate(title.c_str(), int32_t(0x80000000u), &errors) == -1;
  if (found) *found = there ? 1 : 0;
  if ((there && !byDefault) || !QCoreApplication::instance()) return;
  const std::map<std::string, std::string> keys = commandLineKeys(commandLine);
  const uint32_t current = VEKmsgGetCurThread(0, 0);
  const uint32_t clone = current ? VEKmsgCloneThread(current) : 0;
  const QString qTitle = QString::fromStdU16String(cp::ansiToWide(title));
  const std::string place = station.empty() ? std::string("Station") : station;
  inGui([&] { new DialWindow(qTitle, place, keys, clone); });
  std::this_thread::yield();
}

size_t dialWindowCount() {
  std::lock_guard lock(g_windowsLock);
  return g_windows.size();
}

std::vector<DialUpDialog*> dialWindows() {
  std::lock_guard lock(g_windowsLock);
  std::vector<DialUpDialog*> out;
  for (DialWindow* w : g_windows)
    if (DialUpDialog* d = w->dialog()) out.push_back(d);
  return out;
}

}  // namespace vek::qt

VEK_API int32_t VEKcomOpenDialWindow(uint32_t, const char* caption, const char* commandLine, uint32_t, uint32_t* found,
                                     const char* station) {
  vek::qt::openDialWindow(caption ? caption : "", commandLine ? commandLine : "", found, station ? station : "");
  return 1;
}
