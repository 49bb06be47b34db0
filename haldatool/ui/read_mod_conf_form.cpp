// The Read Module Configuration window.
#include "haldaui/read_mod_conf_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_support.h"

namespace vek::halda {

using ui::px;
using ui::qt;

namespace {

// Builds a Qt dialog around a ReadModConfSub, which holds the state and takes the decisions.
// Button clicks, check marks and requests to close go to sub_, and Refresh copies its texts, rows
// and enabled states back into the widgets. The rendering_ flag keeps those writes from coming
// back as user input. Sizes are exchanged with sub_ in twips, 15 to a pixel. Once Unload has run,
// closeEvent lets the dialog close.
constexpr int kTwipsPerPixel = 15;
// Indexed by button number: entry b names buttons_[b], whose caption is text 10010 + b, so the
// three must keep the same order.
const char* const kButtonNames[] = {"ButtonReadNow",    "ButtonSelectAll",    "ButtonUnselectAll",
                                    "ButtonUpdateTool", "ButtonUpdateModule", "ButtonCancel"};

}  // namespace

FormReadModConf::FormReadModConf(ReadModConfSub& sub, ReadModConfHost& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), sub_(sub) {
  setObjectName("FormReadModConf");
  setWindowTitle(qt(host.GetText(10001)));
  auto* layout = new QVBoxLayout(this);
  status1_ = new QLabel(this);
  status1_->setObjectName("CtrlStatusText");
  status2_ = new QLabel(this);
  status2_->setObjectName("CtrlStatusText2");
  layout->addWidget(status1_);
  layout->addWidget(status2_);
  title_ = new QListWidget(this);
  title_->setObjectName("CtrlListTitle");
  title_->addItem(
      qt(host.GetText(10002) + "\t" + host.GetText(10003) + "\t" + host.GetText(10004) + "\t" + host.GetText(10005)));
  // Fits one row, the frame above and below, and 2 spare pixels.
  title_->setFixedHeight(title_->sizeHintForRow(0) + 2 * title_->frameWidth() + 2);
  title_->installEventFilter(this);
  layout->addWidget(title_);
  list_ = new QListWidget(this);
  list_->setObjectName("CtrlList");
  layout->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  for (int b = 0; b < ReadModConfSub::kButtonCount; ++b) {
    buttons_[b] = ui::button(this, kButtonNames[b], qt(host.GetText(10010 + b)));
    row->addWidget(buttons_[b]);
  }
  buttons_[ReadModConfSub::kUpdateModule]->setDefault(true);
  layout->addLayout(row);
  connect(buttons_[ReadModConfSub::kReadNow], &QPushButton::clicked, this, [this] { sub_.ReadNow(); });
  connect(buttons_[ReadModConfSub::kSelectAll], &QPushButton::clicked, this, [this] { sub_.SelectAll(); });
  connect(buttons_[ReadModConfSub::kUnselectAll], &QPushButton::clicked, this, [this] { sub_.UnselectAll(); });
  connect(buttons_[ReadModConfSub::kUpdateTool], &QPushButton::clicked, this, [this] { sub_.UpdateTool(); });
  connect(buttons_[ReadModConfSub::kUpdateModule], &QPushButton::clicked, this, [this] { sub_.UpdateController(); });
  connect(buttons_[ReadModConfSub::kCancel], &QPushButton::clicked, this, [this] { sub_.CloseOrStop(); });
  // itemChanged also fires when Refresh sets texts and check marks; without the rendering_ test
  // those writes would reach sub_ as user clicks.
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!rendering_) sub_.OnItemCheck(list_->row(item), item->checkState() == Qt::Checked);
  });
  // Rounds up to whole pixels: 100 twips become 114 / 15 = 7 pixels, where plain division would
  // give 6, or 90 twips, below the limit.
  setMinimumSize((ReadModConfSub::kMinWidth + kTwipsPerPixel - 1) / kTwipsPerPixel,
                 (ReadModConfSub::kMinHeight + kTwipsPerPixel - 1) / kTwipsPerPixel);
  int width = 0, height = 0;
  sub_.StoredSize(width, height);
  ReadModConfSub::CheckSize(width, height);
  resize(px(width), px(height));
  Refresh();
}

