// The column dialog "Columns Setup" over the column list.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "toolcommon/qt_general.h"
#include "vektest/ui/dialogs.h"

namespace vek::vektest {

namespace {

// Edits a ColumnSetupList through a list widget: list_ holds the state and the widget only
// pictures it. Row changes and check marks go from the widget into list_, while Up, Down and
// Restore change list_ first and then have showList rebuild the rows. The showing_ flag keeps the
// two directions from feeding each other. The OK button calls Ok() on the list before it closes
// the dialog; Cancel closes it without that call.
QPushButton* button(const char* name, const char* caption, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromUtf8(name));
  // Buttons in a dialog are auto-default unless told otherwise, so a focused "Up" would take
  // Enter; this way Enter stays with the default button, OK.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

frmColumnSetup::frmColumnSetup(cDocs& docs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), list_(docs) {
  setObjectName(QStringLiteral("frmColumnSetup"));
  setWindowTitle(QStringLiteral("Columns Setup"));
  setModal(true);

  auto* frame = new QGroupBox(QStringLiteral("&Columns:"), this);
  frame->setObjectName(QStringLiteral("fraColumns"));
  lstColumns_ = new QListWidget(frame);
  lstColumns_->setObjectName(QStringLiteral("lstColumns"));
  lstColumns_->setSelectionMode(QAbstractItemView::SingleSelection);
  QPushButton* up = button("cmdUp", "&Up", frame);
  QPushButton* down = button("cmdDown", "&Down", frame);
  auto* moves = new QVBoxLayout;
  moves->addWidget(up);
  moves->addWidget(down);
  moves->addStretch();
  auto* inFrame = new QHBoxLayout(frame);
  inFrame->addWidget(lstColumns_);
  inFrame->addLayout(moves);

  QPushButton* ok = button("cmdOK", "OK", this);
  ok->setDefault(true);
  QPushButton* restore = button("cmdRestore", "&Restore", this);
  QPushButton* cancel = button("cmdCancel", "Cancel", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(restore);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addLayout(buttons);

  connect(lstColumns_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!showing_) list_.Select(row);
  });
  connect(lstColumns_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!showing_) list_.SetChecked(lstColumns_->row(item), item->checkState() == Qt::Checked);
  });
  // Up and Down name no row: they act on the selection that currentRowChanged last passed to
  // list_.
  connect(up, &QPushButton::clicked, this, [this] {
    list_.Up();
    showList();
  });
  connect(down, &QPushButton::clicked, this, [this] {
    list_.Down();
    showList();
  });
  connect(restore, &QPushButton::clicked, this, [this] {
    list_.Restore();
    showList();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    list_.Ok();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  showList();
}

// Row n of the widget is entry n of Entries(), which is why the signal handlers can pass widget
// rows straight to list_.
void frmColumnSetup::showList() {
  // clear(), the item setters and setCurrentRow all emit the connected signals. Unguarded, clear()
  // would pass row -1 to Select and lose the selection before it is read below.
  showing_ = true;
  lstColumns_->clear();
  for (const ColumnSetupList::Entry& e : list_.Entries()) {
    // Giving the list as parent appends the item at once, so the setters that follow already emit
    // itemChanged.
    auto* item = new QListWidgetItem(toolcommon::qtText(e.Text), lstColumns_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(e.Checked ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, e.Index);
  }
  if (list_.Selected() >= 0) {
    lstColumns_->setCurrentRow(list_.Selected());
  } else {
    lstColumns_->setCurrentRow(-1);
    lstColumns_->clearSelection();
  }
  showing_ = false;
}

}  // namespace vek::vektest
