// The run of a document: cursor, requests and answers, local steps, page transfers and the log.
#include "vektest/run.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/comclient.h"
#include "vekglib/host_path.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"
#include "vektest/forms.h"
#include "vektest/module1.h"

namespace vek::vektest {

namespace GenSub1 = toolcommon::GenSub1;
namespace VEKlibDLL = toolcommon::VEKlibDLL;

namespace {

// Runs a test document row by row: a cursor picks the next runnable row, which is either posted as
// a request or carried out locally. RunVEKline is the hub; it chooses a row and hands it to
// VEKlineSend or VEKtestBasic. A posted row continues when VEKlineRecieve gets its answer, a local
// one through the document's timer. lngRunMode (0 stopped, 1 running, 2 break) gates each step,
// while blnBusy and blnAwaitingAnswer tell whether a request is open. Break and stop change the
// mode first and then wait for that request. Page transfers also read or write code files.
constexpr int32_t kBlockSize = 168;
// Decoders get a buffer of exactly this length, filled up with blanks, so they can read fixed
// positions of a short answer.
constexpr size_t kAnswerBuffer = 121;

// Stands in while no clipboard is installed; its text lives only inside this process.
class MemoryClipboard : public Clipboard {
 public:
  bool Clear() override {
    text_.clear();
    return true;
  }
  bool GetText(std::u16string& text) override {
    text = text_;
    return true;
  }
  bool SetText(const std::u16string& text) override {
    text_ = text;
    return true;
  }

 private:
  std::u16string text_;
};

Clipboard*& installedClipboard() {
  static Clipboard* clipboard = nullptr;
  return clipboard;
}

std::u16string num(int64_t value) { return Utf16(std::to_string(value)); }

// Positions count from 1. One outside the string reads as a blank, 32, rather than failing.
uint8_t byteAt(const std::string& b, size_t position) {
  return position >= 1 && position <= b.size() ? uint8_t(b[position - 1]) : uint8_t(' ');
}

/// Keeps the loop waking while a wait polls a condition of its own.
class WakeTimer {
 public:
  WakeTimer() : timer_(VEKlibSetTimer(0, 0, 1, &WakeTimer::tick, 0, nullptr)) {}
  ~WakeTimer() {
    if (timer_) VEKlibKillTimer(timer_);
  }
  // Copying is ruled out because two owners would kill the same timer twice.
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

