// The message viewer's logic: one message buffer's view and client, the list of its messages,
// the pause, the options of "VEKVMsg.Ini" and the text export. The window is reached only through
// ViewerWindow, so tests drive all of it without one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::vekvmsg {

/// What the logic asks of the main window. Lengths are twips; rows are grid rows (0 the header).
class ViewerWindow {
 public:
  virtual ~ViewerWindow() = default;
  virtual void setCaption(const std::u16string& caption) = 0;
  virtual void setApplicationTitle(const std::u16string& title) = 0;
  /// Painting off while rows are added; on again shows the grid as the logic holds it.
  virtual void setPainting(bool on) = 0;
  /// The grid rows from `first` on have changed (rows may have come or gone).
  virtual void gridChanged(int first) = 0;
  virtual void processEvents() = 0;
  virtual int32_t textWidth(const std::u16string& line) = 0;
  virtual int32_t lineHeight() = 0;
  virtual int32_t headerRowHeight() = 0;
  virtual int32_t listHeight() = 0;
  virtual int32_t listTop() = 0;
  virtual int32_t clientHeight() = 0;
  virtual int32_t clientWidth() = 0;
  virtual void setListGeometry(int32_t height, int32_t width) = 0;
  /// Top edge of a grid row below the list's top edge (negative above it).
  virtual int32_t rowTop(int row) = 0;
  virtual int topRow() = 0;
  virtual void setTopRow(int row) = 0;
  virtual int currentRow() = 0;
  /// The far end of the selection, the current row being the other.
  virtual int selectionEndRow() = 0;
  /// Makes the row current with its columns 1 to 5 selected.
  virtual void selectRow(int row) = 0;
  virtual int32_t columnWidth(int column) = 0;
  virtual void setColumnWidth(int column, int32_t width) = 0;
  virtual bool isMinimised() = 0;
  virtual bool isNormalState() = 0;
  virtual bool isVisible() = 0;
  virtual void restoreFromMinimised() = 0;
  virtual void showInFront() = 0;
  virtual void minimise() = 0;
  virtual void setAlwaysOnTop(bool on) = 0;
  virtual void setPauseButton(bool pressed) = 0;
  virtual void setPauseMenuText(const std::u16string& text) = 0;
  virtual void focusList() = 0;
  /// Window place and outer size.
  virtual void windowRect(int32_t& left, int32_t& top, int32_t& width, int32_t& height) = 0;
  virtual void setWindowRect(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  virtual void setFilterText(int index, const std::u16string& text) = 0;
  virtual std::u16string filterText(int index) = 0;
  virtual void setFilterItems(int index, const std::vector<std::u16string>& items) = 0;
  virtual void setClipboard(const std::u16string& text) = 0;
  virtual void beep() = 0;
  virtual void waitCursor(bool busy) = 0;
  /// The save-file dialog: starts in `folder` with `file`; false when cancelled.
  virtual bool chooseSaveFile(const std::u16string& folder, const std::u16string& file, std::u16string& chosen) = 0;
};

/// Named system sounds ("SystemAsterisk", "SystemExclamation", "SystemHand") and the beep.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  /// Plays it asynchronously; false when it cannot be played.
  virtual bool play(const std::u16string& name) = 0;
  virtual void beep() = 0;
};
/// The desktop's sound theme by libcanberra when the machine has it, else the beep; with
/// VEK_SOUND_LOG set, a recorder that appends each name to that file.
SoundPlayer& systemSounds();

/// Message categories.
enum : int16_t { kError = 0, kWarning = 1, kInformation = 2, kCritical = 3 };

/// Buffer, section and title from the value of the switch B (absent: null).
struct BufferChoice {
  int16_t buffer = 3;
  std::u16string section = u"Default";
  bool tooLarge = false;  ///< a number above 15: buffer 3 is taken instead
};
BufferChoice bufferFromSwitch(const std::u16string* value);
std::u16string titleOfSection(const std::u16string& section);

/// A text as a whole number (nearest, a half to even), false when it is none or out of 16 bits.
bool readShort(const std::u16string& text, int16_t& out);

// ---- category words
int ListIndexFromWord(const std::u16string& word);
std::u16string WordFromListIndex(int index);
int16_t CategoryFromWord(const std::u16string& word);
std::u16string WordFromCategory(int16_t category);
const std::vector<std::u16string>& categoryItems();
const std::vector<std::u16string>& timeFormatItems();
const std::vector<std::u16string>& intervalItems();
const std::vector<std::u16string>& deletionItems();

/// The time-length check: accepts and normalises the text ("30min" becomes "30 min").
bool CheckTimeLength(std::u16string& text, const std::u16string& defaultUnit, const std::u16string& lower,
                     const std::u16string& upper);
/// The lines of a text split at CR LF, empty ones skipped; `position` is 1-based, 0 at the end.
std::u16string NextTextLine(const std::u16string& text, int32_t& position);

/// The option dialog's controls, as the dialog shows them.
struct OptionsForm {
  std::u16string caption;
  int popUpIndex = 2;
  int soundIndex = 2;
  std::u16string timeOutText = u"60";
  int timeFormatIndex = 0;
  int saveState = 0;                                                 ///< 0 unticked, 1 ticked, 2 greyed
  std::array<std::u16string, 3> saveFilter{u"All", u"All", u"All"};  ///< errors, warnings, information
  std::array<std::vector<std::u16string>, 3> saveFilterItems;
  std::u16string interval = u"1 h";
  std::u16string deletion = u"1 m";
  bool saveFrameEnabled() const { return saveState == 1; }
};

