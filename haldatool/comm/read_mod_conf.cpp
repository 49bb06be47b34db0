// Read Module Configuration: the list, the read pass, Update Tool and Update Controller.
#include "haldacomm/read_mod_conf.h"

#include <charconv>
#include <cmath>

#include "haldamodel/value.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/vekcom.h"
#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "veknam/veknam.h"

namespace vek::halda {

namespace {

enum : int {
  kTextCaption = 10001,
  kTextFirstTitle = 10002,
  kTextFirstButton = 10010,
  kTextClose = 10015,
  kTextStop = 10016,
  kTextListFull = 10020,
  kTextReading = 10021,
  kTextRefused = 10022,
  kTextUnknownName = 10023,
  kTextReady1 = 10025,
  kTextReady2 = 10026,
  kTextEmpty = 10027,
  kTextNoneTicked = 10040,
  kTextAskWrite = 10041,
  kTextWriting = 10042,
  kTextAskTakeOver = 10050,
};
// Numbers for the host's Callback. In the read pass kCallRowRead comes with the entry number
// before a differing row is added, and false ends the pass. Update Tool asks kCallMayApply, sends
// kCallRowApply for each ticked row and then kCallRowsApplied. Update Controller asks
// kCallMayWrite before it starts and sends kCallWritten at its end, stopped or not.
enum : int16_t {
  kCallRowRead = 10001,
  kCallRowApply = 10002,
  kCallRowsApplied = 10003,
  kCallMayApply = 10004,
  kCallMayWrite = 10005,
  kCallWritten = 10006,
};
enum : int32_t { kLogic = 1, kByte = 2, kInteger = 3, kReal = 4, kText = 5 };
// kVPac variables are reached by page and cell, kBPac ones by their flat cell number and
// kTextClass ones by segment alone. The read pass reports another class in the row.
enum : int32_t { kVPac = 1, kBPac = 3, kTextClass = 4 };
constexpr uint32_t kNoMessage = 0x80000000;
constexpr const char* kCannotRegister = "Can not register in VEKname!";
/// Column widths of a row, in twips, and the width of a blank.
constexpr int kLabelColumn = 2520, kValueColumn = 1350;
constexpr double kBlankWidth = 45;
/// The width of a character where no window measures, in twips.
constexpr int kDefaultCharWidth = 105;

// Strips spaces and tabs at both ends but not line ends; a text of blanks alone becomes empty.
std::string trimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string realText(float value) { return ordinaryText(Variant(value), Separator::Point); }

/// The nearest whole number, kept within the range of the target.
template <typename T>
T whole(double value, double lo, double hi) {
  // Rounds first and limits before the cast, so 300 becomes 255 for a byte instead of wrapping
  // round to 44. A half goes to the even neighbour: 2.5 gives 2.
  const double r = roundHalfEven(value, 0);
  return T(r < lo ? lo : r > hi ? hi : r);
}

namespace VEKCOM = toolcommon::VEKCOM;

std::u16string wide(const std::string& text) { return cp::ansiToWide(text); }

/// The library's name service and request module.
class LibraryLine : public ReadModConfLine {
 public:
  // Lets go of an earlier client first, so at most one is held. The library reports success with
  // -1; after a failure client_ is null and Resolve refuses.
  bool RegisterClient(const std::string& projectDir) override {
    UnregisterClient();
    int32_t message = 0;
    if (VEKnameRegClient(projectDir.c_str(), &client_, 0, &message, 0) == -1) return true;
    client_ = nullptr;
    return false;
  }
  // Without a client nothing reaches the library, so a second call does no harm.
  void UnregisterClient() override {
    if (client_) VEKnameUnRegClient(&client_);
    client_ = nullptr;
  }
  bool Resolve(const std::string& name, VarAddress& addr) override {
    if (!client_) return false;
    int16_t pla = 0, ela = 0, segment = 0, cell = 0;
    int32_t type = 0, kind = 0, status = 0;
    if (!VEKnameObjNameToVarAddr(client_, name.c_str(), &pla, &ela, &segment, &cell, &type, &kind, kNoMessage, &status))
      return false;
    // The cell arrives as a signed 16-bit number. Going through uint16_t keeps the upper half
    // positive: -25536 becomes cell 40000.
    addr = {pla, ela, segment, int32_t(uint16_t(cell)), int16_t(type), int16_t(kind)};
    return true;
  }
  using C = VarAddress;
  // A page holds 60 cells, so flat cell 135 is page 2, cell 15.
  static int16_t page(const C& a) { return int16_t(a.cell / 60); }
  static int16_t cell(const C& a) { return int16_t(a.cell % 60); }
  bool ReadCellL(uint32_t p, const C& a, bool& v, uint32_t f, int32_t& e) override {
    return VEKCOM::ReadCellL(p, a.pla, a.ela, a.segment, page(a), cell(a), v, f, e, u"");
  }
  bool ReadCellX(uint32_t p, const C& a, uint8_t& v, uint32_t f, int32_t& e) override {
    return VEKCOM::ReadCellX(p, a.pla, a.ela, a.segment, page(a), cell(a), v, f, e, u"");
  }
  bool ReadCellI(uint32_t p, const C& a, int16_t& v, uint32_t f, int32_t& e) override {
    return VEKCOM::ReadCellI(p, a.pla, a.ela, a.segment, page(a), cell(a), v, f, e, u"");
  }
  bool ReadCellR(uint32_t p, const C& a, float& v, uint32_t f, int32_t& e) override {
    return VEKCOM::ReadCellR(p, a.pla, a.ela, a.segment, page(a), cell(a), v, f, e, u"");
  }
  bool ReadBitAt(uint32_t p, const C& a, bool& v, uint32_t f, int32_t& e) override {
    return VEKCOM::ReadBitAt(p, a.pla, a.ela, a.segment, a.cell, v, f, e, u"");
  }
  bool ReadByteAt(uint32_t p, const C& a, uint8_t& v, uint32_t f, int32_t& e) override {
    return VEKCOM::ReadByteAt(p, a.pla, a.ela, a.segment, a.cell, v, f, e, u"");
  }
  bool ReadWordAt(uint32_t p, const C& a, int16_t& v, uint32_t f, int32_t& e) override {
    return VEKCOM::ReadWordAt(p, a.pla, a.ela, a.segment, a.cell, v, f, e, u"");
  }
  bool ReadLongAt(uint32_t p, const C& a, float& v, uint32_t f, int32_t& e) override {
    return VEKCOM::ReadLongAt(p, a.pla, a.ela, a.segment, a.cell, v, f, e, u"");
  }
  bool ReadText(uint32_t p, const C& a, std::string& v, uint32_t f, int32_t& e) override {
    std::u16string text;
    const bool ok = VEKCOM::ReadText(p, a.pla, a.ela, a.segment, text, f, e, u"");
    // Converted even when the read failed; readEntry uses the text just when the result is true.
    v = cp::wideToAnsi(text);
    return ok;
  }
  bool WriteCellL(uint32_t p, const C& a, bool v, uint32_t f, int32_t& e) override {
    return VEKCOM::WriteCellL(p, a.pla, a.ela, a.segment, page(a), cell(a), v, f, e, u"");
  }
  bool WriteCellX(uint32_t p, const C& a, uint8_t v, uint32_t f, int32_t& e) override {
    return VEKCOM::WriteCellX(p, a.pla, a.ela, a.segment, page(a), cell(a), v, f, e, u"");
  }
  bool WriteCellI(uint32_t p, const C& a, int16_t v, uint32_t f, int32_t& e) override {
    return VEKCOM::WriteCellI(p, a.pla, a.ela, a.segment, page(a), cell(a), v, f, e, u"");
  }
  bool WriteCellR(uint32_t p, const C& a, float v, uint32_t f, int32_t& e) override {
    return VEKCOM::WriteCellR(p, a.pla, a.ela, a.segment, page(a), cell(a), v, f, e, u"");
  }
  bool WriteBitAt(uint32_t p, const C& a, bool v, uint32_t f, int32_t& e) override {
    return VEKCOM::WriteBitAt(p, a.pla, a.ela, a.segment, a.cell, v, f, e, u"");
  }
  bool WriteByteAt(uint32_t p, const C& a, uint8_t v, uint32_t f, int32_t& e) override {
    return VEKCOM::WriteByteAt(p, a.pla, a.ela, a.segment, a.cell, v, f, e, u"");
  }
  bool WriteWordAt(uint32_t p, const C& a, int16_t v, uint32_t f, int32_t& e) override {
    return VEKCOM::WriteWordAt(p, a.pla, a.ela, a.segment, a.cell, v, f, e, u"");
  }
  bool WriteLongAt(uint32_t p, const C& a, float v, uint32_t f, int32_t& e) override {
    return VEKCOM::WriteLongAt(p, a.pla, a.ela, a.segment, a.cell, v, f, e, u"");
  }
  bool WriteText(uint32_t p, const C& a, const std::string& v, uint32_t f, int32_t& e) override {
    return VEKCOM::WriteText(p, a.pla, a.ela, a.segment, wide(v), f, e, u"");
  }
  std::string ErrorText(int32_t error) override {
    // The two lowest bytes are passed separately: error 0x0203 gives 3 and then 2.
    return cp::wideToAnsi(VEKCOM::GetErrText(uint16_t(error & 0xFF), uint16_t((error >> 8) & 0xFF)));
  }

