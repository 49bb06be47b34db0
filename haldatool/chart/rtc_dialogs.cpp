// The chart's options, curve properties and signal browser dialogs.
#include "haldachart/rtc_dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "haldachart/real_time_chart.h"
#include "haldachart/tes_rtc.h"
#include "vekglib/codepages.h"

namespace vek::halda::chart {

namespace {

// Three modal dialogs of the chart, whose widgets are built by hand in the constructors. The
// options and curve dialogs work on fields: ShowDlg copies them into the widgets and runs the
// dialog, and Ok writes the widgets back before it accepts, so a cancelled dialog leaves the
// fields as they were. The browser instead acts on its chart while it is open, through the RTC
// pointer that has to be set before Insert can do anything. Its tree and texts come from the one
// installed signal source, which the constructor already asks, so the source must be set before
// the browser is made.
constexpr int px(int twips) { return twips / 15; }
QString text(int number) { return QString::fromStdString(RealTimeChart::GetText(number)); }
// The bytes are ANSI text, which QString::fromStdString would misread as UTF-8, so they go through
// UTF-16 first.
QString ansiQt(const std::string& ansi) {
  const std::u16string wide = cp::ansiToWide(ansi);
  return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}
// Written without group separators and with at most 15 significant digits, so 1234567.5 stays
// 1234567.5, with the decimal sign of the default locale. convert reads with the same locale, so
// an untouched field can be read back.
QString numberText(double value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'g', 15);
}
/// The text as a number in the user's locale; the old value when it is none.
double convert(const QLineEdit& edit, double old) {
  bool ok = false;
  // An empty field or a text such as "12x" leaves ok false, and the old value stands.
  const double value = QLocale().toDouble(edit.text().trimmed(), &ok);
  return ok ? value : old;
}
constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Held but not owned. While it is null, the browser falls back to its English texts and shows an
// empty tree.
SignalTreeSource* installedSource = nullptr;

}  // namespace

// ---- options

FormRTCOptions::FormRTCOptions(QWidget* parent) : QDialog(parent, kDialogFlags) {
  setObjectName("FormRTCOptions");
  setWindowTitle(text(31));
  // Sizes are given in twips, 15 to a pixel: 3375 by 4455 makes 225 by 297 pixels.
  setFixedSize(px(3375), px(4455));
  auto* layout = new QVBoxLayout(this);
  auto* timeFrame = new QGroupBox(text(120), this);
  timeFrame->setObjectName("TimeFrame");
  auto* timeLayout = new QGridLayout(timeFrame);
  timeLayout->addWidget(new QLabel(text(123), timeFrame), 0, 0);
  interval_ = new QComboBox(timeFrame);
  interval_->setObjectName("IntervalCombo");
  timeLayout->addWidget(interval_, 0, 1);
  layout->addWidget(timeFrame);
  // Builds the frame of one scale and stores the two edits through references to the member
  // pointers, so that ShowDlg and Ok can reach them. The maximum comes before the minimum in the
  // parameters, as it does on the screen.
  auto scaleFrame = [&](const char* name, int title, QLineEdit*& max, QLineEdit*& min, const char* maxName,
                        const char* minName) {
    auto* frame = new QGroupBox(text(title), this);
    frame->setObjectName(name);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel(text(125), frame), 0, 0);
    max = new QLineEdit(frame);
    max->setObjectName(maxName);
    grid->addWidget(max, 0, 1);
    grid->addWidget(new QLabel(text(124), frame), 1, 0);
    min = new QLineEdit(frame);
    min->setObjectName(minName);
    grid->addWidget(min, 1, 1);
    layout->addWidget(frame);
  };
  scaleFrame("LeftFrame", 121, leftMax_, leftMin_, "LeftMaxText", "LeftMinText");
  scaleFrame("RightFrame", 122, rightMax_, rightMin_, "RightMaxText", "RightMinText");
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(text(90), this);
  ok->setObjectName("OKButton");
  // Enter in one of the edits clicks this button and so runs Ok.
  ok->setDefault(true);
  auto* cancel = new QPushButton(text(91), this);
  cancel->setObjectName("CancelButton");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