void FormReadModConf::Refresh() {
  rendering_ = true;
  status1_->setText(qt(sub_.Status1()));
  status2_->setText(qt(sub_.Status2()));
  // Surplus items go from the end and the rest are reused; takeItem gives up ownership, hence the
  // delete.
  const auto& rows = sub_.Rows();
  while (list_->count() > int(rows.size())) delete list_->takeItem(list_->count() - 1);
  for (int r = 0; r < int(rows.size()); ++r) {
    QListWidgetItem* item = r < list_->count() ? list_->item(r) : nullptr;
    if (!item) {
      // Constructing the item with list_ as parent appends it, so it lands at index r.
      item = new QListWidgetItem(list_);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    }
    const QString rowText = qt(rows[size_t(r)].Text);
    if (item->text() != rowText) item->setText(rowText);
    item->setData(Qt::UserRole, rows[size_t(r)].Entry);
    item->setCheckState(rows[size_t(r)].Checked ? Qt::Checked : Qt::Unchecked);
  }
  // A row number outside the list leaves the current row as it was.
  if (sub_.CurrentRow() >= 0 && sub_.CurrentRow() < list_->count()) list_->setCurrentRow(sub_.CurrentRow());
  list_->setEnabled(sub_.ListsEnabled());
  title_->setEnabled(sub_.ListsEnabled());
  for (int b = 0; b < ReadModConfSub::kButtonCount; ++b)
    buttons_[b]->setEnabled(sub_.ButtonEnabled(ReadModConfSub::Button(b)));
  buttons_[ReadModConfSub::kCancel]->setText(qt(sub_.CloseCaption()));
  setCursor(sub_.Busy ? Qt::WaitCursor : Qt::ArrowCursor);
  rendering_ = false;
}

void FormReadModConf::ProcessEvents() { QApplication::processEvents(); }

int FormReadModConf::TextWidth(const std::string& text) {
  return fontMetrics().horizontalAdvance(qt(text)) * kTwipsPerPixel;
}

void FormReadModConf::FocusList() { list_->setFocus(); }

void FormReadModConf::Unload() {
  // Set before hiding, so that a close event from here on is accepted instead of being turned into
  // a request.
  unloaded_ = true;
  hide();
}

int FormReadModConf::Height() { return height() * kTwipsPerPixel; }
int FormReadModConf::Width() { return width() * kTwipsPerPixel; }

// Escape arrives here. QDialog::reject is not called, so the dialog stays open until sub_ decides,
// as with the Cancel button.
void FormReadModConf::reject() { sub_.CloseOrStop(); }

void FormReadModConf::closeEvent(QCloseEvent* event) {
  if (unloaded_) return event->accept();
  // While a pass runs the close box only stops it; the dialog closes once the pass has ended.
  event->ignore();
  sub_.RequestClose();
}

void FormReadModConf::resizeEvent(QResizeEvent* event) {
  int width = this->width() * kTwipsPerPixel, height = this->height() * kTwipsPerPixel;
  // A refused size leads to a new resize, rounded up to whole pixels, and handling continues in
  // the event which that resize raises.
  if (!ReadModConfSub::CheckSize(width, height)) {
    resize((width + kTwipsPerPixel - 1) / kTwipsPerPixel, (height + kTwipsPerPixel - 1) / kTwipsPerPixel);
    return;
  }
  QDialog::resizeEvent(event);
}

bool FormReadModConf::eventFilter(QObject* watched, QEvent* event) {
  // The title list drops its own selection and hands keyboard focus on to the list below.
  if (watched == title_ && event->type() == QEvent::FocusIn) {
    title_->setCurrentRow(-1);
    list_->setFocus();
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace vek::halda
