// Evaluation of command lines on a grid in memory: the vocabulary, the operand rules, the variable
// words, the resolution of controllers and objects and the marking of the Result cells.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

#include "evaluation_fixture.h"
#include "toolcommon/gensub1.h"

namespace vek::vektest::testing {
namespace {

/// A line and what evaluation makes of it: the Send cell (or the Result's message), the request
/// length and the answer kind.
struct Case {
  LineCells cells;
  std::string send;    ///< the Send cell
  std::string result;  ///< the Result cell
  // Zero stands for a line that builds no request; the byte comparison is then skipped.
  int32_t length;
  int32_t answer;
};

// Gives n values separated by single blanks, without a trailing one: items(3) is "0A 0A 0A". The
// tests use it to hit the limits on the number of values exactly.
std::string items(int n) {
  std::string list;
  for (int i = 0; i < n; ++i) list += (i ? " " : "") + std::string("0A");
  return list;
}

// Runs a table of cases through the fixture. The fixture's evaluate, send and result are
// protected, so this free function receives them as callbacks instead of calling them on the test
// object.
void expectCases(EvaluationTest& test, const Case* cases, size_t count,
                 const std::function<const cLine&(const LineCells&)>& evaluate,
                 const std::function<std::string()>& send, const std::function<std::string()>& result) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    const cLine& line = evaluate(c.cells);
    // Names the line in a failure message, since the loop itself would not tell which case broke.
    const std::string what = Ascii(c.cells.command) + " " + Ascii(c.cells.module) + "/" + Ascii(c.cells.file) + "/" +
                             Ascii(c.cells.variable) + "/" + Ascii(c.cells.value);
    EXPECT_EQ(send(), c.send) << what;
    EXPECT_EQ(result(), c.result) << what;
    EXPECT_EQ(line.CommandLen, c.length) << what;
    EXPECT_EQ(line.TypeOfAnswer, c.answer) << what;
    EXPECT_TRUE(line.IsEvaluated) << what;
    // The request bytes must agree with what the Send cell shows. This does not hold for words
    // that mask a password, so KEY is checked outside the tables.
    if (c.length) {
      EXPECT_EQ(hex(line.Command.substr(0, size_t(line.CommandLen))), c.send) << what;
    }
  }
}

// The lambdas are expanded inside the test body, where the protected members of the fixture are
// reachable. The argument must be a real array, because std::size does not take a pointer.
#define EXPECT_CASES(cases)                                                                               \
  expectCases(                                                                                            \
      *this, cases, std::size(cases), [this](const LineCells& l) -> const cLine& { return evaluate(l); }, \
      [this] { return send(); }, [this] { return result(); })

