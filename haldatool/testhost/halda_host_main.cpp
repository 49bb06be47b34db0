// vek-halda-host: HaldaTool's model without windows. It reads the settings, builds the catalogue
// and answers one command per line of standard input with one line on standard output; every
// message box comes first as a line "MSG <text>".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "haldacore/hal_tool_sub.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/validators.h"
#include "vekglib/message_box.h"

using namespace vek::halda;

namespace {

void usage() {
  // The text is itself the format string of printf, so a percent sign added to it has to be
  // doubled.
  std::printf(
      "usage: vek-halda-host\n"
      "  HaldaTool's model without windows: reads \"Halda tool.Ini\", builds the parameter\n"
      "  catalogue and answers one command per line of standard input with one line on standard\n"
      "  output. A message box comes first as a line \"MSG <text>\" (line breaks as \\n) and is\n"
      "  answered with its default. It ends at \"quit\" or at the end of its input.\n"
      "  Commands:\n"
      "    vars FILE        the module project's variables: lines \"<variable> <L|X|I|R|T>\"\n"
      "                     (data types 1 to 5, data class 1); other names do not resolve.  OK\n"
      "    catalogue        713 lines: number, name, supported 1/0, function, unit, type, type\n"
      "                     object, range, range object (tab-separated), then END. Type: empty,\n"
      "                     T, Dt, E<min>:<entries> or D:<entries>:<values>, entries joined by\n"
      "                     a backslash; range lo..hi; objects numbered 1, 2, ... as they first\n"
      "                     appear, 0 for none\n"
      "    open-params      opens parameters 0 to 712.  OPENED <count opened>\n"
      "    valid N TEXT     checks a user's entry for parameter N.  VALID 1|0\n"
      "    set N FMT TEXT   stores TEXT in form FMT (0 plain, 1 display).  SET 1|0, the plain\n"
      "                     and the display text (tab-separated)\n"
      "    decimals K       decimals of the display form.  OK\n"
      "    new MODEL        a new configuration of that model.  NEW 1\n"
      "    open PATH [ro]   opens the configuration document, read-only with ro.  OPEN 1|0,\n"
      "                     then \" ro\" when it was opened read-only\n"
      "    save PATH        writes the configuration document.  SAVE 1|0\n"
      "    note [TEXT]      sets the note when TEXT is given (\\n a line break).  NOTE <note>\n"
      "    close            closes the configuration.  CLOSED\n"
      "    quit\n"
      "  Example: printf 'valid 550 7:30\\nquit\\n' | vek-halda-host\n"
      "           MSG The value is not valid. Expected: a time from 00:00 to 24:00 (hh:mm)\n"
      "           VALID 0\n");
}

// Folds a text into one line for the protocol. A CR directly before an LF is dropped, so CR LF, a
// lone LF and a lone CR each give one "\n" in two characters. Backslashes already in the text pass
// unchanged.
std::string oneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r')
      out += "\\n";
    else
      out += text[i];
  }
  return out;
}

// Flushes after each line: standard output to a pipe is block-buffered, and a caller that waits
// for the answer before it sends its next command would otherwise hang.
void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Takes both ways a message can arrive, the model's ShowMessage and the message box provider. The
// command loop writes its answer after the model call returns, so the MSG lines of that call stand
// before it.
class HostMessages final : public MessageShower, public vek::MessageBoxProvider {
 public:
  void ShowMessage(const std::string& text) override { say("MSG " + oneLine(text)); }
  int show(const vek::MessageBoxRequest& request) override {
    say("MSG " + oneLine(request.text));
    // The low four bits of the type name the set of buttons; only Abort/Retry/Ignore departs from
    // the default answer.
    const int answer = vek::defaultAnswer(request.type);
    // Nobody is there to choose: an assertion goes on.
    return (request.type & 0xF) == vek::kMbAbortRetryIgnore ? vek::kIdIgnore : answer;
  }
};

