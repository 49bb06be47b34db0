// Message boxes as Qt dialogs, always shown in the GUI thread.
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/qt/qt_companion.h"

namespace vek::qt {
namespace {

// Answers the library's message box requests with modal Qt dialogs. The provider takes a request
// on the asking thread, hands it to the application's thread when that is a different one, and
// waits there for the answer. The type word picks buttons, icon and default button from separate
// groups of four bits, and the same button table that fills the dialog turns the pressed button
// back into the library's id.
QString fromAnsi(const std::string& text) { return QString::fromStdU16String(cp::ansiToWide(text)); }

struct Button {
  QMessageBox::StandardButton qt;
  int id;
};

std::vector<Button> buttonsOf(uint32_t type) {
  switch (type & 0xF) {
    case kMbOkCancel: return {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
    case kMbAbortRetryIgnore:
      return {{QMessageBox::Abort, kIdAbort}, {QMessageBox::Retry, kIdRetry}, {QMessageBox::Ignore, kIdIgnore}};
    case kMbYesNoCancel:
      return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}, {QMessageBox::Cancel, kIdCancel}};
    case kMbYesNo: return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
    case kMbRetryCancel: return {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, kIdCancel}};
    default: return {{QMessageBox::Ok, kIdOk}};
  }
}

QMessageBox::Icon iconOf(uint32_t type) {
  switch (type & 0xF0) {
    case kMbIconHand: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconExclamation: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

int showHere(const MessageBoxRequest& request) {
  QMessageBox box(iconOf(request.type), fromAnsi(request.caption), fromAnsi(request.text));
  box.setObjectName("VEKmsgBox");
  const std::vector<Button> buttons = buttonsOf(request.type);
  QMessageBox::StandardButtons set;
  for (const Button& b : buttons) set |= b.qt;
  box.setStandardButtons(set);
  // Bits 8 to 11 hold the default button's index, capped at the last button: index 2 on a yes/no
  // box gives min(2, 1) = 1, so No. buttonsOf returns at least one entry for every type, so the
  // subtraction cannot wrap.
  const size_t defaultIndex = std::min<size_t>((request.type >> 8) & 0xF, buttons.size() - 1);
  box.setDefaultButton(buttons[defaultIndex].qt);
  const int pressed = box.exec();
  for (const Button& b : buttons)
    if (pressed == b.qt) return b.id;
  // Closed without a button: the answer a closed box gives.
  return defaultAnswer(request.type);
}

class QtMessageBoxProvider : public MessageBoxProvider {
 public:
  int show(const MessageBoxRequest& request) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return defaultAnswer(request.type);
    if (QThread::currentThread() == app->thread()) return showHere(request);
    int answer = defaultAnswer(request.type);
    // Blocking keeps the captured references valid until the box closes. From the application's
    // own thread this call would deadlock, so that case has already returned above.
    QMetaObject::invokeMethod(
        app, [&] { answer = showHere(request); }, Qt::BlockingQueuedConnection);
    return answer;
  }
  void beep(uint32_t) override {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
  }
};

QtMessageBoxProvider g_provider;
MessageBoxProvider* g_previous = nullptr;

}  // namespace

void installMessageBoxProvider() {
  MessageBoxProvider* old = setMessageBoxProvider(&g_provider);
  // Installing twice hands back our own provider; remembering it would make removal install it
  // again.
  if (old != &g_provider) g_previous = old;
}

void removeMessageBoxProvider() { setMessageBoxProvider(g_previous); }

}  // namespace vek::qt
