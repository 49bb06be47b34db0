// The viewer's windows: the main window with its filter bar and message list, and the options
// dialog, over the viewer's logic.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "../viewer_sub.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QTableWidget;
class QTimer;
class QToolButton;
class QGroupBox;

namespace vek::vekvmsg {

/// A filter box that refills its list each time it opens.
class FilterBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> beforeOpen;
  void showPopup() override {
    if (beforeOpen) beforeOpen();
    QComboBox::showPopup();
  }
};

class FormOptions : public QDialog {
 public:
  FormOptions(VEKviewMessageSub& sub, QWidget* parent);
  /// Shows the options as loaded; modal.
  int openOptions();
  /// Takes the controls into the options and stores them: true when stored (the dialog hides).
  bool accept_();
  void toForm();
  void fromForm();
  void enableSaveFrame();

 private:
  VEKviewMessageSub& sub_;
  QComboBox* popUp_;
  QComboBox* sound_;
  QLineEdit* timeOut_;
  QComboBox* timeFormat_;
  QCheckBox* save_;
  QComboBox* filters_[3];
  QComboBox* interval_;
  QComboBox* deletion_;
  QWidget* frameParts_;
};

class FormMain : public QMainWindow, public ViewerWindow {
 public:
  explicit FormMain(SoundPlayer& sounds);
  ~FormMain() override;
  VEKviewMessageSub& sub() { return *sub_; }
  QTableWidget* list() const { return list_; }
  FormOptions* options() const { return options_; }
  /// What the about box shows (the program installs the Qt companion's about box).
  std::function<void(QWidget*)> aboutBox;
  /// The save-file dialog; tests replace it.
  std::function<bool(const QString& folder, const QString& file, QString& chosen)> saveDialog;
  void showOptions();

  // ViewerWindow
  void setCaption(const std::u16string& caption) override;
  void setApplicationTitle(const std::u16string& title) override;
  void setPainting(bool on) override;
  void gridChanged(int first) override;
  void processEvents() override;
  int32_t textWidth(const std::u16string& line) override;
  int32_t lineHeight() override;
  int32_t headerRowHeight() override;
  int32_t listHeight() override;
  int32_t listTop() override;
  int32_t clientHeight() override;
  int32_t clientWidth() override;
  void setListGeometry(int32_t height, int32_t width) override;
  int32_t rowTop(int row) override;
  int topRow() override;
  void setTopRow(int row) override;
  int currentRow() override;
  int selectionEndRow() override;
  void selectRow(int row) override;
  int32_t columnWidth(int column) override;
  void setColumnWidth(int column, int32_t width) override;
  bool isMinimised() override;
  bool isNormalState() override;
  bool isVisible() override;
  void restoreFromMinimised() override;
  void showInFront() override;
  void minimise() override;
  void setAlwaysOnTop(bool on) override;
  void setPauseButton(bool pressed) override;
  void setPauseMenuText(const std::u16string& text) override;
  void focusList() override;
  void windowRect(int32_t& left, int32_t& top, int32_t& width, int32_t& height) override;
  void setWindowRect(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void setFilterText(int index, const std::u16string& text) override;
  std::u16string filterText(int index) override;
  void setFilterItems(int index, const std::vector<std::u16string>& items) override;
  void setClipboard(const std::u16string& text) override;
  void beep() override;
  void waitCursor(bool busy) override;
  bool chooseSaveFile(const std::u16string& folder, const std::u16string& file, std::u16string& chosen) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync();
  SoundPlayer& sounds_;
  std::unique_ptr<VEKviewMessageSub> sub_;
  QWidget* bar_;
  QToolButton* pause_;
  FilterBox* filters_[3];
  QTableWidget* list_;
  QTimer* timer_;
  QAction* pauseAction_;
  QAction* topAction_;
  FormOptions* options_;
  bool painting_ = true;
  int dirtyFrom_ = -1;
  bool shutDown_ = false;
};

}  // namespace vek::vekvmsg