TEST_F(EvaluationTest, TheVocabularyBuildsItsRequests) {
  // One value more than the 120 that SETV takes.
  const std::u16string list121 = Utf16(items(121));
  const Case cases[] = {
      {{u"astop"}, "FE 1E 9D 62", "", 4, 6},
      {{u"colds"}, "FE 1E 1C E3", "", 4, 7},
      {{u"COOLS"}, "FE 1E 45 BA", "", 4, 7},
      {{u"BRKT"}, "FE 1E 13 00", "", 4, 6},
      {{u"GETV", u"", u"3", u"2"}, "FE 1E 10 03 02", "", 5, 13},
      {{u"GETV", u"", u"3", u"256"}, "", "Wrong page number", 0, 0},
      {{u"GETT", u"", u"4", u"1"}, "FE 1E 0D 04 01", "", 5, 12},
      {{u"SETV", u"", u"4", u"0", u"01 02 0A"}, "FE 1E 8F 04 00 01 02 0A", "", 8, 6},
      {{u"SETV", u"", u"4", u"0", u"01  02"}, "", "Syntax error in value string", 0, 0},
      {{u"SETV", u"", u"4", u"0", list121}, "", "Max 120 values allowed", 0, 0},
      {{u"SETT", u"", u"2", u"1", u"FF"}, "FE 1E 8C 02 01 FF", "", 6, 6},
      {{u"AUX", u"", u"", u"", u"01 1E 98"}, "01 1E 98", "", 3, 13},
      {{u"AUX", u"", u"", u"", u"01 1E 9G"}, "", "Syntax error in value string", 0, 0},
      {{u"IDRQ"}, "FE 1E 19", "", 3, 10},
      {{u"MSTAT"}, "FE 1E 80", "", 3, 8},
      {{u"POLL"}, "FE 1E 98", "", 3, 6},
      {{u"ERCLR"}, "FE 1E 9B", "", 3, 6},
      {{u"TRST"}, "FE 1E 1A", "", 3, 6},
      {{u"LOCK"}, "FE 1E 25", "", 3, 6},
      {{u"RUNT", u"", u"7"}, "FE 1E 92 07", "", 4, 6},
      {{u"STAT", u"", u"7"}, "FE 1E 16 07", "", 4, 9},
      {{u"TPOS", u"", u"7"}, "FE 1E 37 07", "", 4, 3},
      {{u"VSTAT", u"", u"9"}, "FE 1E A4 09", "", 4, 11},
      {{u"KILLD", u"", u"9"}, "FE 1E 15 09", "", 4, 6},
      {{u"KILL$"}, "", "Unknown textvariable", 0, 0},
      {{u"KILL$", u"", u"", u"12"}, "FE 1E 1F 0C", "", 4, 6},
      {{u"R$V", u"", u"3"}, "FE 1E 8A 03", "", 4, 5},
      {{u"S$V", u"", u"3", u"", u"A\\x42"}, "FE 1E 85 03 41 42", "", 6, 6},
      // Texts go to the controller in the OEM code page (850: Ä is 8E).
      {{u"S$V", u"", u"3", u"", u"\u00C4\\xC4"}, "FE 1E 85 03 8E 8E", "", 6, 6},
      {{u"unknown"}, "", "Unknown Command", 0, 0},
      {{u""}, "", "", 0, 0},
  };
  // The GETV pair shows the page limit: 2 goes out as the byte 02, while 256 no longer fits a byte
  // and is refused. The two blanks in "01  02" make a syntax error, so values must be separated by
  // exactly one. An empty command is no error; it leaves both cells empty.
  EXPECT_CASES(cases);
  // The display forms.
  evaluate({u"astop"});
  // Evaluation writes the command back in its own spelling, whatever case or surrounding blanks
  // were typed.
  EXPECT_EQ(cell(ColCommand), u"AStop");
  evaluate({u"  idrq "});
  EXPECT_EQ(cell(ColCommand), u"Idrq");
  evaluate({u"riv", u"", u"1", u"2"});
  EXPECT_EQ(cell(ColCommand), u"RIV");
}

TEST_F(EvaluationTest, GenCmdCarriesAtMost123Values) {
  const cLine& line = evaluate({u"GENCMD", u"", u"", u"", Utf16(items(123))});
  // The two controller bytes FE 1E plus 123 values make 125 bytes. AUX adds no controller bytes,
  // its values being the whole request, so it may carry 125 values and reaches the same total.
  EXPECT_EQ(line.CommandLen, 125);
  EXPECT_EQ(line.TypeOfAnswer, 13);
  EXPECT_EQ(line.Command.substr(0, 3), std::string("\xFE\x1E\x0A"));
  evaluate({u"GENCMD", u"", u"", u"", Utf16(items(124))});
  EXPECT_EQ(result(), "Max 123 values alowed");
  // The refused line must not keep the 125 bytes of the request before it.
  EXPECT_EQ(doc.Lines().Item(1)->CommandLen, 0);
  evaluate({u"AUX", u"", u"", u"", Utf16(items(126))});
  EXPECT_EQ(result(), "Max 125 values alowed");
}

