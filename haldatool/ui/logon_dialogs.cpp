// The log-on, password and address dialogs.
#include "haldaui/logon_dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QVBoxLayout>

#include "dialog_support.h"

namespace vek::halda {

using ui::kTextCancel;
using ui::kTextOk;
using ui::text;

namespace {

// Builds three modal dialogs, for logging on, changing a password and changing an address, out of
// shared helpers for labels, password boxes and buttons. A caller sets the public fields, calls
// ShowDlg, and reads the fields again once it returns. ShowDlg resets result_ to false and only
// the OK path sets it, so its return value tells OK from Cancel. In the two password dialogs,
// done() looks at result_ to decide whether the entries survive, so OK must set result_ before it
// calls accept(). The address dialog handles Cancel through the rejected signal instead.
enum : int {
  kTextService = 600,
  kTextCommissioning = 601,
  kTextLogOn = 602,
  kTextRights = 603,
  kTextPassword = 604,
  kTextChangePsw = 605,
  kTextOldPsw = 606,
  kTextNewPsw = 607,
  kTextConfirmPsw = 608,
  kTextMismatch = 615,
  kTextChangeAddr = 630,
  kTextCurAddr = 631,
  kTextNewAddr = 632,
  kTextPla = 633,
  kTextEla = 634,
};

/// Password boxes show "*" for each character, whatever the platform's style draws.
class StarStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // The hint is a character code, so the char converts directly to the int that Qt expects.
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// QWidget::setStyle does not take ownership of the style, so the style is made a child of the box
// and is deleted with it.
QLineEdit* passwordBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  auto* style = new StarStyle;
  style->setParent(box);
  box->setStyle(style);
  box->setEchoMode(QLineEdit::Password);
  return box;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption) {
  auto* l = new QLabel(caption, parent);
  l->setObjectName(name);
  return l;
}

/// OK (default) and Cancel along the bottom; OK runs `ok`, Cancel rejects.
template <class Ok>
void addButtons(QDialog* dialog, QBoxLayout* layout, Ok ok) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* okButton = ui::button(dialog, "OKButton", text(kTextOk));
  okButton->setDefault(true);
  auto* cancelButton = ui::button(dialog, "CancelButton", text(kTextCancel));
  row->addWidget(okButton);
  row->addWidget(cancelButton);
  layout->addLayout(row);
  // The dialog is the context object of both connections, so they end when it is destroyed. `ok`
  // must close the dialog itself, which lets it keep the dialog open when the input is refused.
  QObject::connect(okButton, &QPushButton::clicked, dialog, ok);
  QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

// ---- log on

FormLogOn::FormLogOn(QWidget* parent) : QDialog(parent, ui::kFixedDialog) {
  setObjectName("FormLogOn");
  setWindowTitle(text(kTextLogOn));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(label(this, "RightsLabel", text(kTextRights)), 0, 0);
  rights_ = new QComboBox(this);
  rights_->setObjectName("RightsCombo");
  grid->addWidget(rights_, 0, 1);
  grid->addWidget(label(this, "PswLabel", text(kTextPassword)), 1, 0);
  psw_ = passwordBox(this, "PswText");
  grid->addWidget(psw_, 1, 1);
  layout->addLayout(grid);
  addButtons(this, layout, [this] {
    // Set before accept(), because accept() runs done(), which would otherwise reset Rights to 5
    // and clear Psw.
    result_ = true;
    // Row 0 (service) gives 3 and row 1 (commissioning) gives 1. Any other index, such as -1 for
    // no selection, gives 5, the same value that done() sets on Cancel.
    Rights = rights_->currentIndex() == 0 ? 3 : rights_->currentIndex() == 1 ? 1 : 5;
    Psw = ui::ansi(psw_->text());
    accept();
  });
}

bool FormLogOn::ShowDlg(QWidget* parent) {
  rights_->clear();
  rights_->addItem(text(kTextService));
  rights_->addItem(text(kTextCommissioning));
  // Anything but 3 preselects commissioning, including the 5 left by a cancelled log-on.
  rights_->setCurrentIndex(Rights == 3 ? 0 : 1);
  psw_->clear();
  psw_->setFocus();
  result_ = false;
  ui::execOver(*this, parent);
  return result_;
}

// Both accept() and reject() end here, so this one place covers OK, Cancel and Escape. Without OK
// the caller finds Rights 5 and an empty Psw, not the values it passed in. The box is emptied
// either way, since the dialog object can be shown again.
void FormLogOn::done(int result) {
  if (!result_) {
    Rights = 5;
    Psw.clear();
  }
  psw_->clear();
  QDialog::done(result);
}

// ---- change password

FormChangePsw::FormChangePsw(QWidget* parent) : QDialog(parent, ui::kFixedDialog) {
  setObjectName("FormChangePsw");
  setWindowTitle(text(kTextChangePsw));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(label(this, "RightsLabel", text(kTextRights)), 0, 0);
  rightsValue_ = label(this, "RightsValueLabel", text(kTextService));
  grid->addWidget(rightsValue_, 0, 1);
  grid->addWidget(label(this, "OldPswLabel", text(kTextOldPsw)), 1, 0);
  old_ = passwordBox(this, "OldPswText");
  grid->addWidget(old_, 1, 1);
  grid->addWidget(label(this, "NewPswLabel", text(kTextNewPsw)), 2, 0);
  new_ = passwordBox(this, "NewPswText");
  grid->addWidget(new_, 2, 1);
  grid->addWidget(label(this, "CfmNewPswLabel", text(kTextConfirmPsw)), 3, 0);
  confirm_ = passwordBox(this, "CfmNewPswText");
  grid->addWidget(confirm_, 3, 1);
  layout->addLayout(grid);
  addButtons(this, layout, [this] { Ok(); });
}

bool FormChangePsw::ShowDlg(QWidget* parent) {
  rightsValue_->setText(text(Rights == 3 ? kTextService : kTextCommissioning));
  for (QLineEdit* box : {old_, new_, confirm_}) box->clear();
  old_->setFocus();
  result_ = false;
  ui::execOver(*this, parent);
  return result_;
}

// Compares the two new entries before anything is stored. On a mismatch the dialog stays open with
// its boxes as they were and result_ still false, so a later Cancel counts as a cancel. The old
// password is not checked here, only handed on in OldPsw.
void FormChangePsw::Ok() {
  if (confirm_->text() != new_->text()) {
    Messages().ShowMessage(Texts().GetText(kTextMismatch));
    return;
  }
  result_ = true;
  OldPsw = ui::ansi(old_->text());
  NewPsw = ui::ansi(new_->text());
  accept();
}

void FormChangePsw::done(int result) {
  // Runs after Ok() has copied the texts, so clearing the boxes below does not touch OldPsw and
  // NewPsw of an accepted dialog.
  if (!result_) OldPsw.clear(), NewPsw.clear();
  for (QLineEdit* box : {old_, new_, confirm_}) box->clear();
  QDialog::done(result);
}

// ---- change address

FormChangeAddr::FormChangeAddr(QWidget* parent) : QDialog(parent, ui::kFixedDialog) {
  setObjectName("FormChangeAddr");
  setWindowTitle(text(kTextChangeAddr));
  auto* layout = new QVBoxLayout(this);
  // Builds one group box with two rows. The line edits come back through the reference parameters,
  // which is how the two calls below fill the member pointers used by ShowDlg and ok().
  auto frame = [&](const char* name, int caption, const char* plaLabel, QLineEdit*& pla, const char* plaName,
                   const char* elaLabel, QLineEdit*& ela, const char* elaName) {
    auto* box = new QGroupBox(text(caption), this);
    box->setObjectName(name);
    auto* grid = new QGridLayout(box);
    grid->addWidget(label(box, plaLabel, text(kTextPla)), 0, 0);
    pla = new QLineEdit(box);
    pla->setObjectName(plaName);
    grid->addWidget(pla, 0, 1);
    grid->addWidget(label(box, elaLabel, text(kTextEla)), 1, 0);
    ela = new QLineEdit(box);
    ela->setObjectName(elaName);
    grid->addWidget(ela, 1, 1);
    layout->addWidget(box);
  };
  frame("CurAddrFrame", kTextCurAddr, "CurPlaLabel", curPla_, "CurPlaText", "CurElaLabel", curEla_, "CurElaText");
  frame("NewAddrFrame", kTextNewAddr, "NewPlaLabel", newPla_, "NewPlaText", "NewElaLabel", newEla_, "NewElaText");
  addButtons(this, layout, [this] { ok(); });
  // QDialog emits rejected for Escape as well as for the Cancel button, so both run cancel().
  connect(this, &QDialog::rejected, this, [this] { cancel(); });
}

bool FormChangeAddr::ShowDlg(QWidget* parent) {
  curPla_->setText(QString::number(CurPla));
  curEla_->setText(QString::number(CurEla));
  newPla_->clear();
  newEla_->clear();
  newPla_->setFocus();
  result_ = false;
  ui::execOver(*this, parent);
  return result_;
}

void FormChangeAddr::ok() {
  // A text that toInt16 cannot turn into a number leaves the field as it was. An empty new-address
  // box therefore keeps the NewPla or NewEla held before the dialog opened.
  auto take = [](QLineEdit* box, int16_t& value) {
    if (const std::optional<int16_t> n = ui::toInt16(box->text())) value = *n;
  };
  take(curPla_, CurPla);
  take(curEla_, CurEla);
  take(newPla_, NewPla);
  take(newEla_, NewEla);
  result_ = true;
  accept();
}

// Cancel makes the new address equal to the current one, so a caller that reads only the fields
// sees no change. CurPla and CurEla still hold the caller's values, because the boxes are read
// only in ok().
void FormChangeAddr::cancel() {
  NewPla = CurPla;
  NewEla = CurEla;
  result_ = false;
}

}  // namespace vek::halda
