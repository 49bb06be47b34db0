// The progress dialog: laid out in dialog units of the classic 8-point font, shown modeless
// without an owner, and its maker, which the port object finds by name.
#include "progress_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

namespace vek::tn471x {
namespace {

// Dialog units of the classic 8-point font: 4 horizontal and 8 vertical units per character cell.
int unitsX(int x) { return x * 3 / 2; }
int unitsY(int y) { return y * 13 / 8; }

constexpr int kWidthUnits = 216, kHeightUnits = 130;

}  // namespace

FirmwareProgressDialog::FirmwareProgressDialog(const ProgressTexts& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("CFirmwareProgress");
  setModal(false);
  setWindowTitle(QString::fromUtf8(texts.caption));
  // The dialog's font, where the host has it; else the application's face, at the same size.
  QFont face = font();
  face.setFamilies({"MS Sans Serif", face.family()});
  face.setPointSize(8);
  setFont(face);
  mainText = new QLabel(QString::fromUtf8(texts.mainText), this);
  mainText->setObjectName("204");
  mainText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  mainText->setWordWrap(true);
  mainText->setMinimumSize(unitsX(184), unitsY(45));
  // A face wider than the dialog's own would cut the text off: the dialog grows instead.
  mainText->setMinimumHeight(std::max(unitsY(45), mainText->heightForWidth(unitsX(184))));
  bar = new QProgressBar(this);
  bar->setObjectName("201");
  bar->setRange(0, kProgressRange);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setMinimumSize(unitsX(182), unitsY(17));
  note = new QLabel(QString::fromUtf8(texts.note), this);
  note->setObjectName("203");
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  note->setWordWrap(true);
  note->setMinimumSize(unitsX(175), unitsY(23));
  // The controls at their places: main text at 14, 20, the bar at 15, 71, the note at 18, 91.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(unitsX(14), unitsY(20), unitsX(kWidthUnits - 198), unitsY(kHeightUnits - 114));
  layout->setSpacing(0);
  layout->addWidget(mainText);
  layout->addSpacing(unitsY(71 - 65));
  layout->addWidget(bar);
  layout->addSpacing(unitsY(91 - 88));
  layout->addWidget(note);
  layout->setStretchFactor(mainText, 1);
  setMinimumSize(unitsX(kWidthUnits), unitsY(kHeightUnits));
  resize(sizeHint().expandedTo(minimumSize()));
}

void FirmwareProgressDialog::closeEvent(QCloseEvent* event) {
  // The transfer cannot be cancelled: only the progress ends the dialog.
  event->ignore();
}

QtProgressWindow::QtProgressWindow(const ProgressTexts& texts) : dialog_(new FirmwareProgressDialog(texts)) {
  dialog_->show();
}

QtProgressWindow::~QtProgressWindow() { delete dialog_; }

void QtProgressWindow::setPosition(int32_t position) { dialog_->bar->setValue(position); }

void QtProgressWindow::repaint() { dialog_->repaint(); }

}  // namespace vek::tn471x

#define TN471XNET_QT_EXPORT extern "C" __attribute__((visibility("default")))

/// The dialog of the progress, in the thread of this process's QApplication only.
TN471XNET_QT_EXPORT vek::tn471x::IProgressWindow* TN471xNetCreateProgressWindow(
    const vek::tn471x::ProgressTexts& texts) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return nullptr;
  return new vek::tn471x::QtProgressWindow(texts);
}
