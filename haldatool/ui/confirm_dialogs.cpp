// The load, reset and module-older confirmations.
#include "haldaui/confirm_dialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialog_support.h"
#include "haldacomm/model_codes.h"
#include "haldacore/ver_mgr.h"
#include "haldamodel/synch_cfg.h"
#include "haldamodel/tes_param.h"
#include "vekglib/message_box.h"

namespace vek::halda {

using ui::kTextCancel;
using ui::kTextOk;
using ui::qt;
using ui::text;

namespace {

// Builds three confirmation dialogs and reports the user's answer through members of the dialog.
// The load and reset forms share buildList in their constructors; their Init then sets the
// captions and refills the list from the parameter manager, and the buttons write the flag that
// the constructor handed over. The module-older form has its own layout and returns its answer
// from ShowDlg, with the chosen option in DowngradeConfigFlg.
enum : int {
  kTextResetCaption = 770,
  kTextParameter = 771,
  kTextValue = 772,
  kTextDefault = 773,
  kTextNothingToReset = 774,
  kTextResetLabel = 775,
  kTextLoadCaption = 780,
  kTextNothingToLoad = 781,
  kTextLoadLabel = 782,
  kTextOlderCaption = 822,
  kTextOlderLabel = 823,
  kTextDowngrade = 824,
  kTextUpgrade = 825,
};
/// The display form of a value and of a label.
constexpr int kFmtList = 1;

QString valueWithUnit(TesParam& p) { return qt(p.AddUnit(p.GetValAsStr(kFmtList))); }

/// The list dialogs' label, list and buttons; `okDefault` false makes Cancel the default.
QTreeWidget* buildList(QDialog* dialog, bool okDefault, bool& flag) {
  auto* layout = new QVBoxLayout(dialog);
  auto* label = new QLabel(dialog);
  // setCaptions looks the label up by this name and uses the result without a null test, so the
  // two must stay the same.
  label->setObjectName("ParamListLabel");
  layout->addWidget(label);
  auto* list = new QTreeWidget(dialog);
  list->setObjectName("ParamList");
  list->setRootIsDecorated(false);
  layout->addWidget(list);
  auto* row = new QHBoxLayout;
  row->addStretch();
  // ui::button turns auto-default off, so the setDefault below alone decides which button Enter
  // presses.
  auto* ok = ui::button(dialog, "CmdOk", text(kTextOk));
  auto* cancel = ui::button(dialog, "CmdCancel", text(kTextCancel));
  (okDefault ? ok : cancel)->setDefault(true);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  // The lambdas keep a reference to the caller's flag, which must therefore live as long as the
  // dialog can emit signals. The flag is set before accept, so whoever continues after the dialog
  // closes finds it ready.
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, &flag] {
    flag = true;
    dialog->accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // Cancel, Escape and the close button all end in rejected, so each of them also clears a flag
  // left set by an earlier showing.
  QObject::connect(dialog, &QDialog::rejected, dialog, [&flag] { flag = false; });
  return list;
}

/// Columns of equal width headed by the texts; a single column when `texts` has one.
void setColumns(QTreeWidget* list, std::initializer_list<int> texts) {
  QStringList titles;
  for (int t : texts) titles << text(t);
  list->setColumnCount(int(titles.size()));
  list->setHeaderLabels(titles);
  // At least one text is needed, or this divides by zero. A viewport of 400 pixels with three
  // texts gives columns of 133; the width is taken once, at the time of the call.
  const int width = list->viewport()->width() / int(titles.size());
  for (int c = 0; c < int(titles.size()); ++c) list->setColumnWidth(c, width);
}

void setCaptions(QDialog* dialog, int caption, int label) {
  dialog->setWindowTitle(text(caption));
  dialog->findChild<QLabel*>("ParamListLabel")->setText(text(label));
}

}  // namespace

// ---- load

FormLoadConfig::FormLoadConfig(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("FormLoadConfig");
  setSizeGripEnabled(true);
  list_ = buildList(this, true, LoadConfigFlg);
}

void FormLoadConfig::Init(SynchCfgMgr& mgr) {
  setCaptions(this, kTextLoadCaption, kTextLoadLabel);
  // Clearing first lets Init run again on the same dialog without doubling the rows.
  list_->clear();
  if (mgr.GetParams().empty()) {
    setColumns(list_, {kTextParameter});
    list_->addTopLevelItem(new QTreeWidgetItem(QStringList{text(kTextNothingToLoad)}));
    return;
  }
  setColumns(list_, {kTextParameter, kTextValue});
  for (const std::shared_ptr<TesParam>& p : mgr.GetParams())
    if (p && p->IsApplicable())
      list_->addTopLevelItem(new QTreeWidgetItem(QStringList{qt(p->GetLabel(kFmtList)), valueWithUnit(*p)}));
}

// ---- reset

FormClearConfig::FormClearConfig(QWidget* parent) : QDialog(parent, ui::kFixedDialog) {
  setObjectName("FormClearConfig");
  // With false, Cancel is the default, so a stray Enter does not confirm the reset.
  list_ = buildList(this, false, ClearConfigFlg);
}

void FormClearConfig::Init(SynchCfgMgr& mgr) {
  setCaptions(this, kTextResetCaption, kTextResetLabel);
  list_->clear();
  if (mgr.GetParams().empty()) {
    setColumns(list_, {kTextParameter});
    list_->addTopLevelItem(new QTreeWidgetItem(QStringList{text(kTextNothingToReset)}));
    return;
  }
  // Null entries are skipped, but unlike in the load list, parameters that do not apply get a row
  // too.
  setColumns(list_, {kTextParameter, kTextValue, kTextDefault});
  for (const std::shared_ptr<TesParam>& p : mgr.GetParams())
    if (p)
      list_->addTopLevelItem(new QTreeWidgetItem(
          QStringList{qt(p->GetLabel(kFmtList)), valueWithUnit(*p), qt(p->AddUnit(p->GetDefValAsStr(kFmtList)))}));
}

// ---- module older

FormModuleOlder::FormModuleOlder(int32_t cfgModel, QWidget* parent) : QDialog(parent, ui::kFixedDialog) {
  setObjectName("FormModuleOlder");
  setWindowTitle(text(kTextOlderCaption));
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName("GenLabel");
  label_->setWordWrap(true);
  layout->addWidget(label_);
  downgrade_ = new QRadioButton(text(kTextDowngrade), this);
  downgrade_->setObjectName("DowngradeConfigOption");
  downgrade_->setChecked(true);
  layout->addWidget(downgrade_);
  upgrade_ = new QRadioButton(text(kTextUpgrade), this);
  upgrade_->setObjectName("UpgradeModuleOption");
  // Radio buttons under one parent exclude each other. Downgrade starts checked because it can
  // always be chosen, while this option needs a configuration model of at least kReloadableFrom.
  upgrade_->setEnabled(cfgModel >= ModelCodes::kReloadableFrom);
  layout->addWidget(upgrade_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = ui::button(this, "OKButton", text(kTextOk));
  auto* cancel = ui::button(this, "CancelButton", text(kTextCancel));
  cancel->setDefault(true);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, [this] {
    // The choice is stored on OK alone; after a cancel DowngradeConfigFlg keeps its former value
    // and means nothing.
    DowngradeConfigFlg = downgrade_->isChecked();
    result_ = true;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool FormModuleOlder::ShowDlg(QWidget* parent) {
  const VersionRecord& cfg = VerMgr::GetVersion();
  // The list pairs each tag with its replacement. ModMajor and ModMinor must be filled in before
  // ShowDlg, while the configuration's version comes from VerMgr.
  label_->setText(qt(Texts().ReplaceTags(Texts().GetText(kTextOlderLabel),
                                         {"@PMAJ", std::to_string(ModMajor), "@PMIN", std::to_string(ModMinor), "@CMAJ",
                                          std::to_string(cfg.major), "@CMIN", std::to_string(cfg.minor)})));
  // Reset before each showing, since OK is the one path that sets it; a cancel after an earlier OK
  // then returns false.
  result_ = false;
  messageBeep(0);
  ui::execOver(*this, parent);
  return result_;
}

}  // namespace vek::halda
