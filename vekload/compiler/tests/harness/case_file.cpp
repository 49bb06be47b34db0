// Reading compiler test cases from their text form.
#include "tests/harness/case_file.h"

#include <sstream>

#include "vekl/builtins.h"
#include "vekl/symbols.h"
#include "vekl/tokens.h"

namespace vek::vekl::test {
namespace {

// Strips blanks, tabs and carriage returns at both ends; a string of nothing else gives an empty
// one, which callers use as the test for a blank line.
std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Accepts a type as a letter or as a decimal number, so "I" and "3" both give 3. On refusal the
// caller's value is left as it was.
bool typeCode(const std::string& text, int32_t& type) {
  // The position in the table is the type number. The empty entry at 0 is never compared, because
  // the loop starts at 1, so an empty text falls through to the refusal below.
  static const char* const kLetters[] = {"", "L", "X", "I", "R", "$"};
  for (int32_t t = 1; t <= 5; ++t)
    if (text == kLetters[t]) {
      type = t;
      return true;
    }
  // Digits only and at most four of them, so stoi can neither throw nor overflow; the largest
  // number accepted is 9999.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 4) return false;
  type = std::stoi(text);
  return true;
}

}  // namespace

// A line-by-line state machine: "== " opens a case, "-- " opens a part, and other lines go to the
// part named in `part`. Success leaves `error` untouched, so the caller must pass it in empty and
// test it afterwards. A failure returns no cases at all, even if earlier ones were complete.
std::vector<CompileCase> ReadCaseText(const std::string& text, const std::string& file, std::string& error) {
  std::vector<CompileCase> cases;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::string part;  // the part being read of the last case
  std::vector<std::string> source;
  // Moves the collected source lines into the last case, joined by newlines with none at the end.
  // Blank lines at the end are dropped, so a case can be spaced from the next heading, while blank
  // lines inside stay. A second source part in the same case replaces the first.
  auto finish = [&] {
    if (cases.empty()) return;
    while (!source.empty() && trimmed(source.back()).empty()) source.pop_back();
    std::string joined;
    for (size_t i = 0; i < source.size(); ++i) joined += (i ? "\n" : "") + source[i];
    if (!source.empty() || !cases.back().source.empty()) cases.back().source = joined;
    source.clear();
  };
  // Reads `number` when it is called, so the message points at the line being read unless the
  // caller has changed it first.
  auto fail = [&](const std::string& why) {
    error = file + ":" + std::to_string(number) + ": " + why;
    cases.clear();
    return cases;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("== ", 0) == 0) {
      // Must come before the new case is pushed, because finish writes to the last case in the
      // list.
      if (part == "source") finish();
      CompileCase c;
      c.file = file;
      c.line = number;
      c.name = trimmed(line.substr(3));
      cases.push_back(std::move(c));
      // Not a name a "-- " line can select; it marks that no part is open yet, so text straight
      // after the heading is refused.
      part = "head";
      continue;
    }
    if (line.rfind("-- ", 0) == 0) {
      if (cases.empty()) return fail("a part before the first case");
      if (part == "source") finish();
      part = trimmed(line.substr(3));
      // Setting an empty string makes the optional present, so a heading with no lines under it
      // still asks for a comparison, against nothing.
      if (part == "tree")
        cases.back().tree = std::string();
      else if (part == "code")
        cases.back().code = std::string();
      else if (part != "environment" && part != "source" && part != "diagnostics" && part != "result")
        return fail("unknown part \"" + part + "\"");
      continue;
    }
    // Source lines are kept untrimmed and come before the skipping of blanks and '#' lines below,
    // as those belong to the program. A source line that starts with "== " or "-- " is still taken
    // as a heading.
    if (part == "source") {
      source.push_back(line);
      continue;
    }
    const std::string t = trimmed(line);
    // Tested before the check for an open part, so notes and blank lines may stand above the first
    // case.
    if (t.empty() || t[0] == '#') continue;
    if (cases.empty() || part == "head") return fail("text outside a part");
    CompileCase& c = cases.back();
    if (part == "environment")
      c.environment.push_back(t);
    else if (part == "tree")
      *c.tree += t + ' ';
    else if (part == "code")
      *c.code += t + '\n';
    else if (part == "diagnostics")
      c.diagnostics.push_back(t);
    else if (part == "result") {
      if (t != "accepted" && t != "abandoned") return fail("a result is accepted or abandoned");
      c.result = t;
    }
  }
  if (part == "source") finish();
  // Only checked at the end, since the parts of a case may come in any order. The line number is
  // set back to the case's heading for the message.
  for (const CompileCase& c : cases)
    if (c.source.empty()) {
      number = c.line;
      return fail("the case \"" + c.name + "\" has no source");
    }
  return cases;
}