TEST_F(EvaluationTest, OperandRules) {
  struct Local {
    LineCells cells;
    std::string result;
    // The expected BasicCommand; 0 means that the line was refused and carries no argument either.
    int32_t basic;
    std::u16string argument;
  } locals[] = {
      {{u"GOTO", u"", u"05"}, "Linenumber must be between 1 and 32767.", 0, u""},
      {{u"GOTO", u"", u"0"}, "Linenumber must be between 1 and 32767.", 0, u""},
      {{u"GOTO", u"", u"5"}, "", 6, u"5"},
      {{u"JUMP", u"", u"-40000"}, "Linenumber must be between -32768 and 32767.", 0, u""},
      {{u"JUMP", u"", u"-3"}, "", 9, u"-3"},
      {{u"WAIT", u"", u"2", u"", u"0"}, "", 11, u"2"},
      {{u"WAIT", u"", u"2", u"", u"1.5"}, "", 11, u"1.5"},
      {{u"WAIT", u"", u"0", u"", u"0"}, "Value Missing", 0, u""},
      {{u"BREAK"}, "", 1, u""},
      {{u"endif"}, "", 5, u""},
      {{u"IF", u"", u"", u"", u"=42"}, "", 7, u"=42"},
  };
  // These words act in the run itself and send nothing, so the length stays 0 and the Send cell
  // empty. An accepted one has answer kind 14, a refused one 0. For WAIT the argument comes from
  // the Value cell when that is not zero: file 2 with value 1.5 waits "1.5", with value 0 it falls
  // back to "2", and zero in both is a missing value.
  for (const Local& c : locals) {
    const cLine& line = evaluate(c.cells);
    EXPECT_EQ(result(), c.result) << Ascii(c.cells.command) << " " << Ascii(c.cells.file);
    EXPECT_EQ(line.BasicCommand, c.basic) << Ascii(c.cells.command) << " " << Ascii(c.cells.file);
    EXPECT_EQ(line.BasicArgument, c.argument) << Ascii(c.cells.command);
    EXPECT_EQ(line.CommandLen, 0);
    EXPECT_EQ(line.TypeOfAnswer, c.basic ? 14 : 0);
    EXPECT_EQ(send(), "");
  }

  const Case cases[] = {
      {{u"PREP$", u"", u"5"}, "FE 1E 9E 05 1C", "", 5, 6},
      {{u"PREP$", u"", u"5", u"", u"256"}, "", "String length must 0-255", 0, 0},
      {{u"PREPV", u"", u"2"}, "FE 1E 0E 02 01", "", 5, 6},
      {{u"PREPV", u"", u"2", u"", u"300"}, "", "Number of pages must be  0-255", 0, 0},
      {{u"KEY", u"", u"6"}, "", "Access level must be between 1-5", 0, 0},
      {{u"KEY", u"", u"0.4"}, "", "Access level must be between 1-5", 0, 0},
      {{u"GETV", u"", u"3", u"2.5"}, "FE 1E 10 03 02", "", 5, 13},
      {{u"GETV", u"", u"3", u"3.5"}, "FE 1E 10 03 04", "", 5, 13},
      {{u"SXV", u"3:5", u"1", u"2", u"%PLA%"}, "03 05 02 01 02 03", "", 6, 6},
      {{u"SXV", u"3:5", u"1", u"2", u"%ela%"}, "03 05 02 01 02 05", "", 6, 6},
  };
  // Fractions are rounded half to even: page 2.5 is sent as 02 and page 3.5 as 04. %PLA% and %ela%
  // stand for the controller of the line, not the current one, so on a line for 3:5 they give 03
  // and 05, in either letter case.
  EXPECT_CASES(cases);

  // The defaults are written into the Value cell.
  evaluate({u"PREP$", u"", u"5"});
  // The same default as in the request above, where 28 is the byte 1C.
  EXPECT_EQ(cell(ColValue), u"28");
  evaluate({u"PREPV", u"", u"2"});
  EXPECT_EQ(cell(ColValue), u"1");

  // The password goes into the request but the Send cell shows it as "**".
  const cLine& key = evaluate({u"KEY", u"", u"3", u"", u"abc"});
  // Two controller bytes, the command byte and the level make 4; the password is padded with
  // blanks to 12, which gives 16.
  EXPECT_EQ(key.CommandLen, 16);
  EXPECT_EQ(key.TypeOfAnswer, 6);
  // The literal is split after \x03 because a hex escape takes in all hex digits that follow, and
  // "abc" would be read as part of it.
  EXPECT_EQ(key.Command, std::string("\xFE\x1E\xC4\x03"
                                     "abc         ",
                                     16));
  EXPECT_EQ(send(), "FE 1E C4 03 ** ** ** ** ** ** ** ** ** ** ** **");
  const cLine& unlock = evaluate({u"ULOCK", u"", u"2", u"", u"secretpassword"});
  // A password of 14 characters is cut to the first 12, so the request stays at 16 bytes.
  EXPECT_EQ(unlock.Command, std::string("\xFE\x1E\x26\x02"
                                        "secretpasswo",
                                        16));

  // The code file of a LOAD or READ line.
  const cLine& load = evaluate({u"LOADT", u"", u"3", u"", u"Prog.Txt"});
  // The empty page is sent as 0. The file name does not travel in the request; it is kept in
  // BasicArgument.
  EXPECT_EQ(send(), "FE 1E 8C 03 00");
  EXPECT_EQ(load.TypeOfAnswer, 15);
  // The folder of the current module is put in front, and the typed extension .Txt gives way to
  // .Tsc. A name without an extension gets one too, as the READV line below shows with .Dpc.
  EXPECT_EQ(load.BasicArgument, u"C:\\Plant\\Boiler1\\Prog.Tsc");
  const cLine& read = evaluate({u"READV", u"", u"4", u"2", u"Values"});
  EXPECT_EQ(send(), "FE 1E 10 04 02");
  EXPECT_EQ(read.BasicArgument, u"C:\\Plant\\Boiler1\\Values.Dpc");
  evaluate({u"LOADT", u"", u"3"});
  EXPECT_EQ(result(), "Missing filename");
  evaluate({u"LOADT", u"", u"300"});
  // The file name is checked before the range of the load number: 300 is out of range as well, but
  // the missing name is what gets reported.
  EXPECT_EQ(result(), "Missing filename");
  evaluate({u"READT", u"", u"3", u"400", u"Prog"});
  EXPECT_EQ(result(), "Wrong page number");

  // Run-once.
  const cLine& once = evaluate({u"POLL", u"", u"", u"", u"", u"x"});
  // The typed mark is replaced by "*".
  EXPECT_EQ(cell(ColRunOnce), u"*");
  EXPECT_TRUE(once.RunOnce);
  // Evaluation only records the wish to run once; it does not count as having run.
  EXPECT_FALSE(once.HasRunOnce);
  EXPECT_FALSE(evaluate({u"POLL"}).RunOnce);
}

