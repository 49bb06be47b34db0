// The dial-up connection window: controls laid out in dialog units, the reduced size that shows
// only the log and the button row, the states copied from the form, and the tray icon.
#include "qt/dialup_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <chrono>
#include <random>

#include "vekglib/message_box.h"
#include "vekglib/qt/qt_pictures.h"
#include "vekglib/sysinfo.h"

namespace vek::qt {
namespace {

// Connects the controls of the dial-up window with form_, which holds the values, the log and the
// state of the call. User actions copy the controls into form_ and call it; server events are
// handed to it by the on... methods. sync() then brings buttons, inputs and log in line with the
// form, so it has to follow a change of state. Closing ends the call first and reports through
// onClosed last.
constexpr int kWidthUnits = 247, kHeightUnits = 246;
// The log and the button row sit above the parameters, so the reduced window ends here.
constexpr int kReducedUnits = 90;
// Limits the title part only; with "VEK " in front a tip has at most 127 characters.
constexpr int kTipLength = 123;

// Dialog units of the classic 8-point font: 4 horizontal and 8 vertical units per character cell.
QRect units(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }
// Divisions round down: the full window of 247 x 246 units is 370 x 399 pixels. The reduced one is
// 146 high, between the button row, which ends at 136, and the parameters, which start at 152.
QSize unitSize(int w, int h) { return units(0, 0, w, h).size(); }

QString fromText(const std::string& text) { return QString::fromStdString(text); }
std::string toText(const QString& text) { return text.toStdString(); }

}  // namespace

// build() comes first because sync() uses the controls, and place() comes after setFixedSize()
// because it needs the final size.
DialUpDialog::DialUpDialog(com::DialUpLink link, const QString& caption, const std::string& station, QWidget* parent)
    : QDialog(parent), form_(std::move(link), station) {
  caption_ = caption.isEmpty() || caption == " " ? QString(com::kDialUpCaption) : caption;
  setWindowTitle(caption_);
  setModal(false);
  build();
  full_ = unitSize(kWidthUnits, kHeightUnits);
  reduced_ = unitSize(kWidthUnits, kReducedUnits);
  setFixedSize(full_);
  sync();
  place();
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip("VEK " + caption_.left(kTipLength));
    QObject::connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
      // Reacts to a plain click only. showNormal() both shows the hidden window and ends its
      // minimised state.
      if (why != QSystemTrayIcon::Trigger) return;
      showNormal();
      raise();
      activateWindow();
    });
    QObject::connect(this, &QWidget::windowTitleChanged, tray_,
                     [this](const QString& title) { tray_->setToolTip("VEK " + title.left(kTipLength)); });
    tray_->show();
  }
}

// Covers a window that is deleted without having been closed; closeEvent() hides the icon
// otherwise.
DialUpDialog::~DialUpDialog() {
  if (tray_) tray_->hide();
}