 private:
  static void tick(uintptr_t, uint32_t, uint32_t, void*) {}
  void* timer_;
};

/// One turn of the thread's loop, waiting a short while for something to arrive. The wait is
/// bounded: a window program's own pump may take the arrival out of the queue first.
void waitTurn() {
  VEKlibDoMsgQueue();
  VEKlibIdleMsgQueue();
}

/// The system's decimal separator.
char16_t decimalSeparator() {
  // A separator set in Output() wins over the C locale, and a full stop is the last resort.
  if (Output().DecimalSeparator) return Output().DecimalSeparator;
  const std::lconv* conv = std::localeconv();
  return conv && conv->decimal_point && conv->decimal_point[0] ? char16_t(uint8_t(conv->decimal_point[0])) : u'.';
}

/// The numeric value of an argument as a row.
int32_t rowOf(const std::u16string& text) { return int32_t(std::floor(NumericValue(text) + 0.5)); }

}  // namespace

OutputOptions& Output() {
  static OutputOptions options;
  return options;
}

Clipboard& TheClipboard() {
  static MemoryClipboard memory;
  Clipboard* installed = installedClipboard();
  return installed ? *installed : memory;
}

// Returns the clipboard installed before, so a caller can put it back. Null brings back the
// in-memory one. The object stays the caller's and must live as long as it is installed.
Clipboard* SetClipboard(Clipboard* clipboard) { return std::exchange(installedClipboard(), clipboard); }

// ---------------------------------------------------------------------------------------------
// Start and end

cRun::cRun(frmDocument& document)
    : doc_(document), grid_(document.vaSpread1()), lines_(document.Lines()), exec_(document.Executer()) {
  // Goes out with each posted request, next to the row number.
  lngDocKey = int32_t(NumericValue(doc_.Key));
  lngCrtb = VEKcomAllocateCrtb(kBlockSize);
  // The callbacks capture this object, which is why the destructor has to take them out again.
  exec_.SetAnswerRoutine([this](int32_t row) { VEKlineRecieve(row); });
  exec_.SetIfParser([this](cExecute&, const std::u16string& x, int32_t q) { return ParseIfLine(x, q); });
  doc_.SetRunStep([this] { RunVEKline(); });
  doc_.Runner = this;
}

cRun::~cRun() {
  // Stopping comes first, while the answer routine is still installed, so that a request still
  // open can finish normally. Only then are the callbacks removed.
  VEKLineStop();
  // Another run may have taken over the document since; its registration is left alone.
  if (doc_.Runner == this) doc_.Runner = nullptr;
  doc_.Timer1().SetEnabled(false);
  doc_.SetRunStep({});
  exec_.SetAnswerRoutine({});
  exec_.SetIfParser({});
  // A block whose answer never came stays with the server (waitIdle gave it up).
  if (lngCrtb && !Busy()) VEKcomDeallocCrtb(lngCrtb, kBlockSize);
}

void cRun::setCaption(const char16_t* suffix) {
  // Built from the saved caption, so the suffixes replace each other: "Test (Running)" becomes
  // "Test (Break)" and not "Test (Running) (Break)".
  doc_.Caption = strSavedCaption + suffix;
  doc_.RunStateChanged(lngRunMode);
}

void cRun::answerColors(int32_t row) {
  // lngShownLine is 0 until the first row has been shown, and there is no such row to colour.
  if (row < 1) return;
  grid_.SetBackColor(ColResult, row, AnswerBG);
  grid_.SetForeColor(ColResult, row, AnswerFG);
}

// ---------------------------------------------------------------------------------------------
// The run

void cRun::Execute(int32_t WToRun, int32_t NoOfTimes, const std::u16string& LogFile, int32_t NoOfRetries,
                   bool StepMode) {
  if (bindingCheck_ && !bindingCheck_()) return;
  // Set before the mode is looked at, so a call during a run or a break still switches stepping on
  // or off.
  blnStepMode = StepMode;
  if (lngRunMode == 1) return;
  // In break the cursor row is already marked but not yet carried out, as both step methods refuse
  // to work outside mode 1. Continuing therefore starts that same row instead of moving on.
  if (lngRunMode == 2) {
    // A block given up after its wait may have had no successor: the continue tries again.
    if (!haveBlock()) return;
    lngRunMode = 1;
    setCaption(u" (Running)");
    if (const cLine* line = lines_.Item(lngRunLine)) {
      if (line->CommandLen <= 0)
        VEKtestBasic(lngRunLine);
      else
        VEKlineSend(lngRunLine);
    }
    return;
  }
  if (!haveBlock()) return;
  lines_.ClearRunOnceFlag();
  const int32_t rows = grid_.MaxRows();
  if (lines_.Count() < rows) lines_.Add(rows - lines_.Count());
  exec_.Evaluate(1, rows);
  // IF rows depend on the rows around them, so they are marked for a second evaluation once all
  // rows have been through the first.
  lines_.SetAllBasicIfDirty();
  exec_.Evaluate(1, rows);
  hooked_ = Form1::instance().InstallResultHook();
  grid_.SetReadOnlyMode(true);
  strSavedCaption = doc_.Caption;
  lngRunMode = 1;
  setCaption(u" (Running)");
  // With 1 the run covers the selected block, or the current row when there is no selection; any
  // other value runs the whole grid.
  if (WToRun != 1) {
    lngStartRow = 1;
    lngEndRow = rows;
  } else if (!grid_.SelectedBlock(lngStartRow, lngEndRow)) {
    lngStartRow = lngEndRow = grid_.Row();
  }
  // The cursor starts on the last row, so entering the first pass already counts as one wrap. For
  // two passes the limit is 3: the count is 1 at the start, 2 after the first pass and 3, the
  // stop, after the second. Zero or a negative number sets no limit.
  lngPassLimit = NoOfTimes > 0 ? NoOfTimes + 1 : NoOfTimes;
  lngPassCount = 0;
  strLogFile =
      Module1::ReplaceText(LogFile, u"%FileName%", VEKlibDLL::RemoveExtension(VEKlibDLL::GetFilePart(doc_.FileName)));
  openLog();
  lngRetries = NoOfRetries;
  lngRunLine = 0;
  lngShownLine = 0;
  blnLastAnswerError = false;
  blnJumpPending = false;
  // Entering break before the first step makes RunVEKline mark the first row and leave it waiting
  // for the next Execute.
  if (blnStepMode) VEKLineBreak();
  RunVEKline();
}

bool cRun::haveBlock() {
  // No request may go to a missing block: a run without one is refused, the next tries again.
  if (!lngCrtb) lngCrtb = VEKcomAllocateCrtb(kBlockSize);
  if (lngCrtb) return true;
  showMessageBox("No request block can be had for the run: the shared memory is exhausted.", "VEKtest",
                 kMbOk | kMbIconExclamation);
  return false;
}

// Moves the cursor to the next runnable row and starts it. In break mode the row is only shown,
// because the method it is handed to returns at once.
void cRun::RunVEKline() {
  if (lngRunMode == 0) return;
  // A document without rows has nothing the cursor could come round to.
  if (lngEndRow < 1 || lngStartRow > lngEndRow) {
    VEKLineStop();
    return;
  }
  // Zero means that no row has run yet; from the last row, the first advance wraps to the start
  // row. Later calls give the previous row its normal answer colours, unless an error has coloured
  // it.
  if (lngRunLine == 0)
    lngRunLine = lngEndRow;
  else if (!blnLastAnswerError)
    answerColors(lngShownLine);
  const int32_t entry = lngRunLine;
  bool seenOnce = false;
  for (;;) {
    // A pending jump replaces the normal advance. A target below 1 becomes row 1, and one past the
    // end wraps like any other advance.
    if (blnJumpPending) {
      lngRunLine = lngJumpTarget < 1 ? 1 : lngJumpTarget;
      blnJumpPending = false;
    } else {
      ++lngRunLine;
    }
    if (lngRunLine > lngEndRow) {
      // Answers are logged with tabs between them, so this line break puts each pass on its own
      // line. The wrap that opens the first pass writes one too.
      if (blnLogOpen) writeLog(u"\r\n");
      lngRunLine = lngStartRow;
      if (lngPassLimit > 0 && ++lngPassCount == lngPassLimit) {
        VEKLineStop();
        return;
      }
    }
    // Ends the run when nothing is left to do. The first return to the entry row is let through,
    // since a jump may land there before other rows have been tried; the second shows that the
    // search is going in circles. With rows 1 to 3 empty and entry 3, it passes 1, 2, 3, 1, 2 and
    // stops at 3.
    if (lngRunLine == entry) {
      if (seenOnce) {
        VEKLineStop();
        return;
      }
      seenOnce = true;
    }
    const cLine* line = lines_.Item(lngRunLine);
    // Runnable means having a local command or request bytes, and not being a run-once row that
    // has already had its turn.
    if (line && (line->BasicCommand != 0 || line->CommandLen != 0) && !(line->RunOnce && line->HasRunOnce)) break;
  }
  cLine* line = lines_.Item(lngRunLine);
  // Set as soon as the row is chosen, even in break. A new run clears it through ClearRunOnceFlag;
  // continuing after a break does not.
  if (line->RunOnce) line->HasRunOnce = true;
  exec_.SetRunCursor(lngRunLine);
  lngShownLine = lngRunLine;
  grid_.SetBackColor(ColResult, lngRunLine, RunCurBG);
  grid_.SetForeColor(ColResult, lngRunLine, RunCurFG);
  if (lngRunMode == 2) {
    ScrollRowIntoView(grid_, lngRunLine);
    grid_.SetRow(lngRunLine);
    grid_.SetCol(ColResult);
    grid_.SetActiveCell();
  }
  if (line->CommandLen <= 0)
    VEKtestBasic(lngRunLine);
  else
    VEKlineSend(lngRunLine);
}

// Reports a request that could not be sent and ends the run. The waiting flags must be cleared
// before VEKLineStop, which would otherwise wait for an answer that cannot come, and the error
// flag keeps the stop from painting over the error colours.
void cRun::failSend(const std::u16string& text) {
  exec_.SetRunCursor(lngRunLine);
  exec_.MarkComError(text);
  blnLastAnswerError = true;
  blnAwaitingAnswer = false;
  blnBusy = false;
  VEKlibDoMsgQueue();
  VEKLineStop();
}

void cRun::VEKlineSend(int32_t lngLine) {
  if (lngRunMode != 1) return;
  cLine* line = lines_.Item(lngLine);
  if (!line) return;
  // Both flags are raised before the request goes out, so an answer that arrives early finds the
  // run expecting it.
  blnBusy = true;
  blnAwaitingAnswer = true;
  std::string request = line->Command.substr(0, size_t(std::max(line->CommandLen, 0)));
  // These two codes in the third byte carry a page out of a file. The first five bytes stay as the
  // request's head and 120 page bytes follow, hence the length 125. The file is read again on each
  // pass, because only the head of the old command is kept.
  if (line->TypeOfAnswer == kAnswerPageTransfer && request.size() >= 5 &&
      (uint8_t(request[2]) == 140 || uint8_t(request[2]) == 143)) {
    std::string page;
    if (!ReadLoadPage(line->Command, line->BasicArgument, page)) {
      failSend(u"LOADx file error.");
      return;
    }
    line->Command = line->Command.substr(0, 5) + page;
    line->CommandLen = 125;
    request = line->Command;
  }
  // A refused request leaves the block's previous one in it: nothing may be posted then.
  if (!lngCrtb || !VEKcomSetData(lngCrtb, reinterpret_cast<const uint8_t*>(request.data()), int32_t(request.size()),
                                 lngRetries & 0xFF, 0x80000000u, "VEKtest")) {
    failSend(u"VEKcom parameter error.");
    return;
  }
  // The row travels with the request, and VEKlineRecieve compares it with the cursor when the
  // answer arrives.
  if (!VEKcomPostResult(lngCrtb, Form1::instance().hWnd(), uint32_t(lngDocKey), uint32_t(lngLine))) {
    failSend(u"VEKcom parameter error.");
    return;
  }
  // Posting is over, but blnAwaitingAnswer stays set until the answer is read or given up.
  blnBusy = false;
}

// Keeps the message loop turning until the open request is answered, or until answerGiveUp_ has
// passed. Answers arrive through that loop, so VEKlineRecieve runs inside this wait and can change
// the cursor and the flags.
void cRun::waitIdle() {
  if (!Busy()) return;
  // Without it, a turn of the loop could sleep past the deadline when no message arrives.
  WakeTimer wake;
  const auto until = std::chrono::steady_clock::now() + answerGiveUp_;
  while (Busy()) {
    if (std::chrono::steady_clock::now() >= until) {
      // The server may still write the old block: it is left to it, never freed here.
      lngCrtb = VEKcomAllocateCrtb(kBlockSize);
      exec_.SetRunCursor(lngRunLine);
      exec_.MarkComError(cExecute::ComErrText(2));
      blnLastAnswerError = true;
      blnBusy = false;
      blnAwaitingAnswer = false;
      break;
    }
    waitTurn();
  }
}

void cRun::VEKLineBreak() {
  if (lngRunMode != 1) return;
  // The mode changes before the wait. An answer that arrives during it is still shown, and
  // RunVEKline then marks the next row without starting it.
  lngRunMode = 2;
  waitIdle();
  setCaption(u" (Break)");
}

void cRun::VEKLineStop() {
  if (lngRunMode == 0) return;
  // With the mode at 0 before the wait, a late answer is still read and logged but starts no
  // further row. The log is closed at the end for the same reason.
  lngRunMode = 0;
  waitIdle();
  doc_.Caption = strSavedCaption;
  grid_.SetReadOnlyMode(false);
  doc_.RunStateChanged(lngRunMode);
  // The line that last showed the run cursor, not the row a wrap moved the cursor to: that row
  // keeps the colours of its own answer.
  if (!blnLastAnswerError) answerColors(lngShownLine);
  if (hooked_) Form1::instance().RemoveResultHook();
  hooked_ = false;
  doc_.Timer1().SetEnabled(false);
  if (blnLogOpen) closeLog();
}

std::u16string cRun::LogFile() const { return strLogFile == u"CLIPBOARD" ? std::u16string() : strLogFile; }

// ---------------------------------------------------------------------------------------------
// The log

void cRun::openLog() {
  blnLogOpen = false;
  blnLogToClipboard = false;
  if (strLogFile.empty()) return;
  if (UpperCase(strLogFile) == u"CLIPBOARD") {
    blnLogToClipboard = true;
    blnLogOpen = true;
    // The clipboard can be held by another program for a moment, so clearing is tried up to 20
    // times with messages handled in between.
    for (int i = 0; i < 20 && !TheClipboard().Clear(); ++i) VEKlibDoMsgQueue();
    return;
  }
  const std::u16string path = VEKlibDLL::TransVirtDrive(strLogFile, 0);
  logPath_ = files::toHostPath(toolcommon::toAnsi(path));
  std::ofstream out(logPath_, std::ios::binary | std::ios::trunc);
  // A log that cannot be opened is reported, and the run goes on without one.
  if (!out) {
    showMessageBox("Can't open log file: " + toolcommon::toAnsi(path), "VEKtest", kMbOk);
    return;
  }
  blnLogOpen = true;
}

// Appends by reading the whole clipboard text and setting it again with the addition, up to 20
// tries. A file is opened and closed for each piece, so no handle stays open between answers.
void cRun::writeLog(const std::u16string& text) {
  if (!blnLogOpen) return;
  if (blnLogToClipboard) {
    for (int i = 0; i < 20; ++i) {
      std::u16string now;
      if (TheClipboard().GetText(now) && TheClipboard().SetText(now + text)) return;
      VEKlibDoMsgQueue();
    }
    return;
  }
  std::ofstream(logPath_, std::ios::binary | std::ios::app) << toolcommon::toAnsi(text);
}

void cRun::closeLog() {
  blnLogOpen = false;
  blnLogToClipboard = false;
}

// ---------------------------------------------------------------------------------------------
// Answers

void cRun::VEKlineRecieve(int32_t lngRow) {
  // Only the answer the run waits for is read: a block given up after its wait still completes
  // later, and its message must not be taken for the answer of the block now in use.
  if (!blnAwaitingAnswer || lngRow != lngRunLine) return;
  blnBusy = true;
  const cLine* line = lines_.Item(lngRow);
  grid_.SetCol(ColResult);
  uint8_t answer[128] = {};
  uint16_t length = 0, comError = 0, modError = 0;
  VEKcomGetData(lngCrtb, answer, &length, &comError, &modError);
  // The reported length is held to the 128 bytes of the local array before it is used for copying.
  const int32_t n = std::min<int32_t>(length, 128);
  std::string bytes(reinterpret_cast<const char*>(answer), size_t(n));
  std::string buffer = bytes.substr(0, kAnswerBuffer);
  buffer.resize(kAnswerBuffer, ' ');
  grid_.SetRow(lngRow);
  exec_.SetRunCursor(lngRow);
  if (comError || modError) {
    // Every code counts, high-bit ones too; the module's error wins.
    const std::u16string text = modError ? cExecute::ModErrText(modError) : cExecute::ComErrText(comError);
    if (modError)
      exec_.MarkModError(text);
    else
      exec_.MarkComError(text);
    if (blnLogOpen) writeLog(text + u"\t");
    blnLastAnswerError = true;
    grid_.SetText(ColReceive, lngRow, {});
  } else if (line) {
    bool unchanged = false;
    const std::u16string text = ResultText(line->TypeOfAnswer, buffer, n, unchanged);
    if (!unchanged) grid_.SetText(ColResult, lngRow, text);
    // These two codes bring a page in from the other side; its bytes go to the file named in the
    // row's argument.
    if (line->TypeOfAnswer == kAnswerPageTransfer && line->Command.size() >= 5 &&
        (uint8_t(line->Command[2]) == 13 || uint8_t(line->Command[2]) == 16) &&
        !StoreReadPage(line->Command, line->BasicArgument, buffer))
      exec_.MarkComError(u"READx File error");
    if (blnLogOpen) writeLog(grid_.Text(ColResult, lngRow) + u"\t");
    blnLastAnswerError = false;
    grid_.SetText(ColReceive, lngRow, cExecute::StringToHexString(bytes, n));
  }
  // Both flags must fall before the step-mode break, whose waitIdle would otherwise wait for the
  // answer being handled right here.
  blnBusy = false;
  blnAwaitingAnswer = false;
  if (blnStepMode) VEKLineBreak();
  // Also called in break mode, where it moves the marker to the next row without starting it.
  if (lngRunMode != 0) RunVEKline();
}

// Turns an answer into the text of the result column, by the row's answer kind. For numbers the
// Output() switches choose decimal, hex or both, joined by " ;  ". An unknown kind sets unchanged,
// and the caller leaves the cell as it was.
std::u16string cRun::ResultText(int32_t kind, const std::string& buffer, int32_t n, bool& unchanged) {
  const OutputOptions& o = Output();
  unchanged = false;
  const int32_t shown = std::min<int32_t>(n, int32_t(buffer.size()));
  std::u16string h;
  if (o.HexOutput) h = (o.DecimalOutput ? u" ;  " : u"") + cExecute::StringToHexString(buffer, shown);
  switch (kind) {
    case kAnswerLogic:
    case kAnswerByte: return (o.DecimalOutput ? num(byteAt(buffer, 1)) : u"") + h;
    case kAnswerInteger: {
      // The two bytes of the value shown high byte first.
      if (o.HexOutput && shown >= 2) {
        // The last five characters are two hex pairs with a blank between them. They are swapped,
        // so bytes received as "34 12" show as "12 34".
        const size_t at = h.size() - 5;
        h = h.substr(0, at) + h.substr(at + 3, 2) + u" " + h.substr(at, 2);
      }
      return (o.DecimalOutput ? Module1::BytesToIntegerText(buffer) : u"") + h;
    }
    case kAnswerReal: return (o.DecimalOutput ? Module1::BytesToFloatText(buffer) : u"") + h;
    case kAnswerText: return GenSub1::OemToChar(toolcommon::fromAnsi(buffer));
    case kAnswerAck: return u"Ok!";
    case kAnswerSystemStatus: return SystemStatusText(buffer);
    case kAnswerTaskStatus: return TaskStatusText(buffer);
    case kAnswerIdentity: return IdentityText(buffer);
    case kAnswerDPacStatus: return DPacStatusText(buffer);
    case kAnswerTaskDump:
    case kAnswerDump: return n <= 0 ? u"Ok!" : cExecute::StringToHexString(buffer, shown);
    case kAnswerPageTransfer: return u"Ok!";
    default: unchanged = true; return {};
  }
}

// Each v(n) is the nth byte of the answer in decimal. The order of the text differs from that of
// the bytes; for example, the total at position 2 follows the free amount at position 3.
std::u16string cRun::SystemStatusText(const std::string& b) {
  const auto v = [&](size_t i) { return num(byteAt(b, i)); };
  std::u16string cpu;
  switch (byteAt(b, 1)) {
    case 31: cpu = u"8031"; break;
    case 32: cpu = u"8032"; break;
    case 51: cpu = u"C515C"; break;
    case 55: cpu = u"80552"; break;
    default: cpu = u"Unknown (" + v(1) + u")";
  }
  return u"Conventional memory: Free: " + v(3) + u", Total: " + v(2) + u"\r\nCPU = " + cpu +
         u", Internal Stack size: " + v(4) + u"\r\nNumber of Tasks: " + v(5) + u" , Dpacs: " + v(6) + u", Qpacs: " +
         v(11) + u", Texts: " + v(7) + u"\r\nMax number of Tasks: " + v(9) + u", Dpacs: " + v(10) + u", Texts: " +
         v(12) + u"\r\nNumber of System Tasks: " + v(8);
}

std::u16string cRun::TaskStatusText(const std::string& b) {
  const auto v = [&](size_t i) { return num(byteAt(b, i)); };
  const uint8_t state = byteAt(b, 1);
  std::u16string text;
  switch (state) {
    // Leaves without the detail lines, which the other states all get.
    case 0: return u"Not loaded";
    case 128: text = u"Loading"; break;
    case 132: text = u"Installation error"; break;
    case 192:
    case 208: text = u"Not running"; break;
    case 194: text = u"Idle"; break;
    case 195: text = u"Executing"; break;
    case 202:
    case 203: text = u"Waiting"; break;
    case 210: text = u"Idle (Dev)"; break;
    case 211: text = u"Executing (Dev)"; break;
    case 218:
    case 219: text = u"Waiting (Dev)"; break;
    case 224: text = u"Break"; break;
    case 225: text = u"Executing in step"; break;
    case 232:
    case 233: text = u"Waiting in step"; break;
    case 240: text = u"Break (Dev)"; break;
    case 241: text = u"Executing in step (Dev)"; break;
    case 248:
    case 249: text = u"Waiting in step (Dev)"; break;
    default: text = u"Unknown status: " + v(1);
  }
  const uint8_t priority = byteAt(b, 5), cycle = byteAt(b, 6);
  std::u16string c;
  // The cycle byte has three readings. Priority 0 shows it as it is, in "te". Otherwise it counts
  // tenths of a second: 5 gives "500 ms", 25 gives "2.5 s" and 30 gives "3 s", with the decimal
  // left out when it is zero.
  if (priority == 0) {
    c = v(6) + u" te";
  } else if (cycle < 10) {
    c = num(cycle * 100) + u" ms";
  } else {
    c = num(cycle / 10);
    if (cycle % 10) c += std::u16string(1, decimalSeparator()) + num(cycle % 10);
    c += u" s";
  }
  return text + u"\r\n  Lost Cycles: " + v(2) + u"\r\n  Free CPU Power: " + v(3) + u"%\r\n  Pri: " + v(5) +
         u", Cycle: " + c + u"\r\n  Apacs: " + v(7) + u", " + v(8) + u", " + v(9) + u", " + v(10) +
         u"\r\n  Error Stack: " + v(4);
}

std::u16string cRun::IdentityText(const std::string& b) {
  // Padding to 11 characters keeps the fixed positions below valid for a short answer. In "1234
  // 567890" the model number is "1234", the version "5.6780" and the variant "9"; the fifth
  // character is not used.
  const std::u16string t = toolcommon::fromAnsi(b.size() >= 11 ? b.substr(0, 11) : b + std::string(11 - b.size(), ' '));
  return u"Model: " + VEKlibDLL::ModelNumberToName(t.substr(0, 4)) + u", Version: " + t.substr(5, 1) + u"." +
         t.substr(6, 3) + t.substr(10, 1) + u", Variant: " + t.substr(9, 1);
}

std::u16string cRun::DPacStatusText(const std::string& b) {
  std::u16string text = u"Size: " + num(byteAt(b, 1)) + u" segments\r\nUsed by Tasks: ";
  // One bit per task, low byte first. Bytes 5 and 1 make 0x105, which lists the tasks 0,2,8.
  const uint32_t mask = uint32_t(byteAt(b, 2)) | uint32_t(byteAt(b, 3)) << 8;
  bool first = true;
  for (int i = 0; i < 16; ++i) {
    if (!(mask & (1u << i))) continue;
    if (!first) text += u",";
    text += num(i);
    first = false;
  }
  text += u"\r\n";
  // The values 253 to 255 are markers; smaller ones are the number of variables that follow.
  const uint8_t count = byteAt(b, 4);
  if (count == 253) {
    text += u"This DPac is empty.";
  } else if (count == 254) {
    text += u"This is a BPac.";
  } else if (count == 255) {
    text += u"This is a ComPac.";
  } else {
    text += u"Variable structure: ";
    static const char16_t letters[] = u"LXIR";
    for (int i = 0; i < count; ++i) {
      const uint8_t byte = byteAt(b, size_t(5 + i / 4));
      // Four variables share a byte, two bits each, from the top down. The byte 0x1B is 00 01 10
      // 11 and gives "LXIR".
      text += letters[(byte >> (6 - 2 * (i % 4))) & 3];
    }
  }
  return text + u".";
}

// ---------------------------------------------------------------------------------------------
// Local steps

void cRun::jump(int32_t target) {
  blnJumpPending = true;
  lngJumpTarget = target;
}

// Carries out a row that needs no request. The next row is left to the timer instead of being
// called from here, so a long loop of local rows does not nest one call inside another.
void cRun::VEKtestBasic(int32_t lngLine) {
  if (lngRunMode != 1) return;
  const cLine* line = lines_.Item(lngLine);
  if (!line) return;
  grid_.SetRow(lngLine);
  grid_.SetCol(ColResult);
  const auto result = [&](const std::u16string& text) { grid_.SetText(ColResult, lngLine, text); };
  const auto now = [](const char* format) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    if (const std::tm* at = std::localtime(&t)) local = *at;
    char text[64] = {};
    std::strftime(text, sizeof text, format, &local);
    return toolcommon::fromAnsi(text);
  };
  switch (line->BasicCommand) {
    case kBasicBreak:
      VEKLineBreak();
      result(u"Ok!");
      break;
    case kBasicDate: result(now("%x")); break;
    // Reached when the IF branch has run to its end. ParseIfLine has put the row after ENDIF into
    // the argument, so the ELSE branch is skipped.
    case kBasicElse: jump(rowOf(line->BasicArgument)); break;
    case kBasicEnd:
      VEKLineStop();
      result(u"Ok!");
      break;
    case kBasicEndIf: break;
    case kBasicGoto:
      result(u"Ok!");
      jump(rowOf(line->BasicArgument));
      break;
    case kBasicIf:
    case kBasicIfNot: {
      // The left side is the text now shown in the result column of the value row, so it reflects
      // that row's latest answer.
      const std::u16string t = grid_.Text(ColResult, line->BasicIfValueLine);
      grid_.SetRow(lngLine);
      const std::u16string& a = line->BasicArgument;
      if (a.empty()) break;
      bool holds = false;
      // Both sides are compared as text, character by character: "10" counts as smaller than "9".
      switch (line->BasicIfOperator) {
        case 1: holds = t == a; break;
        case 2: holds = t != a; break;
        case 3: holds = t >= a; break;
        case 4: holds = t <= a; break;
        case 5: holds = t < a; break;
        case 6: holds = t > a; break;
        default: holds = false;
      }
      // True when the branch must not run: IF with a failed condition, or IFNOT with one that
      // holds. The jump goes to the row after ELSE if there is one, otherwise to the row after
      // ENDIF.
      if (holds != (line->BasicCommand == kBasicIf))
        jump(line->BasicElseLine > 0 ? line->BasicElseLine : line->BasicEndIfLine);
      break;
    }
    case kBasicJump:
      result(u"Ok!");
      // The argument is relative to this row: -2 on row 5 leads to row 3.
      jump(lngLine + rowOf(line->BasicArgument));
      break;
    case kBasicTime: result(now("%X")); break;
    case kBasicWait:
      WaitSeconds(float(NumericValue(line->BasicArgument)));
      result(u"Ok!");
      break;
    default: break;
  }
  blnLastAnswerError = false;
  VEKlibDoMsgQueue();
  if (blnStepMode) VEKLineBreak();
  if (lngRunMode != 0) doc_.Timer1().SetEnabled(true);
  VEKlibDoMsgQueue();
}

