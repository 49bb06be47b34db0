// vek-vektest-host: VEKtest's documents and their runs without windows, driven by one command a
// line on standard input, each answered by one line on standard output.
#include <algorithm>
#include <chrono>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "toolcommon/wrappers.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"
#include "vektest/app.h"
#include "vektest/document.h"
#include "vektest/forms.h"
#include "vektest/import.h"
#include "vektest/module1.h"
#include "vektest/run.h"
#include "vektest/vte_file.h"

using namespace vek;
using namespace vek::vektest;

namespace {

const char kHelp[] =
    "Usage: vek-vektest-host [--help]\n"
    "VEKtest's documents and runs without windows: one command a line on standard input, one\n"
    "answer line on standard output. The requests go through VEKcom32 (started when needed).\n"
    "  open FILE                      a new document read from the .Vte file: OPEN <key> <rows> rw|ro (OPEN 0)\n"
    "  module FOLDER                  makes the controller folder the current controller, whose project's\n"
    "                                 name service resolves the lines' names: MODULE <PLA>:<ELA>\n"
    "  import FILE                    a new document of read commands for the variables of a .Dpe, .Tse\n"
    "                                 or .Txe file, its lines evaluated: IMPORT <key> <rows> (IMPORT 0 for\n"
    "                                 another kind of file)\n"
    "  format dec|hex|both            how answers are shown: OK\n"
    "  run [times N] [log NAME] [retries R] [step]\n"
    "                                 runs all lines (passes N, default 0: until stopped; retries\n"
    "                                 default 1): RUN <run mode> once stopped or in break, RUN TIMEOUT\n"
    "                                 after 60 s\n"
    "  continue [step|nostep]         continues a run in break (the run's step mode unless given):\n"
    "                                 RUN <run mode> once stopped or in break again\n"
    "  break, stop                    RUN <run mode>\n"
    "  rows                           ROW <n> and the ten cells (RunOnce to Receive), each after a\n"
    "                                 TAB (TABs and line breaks in cells as \\t and \\n), then END\n"
    "  colors N                       COLORS <background> <foreground> of row N's Result cell\n"
    "  caption                        CAPTION <the document's caption>\n"
    "  clipboard                      CLIPBOARD <the clipboard's text> (the run log \"CLIPBOARD\" goes there;\n"
    "                                 TABs and line breaks as \\t and \\n)\n"
    "  save FILE                      SAVE 1|0\n"
    "  quit\n"
    "A message box is first a line MSG <text> (line breaks as \\n), answered with its default button.\n"
    "Example: printf 'open Test.Vte\\nrun times 1\\nrows\\nquit\\n' | vek-vektest-host\n"
    "Example: printf 'module /plant/Boiler1\\nimport /plant/Boiler1/Setp.Dpe\\nrun times 1\\nrows\\nquit\\n' |\n"
    "         vek-vektest-host\n";

// Keeps a text on one answer line. The CR of a CRLF pair is dropped and its LF gives the mark, so
// a pair yields one \n and a CR standing alone still yields its own: "a", CRLF, "b" becomes a\nb.
std::string escaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// std::endl flushes each line, so a program reading the host through a pipe gets the answer at
// once and not when a buffer fills up.
void answer(const std::string& line) { std::cout << line << std::endl; }

// Stands in for message boxes: show() prints the text and returns the default button without
// waiting, so a script cannot hang on a box. Such a line can come before the answer of a command,
// and a reader of the output has to tell the two apart by "MSG ".
class LineBoxes : public MessageBoxProvider {
 public:
  int show(const MessageBoxRequest& request) override {
    answer("MSG " + escaped(request.text));
    return defaultAnswer(request.type);
  }
};

// One document with its run. The run is built on a reference to the form, so it is declared after
// it and therefore destroyed before it. A document becomes active only when its run exists, which
// is why the commands use active->run without a check.
struct Document {
  std::unique_ptr<frmDocument> form = std::make_unique<frmDocument>();
  std::unique_ptr<cRun> run;
};

struct Host {
  /// The application object, made by the first "module".
  std::unique_ptr<cApp> app;
  // Owns the documents under the decimal text of their key. Nothing is taken out before the host
  // ends, so the plain pointer in active stays valid.
  std::map<std::u16string, std::unique_ptr<Document>> documents;
  Document* active = nullptr;
  int nextKey = 1;
  // The step setting of the last run, which "continue" uses again unless told otherwise. "continue
  // nostep" changes it for the later continues too.
  bool stepMode = false;
  // The answer of a run or continue, given once the run is stopped or in break.
  bool pending = false;
  std::chrono::steady_clock::time_point deadline;
  bool quit = false;
  // A quit while a run's answer is due ends the host once it is given.
  bool quitAsked = false;