void DialUpDialog::build() {
  setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  auto button = [this](const char* name, const char* text, QRect at) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    // In a QDialog an auto-default button becomes the default one when it gets the focus, which
    // would override makeDefault().
    b->setAutoDefault(false);
    b->setGeometry(at);
    return b;
  };
  log_ = new QPlainTextEdit(this);
  log_->setObjectName("Log");
  log_->setReadOnly(true);
  log_->setGeometry(units(7, 7, 233, 56));
  connect_ = button("Connect", "&Connect", units(7, 70, 52, 14));
  disconnect_ = button("Disconnect", "&Disconnect", units(64, 70, 52, 14));
  more_ = button("More", "&More >>", units(130, 70, 52, 14));
  close_ = button("Close", "Cl&ose", units(188, 70, 52, 14));
  QObject::connect(connect_, &QPushButton::clicked, this, &DialUpDialog::connectCall);
  QObject::connect(disconnect_, &QPushButton::clicked, this, [this] {
    // The log is cleared after disconnecting, so that anything the disconnect writes to it goes as
    // well.
    disconnectCall();
    form_.clearLog();
    sync();
  });
  QObject::connect(more_, &QPushButton::clicked, this, &DialUpDialog::more);
  QObject::connect(close_, &QPushButton::clicked, this, &QWidget::close);

  auto* parameters = new QGroupBox("Connect Parameters", this);
  parameters->setGeometry(units(7, 94, 233, 72));
  auto* routing = new QGroupBox("VEKline Address Routing", this);
  routing->setGeometry(units(7, 172, 233, 68));
  auto label = [](QWidget* box, const char* text, QWidget* buddy, QRect at) {
    auto* l = new QLabel(text, box);
    // The buddy gets the focus when the letter marked with & in the label is pressed.
    l->setBuddy(buddy);
    l->setGeometry(at);
  };
  // Shared by the three number fields. It admits up to six digits and also an empty field; it sets
  // no upper limit on the value.
  const auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), this);
  auto edit = [digits](QWidget* box, const char* name, bool numbers, QRect at) {
    auto* e = new QLineEdit(box);
    e->setObjectName(name);
    if (numbers) e->setValidator(digits);
    e->setGeometry(at);
    return e;
  };
  group_ = new QComboBox(parameters);
  group_->setObjectName("ModemGroup");
  group_->setGeometry(units(90, 12, 135, 13));
  label(parameters, "Modem &Group:", group_, units(8, 14, 80, 10));
  phone_ = edit(parameters, "PhoneNo", false, units(90, 32, 135, 13));
  label(parameters, "Phone &Number:", phone_, units(8, 34, 80, 10));
  password_ = edit(parameters, "Password", false, units(90, 52, 135, 13));
  password_->setEchoMode(QLineEdit::Password);
  label(parameters, "Pass&word:", password_, units(8, 54, 80, 10));
  pla_ = edit(routing, "PLA", true, units(110, 12, 40, 13));
  label(routing, "&PLA:", pla_, units(8, 14, 100, 10));
  ela_ = edit(routing, "ELA", true, units(110, 30, 40, 13));
  label(routing, "First &ELA:", ela_, units(8, 32, 100, 10));
  count_ = edit(routing, "NoOfCtrl", true, units(110, 48, 40, 13));
  label(routing, "N&umber of Controllers:", count_, units(8, 50, 100, 10));
  password_->setText(fromText(form_.password));
  ela_->setText(fromText(form_.firstEla));
  count_->setText(fromText(form_.noOfCtrl));
  makeDefault(connect_);
}