/// The tool's texts, with the decimals the host was told.
class HostTexts final : public ToolTexts {
 public:
  // The decimals are copied once here, so the object has to be built after the tool has loaded its
  // settings; later only setDecimals changes them.
  explicit HostTexts(TesTool& tool) : tool_(tool), decimals_(tool.GetNoOfDecimals()) {}
  std::string GetText(int number) override { return tool_.GetText(number); }
  int16_t GetNoOfDecimals() override { return decimals_; }
  void setDecimals(int16_t d) { decimals_ = d; }

 private:
  TesTool& tool_;
  int16_t decimals_;
};

/// The module project the host plays: variables of a file.
class HostNames final : public NameResolver {
 public:
  // An unknown name returns false and leaves `out` untouched.
  bool NameToAddr(const std::string& name, VarAddress& out) override {
    const auto it = vars_.find(name);
    if (it == vars_.end()) return false;
    out = it->second;
    return true;
  }
  // Fills a map of its own and puts it in place only at the end: a file that cannot be opened or
  // has an unknown kind leaves the earlier variables in force, and a good one replaces them all.
  bool load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    std::map<std::string, VarAddress> vars;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string name, kind;
      // Lines with fewer than two words, blank ones among them, are passed over; words after the
      // second are ignored.
      if (!(words >> name >> kind)) continue;
      static const char kKinds[] = "LXIRT";
      const char* at = kind.size() == 1 ? std::strchr(kKinds, kind[0]) : nullptr;
      // strchr also finds the terminating zero of kKinds, hence the second test for a kind that is
      // a zero character.
      if (!at || !*at) return false;
      VarAddress a;
      a.pla = 1;
      a.ela = 1;
      a.segment = 193;
      // Taken before the name is stored below, so the first variable gets cell 0 and the next new
      // name cell 1.
      a.cell = int32_t(vars.size());
      a.dataType = int16_t(at - kKinds + 1);
      a.dataClass = 1;
      vars[name] = a;
    }
    vars_ = std::move(vars);
    return true;
  }

 private:
  std::map<std::string, VarAddress> vars_;
};

// Fifteen significant digits keep binary rounding noise out of the text: 0.1 prints as 0.1 and 24
// as 24. The longest result, with sign, point and exponent, fits the 32 characters.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

/// The document state the editor module keeps in the tool program.
class HostDocument final : public SharedDocumentIf {
 public:
  std::string GetDocumentPath() override { return path_; }
  void SetDocumentPath(const std::string& path) override { path_ = path; }
  bool GetReadOnly() override { return readOnly_; }
  // Sets the path along with the flag. An empty path turns into "...", the initial value, which is
  // how "new" and "close" go back to a document without a file.
  void SetReadOnly(bool readOnly, const std::string& path) override {
    readOnly_ = readOnly;
    path_ = path.empty() ? "..." : path;
  }

 private:
  std::string path_ = "...";
  bool readOnly_ = false;
};

/// "\n" of a command line as a line break.
std::string lineBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a backslash followed by n is replaced; any other backslash, also one at the end, is
    // copied. The CR LF written here is what oneLine folds back into "\n", so a note reads back as
    // it was typed.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// Numbers shared objects 1, 2, ... in the order they first appear.
class ObjectNumbers {
 public:
  // Identity is the address, so two equal but separate objects get different numbers. Null gives 0
  // and uses up no number; emplace leaves a known object's number as it is.
  int of(const void* object) {
    if (!object) return 0;
    const auto [it, added] = numbers_.emplace(object, int(numbers_.size()) + 1);
    return it->second;
  }

 private:
  std::map<const void*, int> numbers_;
};

// Builds the type column of the catalogue. An enumeration from 0 with the entries Off and On gives
// "E0:Off\On"; a discrete one with the values 5 and 9 gives "D:Off\On:5\9". A type that fits none
// of the casts gives "?".
std::string typeText(TesParamTypeIf* type) {
  if (!type) return "";
  if (dynamic_cast<TesTimeType*>(type)) return "T";
  if (dynamic_cast<TesDateType*>(type)) return "Dt";
  std::string entries;
  auto* list = dynamic_cast<EnumIf*>(type);
  const int count = list ? list->GetIdCount() : 0;
  for (int i = 0; i < count; ++i) entries += (i ? "\\" : "") + list->GetIdByIndex(int16_t(i)).text();
  if (auto* e = dynamic_cast<TesEnumType*>(type)) return "E" + std::to_string(e->GetMinVal()) + ":" + entries;
  if (auto* d = dynamic_cast<TesDiscrEnumType*>(type)) {
    std::string values;
    for (int i = 0; i < count; ++i) values += (i ? "\\" : "") + std::to_string(d->GetValByIndex(int16_t(i)));
    return "D:" + entries + ":" + values;
  }
  return "?";
}