// Applies the lines in order and stops at the first one refused; lines before it have already
// taken effect on the harness. Words missing from a line leave their strings empty, which is how
// the branches notice them.
bool ApplyEnvironment(CCompileHarness& harness, const std::vector<std::string>& lines, std::string& error) {
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string keyword, a, b, c;
    words >> keyword >> a >> b >> c;
    if (keyword == "symbol") {
      int32_t type = 0;
      if (a.empty() || (b != "0" && b != "1") || !typeCode(c, type)) {
        error = "symbol wants a name, 0 or 1 and a type: " + line;
        return false;
      }
      harness.Declare({a, uint8_t(b == "1"), type});
    } else if (keyword == "var" || keyword == "array") {
      // var NAME TYPE CELL: a local variable (cells 0 to 59); a text when the type is $.
      int32_t type = 0;
      const bool array = keyword == "array";
      if (a.empty() || !typeCode(b, type) || type < kTypeL || type > kTypeS || c.empty() ||
          c.find_first_not_of("0123456789") != std::string::npos || c.size() > 3) {
        error = keyword + " wants a name, a type letter and a cell: " + line;
        return false;
      }
      const int32_t cell = std::stoi(c);
      // The lambda copies its values, so it does not depend on the locals of this loop turn. For a
      // $ type the cell serves as the text's number; plain and array texts need separate `new`
      // expressions because the template argument must be a compile-time constant.
      harness.DeclareSymbol([a, type, array, cell]() -> CSymbol* {
        if (type != kTypeS) return NewLocalVariable(a, type, array, cell);
        const auto number = static_cast<uint8_t>(cell);
        if (array) return new CVarSymbol<VcTextAddr<1>, kTypeS>(a, {number, 0});
        return new CVarSymbol<VcTextAddr<0>, kTypeS>(a, {number, 0});
      });
    } else if (keyword == "const") {
      // const NAME TYPE VALUE
      int32_t type = 0;
      if (a.empty() || !typeCode(b, type) || type < kTypeL || type > kTypeS || c.empty()) {
        error = "const wants a name, a type letter and a value: " + line;
        return false;
      }
      // One blank-separated word, so a text constant cannot contain spaces. It is converted only
      // when the symbol is made; for a logical constant "1" is true and anything else false.
      const std::string value = c;
      harness.DeclareSymbol([a, type, value]() -> CSymbol* {
        switch (type) {
          case kTypeL: return new CConstant<bool, kTypeL>(a, value == "1");
          case kTypeX: return new CConstant<unsigned char, kTypeX>(a, static_cast<unsigned char>(std::stoi(value)));
          case kTypeI: return new CConstant<short, kTypeI>(a, static_cast<short>(std::stoi(value)));
          case kTypeR: return new CConstant<VEKfloat, kTypeR>(a, std::stof(value));
          default: return new CConstant<COemStr, kTypeS>(a, value);
        }
      });
    } else if (keyword == "libfunc" || keyword == "libstat") {
      // libfunc NAME RESULT SIGNATURE ENTRY (result 0-based as a library gives it; "-": an
      // empty signature) / libstat NAME SIGNATURE ENTRY
      std::istringstream rest(line);
      // Read again from the start, because libfunc has five words and the split above keeps four.
      std::string word, name, result, signature, entry;
      rest >> word >> name;
      if (keyword == "libfunc") rest >> result;
      rest >> signature >> entry;
      if (name.empty() || signature.empty() || entry.empty() ||
          entry.find_first_not_of("0123456789") != std::string::npos ||
          (keyword == "libfunc" && (result.size() != 1 || result[0] < '0' || result[0] > '4'))) {
        error = keyword + " wants a name, " + (keyword == "libfunc" ? "a result digit, " : "") +
                "a signature and an entry: " + line;
        return false;
      }
      // Stream extraction cannot yield an empty word, hence the dash. It is replaced after the
      // check for missing words, which would otherwise refuse it.
      if (signature == "-") signature.clear();
      const int32_t value = std::stoi(entry);
      if (keyword == "libfunc") {
        const int32_t r = result[0] - '0';
        harness.DeclareSymbol(
            [name, r, signature, value]() -> CSymbol* { return new CUserFuncSymbol(name, r, signature, value); });
      } else {
        harness.DeclareSymbol(
            [name, signature, value]() -> CSymbol* { return new CUserStatSymbol(name, signature, value); });
      }
    } else if (keyword == "resolve") {
      // resolve TEXT TYPE KIND LOAD CELL [PLA ELA [LOAD:CELL:PLA:ELA ...]]: the name resolution's
      // answer for the written form TEXT; one stride group per index
      std::istringstream rest(line);
      std::string word, text, typeText;
      int32_t kind = 0, load = 0, cell = 0, pla = 0, ela = 0;
      rest >> word >> text >> typeText >> kind >> load >> cell;
      CVariableResolution record;
      // The stream stays good only if all the required words were read and the numbers parsed.
      if (!rest || !typeCode(typeText, record.type)) {
        error = "resolve wants a name, a type, a kind, a load number and a cell: " + line;
        return false;
      }
      // Both numbers are optional and stay 0 when left out. Stride groups are read only after the
      // two, and their order on the line is the order of the indexes.
      if (rest >> pla >> ela) {
        std::string group;
        while (rest >> group) {
          CVariableResolution::Stride s;
          char c1 = 0, c2 = 0, c3 = 0;
          std::istringstream g(group);
          // Checking the three separators as well as the stream refuses a group such as "1-2:3:4".
          if (!(g >> s.loadNumber >> c1 >> s.cell >> c2 >> s.pla >> c3 >> s.ela) || c1 != ':' || c2 != ':' ||
              c3 != ':') {
            error = "a stride is LOAD:CELL:PLA:ELA: " + line;
            return false;
          }
          record.strides.push_back(s);
        }
      }
      record.kind = kind;
      record.loadNumber = static_cast<uint8_t>(load);
      record.cell = static_cast<uint16_t>(cell);
      record.pla = static_cast<uint8_t>(pla);
      record.ela = static_cast<uint8_t>(ela);
      harness.DefineResolution(text, record);
    } else if (keyword == "task") {
      // task NUMBER CYCLECODE CYCLETIME: the head the built-ins are made with
      if (a.empty() || b.empty() || c.empty()) {
        error = "task wants a number, a cycle code and a cycle time: " + line;
        return false;
      }
      harness.SetTaskHead(static_cast<uint8_t>(std::stoi(a)), static_cast<uint8_t>(std::stoi(b)), std::stof(c));
    } else if (keyword == "package" || keyword == "weakpackage") {
      // package NAME NUMBER / weakpackage NAME [declared]: a package name of the second scope
      if (a.empty() || (keyword == "package" && b.empty())) {
        error = keyword + " wants a name" + (keyword == "package" ? " and a number: " : ": ") + line;
        return false;
      }
      if (keyword == "package") {
        const auto number = static_cast<uint8_t>(std::stoi(b));
        harness.DeclarePackageName(
            [a, number]() -> CSymbol* { return new CConstant<unsigned char, kTypePackageNumber>(a, number); });
      } else {
        const bool declared = b == "declared";
        harness.DeclarePackageName([a, declared]() -> CSymbol* {
          auto* weak = new CAPacNameWeak(a);
          weak->flag = declared ? 1 : 0;
          return weak;
        });
      }
    } else if (keyword == "code" && (a == "plain" || a == "optimised" || a == "addressed")) {
      // Replaces the plain setting the test makes for cases with a code part; "addressed" turns on
      // the second option without optimising.
      harness.EnableCodeGeneration(a == "optimised", a == "addressed");
    } else if (keyword == "lineinfo" && (a == "on" || a == "off")) {
      harness.SetLineInformation(a == "on");
    } else if (keyword == "library" && (a == "on" || a == "off")) {
      harness.SetWritesLibrary(a == "on");
    } else {
      // Also reached by a known switch with an unknown value, such as "lineinfo maybe", since the
      // value is part of those conditions.
      error = "unknown environment line: " + line;
      return false;
    }
  }
  return true;
}

}  // namespace vek::vekl::test