TEST_F(EvaluationTest, VariableWords) {
  // A cell can be written as page and cell, with 60 cells to a page: "2:1" with cell 5 is 1 * 60 +
  // 5 = 65, the byte 41. Cell 300 does not fit one byte, so RIV changes to the command B5 and
  // sends page and rest, 300 = 5 * 60 + 0, as 05 00. RIB sends a plain 16-bit number instead, low
  // byte first: 300 is 2C 01.
  const Case cases[] = {
      {{u"RIV", u"", u"2:1", u"5"}, "FE 1E 08 02 41", "", 5, 3},
      {{u"RIV", u"", u"2", u"300"}, "FE 1E B5 02 05 00", "", 6, 3},
      {{u"RIB", u"", u"1", u"300"}, "FE 1E 3E 01 2C 01", "", 6, 3},
      {{u"RIL", u"", u"3", u"10"}, "FE 1E AD 03 0A", "", 5, 3},
      {{u"RLV"}, "FE 1E 86 00 00", "", 5, 1},
      {{u"RXV", u"", u"4"}, "FE 1E 07 04 00", "", 5, 2},
      {{u"RRP", u"", u"", u"7"}, "FE 1E 89 00 07", "", 5, 4},
      {{u"RXV", u"", u"A", u"5"}, "", "Mixed cell format not allowed", 0, 0},
      {{u"SLV", u"", u"1", u"2", u"1"}, "FE 1E 01 01 02 01", "", 6, 6},
      {{u"SLV", u"", u"1", u"2", u"2"}, "", "Value must 0 or 1)", 0, 0},
      {{u"SLV", u"", u"1", u"2", u"1h"}, "FE 1E 01 01 02 01", "", 6, 6},
      {{u"SXV", u"", u"1", u"2", u"10h"}, "FE 1E 02 01 02 10", "", 6, 6},
      {{u"SXV", u"", u"1", u"2", u"256"}, "", "Value must be between 0-255", 0, 0},
      {{u"SXV", u"", u"1", u"2", u"FFh"}, "FE 1E 02 01 02 FF", "", 6, 6},
      {{u"SXV", u"", u"1", u"2", u"100h"}, "", "Value must be between 0-255", 0, 0},
      {{u"SIV", u"", u"1", u"2", u"7fffH"}, "FE 1E 83 01 02 FF 7F", "", 7, 6},
      {{u"SIV", u"", u"1", u"2", u"8000h"}, "FE 1E 83 01 02 00 80", "", 7, 6},
      {{u"SIV", u"", u"1", u"2", u"-1"}, "FE 1E 83 01 02 FF FF", "", 7, 6},
      {{u"SIV", u"", u"1", u"2", u"40000"}, "", "Value must be between -32768-32767", 0, 0},
      {{u"SIB", u"", u"1", u"300", u"1234"}, "FE 1E BA 01 2C 01 D2 04", "", 8, 6},
      {{u"SRV", u"", u"1", u"2", u"1,5"}, "", "Value must be a float", 0, 0},
      {{u"SRV", u"", u"1", u"2", u"1.5"}, "FE 1E 04 01 02 00 00 C0 3F", "", 9, 6},
      {{u"SRV", u"", u"1", u"2", u"posinf!"}, "FE 1E 04 01 02 00 00 80 7F", "", 9, 6},
      {{u"SRV", u"", u"1", u"2", u"nan!"}, "FE 1E 04 01 02 FF FF FF FF", "", 9, 6},
      {{u"SRV", u"", u"1", u"300", u"-.5"}, "FE 1E 32 01 05 00 00 00 00 BF", "", 10, 6},
      {{u"SRL", u"", u"1", u"2", u"abc"}, "", "Value must be a float", 0, 0},
      // Cell numbers that no request form carries.
      {{u"RIV", u"", u"1", u"15359"}, "FE 1E B5 01 FF 3B", "", 6, 3},
      {{u"RIV", u"", u"1", u"15360"}, "", "Cell number must be between 0-15359", 0, 0},
      {{u"RIV", u"", u"1", u"32768"}, "", "Cell number must be between 0-32767", 0, 0},
      {{u"RIB", u"", u"1:600", u"1"}, "", "Cell number must be between 0-32767", 0, 0},
      {{u"RIL", u"", u"1", u"256"}, "", "Cell number must be between 0-255", 0, 0},
      {{u"RIV", u"", u"256", u"1"}, "", "DPac load number must be between 0-255", 0, 0},
      {{u"RIL", u"", u"256", u"1"}, "", "Task load number must be between 0-255", 0, 0},
  };
  // The largest cell for RIV is 255 * 60 + 59 = 15359, sent as FF 3B; 15360 would need page 256.
  // "1:600" with cell 1 is 36001 and passes the 16-bit limit. A trailing h marks a hex value, and
  // for SIV it is taken as a 16-bit pattern: 8000h is accepted and sent as 00 80, while the
  // decimal 40000 is refused. Floats go out as four bytes, low byte first, so 1.5 is 00 00 C0 3F,
  // and they need a decimal point, not a comma.
  EXPECT_CASES(cases);
}