bool FormRTCOptions::ShowDlg(QWidget* parent) {
  // The flags must be passed again: setParent with the parent alone clears them and would embed
  // the dialog in the parent as a plain child widget.
  if (parent) setParent(parent, windowFlags());
  interval_->setCurrentIndex(IntervalIndex);
  leftMax_->setText(numberText(LeftMax));
  leftMin_->setText(numberText(LeftMin));
  rightMax_->setText(numberText(RightMax));
  rightMin_->setText(numberText(RightMin));
  // Cleared on every showing, because a true left from an earlier OK would otherwise survive a
  // Cancel.
  ok_ = false;
  exec();  // Escape and Cancel reject, clearing nothing but the flag
  return ok_;
}

void FormRTCOptions::Ok() {
  IntervalIndex = int16_t(interval_->currentIndex());
  // Each field falls back on its own old value, so one unreadable entry does not stop the others
  // from being taken over.
  LeftMax = convert(*leftMax_, LeftMax);
  LeftMin = convert(*leftMin_, LeftMin);
  RightMax = convert(*rightMax_, RightMax);
  RightMin = convert(*rightMin_, RightMin);
  ok_ = true;
  accept();
}

// ---- curve properties

FormRTCProps::FormRTCProps(QWidget* parent) : QDialog(parent, kDialogFlags) {
  setObjectName("FormRTCProps");
  setWindowTitle(text(93));
  setFixedSize(px(3375), px(2475));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(text(110), this), 0, 0);
  name_ = new QLabel(this);
  name_->setObjectName("CurveNameLabel");
  layout->addWidget(name_, 0, 1);
  layout->addWidget(new QLabel(text(111), this), 1, 0);
  color_ = new QLabel(this);
  color_->setObjectName("ColorPictureBox");
  color_->setFixedSize(16, 16);
  layout->addWidget(color_, 1, 1);
  auto* frame = new QGroupBox(text(41), this);
  frame->setObjectName("ScaleFrame");
  auto* frameLayout = new QHBoxLayout(frame);
  // Both buttons have the frame as their parent, which makes them exclusive: checking one clears
  // the other. ShowDlg and Ok rely on this and each handle only one of them.
  leftOption_ = new QRadioButton(text(60), frame);
  leftOption_->setObjectName("LeftOption");
  rightOption_ = new QRadioButton(text(61), frame);
  rightOption_->setObjectName("RightOption");
  frameLayout->addWidget(leftOption_);
  frameLayout->addWidget(rightOption_);
  layout->addWidget(frame, 2, 0, 1, 2);
  auto* ok = new QPushButton(text(90), this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  auto* cancel = new QPushButton(text(91), this);
  cancel->setObjectName("CancelButton");
  layout->addWidget(ok, 3, 0);
  layout->addWidget(cancel, 3, 1);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Name and colour are only shown; the scale is the one field that Ok changes.
bool FormRTCProps::ShowDlg(QWidget* parent) {
  if (parent) setParent(parent, windowFlags());
  name_->setText(ansiQt(CurveName));
  // Red is in the lowest byte, then green, then blue. 0xFF8000 gives red 0, green 128 and blue
  // 255, which the style sheet gets as #0080ff.
  const QColor c(int(CurveColor & 0xFF), int((CurveColor >> 8) & 0xFF), int((CurveColor >> 16) & 0xFF));
  color_->setStyleSheet(QString("background-color: %1; border: 1px solid black;").arg(c.name()));
  (CurveScale == 1 ? rightOption_ : leftOption_)->setChecked(true);
  ok_ = false;
  exec();
  return ok_;
}

void FormRTCProps::Ok() {
  // 0 is the left scale and 1 the right. ShowDlg shows any value other than 1 as left, so OK turns
  // such a value into 0.
  CurveScale = leftOption_->isChecked() ? 0 : 1;
  ok_ = true;
  accept();
}

// ---- signal browser

void SetSignalTreeSource(SignalTreeSource* source) { installedSource = source; }
SignalTreeSource* TheSignalTreeSource() { return installedSource; }

// The list and the buttons are in no layout; resizeEvent places them.
FormRTCBrowser::FormRTCBrowser(QWidget* parent) : QDialog(parent, kDialogFlags) {
  setObjectName("FormRTCBrowser");
  resize(px(4305), px(5625));
  SignalTreeSource* source = TheSignalTreeSource();
  setWindowTitle(source ? QString::fromStdString(source->GetText(890)) : QString("Add curve"));
  list_ = new QTreeWidget(this);
  list_->setObjectName("ParamList");
  list_->setHeaderHidden(true);
  insert_ = new QPushButton(source ? QString::fromStdString(source->GetText(891)) : QString("Add"), this);
  insert_->setObjectName("InsertButton");
  insert_->setDefault(true);
  close_ = new QPushButton(source ? QString::fromStdString(source->GetText(892)) : QString("Close"), this);
  close_->setObjectName("CloseButton");
  connect(insert_, &QPushButton::clicked, this, [this] { Insert(); });
  connect(close_, &QPushButton::clicked, this, [this] {
    result_ = false;
    reject();
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { Insert(); });
  // The starting size, 287 by 375 pixels, is also the smallest that resizeEvent accepts.
  minSize_ = size();
}

void FormRTCBrowser::BuildTree() {
  list_->clear();
  // These pointers lead into tree_, so they are dropped before the assignment below frees the old
  // nodes. tree_ must then stay unchanged until the next build.
  nodes_.clear();
  tree_ = TheSignalTreeSource() ? TheSignalTreeSource()->BuildSignalTree() : std::vector<SignalNode>{};
  // A std::function, because the lambda has to call itself for the children.
  std::function<void(const SignalNode&, QTreeWidgetItem*)> add = [&](const SignalNode& node, QTreeWidgetItem* parent) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(list_);
    item->setText(0, ansiQt(node.text));
    // The index is taken before the node is appended, so it is the node's own place in nodes_.
    // Parents come before their children: A with children B and C, followed by D, gives 0, 1, 2
    // and 3.
    item->setData(0, Qt::UserRole, qulonglong(nodes_.size()));
    nodes_.push_back(&node);
    for (const auto& child : node.children) add(child, item);
  };
  for (const auto& node : tree_) add(node, nullptr);
  list_->expandAll();
}

bool FormRTCBrowser::ShowDlg(QWidget* parent) {
  if (parent) setParent(parent, windowFlags());
  BuildTree();
  result_ = false;
  exec();
  return result_;
}

// Adds the current item to the chart's left scale and leaves the dialog open, so that several
// curves can be added in a row.
void FormRTCBrowser::Insert() {
  QTreeWidgetItem* item = list_->currentItem();
  if (!item || !RTC) return;
  const size_t index = size_t(item->data(0, Qt::UserRole).toULongLong());
  if (index >= nodes_.size()) return;
  const SignalNode& node = *nodes_[index];
  // Nodes of other kinds only group the tree; a double click on one adds nothing.
  if (node.kind != SignalNode::Kind::Variable && node.kind != SignalNode::Kind::Parameter) return;
  // The label is the item's text, which for inputs and outputs names channel and function.
  RTC->AddSignal(TesRTCMgr::NewSignal(node.text, node.name, node.unit), 0);
}

void FormRTCBrowser::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The corrected size brings another resize event, and that one places the widgets. A width of
  // 200 goes back to 287, while a sufficient height is kept.
  if (height() < minSize_.height() || width() < minSize_.width()) {
    resize(std::max(width(), minSize_.width()), std::max(height(), minSize_.height()));
    return;
  }
  const int margin = 8;
  const QSize b = insert_->sizeHint();
  const int listHeight = height() - margin - bottomMargin_ - gap_ - b.height();
  list_->setGeometry(margin, margin, width() - 2 * margin, std::max(0, listHeight));
  // The terms cancel out to height() - bottomMargin_ - b.height(), so the buttons keep their
  // distance from the lower edge.
  const int top = margin + listHeight + gap_;
  close_->setGeometry(width() - margin - b.width(), top, b.width(), b.height());
  // Both buttons have the size of the insert button, one margin apart. At width 287 and a button
  // width of 80, close starts at 199 and insert at 111, ending at 191.
  insert_->setGeometry(width() - 2 * (margin + b.width()), top, b.width(), b.height());
}

}  // namespace vek::halda::chart
