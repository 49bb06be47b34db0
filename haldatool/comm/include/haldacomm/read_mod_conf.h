// Read Module Configuration: the list of the document's parameters, the pass that reads their
// controller values and lists those that differ or could not be read, and the two passes that
// copy the ticked rows into the document (Update Tool) or into the controller (Update
// Controller). The dialog's state (rows, status lines, enabled buttons) lives here as data; the
// window shows it and forwards its clicks, and tests drive the passes step by step without one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "haldamodel/services.h"

namespace vek::halda {

/// One parameter of the document.
struct ReadModConfEntry {
  int16_t Id = 0;
  int16_t AccessLevel = 5;
  std::string Label;
  std::string ToolValue;  ///< raw form (logic "1" / "0")
  std::string ToolText;   ///< display form
  std::string ExtraText;
  std::string VarName;  ///< module name, a point and the variable name
  int16_t Mask = 0;     ///< bits of a byte variable; 0 the whole byte
  bool ReadOk = false;
  std::string CtrlValue;  ///< raw form, as read
  std::string CtrlText;   ///< display form, or why the read failed
};

/// The name service and the controller requests of the passes. The program's goes through the
/// name service and the request module; tests give their own.
class ReadModConfLine {
 public:
  virtual ~ReadModConfLine() = default;
  virtual bool RegisterClient(const std::string& projectDir) = 0;
  virtual void UnregisterClient() = 0;
  /// Resolves without the name service's own message.
  virtual bool Resolve(const std::string& name, VarAddress& addr) = 0;
  // Requests: false with the error word on failure. VPac cells by flat index, BPac by address.
  virtual bool ReadCellL(uint32_t port, const VarAddress& a, bool& v, uint32_t flags, int32_t& err) = 0;
  virtual bool ReadCellX(uint32_t port, const VarAddress& a, uint8_t& v, uint32_t flags, int32_t& err) = 0;
  virtual bool ReadCellI(uint32_t port, const VarAddress& a, int16_t& v, uint32_t flags, int32_t& err) = 0;
  virtual bool ReadCellR(uint32_t port, const VarAddress& a, float& v, uint32_t flags, int32_t& err) = 0;
  virtual bool ReadBitAt(uint32_t port, const VarAddress& a, bool& v, uint32_t flags, int32_t& err) = 0;
  virtual bool ReadByteAt(uint32_t port, const VarAddress& a, uint8_t& v, uint32_t flags, int32_t& err) = 0;
  virtual bool ReadWordAt(uint32_t port, const VarAddress& a, int16_t& v, uint32_t flags, int32_t& err) = 0;
  virtual bool ReadLongAt(uint32_t port, const VarAddress& a, float& v, uint32_t flags, int32_t& err) = 0;
  virtual bool ReadText(uint32_t port, const VarAddress& a, std::string& v, uint32_t flags, int32_t& err) = 0;
  virtual bool WriteCellL(uint32_t port, const VarAddress& a, bool v, uint32_t flags, int32_t& err) = 0;
  virtual bool WriteCellX(uint32_t port, const VarAddress& a, uint8_t v, uint32_t flags, int32_t& err) = 0;
  virtual bool WriteCellI(uint32_t port, const VarAddress& a, int16_t v, uint32_t flags, int32_t& err) = 0;
  virtual bool WriteCellR(uint32_t port, const VarAddress& a, float v, uint32_t flags, int32_t& err) = 0;
  virtual bool WriteBitAt(uint32_t port, const VarAddress& a, bool v, uint32_t flags, int32_t& err) = 0;
  virtual bool WriteByteAt(uint32_t port, const VarAddress& a, uint8_t v, uint32_t flags, int32_t& err) = 0;
  virtual bool WriteWordAt(uint32_t port, const VarAddress& a, int16_t v, uint32_t flags, int32_t& err) = 0;
  virtual bool WriteLongAt(uint32_t port, const VarAddress& a, float v, uint32_t flags, int32_t& err) = 0;
  virtual bool WriteText(uint32_t port, const VarAddress& a, const std::string& v, uint32_t flags, int32_t& err) = 0;
  /// The request module's text of a failed request's error word.
  virtual std::string ErrorText(int32_t error) = 0;
};

/// The name service and the request module.
ReadModConfLine& LibraryReadModConfLine();

/// What the dialog asks of the tool and of the shared editor.
class ReadModConfHost {
 public:
  virtual ~ReadModConfHost() = default;
  /// Text `number` of the shared editor's message file.
  virtual std::string GetText(int number) = 0;
  /// The tool callback: true for the answer "go on".
  virtual bool Callback(int16_t code, const std::string& text) = 0;
  virtual bool EditorReadOnly() = 0;
  /// The editor's read-only flag to the opposite, its registered controls enabled or disabled.
  virtual void SetEditEnabled(bool enabled) = 0;
  virtual void SetModified() = 0;
  /// The settings of "VEKsys.Ini".
  virtual std::string GetSetting(const std::string& section, const std::string& key, const std::string& def);
  virtual void SetSetting(const std::string& section, const std::string& key, const std::string& value);
  /// Message boxes through the message system.
  virtual void ShowMessage(const std::string& text);
  virtual void ShowInfo(const std::string& text);
  virtual bool AskYesNo(const std::string& text);
  virtual void Beep();
  virtual void WaitPointer(bool on);
};

/// The dialog's window. Null while none is shown.
class ReadModConfWindow {
 public:
  virtual ~ReadModConfWindow() = default;
  /// The state changed: show it.
  virtual void Refresh() = 0;
  /// Lets the window messages run (the Close button among them).
  virtual void ProcessEvents() = 0;
  /// The width of a text in the dialog's font, in twips.
  virtual int TextWidth(const std::string& text) = 0;
  virtual void FocusList() {}
  /// The window goes away (its size was taken before).
  virtual void Unload() = 0;
  /// The window's size in twips.
  virtual int Height() = 0;
  virtual int Width() = 0;
};

class ReadModConfSub {
 public:
  static constexpr int kMaxEntries = 713;
  /// The designed size of the dialog and its smallest size, in twips.
  static constexpr int kDesignWidth = 8040, kDesignHeight = 6390, kMinWidth = 8160, kMinHeight = 5000;
  static constexpr const char* kSection = "Read Module Configuration";
  enum class State { Closed, Reading, Ready, Empty, Refused, Writing };
  enum Button { kReadNow, kSelectAll, kUnselectAll, kUpdateTool, kUpdateModule, kCancel, kButtonCount };