TEST_F(EvaluationTest, NamedVariables) {
  // Boiler1 at 5:1, a real and a text of it; the named three-letter words look up in the line's
  // controller.
  names.controllers[u"Boiler1"] = {5, 1};
  // The first four numbers return in the requests: controller 5:1, load number 12 as 0C and cell
  // 2. For the text below only the load number 3 is sent after the command.
  VarAddress temp{5, 1, 12, 2, 4, 1};
  VarAddress hello{5, 1, 3, 0, 5, 4};
  names.names[u"Boiler1.Setp.Temp"] = temp;
  // A line for the current controller looks up the name with a leading dot and no controller in
  // front. This is what the RV line with "*" finds.
  names.names[u".Setp.Temp"] = VarAddress{254, 30, 12, 2, 4, 1};
  names.names[u"Boiler1.Texts.Hello"] = hello;
  // The same variable is entered a second time because RV and SV search by the whole name, while
  // words such as RRV search by controller and object.
  names.objects[FakeNames::in(5, 1, u"Setp.Temp")] = temp;
  names.objects[FakeNames::in(254, 30, u"Level")] = VarAddress{254, 30, 2, 7, 3, 5};

  const Case cases[] = {
      {{u"RV", u"Boiler1", u"Setp", u"Temp"}, "05 01 89 0C 02", "", 5, 4},
      {{u"RV", u"*", u"Setp", u"Temp"}, "FE 1E 89 0C 02", "", 5, 4},
      {{u"SV", u"Boiler1", u"Setp", u"Temp", u"1.5"}, "05 01 04 0C 02 00 00 C0 3F", "", 9, 6},
      {{u"SV", u"Boiler1", u"Setp", u"Temp"}, "05 01 04 0C 02 00 00 00 00", "", 9, 6},
      {{u"SV", u"Boiler1", u"Texts", u"Hello"}, "05 01 85 03", "", 4, 6},
      {{u"SV", u"Boiler1", u"Texts", u"Hello", u"Hi%PLA%"}, "05 01 85 03 48 69 35", "", 7, 6},
      {{u"RV", u"", u"", u"12"}, "", "Can't use RV command with numeric address.", 0, 0},
      {{u"SV", u"1:2", u"", u"X"}, "", "Can't use SV command with numeric address.", 0, 0},
      {{u"RV"}, "", "Variable missing", 0, 0},
      {{u"RV", u"Boiler1", u"Setp", u"Nope"}, "", "The variable does not exist", 0, 0},
      {{u"RRV", u"Boiler1", u"Setp", u"Temp"}, "05 01 89 0C 02", "", 5, 4},
      {{u"RIV", u"Boiler1", u"Setp", u"Temp"}, "", "Command and variable mismatch", 0, 0},
      {{u"RIL", u"", u"", u"Level"}, "FE 1E AD 02 07", "", 5, 3},
      {{u"RIV", u"", u"Setp", u""}, "", "Variable missing", 0, 0},
  };
  // RV and SV choose the command from the variable found: the real is read with 89 and written
  // with 04, the text is written with 85. RRV names the type itself and fits, whereas RIV on the
  // same real is a mismatch. An empty value writes 0 to a real and an empty text to a text. In a
  // text %PLA% is put in as characters, so controller 5 gives 35 and not 05.
  EXPECT_CASES(cases);

  // A missing client is reported in its own words, not as a variable that does not exist.
  App().nameService = nullptr;
  evaluate({u"RV", u"", u"Setp", u"Temp"});
  EXPECT_EQ(result(), "No selected Module");
}