// Messages are handled during the wait, so a break or stop can arrive and end it early. Zero,
// negative and NaN values return at once.
void cRun::WaitSeconds(float s) {
  if (!(s > 0)) return;
  WakeTimer wake;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(double(s));
  while (lngRunMode == 1 && std::chrono::steady_clock::now() < until) waitTurn();
}

// Prepares an IF row at evaluation time: it splits the condition into operator and value, finds
// the row whose result is compared, and works out the jump targets that VEKtestBasic uses later.
// Returns the value, or an empty text after marking the error.
std::u16string cRun::ParseIfLine(const std::u16string& condition, int32_t q) {
  cLine* self = lines_.Item(q);
  if (!self) return {};
  // Cleared first, so that a condition that fails to parse leaves no targets from an earlier one.
  self->BasicElseLine = self->BasicEndIfLine = self->BasicIfOperator = self->BasicIfValueLine = 0;
  const auto fail = [&](const char16_t* message) {
    exec_.MarkEvalErrorAt(message, q);
    return std::u16string();
  };
  const std::u16string x = TrimBlanks(condition);
  struct Spelling {
    const char16_t* text;
    int32_t op;
  };
  // The two-character spellings must come before the single ones. Otherwise "<=5" would match "<"
  // and leave "=5" as the value.
  static const Spelling spellings[] = {{u"><", 2}, {u"<>", 2}, {u">=", 3}, {u"=>", 3}, {u"<=", 4},
                                       {u"=<", 4}, {u"=", 1},  {u"<", 5},  {u">", 6}};
  int32_t op = 0;
  std::u16string value;
  for (const Spelling& s : spellings) {
    const std::u16string spelling = s.text;
    if (x.compare(0, spelling.size(), spelling) == 0) {
      op = s.op;
      value = x.substr(spelling.size());
      break;
    }
  }
  if (!op) return fail(u"Unknown logic operator");
  if (value.empty()) return fail(u"Value missing");
  int32_t valueLine = 0;
  // Searches upwards, so the nearest earlier row of answer kind 1 to 5 supplies the value.
  for (int32_t r = q - 1; r >= 1 && !valueLine; --r) {
    const cLine* line = lines_.Item(r);
    if (line && line->TypeOfAnswer >= 1 && line->TypeOfAnswer <= 5) valueLine = r;
  }
  if (!valueLine) return fail(u"There is no line returning a value");
  int32_t elseRow = 0, endRow = 0;
  for (int32_t j = q + 1; j <= lines_.Count(); ++j) {
    cLine* line = lines_.Item(j);
    if (line->BasicCommand == kBasicIf || line->BasicCommand == kBasicIfNot) {
      // An inner IF is evaluated first to get its own end row. The search then goes on from the
      // row after its ENDIF, so the inner ELSE and ENDIF are not taken for those of this IF.
      exec_.Evaluate(j, j);
      line = lines_.Item(j);
      if (line->BasicEndIfLine > 0) {
        j = line->BasicEndIfLine;
        line = lines_.Item(j);
        if (!line) break;
      }
    }
    if (line->BasicCommand == kBasicElse) elseRow = j;
    if (line->BasicCommand == kBasicEndIf) {
      endRow = j;
      break;
    }
  }
  if (!endRow) return fail(u"IF without ENDIF");
  // Fetched again because the evaluations above ran in between.
  self = lines_.Item(q);
  if (elseRow) {
    exec_.Evaluate(elseRow, elseRow);
    // Set after the ELSE row's own evaluation, so that this cannot overwrite it. With IF on row 3,
    // ELSE on 6 and ENDIF on 9, the ELSE argument becomes "10", BasicElseLine 7 and BasicEndIfLine
    // 10.
    lines_.Item(elseRow)->BasicArgument = num(endRow + 1);
    self->BasicElseLine = elseRow + 1;
  } else {
    self->BasicElseLine = 0;
  }
  self->BasicEndIfLine = endRow + 1;
  self->BasicIfOperator = op;
  self->BasicIfValueLine = valueLine;
  return value;
}