void catalogue(TesTool& tool) {
  // Types and ranges are counted apart, so type object 1 and range object 1 are unrelated.
  // Parameters that share an object show the same number.
  ObjectNumbers types, ranges;
  for (int n = 0; n < TesTool::kParamCount; ++n) {
    const std::shared_ptr<TesParam> p = tool.GetParam(n);
    // Null for a missing validator as well as for one of another class. Both leave the range
    // column empty, but the second still gets its object number in the last column.
    auto* range = dynamic_cast<RangeValidator*>(p->GetValidator());
    std::string line = std::to_string(n) + "\t" + p->GetName() + "\t" + (p->IsSupported() ? "1" : "0") + "\t" +
                       std::to_string(p->GetFunc()) + "\t" + p->GetUnit() + "\t" + typeText(p->GetLogType()) + "\t" +
                       std::to_string(types.of(p->GetLogType())) + "\t" +
                       (range ? number(range->GetMin()) + ".." + number(range->GetMax()) : std::string()) + "\t" +
                       std::to_string(ranges.of(p->GetValidator()));
    say(line);
  }
  say("END");
}

/// The parameter of the number at the start of `rest`, and what follows the blank after it.
std::shared_ptr<TesParam> paramOf(TesTool& tool, const std::string& rest, std::string& after) {
  const size_t blank = rest.find(' ');
  const std::string num = rest.substr(0, blank);
  // Only one blank is taken off: "550 7:30" gives 550 and "7:30", while further blanks belong to
  // the text. Without a blank the text is empty.
  after = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
  char* end = nullptr;
  const long n = std::strtol(num.c_str(), &end, 10);
  // The test for an empty number is needed because strtol reads it as 0 with nothing left over,
  // which would pass as parameter 0.
  if (num.empty() || *end || n < 0 || n >= TesTool::kParamCount) return nullptr;
  return tool.GetParam(int(n));
}

}  // namespace

