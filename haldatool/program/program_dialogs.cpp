// The small dialogs of HaldaTool's commands.
#include "haldaprogram/program_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "haldacore/tes_tool.h"
#include "haldamodel/services.h"
#include "haldaui/qt_text.h"

namespace vek::halda {

namespace {

// Builds the modal dialogs behind HaldaTool's commands and the one point that runs them. The
// constructors lay out their controls in code, name them for lookup and add a shared OK and Cancel
// row that accepts or rejects the dialog. RunDialog then hands the dialog to the installed runner
// or, without one, to its own modal loop. The getters read the controls directly, so an edit is
// visible at once, whatever button ends the dialog, and the caller must look at the result code
// before using it.
DialogRunner& runner() {
  // Built at the first call and empty until a runner is set; it is shared by the whole process.
  static DialogRunner r;
  return r;
}

QString qt(const std::string& text) { return qs(text); }
std::string narrow(const QString& text) { return ansi(text); }

// The box starts without a parent. Adding it to the dialog's layout makes the dialog its owner, so
// no caller deletes it.
QDialogButtonBox* okCancel(QDialog& dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->setObjectName(QStringLiteral("Buttons"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

// An empty function, such as the one nullptr gives, brings back the dialog's own exec.
void SetDialogRunner(DialogRunner r) { runner() = std::move(r); }

int RunDialog(QDialog& dialog) { return runner() ? runner()(dialog) : dialog.exec(); }

// The texts come from the parameter type behind the enumeration, so the enumeration must also
// implement TesParamTypeIf to fill the list. If it does not, every text is empty and the box stays
// empty.
FormSelModel::FormSelModel(EnumIf& modelEnum, const std::string& selModel, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSelModel"));
  setWindowTitle(QStringLiteral("Select Model"));
  auto* layout = new QVBoxLayout(this);
  models_ = new QComboBox;
  models_->setObjectName(QStringLiteral("cboModel"));
  auto* type = dynamic_cast<TesParamTypeIf*>(&modelEnum);
  for (int16_t i = 0; i < modelEnum.GetIdCount(); ++i) {
    const Variant id = modelEnum.GetIdByIndex(i);
    const std::string text = type ? type->GetValAsStr(id, 1) : std::string();
    // Skipped entries shift the positions: with "-", "A", "B" the box holds "A" at 0 and "B" at 1,
    // so a box index is no index into the enumeration.
    if (text.empty() || text == "-") continue;
    models_->addItem(qt(text));
  }
  const int at = models_->findText(qt(selModel));
  // An unknown model gives -1 here. The box then keeps the first entry, which it selected when
  // that was added.
  if (at >= 0) models_->setCurrentIndex(at);
  layout->addWidget(models_);
  layout->addWidget(okCancel(*this));
}

// Empty when the box has no entries.
std::string FormSelModel::SelModel() const { return narrow(models_->currentText()); }

FormEdit::FormEdit(const std::string& caption, const std::string& text, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormEdit"));
  setWindowTitle(qt(caption));
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(qt(text));
  text_->setObjectName(QStringLiteral("txtEdit"));
  layout->addWidget(text_);
  layout->addWidget(okCancel(*this));
  resize(420, 260);
}

std::string FormEdit::Text() const { return narrow(text_->toPlainText()); }

FormSetModuleDateTime::FormSetModuleDateTime(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSetModuleDateTime"));
  setWindowTitle(QStringLiteral("Set module date and time"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("The controller's clock takes the date and time of this computer."));
  label->setObjectName(QStringLiteral("lblInfo"));
  label->setWordWrap(true);
  layout->addWidget(label);
  layout->addWidget(okCancel(*this));
}

// Both boxes start checked, so OK without a change asks for both steps.
FormReloadModule::FormReloadModule(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormReloadModule"));
  setWindowTitle(QStringLiteral("Reload Module"));
  auto* layout = new QVBoxLayout(this);
  synchBefore_ = new QCheckBox(QStringLiteral("Synchronize the parameters before the reload"));
  synchBefore_->setObjectName(QStringLiteral("chkSynchBefore"));
  synchBefore_->setChecked(true);
  loadAfter_ = new QCheckBox(QStringLiteral("Load the configuration into the module after the reload"));
  loadAfter_->setObjectName(QStringLiteral("chkLoadAfter"));
  loadAfter_->setChecked(true);
  layout->addWidget(synchBefore_);
  layout->addWidget(loadAfter_);
  layout->addWidget(okCancel(*this));
}

bool FormReloadModule::SynchBeforeFlg() const { return synchBefore_->isChecked(); }
bool FormReloadModule::LoadAfterFlg() const { return loadAfter_->isChecked(); }

// The text box is the only store of the path, and the preview follows each change of it, whether
// typed, browsed or set by code.
FormSelPic::FormSelPic(const std::string& picPath, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSelPic"));
  setWindowTitle(QStringLiteral("Process picture"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  path_ = new QLineEdit;
  path_->setObjectName(QStringLiteral("txtPicPath"));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."));
  browse->setObjectName(QStringLiteral("cmdBrowse"));
  row->addWidget(path_, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  preview_ = new QLabel;
  preview_->setObjectName(QStringLiteral("imgPreview"));
  preview_->setFixedSize(320, 240);
  preview_->setAlignment(Qt::AlignCenter);
  layout->addWidget(preview_);
  layout->addWidget(okCancel(*this));
  connect(path_, &QLineEdit::textChanged, this, [this] { preview(); });
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), path_->text(),
                                                      QStringLiteral("Pictures (*.bmp *.jpg *.jpeg *.gif *.png)"));
    // A cancelled file dialog returns an empty name, and the path then stays as it was.
    if (!file.isEmpty()) path_->setText(file);
  });
  // Comes last because the preview needs its label and the text box in place.
  SetPicPath(picPath);
}

std::string FormSelPic::PicPath() const { return narrow(path_->text()); }

// The preview is called directly as well because setText signals only a real change: an empty path
// set on the new, empty box would signal nothing.
void FormSelPic::SetPicPath(const std::string& path) {
  path_->setText(qt(path));
  preview();
}

bool FormSelPic::PreviewShown() const { return !preview_->pixmap().isNull(); }

void FormSelPic::preview() {
  // Only the loading uses the translated path; the box, and so PicPath, keeps the path as it was
  // entered.
  const QPixmap picture(qt(TesTool::TranslatePath(PicPath())));
  if (picture.isNull()) {
    // Clearing leaves a null pixmap, which is what PreviewShown tests for.
    preview_->clear();
    return;
  }
  // The picture is fitted into the fixed 320 x 240 label, up or down: 400 x 400 becomes 240 x 240,
  // and 100 x 50 becomes 320 x 160.
  preview_->setPixmap(picture.scaled(preview_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace vek::halda
