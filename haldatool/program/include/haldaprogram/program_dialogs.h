// The small dialogs of HaldaTool's commands: the model of a new configuration, a text, the
// controller's clock, the reload of the controller program and the process picture.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "haldamodel/param_types.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vek::halda {

/// How the program runs a modal dialog (default: its exec); tests answer in its place.
using DialogRunner = std::function<int(QDialog&)>;
void SetDialogRunner(DialogRunner runner);
int RunDialog(QDialog& dialog);

/// The model of a new configuration: every entry of the model enumeration but "-".
class FormSelModel : public QDialog {
 public:
  FormSelModel(EnumIf& modelEnum, const std::string& selModel, QWidget* parent = nullptr);
  QComboBox* Models() const { return models_; }
  /// The chosen model's text.
  std::string SelModel() const;

 private:
  QComboBox* models_ = nullptr;
};

/// A text with its caption (the note of the configuration).
class FormEdit : public QDialog {
 public:
  FormEdit(const std::string& caption, const std::string& text, QWidget* parent = nullptr);
  QPlainTextEdit* TextBox() const { return text_; }
  std::string Text() const;

 private:
  QPlainTextEdit* text_ = nullptr;
};

/// Asks whether the controller's clock is to take the computer's time.
class FormSetModuleDateTime : public QDialog {
 public:
  explicit FormSetModuleDateTime(QWidget* parent = nullptr);
};

/// The reload of the controller program: synchronise before, load the configuration after.
class FormReloadModule : public QDialog {
 public:
  explicit FormReloadModule(QWidget* parent = nullptr);
  bool SynchBeforeFlg() const;
  bool LoadAfterFlg() const;
  QCheckBox* SynchBefore() const { return synchBefore_; }
  QCheckBox* LoadAfter() const { return loadAfter_; }

 private:
  QCheckBox* synchBefore_ = nullptr;
  QCheckBox* loadAfter_ = nullptr;
};

/// The process picture of the system view, with a preview; a picture that cannot be read shows
/// none.
class FormSelPic : public QDialog {
 public:
  FormSelPic(const std::string& picPath, QWidget* parent = nullptr);
  std::string PicPath() const;
  void SetPicPath(const std::string& path);
  /// True while the preview shows a picture.
  bool PreviewShown() const;
  QLineEdit* PathBox() const { return path_; }

 private:
  void preview();
  QLineEdit* path_ = nullptr;
  QLabel* preview_ = nullptr;
};

}  // namespace vek::halda
