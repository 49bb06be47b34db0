// The windows of VEKtest as the command lines and the run see them: the hidden result window
// Form1 that receives every document's request completions, and the interfaces of the main
// window, its project browser and the run-special dialog, which the window program implements.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vek::vektest {

class frmDocument;

/// The project browser of the main window.
class ProjectBrowser {
 public:
  virtual ~ProjectBrowser() = default;
  /// The project folder it shows.
  virtual std::u16string Domain() const = 0;
  virtual void SetDomain(const std::u16string& folder) = 0;
  /// Reads the project again and rebuilds the tree.
  virtual void Refresh() = 0;
  /// Selects the item of that module, file and variable.
  virtual void SelectItem(const std::u16string& module, const std::u16string& file, const std::u16string& variable) = 0;
};

/// The main window.
class frmMain {
 public:
  virtual ~frmMain() = default;
  /// Place and size in twips; window state 0 normal, 1 minimised, 2 full screen.
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual int32_t Top() const = 0;
  virtual int32_t Left() const = 0;
  virtual int32_t WindowState() const = 0;
  virtual uint32_t hWnd() const = 0;
  /// Panel 1 of the status bar; panel 2 shows the current controller.
  virtual void SetStatusText(int32_t panel, const std::u16string& text) = 0;
  virtual ProjectBrowser* VEKLBrowser() = 0;
  /// The recent-file entries mnuFileMRU 1 to 5, and the separator after them.
  virtual void SetRecentFileEntry(int32_t index, const std::u16string& caption, bool visible) = 0;
  virtual void SetRecentSeparatorVisible(bool visible) = 0;
  /// The check mark of "Run Current Line when pressing key Enter".
  virtual bool RunCurrentLineOnEnter() const = 0;
  /// Saves the document (Save, or Save As with a file dialog); True when it was saved.
  virtual bool SaveFile(frmDocument& document) = 0;
  /// Loads the hidden form whose common dialogs serve fonts, open, save and print.
  virtual void OpenDummy() = 0;

  // What the document collection and the application object set (nothing by default).
  /// A toolbar button by its key ("Start"): enabled, and its tool tip unless null.
  virtual void SetButton(const std::u16string& key, bool enabled, const char16_t* toolTip) {
    (void)key, (void)enabled, (void)toolTip;
  }
  /// A menu command by its first caption ("&Start"): enabled, and its caption unless null.
  virtual void SetCommand(const std::u16string& command, bool enabled, const char16_t* caption) {
    (void)command, (void)enabled, (void)caption;
  }
  /// Every toolbar button from the third on (all but "New" and "Open").
  virtual void EnableDocumentButtons(bool enabled) { (void)enabled; }
  /// A menu by its caption ("&Edit").
  virtual void ShowMenu(const std::u16string& caption, bool visible) { (void)caption, (void)visible; }
  /// The "&Read-Only" command.
  virtual void SetReadOnlyCommand(bool enabled, bool checked) { (void)enabled, (void)checked; }
  /// Size in twips, and the window state.
  virtual void SetSize(int32_t width, int32_t height) { (void)width, (void)height; }
  virtual void SetWindowState(int32_t state) { (void)state; }
  /// Sets the check mark of "Run Current Line when pressing key Enter".
  virtual void SetRunCurrentLineOnEnter(bool on) { (void)on; }
  /// Puts the window at a random place on the screen.
  virtual void PlaceAtRandom() {}
};

/// The main window of the process (null while there is none).
frmMain* MainForm();
void SetMainForm(frmMain* form);

/// What the run-special dialog gives the document's run-special command.
struct RunSpecialChoice {
  int32_t WToRun = 0;  ///< 0 all lines, 1 the selection
  int32_t NoOfTimes = 0;
  std::u16string LogName;
  int32_t NoOfRetries = 1;
  bool Step = false;
};

class frmRunSpecial {
 public:
  virtual ~frmRunSpecial() = default;
  /// Shows the dialog; False when cancelled.
  virtual bool Show(RunSpecialChoice& choice) = 0;
};

/// The hidden result window "Communication". Its window (the thread's help window) receives the
/// registered message "VEKcomResult" of every document's requests while the result hook is
/// installed; its window procedure is a chain, each handler passing every message on to the one
/// before it.
class Form1 {
 public:
  using WindowProc = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

  static Form1& instance();

  std::u16string Caption() const { return u"Communication"; }
  /// The window that requests are posted to; 0 until the hook is first installed.
  uint32_t hWnd() const { return window_; }

  /// Adds 1 to the count; the first installation puts ResultMessageProc in front of the window
  /// procedure. False when the result message or the window cannot be had.
  bool InstallResultHook();
  /// Subtracts 1; at 0 or below the previous procedure is put back.
  void RemoveResultHook();
  int32_t HookCount() const { return hookCount_; }

  /// The window procedure now in force, and a new one put in front (it gets the one it replaces).
  WindowProc WindowProcedure() const { return proc_; }
  void SetWindowProcedure(WindowProc proc) { proc_ = std::move(proc); }

  /// Finds the open document of a key (the document collection installs it).
  void SetDocumentFinder(std::function<frmDocument*(const std::u16string& key)> finder) { finder_ = std::move(finder); }

  /// A message of the window: given to the procedure in force.
  intptr_t Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam);
  /// The result hook's procedure: a result message goes to the document whose key is wParam (as
  /// decimal text), lParam its row; every message then goes on to `previous`.
  intptr_t ResultMessageProc(uint32_t message, uintptr_t wParam, intptr_t lParam, const WindowProc& previous);

  uint32_t ResultMessage() const { return resultMessage_; }

 private:
  Form1();
  static intptr_t received(uint32_t message, uintptr_t wParam, intptr_t lParam);

  uint32_t window_ = 0;
  uint32_t resultMessage_ = 0;
  int32_t hookCount_ = 0;
  WindowProc proc_;
  WindowProc previous_;
  std::function<frmDocument*(const std::u16string&)> finder_;
};

}  // namespace vek::vektest
