// Evaluation of command lines: the vocabulary, the operand rules, the resolution of controllers
// and objects, the variable requests and the marking of the Result cells.
#include "vektest/execute.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/comclient.h"
#include "vekglib/paths.h"
#include "vektest/module1.h"

namespace vek::vektest {

namespace {

namespace GenSub1 = toolcommon::GenSub1;
namespace VEKlibDLL = toolcommon::VEKlibDLL;

// Takes the place of the command word when the controller cannot be resolved, which leads
// evaluateRow past the vocabulary to its own failure branch.
constexpr char16_t kNoModuleWord[] = u"NOMODULE!";
constexpr char16_t kNoSelectedModule[] = u"No selected Module";
constexpr char16_t kSyntaxError[] = u"Syntax error in value string";
constexpr char16_t kWrongPage[] = u"Wrong page number";
constexpr char16_t kMissingFilename[] = u"Missing filename";
constexpr char16_t kCellRange[] = u"Cell number must be between 0-32767";
constexpr char16_t kLongCellRange[] = u"Cell number must be between 0-15359";
constexpr char16_t kShortCellRange[] = u"Cell number must be between 0-255";
constexpr char16_t kSegmentRange[] = u"Segment number must be between 0-255";

/// Cells above 255 of a DPac go as page and cell in page, pages of 60 cells.
constexpr int32_t kCellsPerPage = 60;
constexpr int32_t kHighestCell = 32767;
// The page goes into one byte, so the last cell of the long form is cell 59 of page 255: 256 * 60
// - 1 = 15359.
constexpr int32_t kHighestLongFormCell = 256 * kCellsPerPage - 1;

// Looks at the first character alone: "12:3" counts as numeric, while "-5" and an empty text do
// not.
bool startsWithDigit(const std::u16string& text) { return !text.empty() && text[0] >= u'0' && text[0] <= u'9'; }

std::u16string numberText(double value) {
  // Whole values are written without a point or exponent, so 255.0 gives "255". The size limit
  // keeps the cast to int64_t in range; other values take the shortest form that reads back the
  // same.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15)
    return Utf16(std::to_string(int64_t(value)));
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Utf16(std::string(buffer, result.ptr));
}

/// A plain decimal number (optional sign, digits with at most one point), blanks around it.
bool isDecimalNumber(const std::u16string& text) {
  const std::u16string t = TrimBlanks(text);
  size_t i = 0, digits = 0;
  bool point = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
  for (; i < t.size(); ++i) {
    if (t[i] >= u'0' && t[i] <= u'9')
      ++digits;
    else if (t[i] == u'.' && !point)
      point = true;
    else
      return false;
  }
  // A sign or a point without a digit is refused, so "-." is no number.
  return digits > 0;
}

bool isHexDigits(const std::u16string& text) {
  // Refusing an empty text keeps a value that begins with h from being taken as hexadecimal.
  if (text.empty()) return false;
  for (char16_t c : text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
  return true;
}

/// The value of a byte or integer Value: hexadecimal when an h follows a number (or hexadecimal
/// digits: "FFh" is 255, not 0) and ends the text or a word of it ("10h" is 16), the Value text
/// then replaced by the decimal form.
double byteOrIntegerValue(std::u16string& value) {
  // The first h decides. In "10h" the text before it is "10" and nothing follows, so it marks a
  // hexadecimal number; in "1xh" the text before it is neither decimal nor hexadecimal, and the
  // value is read as it stands.
  size_t h = std::u16string::npos;
  for (size_t i = 0; i < value.size(); ++i)
    if (value[i] == u'h' || value[i] == u'H') {
      h = i;
      break;
    }
  const std::u16string before = h == std::u16string::npos ? std::u16string() : value.substr(0, h);
  if (h != std::u16string::npos && (isDecimalNumber(before) || isHexDigits(before)) &&
      (h + 1 == value.size() || value[h + 1] == u' ')) {
    const double v = NumericValue(u"&h" + value);
    // The caller's text is changed along with the result, because the integer case of
    // BuildWriteRequest converts the text and not the returned number.
    value = numberText(v);
    return v;
  }
  return NumericValue(value);
}

/// Bytes of the ANSI text of a tool text, one a character.
std::string ansiBytes(const std::u16string& text) { return toolcommon::toAnsi(text); }

std::u16string setExtension(const std::u16string& path, const std::u16string& extension) {
  const char* result = VEKlibSetExtension(ansiBytes(path).c_str(), ansiBytes(extension).c_str());
  // A null result leaves the path as it was.
  return result ? toolcommon::fromAnsi(result) : path;
}

bool isByte(int32_t value) { return value >= 0 && value <= 255; }

/// The code file of a LOAD or READ line: its extension that of a task or DPac code file, virtual
/// drives translated, a bare file name in the current controller folder.
std::u16string codeFilePath(const std::u16string& value, bool task) {
  std::u16string path = VEKlibDLL::TransVirtDrive(setExtension(value, task ? u".Tsc" : u".Dpc"), 0);
  const std::u16string& folder = App().moduleFolder;
  // A path equal to its own file part names no folder. The backslash is added just where the
  // controller folder does not already end in one.
  if (VEKlibDLL::GetFilePart(path) == path && !folder.empty())
    path = folder + (folder.back() == u'\\' ? u"" : u"\\") + path;
  return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Evaluation

void cExecute::Evaluate(int32_t StartRow, int32_t EndRow) {
  // A nested evaluation (of the row an IF line refers to) leaves the pointer to the outer one.
  if (evalDepth_++ == 0) GenSub1::showWaitPointer(true);
  // The redraw state is saved and put back rather than switched on at the end, so a nested
  // evaluation leaves drawing off for the outer one.
  const bool reDraw = grid_.ReDraw();
  grid_.SetReDraw(false);
  const int32_t outerRow = evalRow_;
  for (int32_t row = StartRow; row <= EndRow; ++row) {
    const cLine* line = lines_.Item(row);
    // Rows already evaluated are passed over, so a changed row must be made dirty before this call
    // has an effect on it.
    if (!line || line->IsEvaluated) continue;
    evaluateRow(row);
  }
  // A nested evaluation hands the row back to the outer one.
  evalRow_ = outerRow;
  grid_.SetReDraw(reDraw);
  if (--evalDepth_ == 0) GenSub1::showWaitPointer(false);
}

namespace {

/// The words of no operands: a request of a code (and a guard byte) or a local command.
struct PlainWord {
  // The upper case form that the typed command is compared with.
  const char16_t* word;
  // The spelling written back into the Command cell once the word is recognised.
  const char16_t* shown;
  int32_t code;   ///< -1: local
  // Sent as a second byte straight after the code, as in the lines for ASTOP, COLDS and COOLS.
  int32_t guard;  ///< -1: none
  int32_t answer;
  // The local command. It is used when code is -1 and is 0 in the other entries.
  int32_t basic;
};
constexpr PlainWord kPlainWords[] = {
    {u"ASTOP", u"AStop", 157, kAStopGuard, kAnswerAck, 0},
    {u"COLDS", u"Colds", 28, kColdStartGuard, kAnswerRaw, 0},
    {u"COOLS", u"Cools", 69, kCoolStartGuard, kAnswerRaw, 0},
    {u"ERCLR", u"ErClr", 155, -1, kAnswerAck, 0},
    {u"LOCK", u"Lock", 37, -1, kAnswerAck, 0},
    {u"POLL", u"Poll", 152, -1, kAnswerAck, 0},
    {u"TRST", u"TRst", 26, -1, kAnswerAck, 0},
    {u"MSTAT", u"MStat", 128, -1, kAnswerSystemStatus, 0},
    {u"IDRQ", u"Idrq", 25, -1, kAnswerIdentity, 0},
    {u"BREAK", u"Break", -1, -1, kAnswerLocal, kBasicBreak},
    {u"DATE", u"Date", -1, -1, kAnswerLocal, kBasicDate},
    {u"ELSE", u"Else", -1, -1, kAnswerLocal, kBasicElse},
    {u"END", u"End", -1, -1, kAnswerLocal, kBasicEnd},
    {u"ENDIF", u"EndIf", -1, -1, kAnswerLocal, kBasicEndIf},
    {u"TIME", u"Time", -1, -1, kAnswerLocal, kBasicTime},
};

enum class Operand { Task, DPac, Text };

/// The words of one operand (a task, DPac or text) and, for the page words, a page.
struct ObjectWord {
  const char16_t* word;
  const char16_t* shown;
  Operand operand;
  int32_t code;
  int32_t answer;
  // Plain sends the code and the object number. The other three forms add a page byte; CodeFile
  // also needs a file name, which becomes the line's argument, and ByteList appends the bytes
  // listed in Value.
  enum Form { Plain, Page, CodeFile, ByteList } form;
};
// Words may share a request code and differ in the form and the answer kind: GETV and READV both
// send 16, but GETV takes its answer as a dump and READV as a page transfer for a code file.
constexpr ObjectWord kObjectWords[] = {
    {u"BRKT", u"BrkT", Operand::Task, 19, kAnswerAck, ObjectWord::Plain},
    {u"KILLT", u"KillT", Operand::Task, 145, kAnswerAck, ObjectWord::Plain},
    {u"RUNT", u"RunT", Operand::Task, 146, kAnswerAck, ObjectWord::Plain},
    {u"STAT", u"Stat", Operand::Task, 22, kAnswerTaskStatus, ObjectWord::Plain},
    {u"TSTAT", u"TStat", Operand::Task, 22, kAnswerTaskStatus, ObjectWord::Plain},
    {u"STEPT", u"StepT", Operand::Task, 148, kAnswerAck, ObjectWord::Plain},
    {u"TDCLR", u"TdClr", Operand::Task, 151, kAnswerAck, ObjectWord::Plain},
    {u"TPOS", u"TPos", Operand::Task, 55, kAnswerInteger, ObjectWord::Plain},
    {u"KILLV", u"KillV", Operand::DPac, 21, kAnswerAck, ObjectWord::Plain},
    {u"KILLD", u"KillD", Operand::DPac, 21, kAnswerAck, ObjectWord::Plain},
    {u"VSTAT", u"VStat", Operand::DPac, 164, kAnswerDPacStatus, ObjectWord::Plain},
    {u"DSTAT", u"DStat", Operand::DPac, 164, kAnswerDPacStatus, ObjectWord::Plain},
    {u"KILL$", u"Kill$", Operand::Text, 31, kAnswerAck, ObjectWord::Plain},
    {u"R$V", u"R$V", Operand::Text, 138, kAnswerText, ObjectWord::Plain},
    {u"GETV", u"GetV", Operand::DPac, 16, kAnswerDump, ObjectWord::Page},
    {u"GETD", u"GetD", Operand::DPac, 16, kAnswerDump, ObjectWord::Page},
    {u"GETT", u"GetT", Operand::Task, 13, kAnswerTaskDump, ObjectWord::Page},
    {u"LOADV", u"LoadV", Operand::DPac, 143, kAnswerPageTransfer, ObjectWord::CodeFile},
    {u"LOADD", u"LoadD", Operand::DPac, 143, kAnswerPageTransfer, ObjectWord::CodeFile},
    {u"LOADT", u"LoadT", Operand::Task, 140, kAnswerPageTransfer, ObjectWord::CodeFile},
    {u"READV", u"ReadV", Operand::DPac, 16, kAnswerPageTransfer, ObjectWord::CodeFile},
    {u"READD", u"ReadD", Operand::DPac, 16, kAnswerPageTransfer, ObjectWord::CodeFile},
    {u"READT", u"ReadT", Operand::Task, 13, kAnswerPageTransfer, ObjectWord::CodeFile},
    {u"SETV", u"SetV", Operand::DPac, 143, kAnswerAck, ObjectWord::ByteList},
    {u"SETD", u"SetD", Operand::DPac, 143, kAnswerAck, ObjectWord::ByteList},
    {u"SETT", u"SetT", Operand::Task, 140, kAnswerAck, ObjectWord::ByteList},
};

// Limits the bytes of AUX and GENCMD. GENCMD counts the two controller bytes put before its list,
// which leaves 123 for the list itself.
constexpr size_t kMaxRequest = 125;
// Two controller bytes, the code, the object number and the page make 5 bytes, so a full list of
// 120 just reaches the 125 of kMaxRequest.
constexpr size_t kMaxPageBytes = 120;

bool isVariableWord(const std::u16string& word) {
  // Three letters: R to read or S to write, then the type, then the kind. "RIP" and "SXB" fit;
  // "RV" and "SV" are too short and have branches of their own.
  return word.size() == 3 && (word[0] == u'R' || word[0] == u'S') &&
         std::u16string_view(u"ILRX").find(word[1]) != std::u16string_view::npos &&
         std::u16string_view(u"BPVL").find(word[2]) != std::u16string_view::npos;
}

}  // namespace

void cExecute::evaluateRow(int32_t row) {
  // Set before ClearResult, because the marking routines for evaluation find their row through
  // evalRow_. One pass reads the cells, picks the branch for the command word, and hands the
  // outcome to SetLine. A line that fails gets there too, with an empty request and zero for its
  // length and kinds.
  evalRow_ = row;
  ClearResult();

  bool runOnce = false;
  if (!grid_.Text(ColRunOnce, row).empty()) {
    // Whatever text stands in the RunOnce cell is turned into a star, so a non-empty cell is what
    // counts.
    grid_.SetText(ColRunOnce, row, u"*");
    runOnce = true;
  }
  const std::u16string module = TrimBlanks(grid_.Text(ColModule, row));
  std::u16string value = TrimBlanks(grid_.Text(ColValue, row));
  std::u16string file = TrimBlanks(grid_.Text(ColFile, row));
  std::u16string variable = TrimBlanks(grid_.Text(ColVariable, row));
  // The command alone is put into upper case; names and values keep their case.
  std::u16string word = UpperCase(TrimBlanks(grid_.Text(ColCommand, row)));

  int32_t pla = -1, ela = -1;
  // This is done before the word is looked up, so local words such as DATE also need a controller
  // that resolves.
  if (!ResolveController(module, pla, ela)) word = kNoModuleWord;
  // The address is put in before a branch reads the value, so "%PLA%" works for byte lists,
  // conditions and file names alike.
  value = InsertAddress(value, pla, ela);

  std::string request;
  int32_t length = 0, answer = 0, basic = 0;
  std::u16string argument;
  int32_t hiddenFrom = 0, hiddenCount = 0;
  // The controller address opens the requests built here. After a failed resolution these bytes
  // stand for -1, but that path goes to fail and sends nothing.
  const std::string head = {char(uint8_t(pla)), char(uint8_t(ela))};

  const auto show = [&](const char16_t* shown) { grid_.SetText(ColCommand, row, shown); };
  // An empty message means that a helper has already marked the row, and its text must not be
  // overwritten. The partly built request is dropped in both cases.
  const auto fail = [&](const std::u16string& message) {
    if (!message.empty()) MarkEvalError(message);
    request.clear();
    length = answer = basic = 0;
    argument.clear();
  };
  // Cuts each number down to a byte without a check, so the range has to be tested before the
  // call. Bytes appended to the request afterwards call for a new length.
  const auto build = [&](std::initializer_list<int32_t> bytes, int32_t kind) {
    request = head;
    for (int32_t b : bytes) request += char(uint8_t(b));
    length = int32_t(request.size());
    answer = kind;
  };
  // Leaves the request empty, with a length of 0; the line is carried by its basic command and
  // argument.
  const auto local = [&](int32_t command, const std::u16string& text) {
    basic = command;
    argument = text;
    answer = kAnswerLocal;
  };
  // Gives the object number, or -1 once the reason has been marked, which is why the callers
  // answer a negative number with fail({}).
  const auto resolve = [&](Operand operand, const std::u16string& text) {
    switch (operand) {
      case Operand::Task: return ResolveTask(text, pla, ela);
      case Operand::DPac: return ResolveDPac(text, pla, ela);
      case Operand::Text: break;
    }
    return ResolveText(text, pla, ela);
  };
  // A text may be named in the File cell or in the Variable cell; File wins when both are filled.
  const std::u16string textOperand = file.empty() ? variable : file;

  // The words of a task, DPac or text operand, with a page, a code file or a byte list.
  const auto objectLine = [&](const ObjectWord& o) {
    std::string list;
    // The list is parsed before the names are looked up, so a syntax error is reported without
    // asking the name service.
    if (o.form == ObjectWord::ByteList && !Module1::ParseHexBytes(value, list)) return fail(kSyntaxError);
    // An empty operand resolves to number 0, so without this test a KILL$ line with no text named
    // would address text 0.
    if (word == u"KILL$" && file.empty() && variable.empty()) return fail(u"Unknown textvariable");
    const int32_t n = resolve(o.operand, o.operand == Operand::Text ? textOperand : file);
    // Tested after the operand is resolved, so for a line that fails in both ways the missing file
    // name is the message that stays.
    if (o.form == ObjectWord::CodeFile && value.empty()) return fail(kMissingFilename);
    if (n < 0) return fail({});
    if (o.form == ObjectWord::Plain) return build({o.code, n}, o.answer);
    const int32_t page = pageOf(variable);
    if (page < 0) return fail({});
    if (list.size() > kMaxPageBytes) return fail(u"Max 120 values allowed");
    build({o.code, n, page}, o.answer);
    request += list;
    // build counted the bytes before the list was added.
    length = int32_t(request.size());
    if (o.form == ObjectWord::CodeFile) argument = codeFilePath(value, o.operand == Operand::Task);
  };

  const PlainWord* plain = nullptr;
  // The words are unique within the tables, so it does not matter that the loops run on after a
  // match.
  for (const PlainWord& p : kPlainWords)
    if (word == p.word) plain = &p;
  const ObjectWord* object = nullptr;
  for (const ObjectWord& o : kObjectWords)
    if (word == o.word) object = &o;

  if (plain) {
    show(plain->shown);
    if (plain->code < 0)
      local(plain->basic, {});
    else if (plain->guard < 0)
      build({plain->code}, plain->answer);
    else
      build({plain->code, plain->guard}, plain->answer);
  } else if (object) {
    show(object->shown);
    objectLine(*object);
  } else if (word == u"PREP$" || word == u"PREPV") {
    const bool text = word == u"PREP$";
    show(text ? u"Prep$" : u"PrepV");
    // Both words share this branch: PREP$ takes a text and a string length, PREPV a DPac and a
    // number of pages.
    const int32_t n = text ? ResolveText(textOperand, pla, ela) : ResolveDPac(file, pla, ela);
    if (value.empty()) {
      // The default is also written into the cell, so the grid shows the value that is really
      // sent.
      value = text ? u"28" : u"1";
      grid_.SetText(ColValue, row, value);
    }
    const double v = RoundHalfEven(NumericValue(value));
    // A failed resolution is tested first, so that its message is kept even if the value is out of
    // range as well.
    if (n < 0)
      fail({});
    else if (v < 0 || v > 255)
      fail(text ? u"String length must 0-255" : u"Number of pages must be  0-255");
    else
      build({text ? 158 : 14, n, int32_t(v)}, kAnswerAck);
  } else if (word == u"S$V") {
    show(u"S$V");
    const int32_t n = ResolveText(textOperand, pla, ela);
    if (n < 0) {
      fail({});
    } else {
      std::u16string characters = value;
      build({133, n}, kAnswerAck);
      // Escapes are expanded before the character set is converted, so characters written as
      // escapes are converted like the rest.
      request += ansiBytes(GenSub1::CharToOem(Module1::ExpandEscapes(characters)));
      length = int32_t(request.size());
    }
  } else if (word == u"KEY" || word == u"ULOCK") {
    show(word == u"KEY" ? u"Key" : u"ULock");
    const double level = NumericValue(file);
    // The range is tested on the unrounded number: 4.6 is sent as 5, but 5.2 is refused.
    if (level < 1 || level > 5) {
      fail(u"Access level must be between 1-5");
    } else {
      build({word == u"KEY" ? 196 : 38, int32_t(RoundHalfEven(level))}, kAnswerAck);
      std::string password = ansiBytes(PasswordField(value));
      // The field has a fixed width of 12 bytes whatever the conversion to bytes gives.
      password.resize(12, ' ');
      // Two controller bytes, the code and the level come first, so the hidden part runs from byte
      // 4 to byte 15 of a 16-byte request.
      hiddenFrom = int32_t(request.size());
      hiddenCount = 12;
      request += password;
      length = int32_t(request.size());
    }
  } else if (word == u"GOTO" || word == u"JUMP") {
    const bool jump = word == u"JUMP";
    show(jump ? u"Jump" : u"Goto");
    int64_t line = 0;
    // GOTO takes 1 to 32767, while JUMP takes zero and negative numbers too. The text of the cell
    // is handed on as the argument, not the parsed number.
    const int64_t lowest = jump ? -32768 : 1;
    if (!IsWholeNumberText(file, line) || line < lowest || line > 32767)
      fail(jump ? u"Linenumber must be between -32768 and 32767." : u"Linenumber must be between 1 and 32767.");
    else
      local(jump ? kBasicJump : kBasicGoto, file);
  } else if (word == u"IF" || word == u"IFNOT") {
    show(word == u"IF" ? u"If" : u"IfNot");
    if (cLine* line = lines_.Item(row)) {
      // Cleared before the condition is parsed, so that no link or operator from an earlier
      // evaluation of this row survives a change to it.
      line->BasicElseLine = 0;
      line->BasicEndIfLine = 0;
      line->BasicIfValueLine = 0;
      line->BasicIfOperator = 0;
    }
    local(word == u"IF" ? kBasicIf : kBasicIfNot, ParseIfLine(value, row));
  } else if (word == u"WAIT") {
    show(u"Wait");
    // Value has precedence and File is the fallback; a zero or negative number counts as missing.
    // The duration goes on as text.
    if (NumericValue(value) > 0)
      local(kBasicWait, value);
    else if (NumericValue(file) > 0)
      local(kBasicWait, file);
    else
      fail(u"Value Missing");
  } else if (word == u"AUX" || word == u"GENCMD") {
    const bool aux = word == u"AUX";
    show(aux ? u"AUX" : u"GenCmd");
    std::string list;
    if (!Module1::ParseHexBytes(value, list)) {
      fail(kSyntaxError);
    } else if ((aux ? 0 : 2) + list.size() > kMaxRequest) {
      fail(aux ? u"Max 125 values alowed" : u"Max 123 values alowed");
    } else {
      // AUX sends its bytes exactly as listed, with no controller address in front; GENCMD puts
      // the address of the row's controller before them.
      request = aux ? list : head + list;
      length = int32_t(request.size());
      answer = kAnswerDump;
    }
  } else if (word == u"RV") {
    show(u"RV");
    EvaluateRV(request, length, answer);
  } else if (word == u"SV") {
    show(u"SV");
    EvaluateSV(request, length, answer);
  } else if (isVariableWord(word)) {
    show(word.c_str());
    // file and variable are passed by reference and may be changed there, but they are copies, so
    // the cells keep what was typed.
    ParseVariableCommand(word, request, length, answer, file, variable, pla, ela, value, word[0] == u'S');
  } else if (word.empty()) {
    // An empty line builds nothing.
  } else if (word == kNoModuleWord) {
    fail(u"Can not resolve the controller address");
  } else {
    fail(u"Unknown Command");
  }

  // ShowRequest writes to the grid's current row, which marking or a nested evaluation may have
  // moved, so the row is set again first.
  grid_.SetRow(row);
  ShowRequest(request, length, hiddenFrom, hiddenCount);
  lines_.SetLine(row, request, length, answer, runOnce, false, true, basic, argument);
}

int32_t cExecute::pageOf(const std::u16string& variable) {
  const double v = NumericValue(variable);
  // The range is tested before rounding, so 255.4 is a wrong page and is not rounded down to 255.
  // A result of -1 means that the row has been marked.
  if (v < 0 || v > 255) {
    MarkEvalError(kWrongPage);
    return -1;
  }
  return int32_t(RoundHalfEven(v));
}

std::u16string cExecute::InsertAddress(const std::u16string& text, int32_t pla, int32_t ela) {
  // The numbers go in as decimal text: with pla 3 and ela 10, "%PLA%:%ELA%" becomes "3:10".
  return Module1::ReplaceText(Module1::ReplaceText(text, u"%PLA%", Utf16(std::to_string(pla))), u"%ELA%",
                              Utf16(std::to_string(ela)));
}

std::u16string cExecute::PasswordField(const std::u16string& text) {
  // Twelve blanks are added before the cut, so the field has 12 characters for a text of any
  // length: "AB" gets ten blanks, and a longer text loses its end.
  std::u16string field = GenSub1::CharToOem(text) + std::u16string(12, u' ');
  return field.substr(0, 12);
}

std::u16string cExecute::StringToHexString(const std::string& strCommand, int32_t lngCommandLen) {
  static const char digits[] = "0123456789ABCDEF";
  std::u16string out;
  // Stops at the shorter of the given length and the real one. A byte takes three places, two
  // digits and the blank before the next, so 05 and A0 give "05 A0".
  for (int32_t i = 0; i < lngCommandLen && size_t(i) < strCommand.size(); ++i) {
    if (i) out += u' ';
    const uint8_t b = uint8_t(strCommand[size_t(i)]);
    out += char16_t(digits[b >> 4]);
    out += char16_t(digits[b & 15]);
  }
  return out;
}

void cExecute::ShowRequest(const std::string& request, int32_t length, int32_t hiddenFrom, int32_t hiddenCount) {
  // The text for byte i starts at 3 * i, so a password from byte 4 on is masked from position 12.
  // The stars keep the width of the digits and the later bytes stay in line.
  std::u16string text = StringToHexString(request, length);
  // A password's bytes stay in the request but are not shown.
  for (int32_t i = hiddenFrom; i < hiddenFrom + hiddenCount && i < length; ++i) text.replace(size_t(i) * 3, 2, u"**");
  grid_.SetText(ColSend, grid_.Row(), text);
  // An answer shown earlier belongs to the former request and is cleared.
  grid_.SetText(ColReceive, grid_.Row(), {});
}

std::u16string cExecute::ParseIfLine(const std::u16string& condition, int32_t row) {
  // The parsing of conditions is plugged in from outside; with no parser set, the condition goes
  // on unchanged as the line's argument.
  if (ifParser_) return ifParser_(*this, condition, row);
  return condition;
}

void cExecute::VEKlineRecieve(int32_t row) {
  // Does nothing when no routine has been set for answers.
  if (answerRoutine_) answerRoutine_(row);
}

// ---------------------------------------------------------------------------------------------
// Controllers and objects

std::u16string cExecute::GetVekNameErrorString(int32_t lngErrNo) {
  // Compared as whole values, so a status that combines several of these numbers, such as 3, gets
  // the default text.
  switch (lngErrNo) {
    case 1: return u"Multiple controllers with the VEKline adress.";
    case 2: return u"The controller does not exist.";
    case 4: return u"The DPac does not exist.";
    case 8: return u"The Task does not exist.";
    case 16: return u"The Text does not exist.";
    case 32: return u"The variable does not exist";
    default: return u"Unknown VEKname error.";
  }
}

bool cExecute::ResolveController(const std::u16string& module, int32_t& pla, int32_t& ela) {
  const AppContext& app = App();
  // Both stay -1 on failure, since results are held in locals until they pass. Some failures mark
  // a message of their own and others just return false; evaluateRow marks the row for both.
  pla = ela = -1;
  if (module.empty() || module == u"*" || module == u"*:*") {
    // An unknown current controller (-1) cannot go into a request.
    if (!isByte(app.PLA) || !isByte(app.ELA)) return false;
    pla = app.PLA;
    ela = app.ELA;
    return true;
  }
  const size_t colon = module.find(u':');
  // Text without a colon is a controller name and needs the name service; text with one is split
  // into the two numbers.
  if (colon == std::u16string::npos) {
    if (!app.nameService) {
      MarkEvalError(kNoSelectedModule);
      return false;
    }
    int16_t p = -1, e = -1;
    int32_t status = 0;
    if (!app.nameService->ModNameToModAddr(module, p, e, status)) {
      MarkEvalError(GetVekNameErrorString(status));
      return false;
    }
    // A name may resolve to a number that does not fit the single byte it has in a request.
    if (!isByte(p) || !isByte(e)) return false;
    pla = p;
    ela = e;
    return true;
  }
  // A part is "*" for the current controller's, or a number 0-255 written as it prints.
  const auto part = [](const std::u16string& text, int32_t current, int32_t& out) {
    if (text == u"*") {
      out = current;
      return isByte(current);
    }
    int64_t v = 0;
    if (!IsWholeNumberText(text, v) || v < 0 || v > 255) return false;
    out = int32_t(v);
    return true;
  };
  // With a current PLA of 3, "*:7" gives 3 and 7. Both parts must pass before either result is
  // stored.
  int32_t p = -1, e = -1;
  if (!part(module.substr(0, colon), app.PLA, p) || !part(module.substr(colon + 1), app.ELA, e)) return false;
  pla = p;
  ela = e;
  return true;
}

int32_t cExecute::numberOrName(const std::u16string& text, int32_t highest, const char16_t* rangeMessage,
                               NameService*& names) {
  // names tells the caller what the result means. If it stays null, the result is final: the
  // number, or -1 with the row marked. If it is set, the text is a name still to be looked up and
  // the -1 means nothing.
  names = nullptr;
  int64_t v = 0;
  if (IsWholeNumberText(text, v)) {
    if (v >= 0 && v <= highest) return int32_t(v);
    MarkEvalError(rangeMessage);
    return -1;
  }
  names = App().nameService;
  if (!names) MarkEvalError(kNoSelectedModule);
  return -1;
}

int32_t cExecute::resolveNumber(const std::u16string& text, int32_t pla, int32_t ela, int32_t highest,
                                const char16_t* rangeMessage, int which) {
  // An empty operand stands for number 0 and is not an error.
  if (text.empty()) return 0;
  NameService* names = nullptr;
  const int32_t given = numberOrName(text, highest, rangeMessage, names);
  if (!names) return given;
  int32_t status = 0, number = -1;
  bool found = false;
  if (which == kTaskName) {
    // The lookups for tasks, DPacs and texts write to different types, so each has its own
    // variable and the result is widened into number.
    int16_t n = -1;
    found = names->TaskNameToTaskAddr(pla, ela, text, n, status);
    number = n;
  } else if (which == kDPacName) {
    uint16_t n = 0;
    found = names->DPacNameToDPacAddr(pla, ela, text, n, status);
    number = n;
  } else {
    // Texts are looked up like variables: for "Title" first ".Text.Title", then "Texts(Title)".
    // The segment of the address found is the text number.
    VarAddress address;
    found = names->ModObjNameToVarAddr(pla, ela, u".Text." + text, address, status);
    // The project's name service may know a text only in its indexed form.
    if (!found && status != 0x22)
      found = names->ModObjNameToVarAddr(pla, ela, u"Texts(" + text + u")", address, status);
    number = address.segment;
  }
  if (!found) {
    // After a second try for a text, status is that of the second try.
    MarkEvalError(GetVekNameErrorString(status));
    return -1;
  }
  // Numbers found by name keep to the same limit as typed ones.
  if (number < 0 || number > highest) {
    MarkEvalError(rangeMessage);
    return -1;
  }
  return number;
}

int32_t cExecute::ResolveTask(const std::u16string& text, int32_t pla, int32_t ela) {
  return resolveNumber(text, pla, ela, 255, u"Task load number must be between 0-255", kTaskName);
}

int32_t cExecute::ResolveDPac(const std::u16string& text, int32_t pla, int32_t ela) {
  return resolveNumber(text, pla, ela, 255, u"DPac load number must be between 0-255", kDPacName);
}

int32_t cExecute::ResolveText(const std::u16string& text, int32_t pla, int32_t ela) {
  // Texts stop at 239, so 240 is refused although it would fit into a byte.
  return resolveNumber(text, pla, ela, 239, u"String load number must be between 0-239", kTextName);
}

int32_t cExecute::ResolveCell(const std::u16string& variable, const std::u16string& file, int32_t pla, int32_t ela,
                              int32_t& segment, int32_t& type, int32_t& kind) {
  // Zero for type and kind means that no name supplied them, and ParseVariableCommand then has
  // nothing to compare with the command word. segment is written just when a name is found, so a
  // typed cell number leaves the caller's value alone.
  type = kind = 0;
  if (variable.empty()) return 0;
  NameService* names = nullptr;
  const int32_t given = numberOrName(variable, kHighestCell, kCellRange, names);
  if (!names) return given;
  VarAddress address;
  int32_t status = 0;
  // With a file the lookup is for "file.variable", otherwise for the variable alone.
  if (!names->ModObjNameToVarAddr(pla, ela, file.empty() ? variable : file + u"." + variable, address, status)) {
    MarkEvalError(GetVekNameErrorString(status));
    return -1;
  }
  segment = address.segment;
  type = address.type;
  kind = address.kind;
  // The upper limit depends on the kind of request and is tested later in checkCellForm.
  if (address.cell < 0) {
    MarkEvalError(kCellRange);
    return -1;
  }
  return address.cell;
}

// ---------------------------------------------------------------------------------------------
// Variable requests

void cExecute::ParseVariableCommand(const std::u16string& word, std::string& request, int32_t& length, int32_t& answer,
                                    std::u16string& file, std::u16string& variable, int32_t pla, int32_t ela,
                                    std::u16string value, bool write) {
  request.clear();
  length = answer = 0;
  // A missing half of a numeric address becomes 0: Variable "12" alone means cell 12 of object 0,
  // and File "12" alone means cell 0 of object 12. A name gets no such default.
  if (file.empty() && variable.empty()) {
    file = variable = u"0";
  } else if (startsWithDigit(variable) && file.empty()) {
    file = u"0";
  } else if (startsWithDigit(file) && variable.empty()) {
    variable = u"0";
  }
  int32_t page = 0;
  const size_t colon = file.find(u':');
  if (colon != std::u16string::npos) {
    const double p = RoundHalfEven(NumericValue(file.substr(colon + 1)));
    // The page is held within a million either way because casting a larger double to int32_t is
    // undefined. A clamped page still lies far outside the cell range and is refused below.
    page = std::fabs(p) <= 1.0e6 ? int32_t(p) : (p < 0 ? -1000000 : 1000000);
    file = file.substr(0, colon);
  }
  // The question mark fills position 0, so the position of a letter is its type number: L 1, X 2,
  // I 3, R 4.
  static const std::u16string_view typeLetters = u"?LXIR", kindLetters = u"?PBLV";
  const int32_t type = int32_t(typeLetters.find(word[1]));
  const size_t k = kindLetters.find(word[2]);
  // P and V share kind 1, B is kind 3 and L is kind 5. "RIP" is thus type 3 and kind 1.
  const int32_t kind = k == 1 || k == 4 ? 1 : k == 2 ? 3 : 5;

  int32_t segment = 0, cell = 0;
  if (startsWithDigit(file) && startsWithDigit(variable)) {
    // Kind 5 cells belong to a task; the other kinds belong to a DPac.
    segment = kind == 5 ? ResolveTask(file, pla, ela) : ResolveDPac(file, pla, ela);
    if (segment < 0) return;
    int32_t ignoredSegment = 0, ignoredType = 0, ignoredKind = 0;
    cell = ResolveCell(variable, file, pla, ela, ignoredSegment, ignoredType, ignoredKind);
    if (cell < 0) return;
    // Page and cell join into one cell number: page 2 with cell 5 gives 2 * 60 + 5 = 125. The sum
    // has to stay within 0-32767, whatever the two parts are.
    const int64_t whole = int64_t(page) * kCellsPerPage + cell;
    if (whole < 0 || whole > kHighestCell) {
      MarkEvalError(kCellRange);
      return;
    }
    cell = int32_t(whole);
  } else if (startsWithDigit(file) || startsWithDigit(variable)) {
    MarkEvalError(u"Mixed cell format not allowed");
    return;
  } else {
    // A name without its variable would address cell 0 of segment 0.
    if (variable.empty()) {
      MarkEvalError(u"Variable missing");
      return;
    }
    int32_t namedType = 0, namedKind = 0;
    cell = ResolveCell(variable, file, pla, ela, segment, namedType, namedKind);
    if (cell < 0) return;
    // A type or kind of 0 from the name service is not compared. Otherwise both must agree with
    // the letters of the command, so "RIP" refuses a variable of type 4.
    if (namedType != 0 && namedKind != 0 && (namedType != type || namedKind != kind)) {
      MarkEvalError(u"Command and variable mismatch");
      return;
    }
  }
  if (write)
    BuildWriteRequest(request, length, answer, type, kind, segment, cell, pla, ela, std::move(value));
  else
    BuildReadRequest(request, length, answer, type, kind, segment, cell, pla, ela);
}

// The address of the variable an "RV" or "SV" line names; False after a marked failure.
static bool namedVariable(cExecute& executer, Grid& grid, int32_t row, bool write, VarAddress& address) {
  std::u16string module = TrimBlanks(grid.Text(ColModule, row));
  const std::u16string file = TrimBlanks(grid.Text(ColFile, row));
  const std::u16string variable = TrimBlanks(grid.Text(ColVariable, row));
  // The three cells are joined into one name for the lookup, so a part that begins with a digit
  // cannot be used here.
  if (startsWithDigit(module) || startsWithDigit(file) || startsWithDigit(variable)) {
    executer.MarkEvalError(write ? u"Can't use SV command with numeric address."
                                 : u"Can't use RV command with numeric address.");
    return false;
  }
  // A star is dropped like an empty cell and the name then begins with a point: "*", "Motor" and
  // "Speed" give ".Motor.Speed", while module "M1" gives "M1.Motor.Speed".
  if (module == u"*" || module == u"*:*") module.clear();
  std::u16string name = module;
  if (!file.empty()) name += u"." + file;
  if (!variable.empty()) name += u"." + variable;
  if (name.empty()) {
    executer.MarkEvalError(u"Variable missing");
    return false;
  }
  NameService* names = App().nameService;
  if (!names) {
    executer.MarkEvalError(kNoSelectedModule);
    return false;
  }
  int32_t status = 0;
  if (!names->ObjNameToVarAddr(name, address, status)) {
    executer.MarkEvalError(cExecute::GetVekNameErrorString(status));
    return false;
  }
  // The controller comes from the name here and not from ResolveController, so its range is tested
  // again before it goes into a request.
  if (!isByte(address.pla) || !isByte(address.ela)) {
    executer.MarkEvalError(u"Can not resolve the controller address");
    return false;
  }
  return true;
}

void cExecute::EvaluateRV(std::string& request, int32_t& length, int32_t& answer) {
  request.clear();
  length = answer = 0;
  VarAddress a;
  if (!namedVariable(*this, grid_, evalRow_, false, a)) return;
  // RV has no type or kind letters; both come from the address found for the name.
  BuildReadRequest(request, length, answer, a.type, a.kind, a.segment, a.cell, a.pla, a.ela);
}

void cExecute::EvaluateSV(std::string& request, int32_t& length, int32_t& answer) {
  request.clear();
  length = answer = 0;
  VarAddress a;
  if (!namedVariable(*this, grid_, evalRow_, true, a)) return;
  std::u16string value = TrimBlanks(grid_.Text(ColValue, evalRow_));
  // An empty cell writes 0 to a number, but for a text (type 5) it stays empty and writes an empty
  // string.
  if (value.empty() && a.type != 5) value = u"0";
  // The value is read afresh from the grid, so the address is put in again, this time that of the
  // controller found by name.
  value = InsertAddress(value, a.pla, a.ela);
  BuildWriteRequest(request, length, answer, a.type, a.kind, a.segment, a.cell, a.pla, a.ela, std::move(value));
}

void cExecute::SplitPageCell(int32_t cell, int32_t& page, int32_t& cellInPage) {
  // Cell 125 gives page 2 and cell 5.
  page = cell / kCellsPerPage;
  cellInPage = cell % kCellsPerPage;
}

void cExecute::SplitCellBytes(int32_t cell, int32_t& high, int32_t& low) {
  // Cell 300 gives high 1 and low 44, since 256 + 44 = 300.
  high = (cell / 256) & 0xFF;
  low = cell & 0xFF;
}

bool cExecute::checkCellForm(int32_t kind, int32_t cell) {
  // The limits follow the room in each form: two bytes for kind 3, page and cell for kinds 1 and
  // 2, one byte for kind 5. addAddress cuts numbers to bytes without a test, so this must come
  // first.
  if (cell < 0 || cell > kHighestCell) {
    MarkEvalError(kCellRange);
    return false;
  }
  if ((kind == 1 || kind == 2) && cell > kHighestLongFormCell) {
    MarkEvalError(kLongCellRange);
    return false;
  }
  if (kind == 5 && cell > 255) {
    MarkEvalError(kShortCellRange);
    return false;
  }
  return true;
}

namespace {

/// Request codes by type (L, X, I, R), each: kinds 1 and 2 short, long form, kind 3, kind 5.
constexpr int32_t kReadCodes[4][4] = {{134, 179, 188, 171}, {7, 52, 61, 44}, {8, 181, 62, 173}, {137, 182, 191, 174}};
// The row is type - 1 and the column the form: writing type 3 of kind 1 takes 131 for cell 10 and
// 49 for cell 300.
constexpr int32_t kWriteCodes[4][4] = {{1, 47, 56, 167}, {2, 176, 185, 168}, {131, 49, 186, 41}, {4, 50, 59, 42}};
// The text codes are the same as those of the command words R$V and S$V.
constexpr int32_t kReadText = 138;
constexpr int32_t kWriteText = 133;

enum class Form { None, Short, Long, Cell16, Local, Text };

Form formOf(int32_t kind, int32_t cell) {
  // The short form holds the cell in one byte, so cell 256 is the first to need the long form.
  if (kind == 1 || kind == 2) return cell <= 255 ? Form::Short : Form::Long;
  if (kind == 3) return Form::Cell16;
  if (kind == 5) return Form::Local;
  return Form::None;
}

void addAddress(std::string& request, const int32_t codes[4], Form form, int32_t segment, int32_t cell) {
  const auto add = [&](int32_t b) { request += char(uint8_t(b)); };
  switch (form) {
    case Form::Short: add(codes[0]), add(segment), add(cell); break;
    case Form::Long: {
      int32_t page = 0, inPage = 0;
      cExecute::SplitPageCell(cell, page, inPage);
      // The page goes before the cell in it: cell 300 is sent as 5 and 0.
      add(codes[1]), add(segment), add(page), add(inPage);
      break;
    }
    case Form::Cell16: {
      int32_t high = 0, low = 0;
      cExecute::SplitCellBytes(cell, high, low);
      // The low byte goes first: cell 300 is sent as 44 and 1.
      add(codes[2]), add(segment), add(low), add(high);
      break;
    }
    case Form::Local: add(codes[3]), add(segment), add(cell); break;
    case Form::None:
    case Form::Text: break;
  }
}

}  // namespace

bool cExecute::addRequestAddress(std::string& request, bool write, int32_t type, int32_t kind, int32_t segment,
                                 int32_t cell) {
  const bool text = type == 5;
  // Form::None covers combinations that have no request, such as a text whose kind is not 4. They
  // return false without marking the row, while range errors do mark it. Nothing is appended
  // before the tests have passed.
  Form form = Form::None;
  if (text)
    form = kind == 4 ? Form::Text : Form::None;
  else if (type >= 1 && type <= 4)
    form = formOf(kind, cell);
  if (form == Form::None) return false;
  if (!isByte(segment)) {
    MarkEvalError(kSegmentRange);
    return false;
  }
  // A text is addressed by its segment alone, so its cell is not tested.
  if (!text && !checkCellForm(kind, cell)) return false;
  if (text) {
    request += char(uint8_t(write ? kWriteText : kReadText));
    request += char(uint8_t(segment));
  } else {
    addAddress(request, (write ? kWriteCodes : kReadCodes)[type - 1], form, segment, cell);
  }
  return true;
}

void cExecute::BuildReadRequest(std::string& request, int32_t& length, int32_t& answer, int32_t type, int32_t kind,
                                int32_t segment, int32_t cell, int32_t pla, int32_t ela) {
  request = {char(uint8_t(pla)), char(uint8_t(ela))};
  length = 2;
  answer = 0;
  const auto none = [&] {
    request.clear();
    length = answer = 0;
  };
  if (!addRequestAddress(request, false, type, kind, segment, cell)) return none();
  // The type number serves as the answer kind, so it tells how the answer to this read is to be
  // decoded.
  answer = type;
  length = int32_t(request.size());
}

void cExecute::BuildWriteRequest(std::string& request, int32_t& length, int32_t& answer, int32_t type, int32_t kind,
                                 int32_t segment, int32_t cell, int32_t pla, int32_t ela, std::u16string value) {
  request = {char(uint8_t(pla)), char(uint8_t(ela))};
  length = 2;
  answer = kAnswerAck;
  const auto none = [&] {
    request.clear();
    length = answer = 0;
  };
  // The value is converted before the address is added, so an error in the value is the one
  // reported when both are wrong. The bytes are kept apart because they follow the address in the
  // request.
  std::string valueBytes;
  switch (type) {
    case 1: {
      double v;
      // An h in the text makes the value hexadecimal: "1h" is read as "&h1h".
      if (value.find_first_of(u"hH") != std::u16string::npos) {
        v = NumericValue(u"&h" + value);
        value = numberText(v);
      } else {
        v = NumericValue(value);
      }
      const double r = RoundHalfEven(v);
      if (r != 0 && r != 1) {
        MarkEvalError(u"Value must 0 or 1)");
        return none();
      }
      valueBytes += char(uint8_t(r));
      break;
    }
    case 2: {
      const double r = RoundHalfEven(byteOrIntegerValue(value));
      // Written as a negated range so that a value that is not a number, for which comparisons are
      // false, is refused too.
      if (!(r >= 0 && r <= 255)) {
        MarkEvalError(u"Value must be between 0-255");
        return none();
      }
      valueBytes += char(uint8_t(r));
      break;
    }
    case 3: {
      const double v = byteOrIntegerValue(value);
      // The limit holds for the unrounded number, so 32767.4 is refused.
      if (!(v >= -32768 && v <= 32767)) {
        MarkEvalError(u"Value must be between -32768-32767");
        return none();
      }
      uint8_t low = 0, high = 0;
      // Works on the text, which byteOrIntegerValue has already turned into decimal if it was
      // hexadecimal. The low byte is sent first.
      Module1::IntegerToBytes(value, low, high);
      valueBytes += char(low);
      valueBytes += char(high);
      break;
    }
    case 4: {
      // Upper case lets the special words match however they are typed. They are compared as
      // prefixes and bypass the number test, which they would otherwise have to pass.
      value = UpperCase(value);
      const bool special =
          value.rfind(u"NAN!", 0) == 0 || value.rfind(u"NEGINF!", 0) == 0 || value.rfind(u"POSINF!", 0) == 0;
      if (!special && (value.find(u',') != std::u16string::npos || !Module1::IsFloatText(value))) {
        MarkEvalError(u"Value must be a float");
        return none();
      }
      Module1::FloatToBytes(value, valueBytes);
      break;
    }
    case 5: valueBytes = ansiBytes(GenSub1::CharToOem(Module1::ExpandEscapes(value))); break;
    // A type outside 1-5 yields an empty request, with no message from here.
    default: return none();
  }
  if (!addRequestAddress(request, true, type, kind, segment, cell)) return none();
  request += valueBytes;
  length = int32_t(request.size());
}

// ---------------------------------------------------------------------------------------------
// Result cells

void cExecute::mark(int32_t row, uint32_t back, uint32_t fore, const std::u16string& message) {
  // Moves the grid's current cell to the Result cell of this row; code that relies on the current
  // row afterwards has to set it again.
  grid_.SetCol(ColResult);
  grid_.SetRow(row);
  grid_.SetBackColor(ColResult, row, back);
  grid_.SetForeColor(ColResult, row, fore);
  grid_.SetText(ColResult, row, message);
}

void cExecute::MarkEvalError(const std::u16string& message) { mark(evalRow_, EvalErrBG, EvalErrFG, message); }
void cExecute::MarkEvalErrorAt(const std::u16string& message, int32_t row) { mark(row, EvalErrBG, EvalErrFG, message); }
void cExecute::ClearResult() { mark(evalRow_, NormalBG, NormalFG, {}); }
// Errors during a run go to the row of runCursor_ and not to evalRow_, so evaluating lines does
// not change where they appear.
void cExecute::MarkComError(const std::u16string& message) { mark(runCursor_, ComErrBG, ComErrFG, message); }
void cExecute::MarkModError(const std::u16string& message) { mark(runCursor_, ModErrBG, ModErrFG, message); }

std::u16string cExecute::ModErrText(int32_t code) {
  // The code is cut to 16 bits for the lookup, and a null result becomes an empty text.
  const char16_t* text = VEKcomGetModErrTextW(uint16_t(code));
  return text ? std::u16string(text) : std::u16string();
}

std::u16string cExecute::ComErrText(int32_t code) {
  const char16_t* text = VEKcomGetComErrTextW(uint16_t(code));
  return text ? std::u16string(text) : std::u16string();
}

}  // namespace vek::vektest