TEST_F(EvaluationTest, ControllersAndObjects) {
  names.tasks[FakeNames::in(254, 30, u"Main")] = 2;
  names.dpacs[FakeNames::in(254, 30, u"Setp")] = 12;
  // Texts are searched under ".Text." plus the name typed, so the cell needs only "Hello". The
  // File and the Variable cell serve equally well, as the two R$V lines show.
  names.objects[FakeNames::in(254, 30, u".Text.Hello")] = VarAddress{254, 30, 3, 0, 5, 4};
  names.controllers[u"Boiler1"] = {5, 1};
  const Case cases[] = {
      {{u"POLL", u"*:7"}, "FE 07 98", "", 3, 6},
      {{u"POLL", u"3:*"}, "03 1E 98", "", 3, 6},
      {{u"POLL", u"3:5"}, "03 05 98", "", 3, 6},
      {{u"POLL", u"*:*"}, "FE 1E 98", "", 3, 6},
      {{u"POLL", u"Boiler1"}, "05 01 98", "", 3, 6},
      {{u"POLL", u"03:5"}, "", "Can not resolve the controller address", 0, 0},
      {{u"POLL", u"3:"}, "", "Can not resolve the controller address", 0, 0},
      {{u"POLL", u"+3:5"}, "", "Can not resolve the controller address", 0, 0},
      {{u"POLL", u"300:1"}, "", "Can not resolve the controller address", 0, 0},
      {{u"POLL", u"1:256"}, "", "Can not resolve the controller address", 0, 0},
      {{u"POLL", u"Nobody"}, "", "Can not resolve the controller address", 0, 0},
      {{u"BREAK", u"3:"}, "", "Can not resolve the controller address", 0, 0},
      {{u"", u"3:"}, "", "Can not resolve the controller address", 0, 0},
      {{u"RUNT", u"", u"Main"}, "FE 1E 92 02", "", 4, 6},
      {{u"RUNT", u"", u"Other"}, "", "The Task does not exist.", 0, 0},
      {{u"RUNT", u"", u"256"}, "", "Task load number must be between 0-255", 0, 0},
      {{u"RUNT", u"", u"-1"}, "", "Task load number must be between 0-255", 0, 0},
      {{u"KILLV", u"", u"Setp"}, "FE 1E 15 0C", "", 4, 6},
      {{u"KILLV", u"", u"Nope"}, "", "The DPac does not exist.", 0, 0},
      {{u"R$V", u"", u"Hello"}, "FE 1E 8A 03", "", 4, 5},
      {{u"R$V", u"", u"", u"Hello"}, "FE 1E 8A 03", "", 4, 5},
      {{u"R$V", u"", u"240"}, "", "String load number must be between 0-239", 0, 0},
      {{u"R$V", u"", u"239"}, "FE 1E 8A EF", "", 4, 5},
  };
  // A "*" takes that half of the address from the current controller: "*:7" becomes FE 07 and
  // "3:*" becomes 03 1E. Both halves must be plain numbers up to 255, without a sign or a leading
  // zero. The controller is resolved before the command is looked at, so even BREAK or an empty
  // command reports a bad address. An operand like -1 counts as a number out of range, not as an
  // unknown name.
  EXPECT_CASES(cases);

  // The name-service statuses.
  EXPECT_EQ(cExecute::GetVekNameErrorString(1), u"Multiple controllers with the VEKline adress.");
  EXPECT_EQ(cExecute::GetVekNameErrorString(2), u"The controller does not exist.");
  EXPECT_EQ(cExecute::GetVekNameErrorString(16), u"The Text does not exist.");
  EXPECT_EQ(cExecute::GetVekNameErrorString(32), u"The variable does not exist");
  // The status is compared as a whole: 0x22 is 32 + 2, but it yields neither of the two texts for
  // those values.
  EXPECT_EQ(cExecute::GetVekNameErrorString(0x22), u"Unknown VEKname error.");
  // The status of the service decides the message, so a text that is not found need not read as
  // "does not exist".
  names.missingStatus = 0x22;
  evaluate({u"R$V", u"", u"Bye"});
  EXPECT_EQ(result(), "Unknown VEKname error.");

  // Without a name-service client no name resolves.
  App().nameService = nullptr;
  // "Main" is still in the table of tasks, so the failure comes from the missing client and not
  // from the name.
  evaluate({u"RUNT", u"", u"Main"});
  EXPECT_EQ(result(), "No selected Module");
  int32_t pla = 0, ela = 0;
  // ResolveController reports into the row under evaluation. Outside of an evaluation that row has
  // to be set first.
  doc.Executer().SetEvalRow(2);
  EXPECT_FALSE(doc.Executer().ResolveController(u"Boiler1", pla, ela));
  EXPECT_EQ(cell(ColResult, 2), u"No selected Module");
  evaluate({u"POLL", u"Boiler1"});
  // Within a full evaluation the general message about the address is what remains in the cell,
  // not the one seen after the direct call above.
  EXPECT_EQ(result(), "Can not resolve the controller address");
  // An empty task operand is task 0.
  evaluate({u"RUNT"});
  EXPECT_EQ(send(), "FE 1E 92 00");
  // An unknown current controller sends nowhere.
  App().PLA = -1;
  evaluate({u"POLL"});
  EXPECT_EQ(result(), "Can not resolve the controller address");
}