 private:
  VEKnameClient* client_ = nullptr;
};

}  // namespace

ReadModConfLine& LibraryReadModConfLine() {
  // Made at the first call and shared by its callers. It holds a single client, so registering for
  // a second pass would end the registration of the first.
  static LibraryLine line;
  return line;
}

// ---- the host's message boxes and settings

std::string ReadModConfHost::GetSetting(const std::string& section, const std::string& key, const std::string& def) {
  return cp::wideToAnsi(toolcommon::VEKintpDLL::GetProfileString(u"VEKsys.Ini", wide(section), wide(key), wide(def)));
}
void ReadModConfHost::SetSetting(const std::string& section, const std::string& key, const std::string& value) {
  toolcommon::VEKintp::SetProfileString(wide(section), wide(key), wide(value), u"VEKsys.Ini");
}
void ReadModConfHost::ShowMessage(const std::string& text) { toolcommon::GenSub1::ShowMessage(wide(text)); }
void ReadModConfHost::ShowInfo(const std::string& text) { toolcommon::VEKlibDLL::ShowInfo(wide(text)); }
bool ReadModConfHost::AskYesNo(const std::string& text) { return toolcommon::GenSub1::AskYesNo(wide(text)); }
void ReadModConfHost::Beep() { messageBeep(0); }
void ReadModConfHost::WaitPointer(bool on) { toolcommon::GenSub1::showWaitPointer(on); }

// ---- the list

void ReadModConfSub::AddParam(int16_t id, int16_t accessLevel, const std::string& label, const std::string& toolValue,
                              const std::string& toolText, const std::string& extraText, const std::string& varName,
                              int16_t mask) {
  if (EntryCount >= kMaxEntries) {
    host_.ShowMessage(host_.GetText(kTextListFull) + std::to_string(kMaxEntries) + ").");
    return;
  }
  // Entries are numbered from 1, which leaves 0 free to mark rows without an entry.
  ReadModConfEntry& e = Entries[size_t(++EntryCount)];
  // Clears what an earlier entry in this slot left behind, such as ReadOk and CtrlValue.
  e = {};
  e.Id = id;
  e.AccessLevel = accessLevel;
  e.Label = label;
  e.ToolValue = toolValue;
  e.ToolText = toolText;
  e.ExtraText = extraText;
  e.VarName = varName;
  e.Mask = mask;
}

// ---- the dialog

void ReadModConfSub::OpenDlg(const std::string& projectDir, ReadModConfWindow* window) {
  DialogOpen = true;
  ProjectDir = projectDir;
  window_ = window;
  // Remembered for the whole life of the dialog: CloseDlg switches editing on again by this value,
  // so a document that was read-only at the start is not opened for editing.
  ReadOnlyAtOpen = host_.EditorReadOnly();
  if (!ReadOnlyAtOpen) host_.SetEditEnabled(false);
  rows_.clear();
  status1_.clear();
  status2_.clear();
  setButtons(true, false);
  listsEnabled_ = false;
  closeCaption_ = host_.GetText(kTextClose);
  current_ = -1;
  closeAfterPass_ = false;
  state_ = State::Empty;
  refresh();
}

void ReadModConfSub::ShowDlg(const std::string& projectDir, ReadModConfWindow* window) {
  OpenDlg(projectDir, window);
  ReadNow();
}

// Finds the next ticked row from position on and moves position just past it, so repeated calls
// visit each ticked row once. With rows 1 and 3 of four ticked, a start at 0 gives position 2,
// then 4, then false.
bool ReadModConfSub::GetNextSelected(int& position, int& entry) const {
  for (int r = position < 0 ? 0 : position; r < int(rows_.size()); ++r) {
    if (!rows_[size_t(r)].Checked) continue;
    entry = rows_[size_t(r)].Entry;
    position = r + 1;
    return true;
  }
  position = int(rows_.size());
  return false;
}

void ReadModConfSub::SelectAll() {
  // Rows that carry a message or a failed read stay unticked, because there is no controller value
  // to take over. OnItemCheck keeps the same rule for single ticks.
  for (Row& r : rows_)
    if (r.Entry > 0 && Entries[size_t(r.Entry)].ReadOk) r.Checked = true;
  current_ = rows_.empty() ? -1 : 0;
  if (window_) window_->FocusList();
  refresh();
}

void ReadModConfSub::UnselectAll() {
  for (Row& r : rows_) r.Checked = false;
  current_ = rows_.empty() ? -1 : 0;
  if (window_) window_->FocusList();
  refresh();
}

void ReadModConfSub::OnItemCheck(int row, bool checked) {
  if (row < 0 || row >= int(rows_.size())) return;
  Row& r = rows_[size_t(row)];
  if (checked && !(r.Entry > 0 && Entries[size_t(r.Entry)].ReadOk)) {
    host_.Beep();
    r.Checked = false;
  } else {
    r.Checked = checked;
  }
  // Also needed after a refused tick, so that the window shows the row unticked again.
  refresh();
}

void ReadModConfSub::CloseOrStop() {
  // While a pass runs the button just clears Busy. The pass sees that at its next step and ends
  // through EndRead or EndWrite, which restore the buttons.
  if (Busy)
    Busy = false;
  else
    CloseDlg();
}

void ReadModConfSub::RequestClose() {
  if (Busy) {
    Busy = false;
    // The pass still works with the rows and the window, so closing waits for EndRead or EndWrite,
    // which look at this flag last.
    closeAfterPass_ = true;
  } else {
    CloseDlg();
  }
}

void ReadModConfSub::CloseDlg() {
  // Makes a second call harmless, for instance when unloading the window leads back here after the
  // dialog is marked closed.
  if (!DialogOpen) return;
  Busy = false;
  if (ReadModConfWindow* window = window_) {
    // Forgotten before Unload, so that a call coming back during the unloading finds no window and
    // does not store the size or unload a second time.
    window_ = nullptr;
    host_.SetSetting(kSection, "Height", std::to_string(window->Height()));
    host_.SetSetting(kSection, "Width", std::to_string(window->Width()));
    window->Unload();
  }
  if (!ReadOnlyAtOpen) host_.SetEditEnabled(true);
  DialogOpen = false;
  state_ = State::Closed;
}

void ReadModConfSub::StoredSize(int& width, int& height) {
  auto number = [&](const char* key, int def) {
    // Blanks go first because from_chars does not skip them. The whole remaining text must be a
    // number: " 640 " gives 640, while "640 px" or an empty setting gives the default.
    const std::string text = trimBlanks(host_.GetSetting(kSection, key, std::to_string(def)));
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : def;
  };
  height = number("Height", kDesignHeight);
  width = number("Width", kDesignWidth);
}

// Raises a size that is too small to the minimum and returns false when it changed either value,
// so the caller knows it has to resize.
bool ReadModConfSub::CheckSize(int& width, int& height) {
  bool fits = true;
  if (height < kMinHeight) height = kMinHeight, fits = false;
  if (width < kMinWidth) width = kMinWidth, fits = false;
  return fits;
}

// ---- rows

std::string ReadModConfSub::column(const std::string& text, int width) const {
  const int measured = window_ ? window_->TextWidth(text) : int(text.size()) * kDefaultCharWidth;
  if (measured > width) {
    // Cuts in proportion to the measured width, less a further tenth. Without a window 40
    // characters measure 4200 twips; for a column of 2520 that is 40 * 2520 / 4620 = 21.8, so 22
    // characters and the dots remain.
    const auto n = size_t(std::lround(double(text.size()) * width / (measured * 1.1)));
    return text.substr(0, n) + "...";
  }
  // Fills up with blanks of 45 twips: ten characters measure 1050 without a window, and the
  // missing 1470 of 2520 make 33 blanks.
  return text + std::string(size_t(std::lround((width - measured) / kBlankWidth)), ' ');
}

std::string ReadModConfSub::RowText(const std::string& label, const std::string& second, const std::string& third,
                                    const std::string& fourth) const {
  std::string row = column(label, kLabelColumn);
  // A row with just a second text, such as an error message, is not cut to the column width.
  if (third.empty() && fourth.empty()) return row + "\t" + second;
  return row + "\t" + column(second, kValueColumn) + "\t" + column(third, kValueColumn) + "\t" + fourth;
}

// Entry 0 marks a row that carries a message alone; such a row can not be ticked by SelectAll or
// OnItemCheck.
void ReadModConfSub::addRow(const std::string& text, int entry, bool checked) {
  rows_.push_back({text, entry, checked});
}

void ReadModConfSub::setButtons(bool readNow, bool rest) {
  enabled_[kReadNow] = readNow;
  for (Button b : {kSelectAll, kUnselectAll, kUpdateTool, kUpdateModule}) enabled_[b] = rest;
  // Stays enabled during a pass too, since the same button then stops it.
  enabled_[kCancel] = true;
}

void ReadModConfSub::refresh() {
  if (window_) window_->Refresh();
}

// Lets the window handle its events in the middle of a pass. This is how a click on Stop gets to
// clear Busy, so callers must look at Busy again afterwards.
void ReadModConfSub::pump() {
  refresh();
  if (window_) window_->ProcessEvents();
}

// ---- the read pass

void ReadModConfSub::ReadNow() {
  // EndRead is left out when BeginRead fails, because at that point nothing has been registered or
  // switched over.
  if (!BeginRead()) return;
  while (StepRead()) {
  }
  EndRead();
}

bool ReadModConfSub::BeginRead() {
  // Comes before any change of state, so a failed registration leaves the list and the buttons as
  // they were.
  if (!line_.RegisterClient(ProjectDir)) {
    host_.ShowMessage(kCannotRegister);
    return false;
  }
  host_.WaitPointer(true);
  Busy = true;
  state_ = State::Reading;
  status1_ = host_.GetText(kTextReading);
  status2_.clear();
  listsEnabled_ = false;
  rows_.clear();
  current_ = -1;
  setButtons(false, false);
  closeCaption_ = host_.GetText(kTextStop);
  // The number is fixed at the start, so entries added while events are handled do not join the
  // running pass.
  passCount_ = EntryCount;
  next_ = 1;
  refused_ = false;
  pump();
  return true;
}

bool ReadModConfSub::StepRead() {
  if (!Busy || next_ > passCount_) return false;
  // next_ moves on before the entry is read. False from readEntry means that the host refused a
  // row, not that a read failed.
  if (!readEntry(next_++)) {
    refused_ = true;
    return false;
  }
  // Busy is tested again because the pump in readEntry may have let a Stop through.
  return Busy && next_ <= passCount_;
}

// Reads one entry and adds a row when its value differs from the tool's or could not be read;
// equal values add none. False comes back just when the host refuses the row, so one unreadable
// variable does not end the pass.
bool ReadModConfSub::readEntry(int i) {
  ReadModConfEntry& e = Entries[size_t(i)];
  status2_ = e.Label;
  // Results of an earlier pass are wiped first, so a failed read can not show or offer an old
  // value.
  e.ReadOk = false;
  e.CtrlValue.clear();
  e.CtrlText.clear();
  VarAddress a;
  if (!line_.Resolve(e.VarName, a)) {
    e.CtrlText = host_.GetText(kTextUnknownName) + " (" + e.VarName + ")";
  } else {
    std::string raw;
    int32_t error = 0;
    bool tried = true, ok = false;
    // With a mask just its bits are shown: byte 165 with mask 15 gives "5". A mask of 0 means the
    // whole byte.
    auto byteText = [&](uint8_t b) { return std::to_string(e.Mask ? (b & e.Mask) : b); };
    if (a.dataClass == kVPac || a.dataClass == kBPac) {
      const bool v = a.dataClass == kVPac;
      bool l = false;
      uint8_t x = 0;
      int16_t n = 0;
      float r = 0;
      switch (a.dataType) {
        case kLogic:
          ok = v ? line_.ReadCellL(Port, a, l, kNoMessage, error) : line_.ReadBitAt(Port, a, l, kNoMessage, error);
          raw = l ? "1" : "0";
          break;
        case kByte:
          ok = v ? line_.ReadCellX(Port, a, x, kNoMessage, error) : line_.ReadByteAt(Port, a, x, kNoMessage, error);
          raw = byteText(x);
          break;
        case kInteger:
          ok = v ? line_.ReadCellI(Port, a, n, kNoMessage, error) : line_.ReadWordAt(Port, a, n, kNoMessage, error);
          raw = std::to_string(n);
          break;
        case kReal:
          ok = v ? line_.ReadCellR(Port, a, r, kNoMessage, error) : line_.ReadLongAt(Port, a, r, kNoMessage, error);
          raw = realText(r);
          break;
        default: tried = false; break;
      }
    } else if (a.dataClass == kTextClass) {
      if (a.dataType == kText)
        ok = line_.ReadText(Port, a, raw, kNoMessage, error);
      else
        tried = false, e.CtrlText = "Invalid data type for text variable: " + e.VarName;
    } else {
      tried = false;
      e.CtrlText = "Unkown data class for variable: " + e.VarName;
    }
    if (tried && ok) {
      e.ReadOk = true;
      e.CtrlValue = trimBlanks(raw);
      e.CtrlText = e.CtrlValue;
    } else if (tried && error != 0) {
      e.CtrlText = line_.ErrorText(error) + "!";
    }
    if (e.ReadOk) {
      // Numbers are compared by value and not by spelling, so "1" against "1.0" is no difference.
      // Texts are compared character by character.
      const bool differs =
          a.dataType == kText ? e.CtrlValue != e.ToolValue : leadingNumber(e.CtrlValue) != leadingNumber(e.ToolValue);
      if (differs) {
        // The host is asked before the row exists, so a refused row never shows in the list. An
        // accepted one starts ticked.
        if (!host_.Callback(kCallRowRead, std::to_string(i))) return false;
        addRow(RowText(e.Label, e.CtrlText, e.ToolText, e.ExtraText), i, true);
        current_ = int(rows_.size()) - 1;
      }
      pump();
      return true;
    }
  }
  // Reached when the name could not be resolved or nothing was read. The row shows the reason and
  // starts unticked.
  addRow(RowText(e.Label, e.CtrlText, {}, {}), i, false);
  current_ = int(rows_.size()) - 1;
  pump();
  return true;
}

void ReadModConfSub::EndRead() {
  line_.UnregisterClient();
  enabled_[kReadNow] = true;
  // A refusal is tested first: rows gathered before it stay visible, but the lists and update
  // buttons remain disabled. A pass that the user stopped goes on to the next branches with the
  // rows it has so far.
  if (refused_) {
    status1_ = host_.GetText(kTextRefused);
    status2_.clear();
    addRow(status1_, 0, false);
    state_ = State::Refused;
  } else if (!rows_.empty()) {
    enabled_[kSelectAll] = enabled_[kUnselectAll] = enabled_[kUpdateModule] = true;
    enabled_[kUpdateTool] = !ReadOnlyAtOpen;
    listsEnabled_ = true;
    current_ = 0;
    if (window_) window_->FocusList();
    status1_ = host_.GetText(kTextReady1);
    status2_ = host_.GetText(kTextReady2);
    state_ = State::Ready;
  } else {
    status1_ = host_.GetText(kTextEmpty);
    status2_.clear();
    addRow(status1_, 0, false);
    state_ = State::Empty;
  }
  closeCaption_ = host_.GetText(kTextClose);
  Busy = false;
  host_.WaitPointer(false);
  refresh();
  // Has to come last, since CloseDlg sets the closed state that the lines above would overwrite.
  if (closeAfterPass_) CloseDlg();
}

// ---- Update Tool

void ReadModConfSub::UpdateTool() {
  int position = 0, entry = 0;
  if (!GetNextSelected(position, entry)) {
    host_.ShowInfo(host_.GetText(kTextNoneTicked));
    return;
  }
  if (!host_.AskYesNo(host_.GetText(kTextAskTakeOver))) return;
  if (!host_.Callback(kCallMayApply, {})) return;
  // The first look just made sure that something is ticked and has moved past that row. Starting
  // again at 0 brings it back into the loop.
  position = 0;
  while (GetNextSelected(position, entry)) host_.Callback(kCallRowApply, std::to_string(entry));
  host_.SetModified();
  host_.Callback(kCallRowsApplied, {});
  CloseDlg();
}

// ---- Update Controller

void ReadModConfSub::UpdateController() {
  if (!BeginWrite()) return;
  while (StepWrite()) {
  }
  EndWrite();
}

// Ticks, the user's answer, the host's consent and the registration are checked in this order
// before any state changes, so each refusal leaves the dialog as it was.
bool ReadModConfSub::BeginWrite() {
  int position = 0, entry = 0;
  if (!GetNextSelected(position, entry)) {
    host_.ShowInfo(host_.GetText(kTextNoneTicked));
    return false;
  }
  if (!host_.AskYesNo(host_.GetText(kTextAskWrite))) return false;
  if (!host_.Callback(kCallMayWrite, {})) return false;
  if (!line_.RegisterClient(ProjectDir)) {
    host_.ShowMessage(kCannotRegister);
    return false;
  }
  host_.WaitPointer(true);
  Busy = true;
  state_ = State::Writing;
  listsEnabled_ = false;
  setButtons(false, false);
  closeCaption_ = host_.GetText(kTextStop);
  status1_ = host_.GetText(kTextWriting);
  // Counts rows from 0 here, whereas the read pass uses the same field for entry numbers from 1.
  next_ = 0;
  stopped_ = false;
  refresh();
  return true;
}

// Writes at most one ticked row per call and passes over the unticked ones. It still returns true
// after the last row; the next call then finds nothing and ends the loop.
bool ReadModConfSub::StepWrite() {
  while (Busy && next_ < int(rows_.size())) {
    const int row = next_++;
    if (!rows_[size_t(row)].Checked) continue;
    const int i = rows_[size_t(row)].Entry;
    status2_ = Entries[size_t(i)].Label;
    pump();
    current_ = row;
    // The first failure ends the pass. Rows written before it keep their new values in the
    // controller.
    if (!writeEntry(i)) {
      stopped_ = true;
      return false;
    }
    pump();
    return true;
  }
  // A Stop during the last row's pump counts as well, so the dialog then stays open although the
  // rows were written.
  if (!Busy) stopped_ = true;
  return false;
}

bool ReadModConfSub::writeEntry(int i) {
  const ReadModConfEntry& e = Entries[size_t(i)];
  VarAddress a;
  if (!line_.Resolve(e.VarName, a)) {
    host_.ShowMessage(host_.GetText(kTextUnknownName) + " (" + e.VarName + ")");
    return false;
  }
  // Used for the numeric types; a text variable gets ToolValue as it stands.
  const double number = leadingNumber(e.ToolValue);
  const bool v = a.dataClass == kVPac;
  int32_t error = 0;
  if (a.dataClass == kVPac || a.dataClass == kBPac) {
    switch (a.dataType) {
      case kLogic:
        return v ? line_.WriteCellL(Port, a, number != 0, 0, error) : line_.WriteBitAt(Port, a, number != 0, 0, error);
      case kByte: {
        auto value = whole<uint8_t>(number, 0, 255);
        if (e.Mask) {
          uint8_t current = 0;
          // The byte has to be read first to keep the bits outside the mask. If that fails nothing
          // is written and the pass stops.
          if (!(v ? line_.ReadCellX(Port, a, current, 0, error) : line_.ReadByteAt(Port, a, current, 0, error)))
            return false;
          // Only the bits of the mask change; the value's other bits never reach the byte.
          const auto mask = uint8_t(e.Mask);
          // With mask 0x0F, a value of 5 and 0xA3 in the controller, 0xA5 is written.
          value = uint8_t((value & mask) | (current & ~mask));
        }
        return v ? line_.WriteCellX(Port, a, value, 0, error) : line_.WriteByteAt(Port, a, value, 0, error);
      }
      case kInteger: {
        const auto value = whole<int16_t>(number, -32768, 32767);
        return v ? line_.WriteCellI(Port, a, value, 0, error) : line_.WriteWordAt(Port, a, value, 0, error);
      }
      case kReal:
        return v ? line_.WriteCellR(Port, a, float(number), 0, error)
                 : line_.WriteLongAt(Port, a, float(number), 0, error);
      // Nothing is written for an unknown type and the pass goes on. The read pass never sets
      // ReadOk for such a type.
      default: return true;
    }
  }
  if (a.dataClass == kTextClass && a.dataType == kText) return line_.WriteText(Port, a, e.ToolValue, 0, error);
  return true;
}

// After a full pass the dialog closes; after a stop or a failure it comes back ready, with its
// rows and ticks kept for another try.
void ReadModConfSub::EndWrite() {
  line_.UnregisterClient();
  host_.WaitPointer(false);
  if (!stopped_) {
    host_.Callback(kCallWritten, {});
    CloseDlg();
    return;
  }
  listsEnabled_ = true;
  setButtons(true, true);
  enabled_[kUpdateTool] = !ReadOnlyAtOpen;
  closeCaption_ = host_.GetText(kTextClose);
  status1_ = host_.GetText(kTextReady1);
  status2_ = host_.GetText(kTextReady2);
  // A write that failed leaves the dialog ready, not busy, so Close closes it again.
  Busy = false;
  state_ = State::Ready;
  refresh();
  // Sent after a stopped pass too, since some rows may already have reached the controller.
  host_.Callback(kCallWritten, {});
  if (closeAfterPass_) CloseDlg();
}

}  // namespace vek::halda
