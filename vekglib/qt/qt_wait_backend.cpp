// The Qt backend of the wait sets: a wait runs a local Qt event loop until one of the watched
// descriptors' notifiers fires or the time is up, so the thread's windows and Qt timers go on.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <vector>

#include "platform/wait_set.h"
#include "vekglib/loops.h"
#include "vekglib/qt/qt_companion.h"

namespace vek::qt {
namespace {

class QtWaitBackend : public platform::WaitBackend {
 public:
  void waitAny(std::span<const platform::WaitItem> items, int timeoutMs) override {
    if (timeoutMs == 0) {
      processPending();
      return;
    }
    QEventLoop loop;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    auto watch = [&](qintptr fd, QSocketNotifier::Type type) {
      auto notifier = std::make_unique<QSocketNotifier>(fd, type);
      QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
      notifiers.push_back(std::move(notifier));
    };
    for (const platform::WaitItem& item : items) {
      if (!platform::isValid(item.handle)) continue;
      if (item.events & platform::kWaitReadable) watch(qintptr(item.handle), QSocketNotifier::Read);
      if (item.events & platform::kWaitWritable) watch(qintptr(item.handle), QSocketNotifier::Write);
    }
    QTimer timer;
    if (timeoutMs > 0) {
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      timer.start(timeoutMs);
    }
    loop.exec();
  }

  void processPending() override { QCoreApplication::processEvents(); }
};

thread_local std::unique_ptr<QtWaitBackend> t_backend;

}  // namespace

void installWaitBackend() {
  if (!t_backend) t_backend = std::make_unique<QtWaitBackend>();
  VEKlibSetThreadWaitBackend(t_backend.get());
}

void removeWaitBackend() {
  platform::WaitBackend* old = VEKlibSetThreadWaitBackend(nullptr);
  if (old && old != t_backend.get()) VEKlibSetThreadWaitBackend(old);  // someone else's: left as it was
}

}  // namespace vek::qt
