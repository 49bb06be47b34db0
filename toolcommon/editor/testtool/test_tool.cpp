// The editor's test tool: the channel tool's settings and four channel types.
#include "toolcommon/editor_test_tool.h"

namespace vek::toolcommon::editor {

// Supplies a table editor with the definition of communication channels and plays the tool's side
// of its callbacks. ToolDefine must run first, because it stores the editor pointer that the later
// callbacks dereference and fills the column keys and the type table. ToolOpen copies the
// in-memory document into the editor's rows, ToolShowObject and ToolReadForm move one record
// between EditBuffer and the form fields, and ToolNotify logs what the editor reports and replies
// from prepared answers. The type number, an index into Types, links these steps with the optional
// grid callbacks.
TestTool::TestTool() = default;

namespace {

// Fills one attribute slot, counted from 1; a must lie within the record's parallel arrays.
// attributeCount rises to the highest slot set, whatever the order of the calls: setting 3 and
// then 1 leaves it at 3.
void setAttribute(ObjectTypeRecord& t, int a, const Text& title, const Text& key, const Text& help, const Text& def,
                  bool advanced, const Text& values = {}, bool closed = false, bool longText = false) {
  t.attributeTitles[size_t(a)] = title;
  t.attributeKeys[size_t(a)] = key;
  t.helpTexts[size_t(a)] = help;
  t.defaultTexts[size_t(a)] = def;
  t.advanced[size_t(a)] = advanced ? kTrue : kFalse;
  t.valueLists[size_t(a)] = values;
  t.closedList[size_t(a)] = closed ? kTrue : kFalse;
  t.longText[size_t(a)] = longText ? kTrue : kFalse;
  if (a > t.attributeCount) t.attributeCount = int16_t(a);
}

}  // namespace

// The case numbers are positions in the Types list that ToolDefine builds, so reordering that list
// means changing them here too. The serial type, number 1, and an unknown type, 0, share the
// default.
Text TestTool::baseName(int type) {
  switch (type) {
    case 2: return u"Network";
    case 3: return u"DialUpModemGroup";
    case 4: return u"DialUpModem1";
    default: return u"Serial";
  }
}

void TestTool::ToolDefine(Editor& e) {
  editor = &e;
  e.SetTableSize(100, 12);
  e.ColumnKeys[1] = u"Name";
  e.ColumnKeys[3] = u"Type";
  e.ColumnKeys[4] = u"Description";
  // Attribute a lives in column a + 4, behind name, type and description: attribute 2, the baud
  // rate of a serial port, is column 6, and the seventh is column 11.
  for (int a = 1; a <= 7; ++a) e.ColumnKeys[size_t(a) + 4] = u"Attribute" + Text(1, char16_t(u'0' + a));
  e.ToolTitle = u"Communication Channels";
  e.ConfigurationTitle = u"Communcations Channels";
  e.ObjectTypeWord = u"Communication Channel";
  e.ClipboardTag = u"Communication Device";
  e.DomainKind.clear();
  e.DocumentPath = u"AllLocalUsers:\\VEKcom.Ini";
  e.NameField = 1;
  e.PrivateSettingsFile = u"VEKsys.Ini";
  e.ToolPrintsObjects = kTrue;
  e.HelpFile = u"Projects.chm";
  e.HelpContext = 145;

  ObjectTypeRecord serial;
  serial.title = u"Serial port";
  serial.key = u"*WinPort";
  setAttribute(serial, 1, u"Port", u"Port", u"The serial port of the channel", u"Com1", false,
               u"Com1\tCom2\t(Default: Com1)");
  setAttribute(serial, 2, u"Baud rate", u"Baudrate", u"The line speed in bits per second", u"9600", false);
  setAttribute(serial, 3, u"Timeout", u"Timeout", u"Milliseconds to wait for an answer", u"1000", true);
  setAttribute(serial, 4, u"Handshake", u"Handshake", u"", u"", false, u"", true);
  ObjectTypeRecord network;
  network.title = u"Network";
  network.key = u"*Network";
  setAttribute(network, 1, u"", u"Address", u"The controller's address", u"127.0.0.1", false);
  setAttribute(network, 2, u"Port", u"TcpPort", u"", u"26487", true);
  ObjectTypeRecord group;
  group.title = u"Dial-up modem group";
  group.key = u"*DialUpModemGroup";
  setAttribute(group, 1, u"Init string", u"InitString", u"Sent to the modem first", u"", false, u"", false, true);
  ObjectTypeRecord modem;
  modem.title = u"Dial-up modem";
  modem.key = u"*DialUpModem";
  setAttribute(modem, 1, u"Group", u"DialUpGroup", u"", u"", false);
  setAttribute(modem, 2, u"Properties", u"PropertiesFile", u"", u"", false);
  // The blank first entry makes the real types count from 1 and leaves 0 for a type that is not
  // known.
  e.Types = {ObjectTypeRecord{}, serial, network, group, modem};
  if (initGrid) initGrid();
}

bool TestTool::ToolOpen(const Text& /*path*/, bool /*readOnly*/) {
  editor->ResetObjectList();
  for (const Sample& s : document) {
    if (editor->ObjectCount >= editor->MaxObjects) return false;
    auto& row = editor->Objects[size_t(editor->ObjectCount) + 1];
    // Starting from row 0 gives the columns not set below that row's values instead of those of an
    // object loaded earlier.
    row = editor->Objects[0];
    row[1] = s.name;
    row[3] = s.typeKey;
    row[4] = s.description;
    editor->AddLoadedObject();
  }
  return true;
}

void TestTool::ToolShowObject() {
  Editor& e = *editor;
  e.ShowFieldValue(1, name, {}, nullptr);
  e.ShowFieldValue(2, title, e.EditBuffer[1], nullptr);
  e.ShowFieldValue(4, description, {}, nullptr);
  // The number must be set before showGrid uses it, and ToolReadForm later turns it back into the
  // key for column 3.
  type = e.FindObjectType(e.EditBuffer[3]);
  if (showGrid) showGrid(type);
}

bool TestTool::ToolReadForm(int row) {
  Editor& e = *editor;
  e.ReadFieldValue(1, name);
  e.ReadFieldValue(2, title);
  e.ReadFieldValue(4, description);
  e.EditBuffer[3] = type ? e.Types[size_t(type)].key : Text(u"...");
  if (readGrid) readGrid();
  e.FillUnchangedFields(row);
  return ToolValidate(row);
}

bool TestTool::ToolValidate(int /*row*/) { return validation; }

Text TestTool::ToolListText(int row) { return editor->Objects[size_t(row)][1]; }

int16_t TestTool::ToolNotify(int16_t code, Text& text) {
  notified.emplace_back(code, text);
  currents.push_back(editor->CurrentObject);
  if (code == kNotifyProposeName)
    editor->EditBuffer[1] = editor->MakeUniqueName(
        editor->EditBuffer[1], baseName(type ? type : editor->FindObjectType(editor->EditBuffer[3])));
  if (code == kNotifyPrintObject) {
    Editor& e = *editor;
    const int t = e.FindObjectType(e.EditBuffer[3]);
    e.PrintAttributeLine(u"Name", e.EditBuffer[1]);
    e.PrintAttributeLine(u"Type", t ? e.Types[size_t(t)].title : e.EditBuffer[3]);
    e.PrintAttributeLine(u"Description", e.EditBuffer[4]);
    if (printObject) printObject(t);
  }
  auto it = answers.find(code);
  // Prepared answers are used up one per call and per code: with two queued, the third
  // notification of that code gets kTrue, as does a code that never had any.
  if (it == answers.end() || it->second.empty()) return kTrue;
  const int16_t answer = it->second.front();
  it->second.pop_front();
  return answer;
}

std::vector<int16_t> TestTool::codes() const {
  std::vector<int16_t> out;
  for (const auto& n : notified) out.push_back(n.first);
  return out;
}

}  // namespace vek::toolcommon::editor
