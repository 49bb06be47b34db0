// The options dialog "Options" over the dialog's colour choices, and the screen colours.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "toolcommon/qt_general.h"
#include "vektest/ui/dialogs.h"

namespace vek::vektest {

// Splits on the kSystemColor bit: with it set, the remaining bits pick a palette role, and an
// index not listed gives the Window colour. Without it, red is in the low byte, so 0x0080FF
// becomes red 255, green 128, blue 0.
QColor ScreenColor(uint32_t value, const QPalette& palette) {
  if (value & kSystemColor) {
    switch (value & ~kSystemColor) {
      case 5: return palette.color(QPalette::Base);
      case 8: return palette.color(QPalette::Text);
      case 15: return palette.color(QPalette::Button);
      case 18: return palette.color(QPalette::ButtonText);
      default: return palette.color(QPalette::Window);
    }
  }
  return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

namespace {

// Returns the same pointer, so a widget can be created, named and stored in one expression. The
// tests find the controls by these names.
template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

}  // namespace

// state_ is built from the caller's two flags, and OK writes the results back through it, so both
// flags must outlive the dialog. The window hints ask for a title bar without a close button.
frmOptions::frmOptions(bool& DecimalOutput, bool& HexOutput, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), state_(DecimalOutput, HexOutput) {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Options"));
  setModal(true);

  auto* format = named(new QGroupBox(QStringLiteral("Numeric result format"), this), "fraFormat");
  chkDecimal_ = named(new QCheckBox(QStringLiteral("&Decimal"), format), "chkDecimal");
  chkHex_ = named(new QCheckBox(QStringLiteral("&Hex"), format), "chkHex");
  auto* inFormat = new QHBoxLayout(format);
  inFormat->addWidget(chkDecimal_);
  inFormat->addWidget(chkHex_);
  inFormat->addStretch();

  auto* colors = named(new QGroupBox(QStringLiteral("&Result colors"), this), "fraColors");
  lstKinds_ = named(new QListWidget(colors), "lstKinds");
  // The row number is passed to SelectKind as the kind, so the rows must stay in the order of
  // ResultKinds().
  for (const ResultKind& k : ResultKinds()) lstKinds_->addItem(toolcommon::qtText(k.Name));
  cboForeground_ = named(new QComboBox(colors), "cboForeground");
  cboBackground_ = named(new QComboBox(colors), "cboBackground");
  // Both boxes are filled in step from one table, so an index means the same colour in either of
  // them.
  for (const ColorEntry& e : ColorTable()) {
    cboForeground_->addItem(toolcommon::qtText(e.Name));
    cboBackground_->addItem(toolcommon::qtText(e.Name));
  }
  auto* foreLabel = named(new QLabel(QStringLiteral("&Foreground color:"), colors), "lblForeground");
  foreLabel->setBuddy(cboForeground_);
  auto* backLabel = named(new QLabel(QStringLiteral("&Backgound color:"), colors), "lblBackground");
  backLabel->setBuddy(cboBackground_);
  auto* sample = named(new QGroupBox(QStringLiteral("Sample text"), colors), "fraSample");
  lblSample_ = named(new QLabel(QStringLiteral("ABCDabcd this is VEKtext"), sample), "lblSample");
  // A QLabel does not fill its background by itself; without this the chosen background would not
  // show.
  lblSample_->setAutoFillBackground(true);
  lblSample_->setAlignment(Qt::AlignCenter);
  (new QVBoxLayout(sample))->addWidget(lblSample_);
  auto* restore = named(new QPushButton(QStringLiteral("Restore to default"), colors), "cmdDefault");
  // Push buttons in a QDialog are auto-default, and a focused one would take Enter away from OK.
  restore->setAutoDefault(false);
  auto* inColors = new QGridLayout(colors);
  inColors->addWidget(lstKinds_, 0, 0, 5, 1);
  inColors->addWidget(foreLabel, 0, 1);
  inColors->addWidget(cboForeground_, 1, 1);
  inColors->addWidget(backLabel, 2, 1);
  inColors->addWidget(cboBackground_, 3, 1);
  inColors->addWidget(sample, 5, 0, 1, 2);
  inColors->addWidget(restore, 6, 1);

  auto* ok = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK");
  ok->setDefault(true);
  auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
  cancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(format);
  layout->addWidget(colors);
  layout->addLayout(buttons);

  // The handlers are connected after the lists are filled, because the first item added to an
  // empty combo box already changes its current index and would be taken for a choice.
  connect(lstKinds_, &QListWidget::currentRowChanged, this, [this](int row) {
    state_.SelectKind(row);
    showKind();
  });
  connect(cboBackground_, &QComboBox::currentIndexChanged, this, [this](int index) {
    state_.ChooseBackground(index);
    paintSample();
  });
  connect(cboForeground_, &QComboBox::currentIndexChanged, this, [this](int index) {
    state_.ChooseForeground(index);
    paintSample();
  });
  // If row 0 is already current, setCurrentRow emits nothing, so showKind is called directly to
  // bring in the restored colours.
  connect(restore, &QPushButton::clicked, this, [this] {
    state_.SetDefaultColors();
    lstKinds_->setCurrentRow(state_.SelectedKind());
    showKind();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    state_.Decimal = chkDecimal_->isChecked();
    state_.Hex = chkHex_->isChecked();
    state_.Ok();
    // Ok() may change the flags: with both boxes cleared, Decimal comes back set, and the box has
    // to follow it.
    chkDecimal_->setChecked(state_.Decimal);
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  lstKinds_->setCurrentRow(state_.SelectedKind());
  showKind();
  chkDecimal_->setChecked(state_.Decimal);
  chkHex_->setChecked(state_.Hex);
}

void frmOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  toolcommon::VEKlibDLL::AdjustPositionRect(this);
}

// fore is read before either box changes, because setCurrentIndex runs the connected handler, and
// with it ChooseBackground, before it returns. An unchanged index emits nothing, hence the final
// paintSample.
void frmOptions::showKind() {
  const int32_t kind = state_.SelectedKind();
  const int32_t fore = state_.ForeIndex(kind);
  cboBackground_->setCurrentIndex(state_.BackIndex(kind));
  cboForeground_->setCurrentIndex(fore);
  paintSample();
}

void frmOptions::paintSample() {
  QPalette p = lblSample_->palette();
  // System colours are resolved against the dialog's palette, since the label's own palette
  // already carries the colours of the previous sample.
  p.setColor(QPalette::Window, ScreenColor(state_.SampleBackground(), palette()));
  p.setColor(QPalette::WindowText, ScreenColor(state_.SampleForeground(), palette()));
  lblSample_->setPalette(p);
}

}  // namespace vek::vektest