// ---------------------------------------------------------------------------------------------
// Code-file pages

std::u16string cRun::hostPath(const std::u16string& path) const {
  return toolcommon::fromAnsi(files::toHostPath(toolcommon::toAnsi(VEKlibDLL::TransVirtDrive(path, 0))));
}

// Starts the header for a file that is still empty. The header area is as long as a page, 120
// bytes, which is why page p begins at (p + 1) * 120.
void cRun::NewCodeFileHeader(int32_t number) {
  header_ = CodeFileHeader{};
  std::memcpy(header_.Signature, "CODEFILE!\x1A", 10);
  header_.HeaderSize = 120;
  header_.Number = uint16_t(number);
  header_.Kind = 8;
}

namespace {

// Low byte first whatever the machine's own order: 120 is stored as 0x78 0x00. getWord reads it
// back the same way.
void putWord(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = char(value & 0xFF);
  bytes[at + 1] = char(value >> 8);
}
uint16_t getWord(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

}  // namespace

// Writes one received page into a code file, creating the file if needed, and then brings the
// header up to date. Byte 4 of the command is the page number and byte 3 the number a new header
// gets.
bool cRun::StoreReadPage(const std::string& Command, const std::u16string& path, const std::string& answer) {
  if (Command.size() < 5) return false;
  const int32_t p = uint8_t(Command[4]), k = uint8_t(Command[3]);
  std::string page = answer.substr(0, 120);
  page.resize(120, ' ');
  const std::string file = toolcommon::toAnsi(hostPath(path));
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  if (!io) {
    // Opening for both reading and writing does not create a file, so a missing one is made empty
    // first and opened again.
    std::ofstream(file, std::ios::binary);
    io.open(file, std::ios::in | std::ios::out | std::ios::binary);
  }
  if (!io) return false;
  io.seekg(0, std::ios::end);
  const std::streamoff size = io.tellg();
  bool ok = size >= 0;
  if (size > 0) {
    std::string head(22, '\0');
    io.seekg(0);
    io.read(head.data(), 22);
    ok = ok && io.gcount() == 22;
    // Anything but a code file is left as it was: its first bytes are not ours to overwrite.
    if (!ok || head.compare(0, 10, std::string("CODEFILE!\x1A", 10)) != 0) return false;
    std::memcpy(header_.Signature, head.data(), 10);
    header_.HeaderSize = getWord(head, 10);
    header_.Reserved1 = getWord(head, 12);
    header_.Reserved2 = getWord(head, 14);
    header_.Number = getWord(head, 16);
    header_.Pages = getWord(head, 18);
    header_.Kind = getWord(head, 20);
  } else {
    NewCodeFileHeader(k);
  }
  // Clears any state flags left by the reads, since a stream in a failed state would ignore the
  // writes below.
  io.clear();
  io.seekp(std::streamoff(p + 1) * 120);
  io.write(page.data(), 120);
  ok = ok && bool(io);
  io.flush();
  io.seekg(0, std::ios::end);
  const std::streamoff length = io.tellg();
  // Taken from the file length after the page is written, less the header. Page 2 stored in an
  // empty file ends at byte 480, so the count is 480 / 120 - 1 = 3. The header is written last
  // because it needs this number.
  header_.Pages = uint16_t(std::lround(double(length) / 120.0 - 1));
  if (UpperCase(GenSub1::FileExtension(path)) == u".DPC" || UpperCase(GenSub1::FileExtension(path)) == u"DPC")
    header_.Kind = 4;
  std::string head(22, '\0');
  std::memcpy(head.data(), header_.Signature, 10);
  putWord(head, 10, header_.HeaderSize);
  putWord(head, 12, header_.Reserved1);
  putWord(head, 14, header_.Reserved2);
  putWord(head, 16, header_.Number);
  putWord(head, 18, header_.Pages);
  putWord(head, 20, header_.Kind);
  io.seekp(0);
  io.write(head.data(), 22);
  std::string pageSize(2, '\0');
  putWord(pageSize, 0, 120);
  // The page size goes in separately; bytes 22 to 25 lie between the two writes and are not
  // touched.
  io.seekp(26);
  io.write(pageSize.data(), 2);
  ok = ok && bool(io);
  io.close();
  // Closing flushes what is left and can fail itself, so the stream is tested once more.
  return ok && !io.fail();
}

// Fetches the page that VEKlineSend adds to a load request. On success page holds exactly 120
// bytes.
bool cRun::ReadLoadPage(const std::string& Command, const std::u16string& path, std::string& page) {
  if (Command.size() < 5) return false;
  const std::string file = toolcommon::toAnsi(hostPath(path));
  if (!GenSub1::FileExists(toolcommon::fromAnsi(file))) return false;
  const int32_t p = uint8_t(Command[4]);
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // At least one byte of the page must exist: page 0 needs a file of 121 bytes or more.
  if (size < std::streamoff(p + 1) * 120 + 1) return false;
  page.assign(120, '\0');
  in.seekg(std::streamoff(p + 1) * 120);
  in.read(page.data(), 120);
  // A page only partly in the file is sent with zeros after its end.
  return !in.bad();
}

}  // namespace vek::vektest
