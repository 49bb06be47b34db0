// The progress window of the upgrade and the Qt part's export (libVEKrealUpgradeQt.so).
#include "progress_form.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace vek::vekrealupgrade {
namespace {

// Shows the upgrade's progress in a Qt dialog and gives the upgrade Qt versions of its event pump,
// busy pointer and parent lock. A QtProgressForm creates the dialog, passes bar, text and button
// changes on to it and turns a click on its button into clickClose. When the dialog is destroyed,
// window_ becomes null, and later calls find that and do nothing. The code touches widgets, so it
// has to run on the thread of the QApplication, which must exist before
// VEKrealUpgradeMakeWindowParts is called.
QString qtext(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
/// Twips to pixels at 15 to 1.
int px(int twips) { return twips / 15; }

Qt::CursorShape shape(Pointer pointer) { return pointer == Pointer::Wait ? Qt::WaitCursor : Qt::BusyCursor; }

}  // namespace

FormProgressInfo::FormProgressInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("FormProgressInfo");
  setWindowTitle("VEKreal Upgrade");
  setAttribute(Qt::WA_DeleteOnClose);
  CtrlProgessText = new QLabel("Progress Text", this);
  CtrlProgessText->setObjectName("CtrlProgessText");
  CtrlProgessText->setWordWrap(true);
  CtrlProgessText->setMinimumSize(px(4380), px(825));
  CtrlProgressBar = new QProgressBar(this);
  CtrlProgressBar->setObjectName("CtrlProgressBar");
  CtrlProgressBar->setRange(0, 100);
  CtrlProgressBar->setValue(0);
  CtrlProgressBar->setMinimumSize(px(3120), px(375));
  ButtonClose = new QPushButton("&Close", this);
  ButtonClose->setObjectName("ButtonClose");
  ButtonClose->setMinimumSize(px(1140), px(375));
  auto* grid = new QGridLayout(this);
  grid->addWidget(CtrlProgessText, 0, 0, 1, 2);
  grid->addWidget(CtrlProgressBar, 1, 0);
  grid->addWidget(ButtonClose, 1, 1);
  resize(px(4770), px(1980));
}

QtProgressForm::QtProgressForm() : window_(new FormProgressInfo) {
  click_ = QObject::connect(window_->ButtonClose, &QPushButton::clicked, [this] { clickClose(); });
  // The signal comes when the deferred deletion runs, not when close() is called, so closed() can
  // still be false right after closeWindow.
  gone_ = QObject::connect(window_, &QObject::destroyed, [this] { window_ = nullptr; });
}

QtProgressForm::~QtProgressForm() {
  // Both lambdas capture this, and the window can outlive the form until deleteLater takes effect,
  // so the connections are cut first.
  QObject::disconnect(click_);
  QObject::disconnect(gone_);
  if (window_) window_->deleteLater();
}

void QtProgressForm::setBar(int percent) {
  // QProgressBar ignores a value outside its range; the clamp turns 130 into 100 instead of losing
  // the update.
  if (window_) window_->CtrlProgressBar->setValue(std::clamp(percent, 0, 100));
}

void QtProgressForm::setText(const std::u16string& text) {
  if (window_) window_->CtrlProgessText->setText(qtext(text));
}

void QtProgressForm::setButton(const std::u16string& caption, bool enabled) {
  if (!window_) return;
  window_->ButtonClose->setText(qtext(caption));
  window_->ButtonClose->setEnabled(enabled);
}

void QtProgressForm::show(void* parent) {
  if (!window_) return;
  // The pointer must have been stored as a QWidget*, because the cast from void* checks nothing. A
  // window already visible keeps its place when show is called again.
  if (auto* owner = static_cast<QWidget*>(parent); owner && !window_->isVisible()) {
    // below the owner's top and right of its left, as the tools place their forms
    const QRect frame = owner->frameGeometry();
    // With the owner's frame at 100, 100 the window goes to 113, 170, since 200 / 15 drops its
    // fraction.
    window_->move(frame.left() + px(200), frame.top() + px(1050));
  }
  window_->show();
}

void QtProgressForm::closeWindow() {
  if (window_) window_->close();  // deleted on close
}

void QtWindowParts::pump() { QCoreApplication::processEvents(); }

void QtWindowParts::pushPointer(Pointer pointer) {
  QApplication::setOverrideCursor(QCursor(shape(pointer)));
  ++pushed_;
}

void QtWindowParts::changePointer(Pointer pointer) {
  if (pushed_) QApplication::changeOverrideCursor(QCursor(shape(pointer)));
}

void QtWindowParts::restorePointer() {
  // Override cursors form one stack for the whole application. Counting our own pushes keeps an
  // extra restore from popping a cursor that other code put there.
  if (pushed_) {
    QApplication::restoreOverrideCursor();
    --pushed_;
  }
}

void QtWindowParts::enableParent(void* parent, bool enabled) {
  if (parent) static_cast<QWidget*>(parent)->setEnabled(enabled);
}

}  // namespace vek::vekrealupgrade

// Returns null when there is no application object or it is a plain QCoreApplication, since
// widgets need a QApplication. The result comes from new and belongs to the caller.
extern "C" __attribute__((visibility("default"))) vek::vekrealupgrade::WindowParts* VEKrealUpgradeMakeWindowParts() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return new vek::vekrealupgrade::QtWindowParts;
}