TEST_F(EvaluationTest, ResultCellsAreMarkedAndCleared) {
  evaluate({u"GOTO", u"", u"0"}, 5);
  Grid& g = doc.vaSpread1();
  EXPECT_EQ(g.Text(ColResult, 5), u"Linenumber must be between 1 and 32767.");
  // 12632256 is 0xC0C0C0, the same background as after the error is cleared below. An evaluation
  // error is therefore told apart by its text and its text colour alone.
  EXPECT_EQ(g.BackColor(ColResult, 5), 12632256u);
  EXPECT_EQ(g.ForeColor(ColResult, 5), 255u);
  // Marking leaves the grid's current column on the Result cell.
  EXPECT_EQ(g.Col(), ColResult);
  evaluate({u"GOTO", u"", u"1"}, 5);
  EXPECT_EQ(g.Text(ColResult, 5), u"");
  EXPECT_EQ(g.BackColor(ColResult, 5), 0xC0C0C0u);
  EXPECT_EQ(g.ForeColor(ColResult, 5), 0u);

  // Run errors go to the run cursor's row in their own colours.
  doc.Executer().SetRunCursor(3);
  doc.Executer().MarkModError(u"module");
  EXPECT_EQ(g.BackColor(ColResult, 3), 0xFFFFu);
  doc.Executer().MarkComError(u"line");
  // The later mark replaces the text and the background of the earlier one in the same cell.
  EXPECT_EQ(g.Text(ColResult, 3), u"line");
  EXPECT_EQ(g.BackColor(ColResult, 3), 255u);
  EXPECT_EQ(g.ForeColor(ColResult, 3), 0u);
}

TEST_F(EvaluationTest, EvaluationIsLazyAndSuspendsRepainting) {
  Grid& g = doc.vaSpread1();
  g.SetText(ColCommand, 1, u"POLL");
  g.SetText(ColCommand, 2, u"nonsense");
  // The suspension counter exists only in the grid in memory, so the cast holds only while the
  // document is built on that grid.
  auto& grid = static_cast<MemoryGrid&>(g);
  const int32_t before = grid.reDrawSuspensions();
  doc.Executer().Evaluate(1, 20);
  // Repainting is suspended once for the whole range of 20 rows, not once per row.
  EXPECT_EQ(grid.reDrawSuspensions(), before + 1);
  EXPECT_TRUE(g.ReDraw());
  EXPECT_EQ(g.Text(ColResult, 2), u"Unknown Command");
  // An evaluated line is passed over until it is marked dirty.
  g.SetText(ColCommand, 1, u"IDRQ");
  doc.Executer().Evaluate(1, 20);
  // 98 is still the request of POLL, although the command cell already says IDRQ. Changing a cell
  // does not make its line dirty by itself.
  EXPECT_EQ(g.Text(ColSend, 1), u"FE 1E 98");
  doc.Lines().SetDirty(1, 1);
  doc.Executer().Evaluate(1, 1);
  EXPECT_EQ(g.Text(ColSend, 1), u"FE 1E 19");
  // An empty range only suspends and resumes.
  doc.Executer().Evaluate(5, 4);
  EXPECT_TRUE(g.ReDraw());
  // The Receive cell is emptied.
  g.SetText(ColReceive, 1, u"old");
  doc.ReEvaluate();
  EXPECT_EQ(g.Text(ColReceive, 1), u"");
}

