// Window-directory entries of Qt windows: an event filter keeps title and visibility current,
// and requests to bring a window forward reach its thread as help-window messages.
#include "vekglib/qt/qt_windows.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <map>

#include "vekglib/codepages.h"
#include "vekglib/loops.h"
#include "vekglib/sysinfo.h"

namespace vek::qt {
namespace {

// Lists Qt windows in the window directory and carries out the requests that come back for them.
// The first entry on a thread registers a message callback; each window then gets a token, by
// which a later request finds it in the thread's table. A keeper object owned by the window
// reports title and visibility changes and removes the entry at the end. Since the table is
// thread-local, entering, serving and destroying a window must happen on the same thread.
std::string ansiTitle(const QWidget* w) { return cp::wideToAnsi(w->windowTitle().toStdU16String()); }

// The windows of this thread by their token.
struct ThreadWindows {
  uint32_t helpWindow = 0;
  uint32_t message = 0;
  uint64_t nextToken = 1;
  std::map<uint64_t, QPointer<QWidget>> windows;
};
thread_local ThreadWindows t_windows;

// A text posted by another program goes into the window's focused text control, as if typed.
void typeInto(QWidget* window, QChar unit) {
  QWidget* focused = window->focusWidget();
  if (!focused) focused = QApplication::focusWidget();
  // The application-wide focus may lie in another window, which must not receive this text.
  if (!focused || focused->window() != window) return;
  if (auto* line = qobject_cast<QLineEdit*>(focused))
    line->insert(QString(unit));
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused))
    plain->insertPlainText(QString(unit));
  else if (auto* rich = qobject_cast<QTextEdit*>(focused))
    rich->insertPlainText(QString(unit));
}

intptr_t onRequest(uint32_t, uintptr_t token, intptr_t operation) {
  const auto it = t_windows.windows.find(token);
  if (it == t_windows.windows.end() || !it->second) return 0;
  QWidget* w = it->second;
  if ((operation & 0xFF) == windows::kTypeText) {
    // The low byte is the operation and the next 16 bits one UTF-16 unit: 'A' (0x41) arrives as
    // 0x4100 plus the operation code.
    typeInto(w, QChar(char16_t((operation >> 8) & 0xFFFF)));
    return 1;
  }
  if (operation == windows::kRestore)
    w->showNormal();
  else
    w->show();
  w->raise();
  w->activateWindow();
  return 1;
}

class EntryKeeper : public QObject {
 public:
  EntryKeeper(QWidget* window, uint32_t entry, uint64_t token)
      : QObject(window), window_(window), entry_(entry), token_(token) {
    window->installEventFilter(this);
  }
  // Runs while the parent window is being destroyed, so it uses only the stored numbers and not
  // window_.
  ~EntryKeeper() override {
    windows::remove(entry_);
    t_windows.windows.erase(token_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_) {
      switch (event->type()) {
        case QEvent::WindowTitleChange:
        case QEvent::Show:
        case QEvent::Hide: windows::update(entry_, ansiTitle(window_), window_->isVisible()); break;
        default: break;
      }
    }
    return false;
  }

 private:
  QWidget* window_;
  uint32_t entry_;
  uint64_t token_;
};

}  // namespace

uint32_t enterInWindowDirectory(QWidget* window, const char* className) {
  if (!window) return 0;
  // A result of -1 means success here; after any other, helpWindow returns to 0 so that the next
  // call registers again.
  if (t_windows.helpWindow == 0 &&
      VEKlibCallbackForNewMsg(&t_windows.helpWindow, &t_windows.message, onRequest) != -1) {
    t_windows.helpWindow = 0;
    return 0;
  }
  // Tokens only count up, so a late request for a destroyed window cannot reach a newer one.
  const uint64_t token = t_windows.nextToken++;
  const uint32_t entry =
      windows::enter(ansiTitle(window), className, window->isVisible(), t_windows.helpWindow, t_windows.message, token);
  if (entry == 0) return 0;
  t_windows.windows[token] = window;
  new EntryKeeper(window, entry, token);
  return entry;
}

}  // namespace vek::qt