/// One grid row: six cells, the colour of cell 0 and the row's height.
struct GridRow {
  std::array<std::u16string, 6> cells;
  uint32_t colour = 0;  ///< 0xRRGGBB of cell 0, 0 for none
  int32_t height = 0;
};

class VEKviewMessageSub {
 public:
  VEKviewMessageSub(ViewerWindow& window, SoundPlayer& sounds);
  ~VEKviewMessageSub();
  VEKviewMessageSub(const VEKviewMessageSub&) = delete;
  VEKviewMessageSub& operator=(const VEKviewMessageSub&) = delete;

  /// What the start-up ended in.
  enum class StartResult { Running, OtherViewerRuns, ViewRefused, ClientRefused };
  StartResult ViewerStartUp(const std::u16string& commandLine);
  void SetViewFilter(int index);
  void FillFilterList(int index);
  void Shutdown();

  // ---- the list
  void ViewCallback();
  void RefillList();
  void AddMessageRow(int16_t category, const std::u16string& text, const std::u16string& event,
                     const std::u16string& application, const std::u16string& from, uint32_t time);
  int32_t TextRowHeight(const std::u16string& text, int column);
  void ClearList();
  void WriteEndMarker();
  void ScrollToEnd();
  void SetPause(bool state);
  void TogglePause() { SetPause(!pausePressed_); }
  void HoldPause();
  void ReleasePause();
  void PauseTick();
  void OnEnterCell();
  void SoundOnCategory(int16_t worst);
  void PopUpOnCategory(int16_t worst);
  void UpdateCaption();

  // ---- the options
  void InitOptionLists();
  void LoadOptions();
  bool SaveOptions();
  /// The option dialog's controls, which LoadOptions fills and SaveOptions takes.
  OptionsForm& options() { return options_; }

  // ---- the window's commands
  void ArrangeList();
  void SetAlwaysOnTop(bool on);
  void ToggleAlwaysOnTop();
  void CopySelection();
  void CopyAll();
  void DumpToFile();
  void SaveAs();
  std::u16string RowText(int row) const;
  /// "Machine:\VEKlogFiles" opened with the desktop's opener.
  bool ViewLogFolder();

  // ---- state, for the window and tests
  int16_t buffer() const { return buffer_; }
  const std::u16string& section() const { return section_; }
  const std::u16string& title() const { return title_; }
  const std::u16string& infoSwitch() const { return info_; }
  uint32_t view() const { return view_; }
  const std::vector<GridRow>& grid() const { return grid_; }
  int rowCount() const { return rowCount_; }
  int screenful() const { return screenful_; }
  bool draining() const { return draining_; }
  bool paused() const { return pausePressed_; }
  int pauseCountdown() const { return countdown_; }
  int16_t pauseTimeOut() const { return timeOut_; }
  int16_t soundCategory() const { return soundCategory_; }
  int16_t popUpCategory() const { return popUpCategory_; }
  bool alwaysOnTop() const { return alwaysOnTop_; }
  bool dateAndTime() const { return dateAndTime_; }
  const std::u16string& lastExportFile() const { return lastExport_; }
  uint32_t dumpCounter() const { return dumpCounter_; }
  /// Host path of the folder that "c:\" of the dump names stands for.
  static std::string dumpFolder();
  /// Writes the export file (temporary file renamed into place); false when it could not.
  bool writeExportFile(const std::u16string& path);

 private:
  std::u16string formatTime(uint32_t tsa) const;
  bool nextMessage(bool first, int16_t& category, std::u16string& text, std::u16string& event,
                   std::u16string& application, std::u16string& from, uint32_t& time);
  std::vector<std::u16string> clientNames();
  void putWarning(const std::u16string& text);
  void setGridTotal(int total);

  ViewerWindow& window_;
  SoundPlayer& sounds_;
  int16_t buffer_ = 3;
  std::u16string section_ = u"Default";
  std::u16string title_;
  std::u16string info_ = u"None";
  uint32_t view_ = 0;
  bool clientRegistered_ = false;
  std::u16string lastExport_ = u"C:\\Msg0001.Txt";
  uint32_t dumpCounter_ = 0;

  std::vector<GridRow> grid_;  ///< header, message rows, end row, spare rows
  int rowCount_ = 0;
  int screenful_ = 4;
  int32_t lineHeight_ = 195;
  int32_t rowMargin_ = 45;
  bool draining_ = false;
  bool programMove_ = false;
  bool painting_ = true;
  int countdown_ = 0;
  int16_t timeOut_ = 6;
  bool pausePressed_ = false;
  bool inSetPause_ = false;
  int16_t soundCategory_ = kError;
  int16_t popUpCategory_ = kError;
  bool dateAndTime_ = false;
  bool alwaysOnTop_ = false;
  OptionsForm options_;
};

/// The process's one viewer, whose ViewCallback the message system calls.
VEKviewMessageSub*& currentViewer();

}  // namespace vek::vekvmsg