TEST_F(EvaluationTest, SetUpLinesEvaluatesTheIfLinesAgain) {
  Grid& g = doc.vaSpread1();
  g.SetMaxRows(4);
  g.SetText(ColCommand, 1, u"IF");
  g.SetText(ColValue, 1, u"=1");
  g.SetText(ColCommand, 2, u"RXV");
  int conditions = 0;
  // Stands in for the real condition parser and hands the condition back unchanged. It counts its
  // calls, so the test can see how often the IF line was evaluated.
  doc.Executer().SetIfParser([&](cExecute&, const std::u16string& condition, int32_t row) {
    ++conditions;
    EXPECT_EQ(row, 1);
    return condition;
  });
  doc.SetUpLines();
  // There is one line for every row of the grid, the two empty rows included.
  EXPECT_EQ(doc.Lines().Count(), 4);
  // Once in the pass over all lines and once more when the IF lines are evaluated again, by which
  // time the lines below them are set up.
  EXPECT_EQ(conditions, 2);
  EXPECT_EQ(doc.Lines().Item(1)->BasicCommand, kBasicIf);
  // Empty operands count as 0, so RXV still builds a full request of two controller bytes, the
  // command and two zeros.
  EXPECT_EQ(doc.Lines().Item(2)->CommandLen, 5);
}

}  // namespace
}  // namespace vek::vektest::testing

namespace vek::vektest::testing {
namespace {

TEST_F(EvaluationTest, AConditionMayEvaluateTheRowItNamesOnTheWay) {
  Grid& g = doc.vaSpread1();
  g.SetText(ColCommand, 1, u"RXV");
  g.SetText(ColFile, 1, u"3");
  g.SetText(ColVariable, 1, u"10");
  g.SetText(ColCommand, 2, u"IF");
  g.SetText(ColValue, 2, u"=42");
  // Lies behind the IF line: its message at the end proves that the outer evaluation went on after
  // the nested one.
  g.SetText(ColCommand, 3, u"bogus");
  int pointer = 0, shown = 0;
  // `pointer` is the balance of busy and idle calls, `shown` the number of times the pointer was
  // turned busy.
  toolcommon::GenSub1::setWaitPointer([&](bool busy) {
    pointer += busy ? 1 : -1;
    shown += busy ? 1 : 0;
  });
  // Evaluates row 1 again while the outer evaluation is still in row 2. The nested call must
  // restore the evaluation row, otherwise the rest of the IF line would be written to row 1.
  doc.Executer().SetIfParser([](cExecute& executer, const std::u16string& condition, int32_t row) {
    executer.Lines().SetDirty(1, 1);
    executer.Evaluate(1, 1);
    // Names its row explicitly, so the note goes to row 1 although row 2 is under evaluation.
    executer.MarkEvalErrorAt(u"noted", 1);
    EXPECT_EQ(executer.EvalRow(), row);
    return condition;
  });
  doc.Executer().Evaluate(1, 3);
  // The callback refers to local counters and has to be taken out before they go.
  toolcommon::GenSub1::setWaitPointer({});
  // The nested evaluation must not show the pointer a second time, nor turn it back while the
  // outer one is still busy.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(pointer, 0);
  EXPECT_TRUE(g.ReDraw());
  EXPECT_EQ(g.Text(ColResult, 1), u"noted");
  // The note for row 1 has not spilled into the row of the condition.
  EXPECT_EQ(g.Text(ColResult, 2), u"");
  EXPECT_EQ(g.Text(ColResult, 3), u"Unknown Command");
  EXPECT_EQ(g.Text(ColSend, 1), u"FE 1E 07 03 0A");
}

TEST(ErrorTexts, CodesOfTheCommunicationClient) {
  EXPECT_EQ(cExecute::ComErrText(258), u"Out of Windows resources.");
  EXPECT_EQ(cExecute::ComErrText(0x10000 + 258), u"Out of Windows resources.");  // taken as 16 bits
  EXPECT_FALSE(cExecute::ModErrText(9).empty());
}

}  // namespace
}  // namespace vek::vektest::testing
