// vek-comtools-host: the channel tool's and the route tool's models without a window, driven by
// one command a line on standard input, each answered by one line on standard output.
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "channeltool/channel_tool.h"
#include "routetool/route_tool.h"
#include "toolcommon/editor.h"
#include "toolcommon/wrappers.h"
#include "vekglib/message_box.h"

using namespace vek;
using toolcommon::editor::Editor;
using toolcommon::editor::HeadlessView;
using toolcommon::editor::Text;

namespace {

// Lets a script work the editor models through text. main feeds each input line to Host::run,
// which acts on one Editor joined to either a ChannelTool or a RouteTool, with a HeadlessView in
// place of the window. A channels or routes command has to come first, as it builds that set anew.
// Edits pass through the editor's EditBuffer: it is filled from the command, checked by the tool,
// and only then put into the table. Questions the models ask on the way go to LineBoxes, which
// takes answers queued by earlier commands.
const char kHelp[] =
    "Usage: vek-comtools-host [--help]\n"
    "The channel and routing models of ChannelTool and RouteTool without windows: one command a\n"
    "line on standard input, one answer line on standard output.\n"
    "  channels [ro]          define the channel tool and open the channel file: OPEN 1|0 rw|ro\n"
    "  routes [FOLDER] [ro]   define the route tool and open FOLDER (\"AllLocalUsers:\\\"): OPEN 1|0 rw|ro\n"
    "  list                   ITEM <row> TAB <list text, TABs as \\t> per object, then END\n"
    "  focus ROW              the next add goes below ROW: OK\n"
    "  add K=V<TAB>K=V...     a new object from the empty template, keyed as in the file: ADD 1 <row> | ADD 0\n"
    "  change ROW K=V...      changes the object: CHANGE 1|0\n"
    "  delete ROW             OK\n"
    "  save                   SAVE 1|0\n"
    "  answer ok|cancel|yes|no  the answer of the next message box: OK\n"
    "  quit\n"
    "A message box is first a line MSG <text> (line breaks as \\n), answered by the oldest queued\n"
    "answer, else by its default button. An open that the bound-mode question ends prints EXIT.\n";

/// Message boxes as lines: the text, then the oldest queued answer or the default button.
class LineBoxes : public MessageBoxProvider {
 public:
  int show(const MessageBoxRequest& request) override {
    std::string text;
    for (size_t i = 0; i < request.text.size(); ++i) {
      // Drops the CR of a CR LF pair so the pair becomes one \n mark; a CR on its own is kept.
      if (request.text[i] == '\r' && i + 1 < request.text.size() && request.text[i + 1] == '\n') continue;
      text += request.text[i] == '\n' ? std::string("\\n") : std::string(1, request.text[i]);
    }
    std::cout << "MSG " << text << std::endl;
    // Nothing is read from the input here, so an answer has to be queued before the command that
    // raises the question.
    if (answers.empty()) return defaultAnswer(request.type);
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Kept when another tool is opened, so answers may be queued ahead of channels or routes.
  std::deque<int> answers;
};

std::string narrow(const Text& t) { return toolcommon::toAnsi(t); }
Text wide(const std::string& s) { return toolcommon::fromAnsi(s); }

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  size_t at = 0;
  // The bound includes the end of the text, so a separator at the end yields a last empty part and
  // an empty text yields one empty part.
  while (at <= text.size()) {
    const size_t end = text.find(by, at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// The state behind the commands. After start exactly one of channels and routes is set, and which
// one tells the other methods the mode. The editor is built on the view and the tool, so it is
// declared after them and destroyed before them.
struct Host {
  LineBoxes boxes;
  HeadlessView view;
  std::unique_ptr<channeltool::ChannelTool> channels;
  std::unique_ptr<routetool::RouteTool> routes;
  std::unique_ptr<Editor> editor;
  // The place last opened; a save goes back to it.
  Text folder;
  // The row below which the next add goes; 0 puts the new object at the top.
  int focus = 0;

  /// The field of a file key in the edit buffer (0 none).
  int field(const std::string& key) const {
    const Editor& e = *editor;
    if (routes) {
      // For routes the column number is the field number, so the search can return it directly.
      for (int f = 1; f <= 7; ++f)
        if (toolcommon::toAnsi(e.ColumnKeys[size_t(f)]) == key) return f;
      return 0;
    }
    if (key == "Name") return channeltool::kFieldName;
    if (key == channeltool::kTitleKey) return channeltool::kFieldTitle;
    if (key == "Type") return channeltool::kFieldType;
    if (key == "Description") return channeltool::kFieldDescription;
    // Attribute keys belong to a type, so the type already in the edit buffer decides the lookup;
    // an empty one counts as *WinPort.
    const int t = e.FindObjectType(
        e.EditBuffer[channeltool::kFieldType].empty() ? Text(u"*WinPort") : e.EditBuffer[channeltool::kFieldType]);
    if (!t) return 0;
    // Attributes are numbered from 1 and their fields are consecutive: the third attribute is
    // kFieldAttribute1 + 2.
    for (int a = 1; a <= e.Types[size_t(t)].attributeCount; ++a)
      if (toolcommon::toAnsi(e.Types[size_t(t)].attributeKeys[size_t(a)]) == key)
        return channeltool::kFieldAttribute1 + a - 1;
    return 0;
  }

  /// Sets the fields of "K=V" texts; the type first, since it decides where attributes go.
  bool fill(const std::vector<std::string>& fields) {
    // The first pass takes only Type and the second the rest, so an attribute given before Type on
    // the line still lands in the right field. Routes have no type and skip the first pass.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& f : fields) {
        if (f.empty()) continue;
        // Only the first = separates, so a value may contain more: Description=a=b gives a=b.
        const size_t eq = f.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = f.substr(0, eq);
        if ((key == "Type") != (pass == 0) || (routes && pass == 0)) continue;
        const int at = field(key);
        if (!at) return false;
        editor->EditBuffer[size_t(at)] = wide(f.substr(eq + 1));
      }
    }
    return true;
  }

  void start(bool route, const Text& where) {
    // The editor goes first because it works on the tool and the view; both are replaced only
    // after it is gone.
    editor.reset();
    channels.reset();
    routes.reset();
    view = HeadlessView();
    if (route) {
      routes = std::make_unique<routetool::RouteTool>();
      editor = std::make_unique<Editor>(*routes, view);
    } else {
      channels = std::make_unique<channeltool::ChannelTool>();
      editor = std::make_unique<Editor>(*channels, view);
    }
    folder = where;
    editor->FormLoad();
  }

  std::string open(bool route, const Text& where, bool readOnly) {
    start(route, where);
    // Goes in as the wish and comes back as the way the file was really opened, which may differ.
    bool ro = readOnly;
    const bool opened = route ? routes->OpenRoutingFile(where, ro) : channels->OpenChannelFile(where, ro);
    // add, change and save look at this flag before they do anything.
    editor->ReadOnly = ro;
    if ((route && routes->exitRequested) || (!route && channels->exitRequested)) return "EXIT";
    // Puts the focus on the last row, so adds go to the end unless focus moves it.
    focus = editor->ObjectCount;
    return std::string("OPEN ") + (opened ? "1" : "0") + (ro ? " ro" : " rw");
  }

  bool validRow(const std::string& text, int& row) const {
    try {
      // stoi throws for text that is no number or too large; both count as an invalid row.
      row = std::stoi(text);
    } catch (...) {
      return false;
    }
    // Rows start at 1 because slot 0 of the objects holds the empty template.
    return editor && row >= 1 && row <= editor->ObjectCount;
  }

  /// One command; false to end.
  bool run(const std::string& line) {
    const size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (word == "quit") return false;
    if (word == "answer") {
      const int answer = rest == "ok"       ? kIdOk
                         : rest == "cancel" ? kIdCancel
                         : rest == "yes"    ? kIdYes
                         : rest == "no"     ? kIdNo
                                            : 0;
      // reply returns true, so an error is answered and the session goes on.
      if (!answer) return reply("ERROR answer ok|cancel|yes|no");
      boxes.answers.push_back(answer);
      return reply("OK");
    }
    if (word == "channels") {
      const std::string answer = open(false, u"AllLocalUsers:\\VEKcom.Ini", rest == "ro");
      reply(answer);
      // When the question at opening was answered with leaving, the session ends just as the tool
      // would.
      return answer != "EXIT";
    }
    if (word == "routes") {
      std::vector<std::string> args = rest.empty() ? std::vector<std::string>() : split(rest, ' ');
      bool ro = false;
      // ro counts only as the last word; it is removed so that what remains is the folder.
      if (!args.empty() && args.back() == "ro") {
        ro = true;
        args.pop_back();
      }
      const Text where = args.empty() ? Text(u"AllLocalUsers:\\") : wide(args.front());
      const std::string answer = open(true, where, ro);
      reply(answer);
      return answer != "EXIT";
    }
    // Every command below uses the editor, which exists only after channels or routes.
    if (!editor) return reply("ERROR no tool: channels or routes first");
    int row = 0;
    if (word == "list") {
      for (int r = 1; r <= editor->ObjectCount; ++r) {
        std::string text;
        // Tabs inside the text are escaped, so the one real tab in the line separates the row
        // number from the text.
        for (char c : narrow(view.listText(r))) text += c == '\t' ? std::string("\\t") : std::string(1, c);
        std::cout << "ITEM " << r << "\t" << text << "\n";
      }
      return reply("END");
    }
    if (word == "focus") {
      // For 0 the row check is skipped and row keeps its initial 0, the place above the first
      // object.
      if (!(rest == "0" || validRow(rest, row))) return reply("ERROR no such row");
      focus = row;
      return reply("OK");
    }
    if (word == "add") {
      if (editor->ReadOnly) return reply("ADD 0");
      // Starts from the template so that no value of an earlier edit is carried over.
      editor->EditBuffer = editor->Objects[0];
      if (!fill(split(rest, '\t'))) return reply("ERROR unknown key");
      // Comes after the fill and before the check, so the tool can propose a name from the given
      // fields and the check sees the result.
      if (channels) editor->tool().ToolNotify(toolcommon::editor::kNotifyProposeName, folder);
      // Row 0 stands for an object that is not in the table yet; change passes the object's own
      // row instead.
      if (editor->ObjectCount >= editor->MaxObjects || !editor->tool().ToolValidate(0)) return reply("ADD 0");
      Text none;
      if (!editor->tool().ToolNotify(toolcommon::editor::kNotifyAdd, none)) return reply("ADD 0");
      // With focus 2 the new object becomes row 3 and the focus follows, so a series of adds keeps
      // its order.
      const int at = focus + 1;
      editor->InsertObject(at);
      focus = at;
      return reply("ADD 1 " + std::to_string(at));
    }
    if (word == "change") {
      const size_t tab = rest.find('\t');
      if (!validRow(rest.substr(0, tab), row)) return reply("ERROR no such row");
      if (editor->ReadOnly) return reply("CHANGE 0");
      // Loads the present values first, so keys the command leaves out stay as they are.
      editor->LoadEditRecord(row);
      if (!fill(split(tab == std::string::npos ? std::string() : rest.substr(tab + 1), '\t')))
        return reply("ERROR unknown key");
      if (!editor->tool().ToolValidate(row)) return reply("CHANGE 0");
      Text none;
      if (!editor->tool().ToolNotify(toolcommon::editor::kNotifyChange, none)) return reply("CHANGE 0");
      // Reached only after the check and the tool's consent; until then the work is in the edit
      // buffer and a refused change leaves the row alone.
      editor->StoreEditRecord(row);
      // list reads its texts from the view, so the row's text has to be renewed here.
      view.listSetText(row, editor->tool().ToolListText(row));
      return reply("CHANGE 1");
    }
    if (word == "delete") {
      if (!validRow(rest, row)) return reply("ERROR no such row");
      editor->RemoveObject(row);
      // Keeps the focus on the same object, or on the one above if its own was deleted: with focus
      // 3, deleting row 2 or 3 gives 2, deleting row 5 changes nothing.
      if (focus >= row) --focus;
      return reply("OK");
    }
    if (word == "save") {
      if (editor->ReadOnly) return reply("SAVE 0");
      // A copy, because ToolNotify takes the text by reference and may write to it.
      Text where = folder;
      const bool saved = editor->tool().ToolNotify(toolcommon::editor::kNotifySave, where) != 0;
      // Stays set after a failed save, so the changes still count as unsaved.
      if (saved) editor->Modified = false;
      return reply(saved ? "SAVE 1" : "SAVE 0");
    }
    return reply("ERROR unknown command");
  }

  static bool reply(const std::string& text) {
    // endl flushes, so a program on the other end of a pipe gets the answer before it sends the
    // next command.
    std::cout << text << std::endl;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::cout << kHelp;
      return 0;
    }
    // The first argument decides: the loop returns either here or after the help.
    std::cerr << "vek-comtools-host: unknown argument " << argv[i] << "\n" << kHelp;
    return 64;
  }
  Host host;
  // Installed before the first command, since opening a file may already ask a question.
  MessageBoxProvider* previous = setMessageBoxProvider(&host.boxes);
  std::string line;
  while (std::getline(std::cin, line)) {
    // Input with CR LF line ends would otherwise leave a CR on the word and no command would
    // match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!host.run(line)) break;
  }
  // The models go while the line boxes are still installed, the editor before the tools it uses.
  // The previous provider returns before host, which owns the boxes, leaves scope.
  host.editor.reset();
  host.channels.reset();
  host.routes.reset();
  setMessageBoxProvider(previous);
  return 0;
}