int main(int argc, char** argv) {
  // Returns on the first argument whatever it is, before any settings are read; the host works
  // only when started without arguments.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      usage();
      return 0;
    }
    std::fprintf(stderr, "vek-halda-host: unknown argument %s (see --help)\n", argv[i]);
    return 2;
  }

  HostMessages messages;
  // Installed before the settings are loaded, so that a message box during loading also becomes a
  // MSG line.
  vek::setMessageBoxProvider(&messages);
  TesTool tool;
  HostNames names;
  // The tool supplies the texts itself while it loads; HostTexts can take over only afterwards, as
  // it copies the decimals when it is built.
  SetModelServices({&tool, &messages, &names, nullptr});
  DefinitionTables tables;
  tool.LoadToolSettings(tables);
  HostTexts texts(tool);
  SetModelServices({&texts, &messages, &names, nullptr});
  // The controller side stands in: no project, no connection, no port settings.
  tool.SetDocumentServices({});
  HostDocument document;
  HalToolSub sub(tool, document);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first blank separates, so paths and texts may contain blanks.
    const size_t blank = line.find(' ');
    const std::string command = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    std::string after;
    if (command == "quit") {
      break;
    } else if (command == "vars") {
      say(names.load(rest) ? "OK" : "ERR cannot read " + rest);
    } else if (command == "catalogue") {
      catalogue(tool);
    } else if (command == "open-params") {
      int opened = 0;
      // A parameter that does not open is not counted, and the loop goes on to the next.
      for (int n = 0; n < TesTool::kParamCount; ++n) opened += tool.GetParam(n)->OpenParam() ? 1 : 0;
      say("OPENED " + std::to_string(opened));
    } else if (command == "valid") {
      const std::shared_ptr<TesParam> p = paramOf(tool, rest, after);
      say(p ? std::string("VALID ") + (p->IsValid(after) ? "1" : "0") : "ERR no parameter " + rest);
    } else if (command == "set") {
      const std::shared_ptr<TesParam> p = paramOf(tool, rest, after);
      // Here `after` holds "FMT TEXT". With "set 550 1 7:30" the form is 1 and the text "7:30";
      // with "set 550 0" the text is empty and is stored as such.
      const size_t fmtEnd = after.find(' ');
      const std::string fmt = after.substr(0, fmtEnd);
      const std::string text = fmtEnd == std::string::npos ? std::string() : after.substr(fmtEnd + 1);
      if (!p || (fmt != "0" && fmt != "1")) {
        say("ERR usage: set N FMT TEXT");
        continue;
      }
      const bool stored = p->SetValAsStr(text, fmt == "1" ? kFmtDisplay : kFmtPlain);
      // Both forms are read back from the parameter, so the answer shows what it holds after the
      // call and not an echo of TEXT.
      say(std::string("SET ") + (stored ? "1" : "0") + "\t" + p->GetValAsStr(kFmtPlain) + "\t" +
          p->GetValAsStr(kFmtDisplay));
    } else if (command == "decimals") {
      char* end = nullptr;
      const long k = std::strtol(rest.c_str(), &end, 10);
      // 32767 is the largest int16_t, so the cast below loses nothing.
      if (rest.empty() || *end || k < 0 || k > 32767) {
        say("ERR usage: decimals K");
        continue;
      }
      texts.setDecimals(int16_t(k));
      say("OK");
    } else if (command == "new") {
      char* end = nullptr;
      const long model = std::strtol(rest.c_str(), &end, 10);
      if (rest.empty() || *end) {
        say("ERR usage: new MODEL");
        continue;
      }
      // The event below carries no model, so the model is set beforehand.
      tool.SetCurrentModel(int32_t(model));
      int16_t code = HalToolSub::kEventNewDocument;
      std::string text;
      sub.CuiCallback(code, text);
      document.SetReadOnly(false, "");
      say("NEW 1");
    } else if (command == "open") {
      std::string path = rest;
      bool readOnly = false;
      // Looked for at the end because the path may contain blanks: "a b.rtc ro" opens "a b.rtc"
      // read-only. The size test leaves at least one character of path.
      if (path.size() > 3 && path.compare(path.size() - 3, 3, " ro") == 0) {
        path.resize(path.size() - 3);
        readOnly = true;
      }
      const bool opened = sub.OpenFile(path, readOnly);
      if (opened) document.SetReadOnly(readOnly, path);
      say(std::string("OPEN ") + (opened ? "1" : "0") + (opened && readOnly ? " ro" : ""));
    } else if (command == "save") {
      int16_t code = HalToolSub::kEventSave;
      std::string path = rest;
      const bool saved = sub.CuiCallback(code, path);
      // After a successful save the document has the new path and counts as writable, even if it
      // was opened read-only.
      if (saved) document.SetReadOnly(false, path);
      say(std::string("SAVE ") + (saved ? "1" : "0"));
    } else if (command == "note") {
      // "note" alone only asks, while "note" followed by a blank and nothing else sets an empty
      // note.
      if (blank != std::string::npos) tool.SetNote(lineBreaks(rest));
      say("NOTE " + oneLine(tool.GetNote()));
    } else if (command == "close") {
      int16_t code = HalToolSub::kEventClose;
      std::string text;
      sub.CuiCallback(code, text);
      document.SetReadOnly(false, "");
      say("CLOSED");
    } else if (command.empty()) {
      // An empty line, or one that begins with a blank, gets no answer at all; a caller must not
      // wait for one.
      continue;
    } else {
      say("ERR unknown command " + command);
    }
  }
  // The services and the provider point to locals of main, so they are taken out before those
  // objects are destroyed.
  SetModelServices({});
  vek::setMessageBoxProvider(nullptr);
  return 0;
}