  // Gives the answer still owed for a run or continue, once the run mode is no longer 1 or the
  // deadline has passed. The timeout only ends the waiting: it does not stop the run. While an
  // answer is owed only break and stop are taken, so active is still the document that was
  // started.
  void finishPending() {
    if (!pending || !active) return;
    if (active->run->lngRunMode != 1) {
      pending = false;
      answer("RUN " + std::to_string(active->run->lngRunMode));
    } else if (std::chrono::steady_clock::now() >= deadline) {
      pending = false;
      answer("RUN TIMEOUT");
    }
  }
  void startPending() {
    pending = true;
    // The steady clock is not moved by changes of the system time, so the 60 seconds hold.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  }

  // Registers the document only after its file was read. A failed open leaves the active document
  // as it was and does not use up the key: after OPEN 0 the next success may still be OPEN 1.
  void open(const std::string& file) {
    auto doc = std::make_unique<Document>();
    const std::u16string key = Utf16(std::to_string(nextKey));
    doc->form->Key = key;
    const std::u16string name = toolcommon::fromAnsi(file);
    // Must be set before the read: ReadVteFile puts parentheses round the caption it finds when
    // only reading could be had, so Doc.Vte becomes (Doc.Vte).
    doc->form->Caption = name;
    doc->form->FileName = name;
    if (!ReadVteFile(*doc->form, name)) {
      answer("OPEN 0");
      return;
    }
    ++nextKey;
    doc->run = std::make_unique<cRun>(*doc->form);
    // Taken before the move below empties doc; the document itself stays at the same address.
    active = doc.get();
    answer("OPEN " + Ascii(key) + " " + std::to_string(doc->form->vaSpread1().MaxRows()) +
           (doc->form->ReadOnly ? " ro" : " rw"));
    documents[key] = std::move(doc);
  }

  void module(const std::string& folder) {
    // Made once and kept for later module commands, which only change the current controller.
    if (!app) app = std::make_unique<cApp>();
    app->SetNewModule(toolcommon::fromAnsi(folder));
    // Lines of the controller "*" now mean another address.
    for (auto& [key, doc] : documents) doc->form->ReEvaluate();
    answer("MODULE " + std::to_string(App().PLA) + ":" + std::to_string(App().ELA));
  }

  void import(const std::string& file) {
    const std::u16string name = toolcommon::fromAnsi(file);
    // Without a dot rfind gives npos, min turns that into the length, and the extension is empty
    // instead of substr throwing. "Setp.Dpe" gives ".DPE", so case does not matter.
    const std::u16string extension = UpperCase(name.substr(std::min(name.size(), name.rfind(u'.'))));
    ImportKind kind;
    if (extension == u".DPE")
      kind = ImportKind::DataPackage;
    else if (extension == u".TSE")
      kind = ImportKind::TaskSource;
    else if (extension == u".TXE")
      kind = ImportKind::Text;
    else
      return answer("IMPORT 0");
    auto doc = std::make_unique<Document>();
    const std::u16string key = Utf16(std::to_string(nextKey++));
    doc->form->Key = key;
    doc->form->Caption = name;
    doc->form->FileName = name;
    Import::ImportFile(kind, *doc->form, name);
    doc->form->SetUpLines();
    doc->run = std::make_unique<cRun>(*doc->form);
    active = doc.get();
    answer("IMPORT " + Ascii(key) + " " + std::to_string(doc->form->vaSpread1().MaxRows()));
    documents[key] = std::move(doc);
  }

  // Starts a run from its options, which may come in any order; unknown words are skipped, and the
  // log name ends at the first blank. It prints no answer itself: startPending() records that one
  // is owed, and finishPending() gives it from the main loop, also when the run is already over as
  // Execute returns.
  void run(std::istringstream& args) {
    int32_t times = 0, retries = 1;
    std::string log, word;
    bool step = false;
    while (args >> word) {
      if (word == "times")
        args >> times;
      else if (word == "log")
        args >> log;
      else if (word == "retries")
        args >> retries;
      else if (word == "step")
        step = true;
    }
    stepMode = step;
    active->run->Execute(0, times, toolcommon::fromAnsi(log), retries, step);
    startPending();
  }

  void rows() {
    Grid& grid = active->form->vaSpread1();
    // The order of the cells in a ROW line. Scripts count cells by position, so a change here
    // breaks them.
    const int32_t columns[] = {ColRunOnce, ColCommand,     ColModule, ColFile, ColVariable,
                               ColValue,   ColDescription, ColResult, ColSend, ColReceive};
    // Grid rows count from 1, and so do the numbers in the ROW lines.
    for (int32_t row = 1; row <= grid.MaxRows(); ++row) {
      std::string line = "ROW " + std::to_string(row);
      for (const int32_t col : columns) line += "\t" + escaped(toolcommon::toAnsi(grid.Text(col, row)));
      answer(line);
    }
    answer("END");
  }

  // Carries out one line. The first word chooses the command and the rest stays whole, so a file
  // name with blanks works for open, module, import and save. Apart from run and continue, whose
  // answer comes later, and quit, which has none, a command answers before it returns; an empty
  // line is passed over.
  void command(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::string rest;
    std::getline(in >> std::ws, rest);
    std::istringstream args(rest);
    if (word.empty()) return;
    if (word == "quit") {
      quitAsked = true;
      return;
    }
    if (word == "open") return open(rest);
    if (word == "module") return module(rest);
    if (word == "import") return import(rest);
    if (word == "format") {
      // Each form is switched off only by the other's name: "dec" leaves decimal, "hex" leaves
      // hexadecimal, and any other word, such as "both", leaves both on.
      Output().DecimalOutput = rest != "hex";
      Output().HexOutput = rest != "dec";
      return answer("OK");
    }
    // The commands below use active without a check, so a new command that needs a document
    // belongs after this line.
    if (!active) return answer("ERROR no document");
    if (word == "run") return run(args);
    if (word == "continue") {
      // Only a run in break continues; a stopped document is not started anew.
      if (active->run->lngRunMode != 2) return answer("RUN " + std::to_string(active->run->lngRunMode));
      if (rest == "step") stepMode = true;
      if (rest == "nostep") stepMode = false;
      active->run->Execute(0, 0, {}, 1, stepMode);
      return startPending();
    }
    if (word == "break") {
      // While a run's answer is due, this line's own answer comes first and the run's follows from
      // the main loop, so a script reads two RUN lines. The same holds for stop.
      active->run->VEKLineBreak();
      return answer("RUN " + std::to_string(active->run->lngRunMode));
    }
    if (word == "stop") {
      active->run->VEKLineStop();
      return answer("RUN " + std::to_string(active->run->lngRunMode));
    }
    if (word == "rows") return rows();
    if (word == "colors") {
      const int32_t row = std::atoi(rest.c_str());
      Grid& grid = active->form->vaSpread1();
      return answer("COLORS " + std::to_string(grid.BackColor(ColResult, row)) + " " +
                    std::to_string(grid.ForeColor(ColResult, row)));
    }
    if (word == "caption") return answer("CAPTION " + toolcommon::toAnsi(active->form->Caption));
    if (word == "clipboard") {
      std::u16string text;
      TheClipboard().GetText(text);
      return answer("CLIPBOARD " + escaped(toolcommon::toAnsi(text)));
    }
    if (word == "save") {
      // A copy that SaveVteFile may change to the translated path; the function passed along then
      // makes that name the caption.
      std::u16string name = toolcommon::fromAnsi(rest);
      return answer(std::string("SAVE ") +
                    (SaveVteFile(name, *active->form, [](const std::u16string& n) { return n; }) ? "1" : "0"));
    }
    answer("ERROR unknown command " + word);
  }
};

// The message callback is a plain function without a context argument, so it reaches the host
// through this pointer. Only the main thread uses it.
Host* g_host = nullptr;
// Guards g_lines and g_ended, which the reader thread fills and the main thread looks at.
std::mutex g_mutex;
std::deque<std::string> g_lines;
bool g_ended = false;

// Compares only the beginning of the line, so text after the word does no harm, but a line with
// leading blanks waits like other commands.
bool interrupts(const std::string& line) { return line.rfind("stop", 0) == 0 || line.rfind("break", 0) == 0; }

/// Takes the commands that have arrived. While a run's answer is due, only break and stop are
/// taken; the others wait for the answer, so that a script of commands reads like a session.
intptr_t linesArrived(uint32_t, uintptr_t, intptr_t) {
  while (!g_host->quitAsked) {
    std::string line;
    {
      // Held only while a line is picked. The command runs after the lock is released, so the
      // reader can go on queuing, and a call of this function from within a command would not
      // block on the mutex.
      std::lock_guard<std::mutex> lock(g_mutex);
      auto it = g_lines.begin();
      // With a run's answer due and "rows", "stop", "quit" queued, this passes over "rows" and
      // takes "stop"; the other two keep their order for later.
      if (g_host->pending)
        while (it != g_lines.end() && !interrupts(*it)) ++it;
      if (it == g_lines.end()) {
        // The end of input counts as a quit only when no line is left, so a script without "quit"
        // is still worked off to its end.
        if (g_ended && g_lines.empty()) g_host->quitAsked = true;
        break;
      }
      line = std::move(*it);
      g_lines.erase(it);
    }
    g_host->command(line);
  }
  return 0;
}

// Does nothing on purpose: the timer is there to bring the main loop round without input, so that
// finishPending() sees a finished run or a passed deadline.
void wake(uintptr_t, uint32_t, uint32_t, void*) {}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::cout << kHelp;
      return 0;
    }
    std::cerr << "vek-vektest-host: unknown argument " << argv[i] << "\n" << kHelp;
    return 64;
  }
  Host host;
  g_host = &host;
  LineBoxes boxes;
  MessageBoxProvider* previous = setMessageBoxProvider(&boxes);
  // Holds a reference to host, so it is replaced by an empty finder before main returns.
  Form1::instance().SetDocumentFinder([&](const std::u16string& key) -> frmDocument* {
    const auto it = host.documents.find(key);
    return it == host.documents.end() ? nullptr : it->second->form.get();
  });
  // Filled in by the call below; the reader thread posts this message to this window to have
  // linesArrived called in the main thread.
  uint32_t window = 0, message = 0;
  if (!VEKlibCallbackForNewMsg(&window, &message, &linesArrived)) {
    std::cerr << "vek-vektest-host: no help window\n";
    return 70;
  }
  // Standard input is read by a thread of its own, so that the loop runs while a run goes on.
  std::thread reader([window, message] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // A script with CRLF line ends leaves the CR on the line, where it would become part of a
      // file name or option.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.push_back(line);
      }
      // Posted after the line is queued, so that the handler finds it.
      VEKlibPostMessage(window, message, 0, 0);
      // Without this the thread would wait for more input after "quit", and the join at the end
      // would hang as long as the other side keeps the pipe open.
      if (line == "quit") break;
    }
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_ended = true;
    }
    VEKlibPostMessage(window, message, 0, 0);
  });
  void* timer = VEKlibSetTimer(0, 0, 10, &wake, 0, nullptr);
  while (!host.quit) {
    VEKlibWaitDoMsgQueue();
    host.finishPending();
    // Lines held back during a run had their message long ago, so they are fetched here once the
    // answer is out. finishPending() must come first, or the answer of the next command could
    // overtake the run's.
    if (!host.pending) linesArrived(0, 0, 0);
    if (host.quitAsked && !host.pending) host.quit = true;
  }
  if (timer) VEKlibKillTimer(timer);
  // Runs go before the forms they refer to, and documents before the application object. The
  // finder and the message box provider are taken out while host and boxes still exist.
  for (auto& [key, doc] : host.documents) {
    doc->run.reset();
    CloseVteFile(*doc->form);
  }
  host.documents.clear();
  host.app.reset();
  Form1::instance().SetDocumentFinder({});
  setMessageBoxProvider(previous);
  // A std::thread still joinable when destroyed ends the process, so this has to come before main
  // returns.
  reader.join();
  return 0;
}
