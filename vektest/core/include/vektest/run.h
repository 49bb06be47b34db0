// The run of a document: the run cursor over the document's lines, the requests posted through
// the document's request block and their answers decoded into the grid, the local steps and
// conditions, the page transfers of code files, and the run log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "vektest/document.h"

namespace vek::vektest {

/// How answers are shown: the decimal form, the hexadecimal form, or both (at least one is on).
struct OutputOptions {
  bool DecimalOutput = true;
  bool HexOutput = false;
  /// The decimal separator of numbers with a fraction; 0 for the system's.
  char16_t DecimalSeparator = 0;
};
/// The process's output options.
OutputOptions& Output();

/// The clipboard as plain text. The window program installs the desktop's; by default it is a
/// text in memory, which the headless host and the tests read.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  /// False while the clipboard refuses (another program holds it).
  virtual bool Clear() = 0;
  virtual bool GetText(std::u16string& text) = 0;
  virtual bool SetText(const std::u16string& text) = 0;
};
Clipboard& TheClipboard();
/// Installs `clipboard` (null: the one in memory); returns the one it replaces.
Clipboard* SetClipboard(Clipboard* clipboard);

/// The first 22 bytes of a code file, as the page transfer reads and writes them.
struct CodeFileHeader {
  char Signature[10] = {};
  uint16_t HeaderSize = 0;
  uint16_t Reserved1 = 0;
  uint16_t Reserved2 = 0;
  uint16_t Number = 0;
  uint16_t Pages = 0;
  uint16_t Kind = 0;
};
static_assert(sizeof(CodeFileHeader) == 22);

class cRun {
 public:
  /// The run of `document`: takes the document's request block and installs the run's answer
  /// routine, condition parser and step into the document.
  explicit cRun(frmDocument& document);
  ~cRun();
  cRun(const cRun&) = delete;
  cRun& operator=(const cRun&) = delete;

  /// 0 stopped, 1 running, 2 break.
  int32_t lngRunMode = 0;

  /// Starts a run over all rows (`WToRun` 0) or the active row (1), or continues a run in break.
  void Execute(int32_t WToRun, int32_t NoOfTimes, const std::u16string& LogFile, int32_t NoOfRetries, bool StepMode);
  /// Moves the run cursor to the next runnable line and starts it.
  void RunVEKline();
  /// Posts the request of line `lngLine`.
  void VEKlineSend(int32_t lngLine);
  /// Reads and shows the answer of the document's request for `lngRow`, then runs on.
  void VEKlineRecieve(int32_t lngRow);
  /// Carries out the local line `lngLine`.
  void VEKtestBasic(int32_t lngLine);
  void VEKLineBreak();
  void VEKLineStop();
  /// The expanded log name of the last run; empty for "CLIPBOARD".
  std::u16string LogFile() const;

  /// Parses and links an IF or IFNOT line; the comparison value, or empty after an error.
  std::u16string ParseIfLine(const std::u16string& x, int32_t q);
  /// Waits `s` seconds or until the run is no longer running, the loop running all the while.
  void WaitSeconds(float s);

  /// The answer decoders (the 121-character answer buffer, one character a byte).
  static std::u16string SystemStatusText(const std::string& b);
  static std::u16string TaskStatusText(const std::string& b);
  static std::u16string IdentityText(const std::string& b);
  static std::u16string DPacStatusText(const std::string& b);
  /// The Result text of an answer by its kind (`n` answer bytes); `unchanged` when the kind
  /// leaves the Result cell as it is.
  static std::u16string ResultText(int32_t kind, const std::string& buffer, int32_t n, bool& unchanged);

  /// Stores a READ answer into page `Command[4]` of the code file; False when a step failed.
  bool StoreReadPage(const std::string& Command, const std::u16string& path, const std::string& answer);
  /// Reads page `Command[4]` of the code file; False when it is not there.
  bool ReadLoadPage(const std::string& Command, const std::u16string& path, std::string& page);
  void NewCodeFileHeader(int32_t number);
  const CodeFileHeader& Header() const { return header_; }

  /// The check of the workstation's binding that every start and continue asks first (the
  /// program installs it); a run is not started or continued when it answers False.
  void SetBindingCheck(std::function<bool()> check) { bindingCheck_ = std::move(check); }
  /// How long break, stop and closing wait for an outstanding answer before they give the block
  /// up (30 s).
  void SetAnswerGiveUp(std::chrono::milliseconds after) { answerGiveUp_ = after; }

  /// The document's request block (0 while none could be had).
  uint32_t RequestBlock() const { return lngCrtb; }
  bool Busy() const { return blnBusy || blnAwaitingAnswer; }
  int32_t RunLine() const { return lngRunLine; }

 private:
  void openLog();
  void writeLog(const std::u16string& text);
  void closeLog();
  void setCaption(const char16_t* suffix);
  /// Runs the loop until no request is in hand; after 30 s without its answer the block is given
  /// up (the server may still write it) and a new one taken.
  void waitIdle();
  void jump(int32_t target);
  void answerColors(int32_t row);
  void failSend(const std::u16string& text);
  /// Takes a request block when the document has none; False, with a message, when none can be had.
  bool haveBlock();
  std::u16string hostPath(const std::u16string& path) const;

  frmDocument& doc_;
  Grid& grid_;
  cLines& lines_;
  cExecute& exec_;
  int32_t lngDocKey = 0;
  uint32_t lngCrtb = 0;
  bool blnBusy = false;
  std::u16string strSavedCaption;
  bool blnAwaitingAnswer = false;
  int32_t lngStartRow = 0;
  int32_t lngEndRow = 0;
  int32_t lngPassLimit = 0;
  int32_t lngPassCount = 0;
  int32_t lngRetries = 1;
  std::u16string strLogFile;
  int32_t lngRunLine = 0;
  /// The row that shows the run cursor's colours.
  int32_t lngShownLine = 0;
  bool blnLastAnswerError = false;
  bool blnLogOpen = false;
  bool blnLogToClipboard = false;
  std::string logPath_;
  bool blnStepMode = false;
  bool blnJumpPending = false;
  int32_t lngJumpTarget = 0;
  bool hooked_ = false;
  std::function<bool()> bindingCheck_;
  std::chrono::milliseconds answerGiveUp_{std::chrono::seconds(30)};
  CodeFileHeader header_;
};

}  // namespace vek::vektest