  /// One line of the row list; `Entry` 0 for a status row.
  struct Row {
    std::string Text;
    int Entry = 0;
    bool Checked = false;
  };

  ReadModConfSub(ReadModConfHost& host, ReadModConfLine& line) : host_(host), line_(line) {}

  // ---- the list
  std::array<ReadModConfEntry, kMaxEntries + 1> Entries{};  ///< 1-based
  int EntryCount = 0;
  uint32_t Port = 0;
  std::string ProjectDir;
  bool Busy = false;
  bool DialogOpen = false;
  bool ReadOnlyAtOpen = false;

  void ClearParams() { EntryCount = 0; }
  void AddParam(int16_t id, int16_t accessLevel, const std::string& label, const std::string& toolValue,
                const std::string& toolText, const std::string& extraText, const std::string& varName, int16_t mask);

  // ---- the dialog
  /// Opens the dialog on `window` (kept until it is unloaded) and starts the read pass.
  void ShowDlg(const std::string& projectDir, ReadModConfWindow* window);
  /// Opens without reading (the window runs ReadNow once it is shown).
  void OpenDlg(const std::string& projectDir, ReadModConfWindow* window);
  bool GetNextSelected(int& position, int& entry) const;
  void SelectAll();
  void UnselectAll();
  void OnItemCheck(int row, bool checked);
  /// The Close button: stops a pass, or closes.
  void CloseOrStop();
  /// The window's close box: while a pass runs it only stops it, and the dialog closes when
  /// the pass has ended.
  void RequestClose();
  void CloseDlg();
  /// The size the window opens with, from the settings (the designed size where not numbers).
  void StoredSize(int& width, int& height);
  /// The size a resize keeps: false when it was too small and is set to the smallest.
  static bool CheckSize(int& width, int& height);

  // ---- the passes, whole or step by step
  void ReadNow();
  bool BeginRead();
  /// Reads the next entry; false when the pass is over (all read, stopped or refused).
  bool StepRead();
  void EndRead();
  void UpdateTool();
  void UpdateController();
  /// The checks and questions before the write pass; false when it does not start.
  bool BeginWrite();
  bool StepWrite();
  void EndWrite();

  /// The row text of a label and the second, third and fourth text.
  std::string RowText(const std::string& label, const std::string& second, const std::string& third,
                      const std::string& fourth) const;

  // ---- what the window shows
  State GetState() const { return state_; }
  const std::vector<Row>& Rows() const { return rows_; }
  const std::string& Status1() const { return status1_; }
  const std::string& Status2() const { return status2_; }
  bool ButtonEnabled(Button b) const { return enabled_[b]; }
  bool ListsEnabled() const { return listsEnabled_; }
  const std::string& CloseCaption() const { return closeCaption_; }
  int CurrentRow() const { return current_; }
  void SetCurrentRow(int row) { current_ = row; }

 private:
  void setButtons(bool readNow, bool rest);
  void addRow(const std::string& text, int entry, bool checked);
  void refresh();
  void pump();
  /// Reads entry `i` into its ReadOk, CtrlValue and CtrlText; false when the tool refused it.
  bool readEntry(int i);
  bool writeEntry(int i);
  std::string column(const std::string& text, int width) const;

  ReadModConfHost& host_;
  ReadModConfLine& line_;
  ReadModConfWindow* window_ = nullptr;
  State state_ = State::Closed;
  std::vector<Row> rows_;
  std::string status1_, status2_, closeCaption_;
  std::array<bool, kButtonCount> enabled_{};
  bool listsEnabled_ = false;
  int current_ = -1;
  // the pass under way
  int next_ = 0, passCount_ = 0;
  bool refused_ = false, stopped_ = false, closeAfterPass_ = false;
};

}  // namespace vek::halda