// Picks a corner between 0 and 999 in both directions, so windows opened one after another seldom
// cover each other exactly. For a 370 x 399 window at (980, 700) the rectangle to adjust is 980,
// 700, 1350, 1099. Only the adjusted corner is used.
void DialUpDialog::place() {
  installDesktop();
  std::minstd_rand random(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  const int y = int(random() % 1000), x = int(random() % 1000);
  VEKRECT r{x, y, x + width(), y + height()};
  VEKlibAdjustPositionRect(&r, 0, nullptr);
  move(r.left, r.top);
}

// The form decides whether a channel counts as a group; an unchanged number of groups means it did
// not, and the list stays as it is.
void DialUpDialog::addChannel(uint32_t tag, int32_t publicType, const std::string& name) {
  const size_t before = form_.groups().size();
  form_.addChannel(tag, publicType, name);
  if (form_.groups().size() == before) return;
  group_->addItem(fromText(name));
  // A combo box selects its first item by itself, so the form's own choice is set again.
  group_->setCurrentText(fromText(form_.group));
}

// Call it after the channels have been added: the list is not editable, and setCurrentText()
// ignores a name it does not contain.
void DialUpDialog::applyCommandLine(const std::map<std::string, std::string>& keys) {
  // Without a PLA the window opens in full, since the user has to see the field to fill it in.
  showAll_ = form_.applyCommandLine(keys) || form_.pla.empty();
  group_->setCurrentText(fromText(form_.group));
  phone_->setText(fromText(form_.phoneNo));
  password_->setText(fromText(form_.password));
  pla_->setText(fromText(form_.pla));
  ela_->setText(fromText(form_.firstEla));
  count_->setText(fromText(form_.noOfCtrl));
  setFixedSize(showAll_ ? full_ : reduced_);
  more_->setEnabled(!showAll_);
  sync();
}

// Edits reach the form only here, so this must run before form_.connect().
void DialUpDialog::readControls() {
  form_.group = toText(group_->currentText());
  form_.phoneNo = toText(phone_->text());
  form_.password = toText(password_->text());
  form_.pla = toText(pla_->text());
  form_.firstEla = toText(ela_->text());
  form_.noOfCtrl = toText(count_->text());
}

void DialUpDialog::connectCall() {
  readControls();
  std::string refusal;
  // On refusal the form supplies the reason, and the inputs keep what was typed.
  if (!form_.connect(refusal)) {
    showMessageBox(refusal, toText(QString(com::kDialUpCaption)), kMbOk | kMbIconExclamation);
    return;
  }
  sync();
}

void DialUpDialog::disconnectCall() { form_.disconnect(); }

// Goes one way only: the button is disabled afterwards. sync() follows the new size because the
// inputs are kept disabled while the window is reduced.
void DialUpDialog::more() {
  if (showAll_) return;
  setFixedSize(full_);
  more_->setEnabled(false);
  sync();
}

void DialUpDialog::onCreatePortAck(uint32_t port, int32_t success, const std::string& text) {
  form_.onCreatePortAck(port, success, text);
  sync();
}

void DialUpDialog::onCallStatusChange(uint32_t modem, uint8_t detail, const std::string& text) {
  form_.onCallStatusChange(modem, detail, text);
  sync();
}

void DialUpDialog::onNewConnection(uint32_t modem, uint8_t callerPla, uint8_t callerEla) {
  form_.onNewConnection(modem, callerPla, callerEla);
}

void DialUpDialog::setInputsEnabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{group_, phone_, password_, pla_, ela_, count_}) w->setEnabled(on);
}

// Enter and the focus both follow the button that makes sense now: Connect when idle, Disconnect
// during a call.
void DialUpDialog::makeDefault(QPushButton* button) {
  connect_->setDefault(button == connect_);
  disconnect_->setDefault(button == disconnect_);
  button->setFocus();
}

// Derives everything from the form, so calling it more often than needed does no harm apart from
// moving the focus to the default button.
void DialUpDialog::sync() {
  const bool idle = form_.inputsEnabled();
  // Reduced, the inputs stay disabled until "&More >>" shows them.
  setInputsEnabled(idle && !isReduced());
  connect_->setEnabled(idle);
  disconnect_->setEnabled(!idle);
  makeDefault(idle ? connect_ : disconnect_);
  const QString log = fromText(form_.log());
  // Setting the same text again would lose the user's selection and scroll position. New text is
  // scrolled to its end.
  if (log_->toPlainText() != log) {
    log_->setPlainText(log);
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
  }
}

// Escape in a QDialog ends up here, and the inherited version would hide the window without a
// close event. Going through close() keeps the question and the clean-up below.
void DialUpDialog::reject() { close(); }

// Once closing_ is set, further close events are accepted at once, so the disconnect and onClosed
// happen a single time.
void DialUpDialog::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // Disabled inputs mean that a call is under way; only then is the user asked, and Cancel leaves
  // window and call as they are.
  if (!form_.inputsEnabled() &&
      showMessageBox("This will break the current connection.", toText(QString(com::kDialUpCaption)),
                     kMbOkCancel | kMbIconInformation) == kIdCancel) {
    event->ignore();
    return;
  }
  closing_ = true;
  form_.disconnect();
  sync();
  if (tray_) tray_->hide();
  event->accept();
  // Has to come after the disconnect. In dial_window.cpp it sets quit_, and serve() works off the
  // requests queued before that, such as breaking the call, before it ends the loop.
  if (onClosed) onClosed();
}

// Hiding waits for the event loop instead of happening in the middle of the state change; with
// `this` as context the timer does nothing if the dialog is gone by then.
void DialUpDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Minimised, the window waits in the tray; without a tray it stays on the task bar.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_)
    QTimer::singleShot(0, this, [this] { hide(); });
}

}  // namespace vek::qt
