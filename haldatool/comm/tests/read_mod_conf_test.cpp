// Read Module Configuration's passes over a scripted controller, tool and window.
#include "haldacomm/read_mod_conf.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vek::halda {
namespace {

using State = ReadModConfSub::State;

/// One controller variable of the scripted controller.
struct Var {
  VarAddress addr;
  double number = 0;
  std::string text;
  int32_t readError = 0, writeError = 0;
};

/// A controller whose variables the test names; it records every request.
class ScriptedLine : public ReadModConfLine {
 public:
  void add(const std::string& name, int32_t dataClass, int32_t dataType, double number, std::string text = {}) {
    Var v;
    // The cell is the number of variables added so far, so the first has 0, the next 1. That makes
    // it unique, lets at() find the variable again, and is the number seen in the log.
    v.addr = {1, 2, 10, int32_t(vars.size()), int16_t(dataType), int16_t(dataClass)};
    v.number = number;
    v.text = std::move(text);
    vars[name] = v;
  }
  bool RegisterClient(const std::string& dir) override {
    log.push_back("register " + dir);
    // Only an accepted registration counts, so a pass that releases what it took ends with 0, and
    // one that releases too much goes below.
    registered = refuseClient ? registered : registered + 1;
    return !refuseClient;
  }
  void UnregisterClient() override {
    log.push_back("unregister");
    --registered;
  }
  // Resolving is not logged. A variable that is looked up but never read therefore leaves no trace
  // between "register" and "unregister".
  bool Resolve(const std::string& name, VarAddress& addr) override {
    auto it = vars.find(name);
    if (it == vars.end()) return false;
    addr = it->second.addr;
    return true;
  }
  Var& at(const VarAddress& a) {
    for (auto& [name, v] : vars)
      if (v.addr.cell == a.cell) return v;
    // An address that belongs to no variable gets a spare entry with number 0 instead of a
    // dangling reference.
    return vars["?"];
  }
  // Shared by the numeric reads. The request is logged before the error is looked at, so failed
  // reads appear as well. The conversion to T is where 7 becomes true for a logic value.
  template <typename T>
  bool get(const char* what, const VarAddress& a, T& out, uint32_t flags, int32_t& err) {
    log.push_back(std::string(what) + " " + std::to_string(a.cell));
    flagsSeen.push_back(flags);
    Var& v = at(a);
    if (v.readError) return err = v.readError, false;
    out = T(v.number);
    return true;
  }
  // Logs the value with the six decimals of std::to_string, so 7 appears as "7.000000". A failing
  // write is logged but leaves the stored number as it was.
  template <typename T>
  bool put(const char* what, const VarAddress& a, T value, uint32_t flags, int32_t& err) {
    log.push_back(std::string(what) + " " + std::to_string(a.cell) + "=" + std::to_string(double(value)));
    flagsSeen.push_back(flags);
    Var& v = at(a);
    if (v.writeError) return err = v.writeError, false;
    v.number = double(value);
    return true;
  }
  using C = VarAddress;
  // The letters tell the calls apart in the log: R and W are the cell calls, B and V the "At"
  // calls, and the second letter is the value's type. The tests check by them that data class 1
  // takes the first way and class 3 the second.
  bool ReadCellL(uint32_t, const C& a, bool& v, uint32_t f, int32_t& e) override { return get("RL", a, v, f, e); }
  bool ReadCellX(uint32_t, const C& a, uint8_t& v, uint32_t f, int32_t& e) override { return get("RX", a, v, f, e); }
  bool ReadCellI(uint32_t, const C& a, int16_t& v, uint32_t f, int32_t& e) override { return get("RI", a, v, f, e); }
  bool ReadCellR(uint32_t, const C& a, float& v, uint32_t f, int32_t& e) override { return get("RR", a, v, f, e); }
  bool ReadBitAt(uint32_t, const C& a, bool& v, uint32_t f, int32_t& e) override { return get("BL", a, v, f, e); }
  bool ReadByteAt(uint32_t, const C& a, uint8_t& v, uint32_t f, int32_t& e) override { return get("BX", a, v, f, e); }
  bool ReadWordAt(uint32_t, const C& a, int16_t& v, uint32_t f, int32_t& e) override { return get("BI", a, v, f, e); }
  bool ReadLongAt(uint32_t, const C& a, float& v, uint32_t f, int32_t& e) override { return get("BR", a, v, f, e); }
  // Written out because get() converts the number, while a text variable answers with its text.
  bool ReadText(uint32_t, const C& a, std::string& v, uint32_t f, int32_t& e) override {
    log.push_back("RT " + std::to_string(a.cell));
    flagsSeen.push_back(f);
    Var& var = at(a);
    if (var.readError) return e = var.readError, false;
    v = var.text;
    return true;
  }
  bool WriteCellL(uint32_t, const C& a, bool v, uint32_t f, int32_t& e) override { return put("WL", a, v, f, e); }
  bool WriteCellX(uint32_t, const C& a, uint8_t v, uint32_t f, int32_t& e) override { return put("WX", a, v, f, e); }
  bool WriteCellI(uint32_t, const C& a, int16_t v, uint32_t f, int32_t& e) override { return put("WI", a, v, f, e); }
  bool WriteCellR(uint32_t, const C& a, float v, uint32_t f, int32_t& e) override { return put("WR", a, v, f, e); }
  bool WriteBitAt(uint32_t, const C& a, bool v, uint32_t f, int32_t& e) override { return put("VL", a, v, f, e); }
  bool WriteByteAt(uint32_t, const C& a, uint8_t v, uint32_t f, int32_t& e) override { return put("VX", a, v, f, e); }
  bool WriteWordAt(uint32_t, const C& a, int16_t v, uint32_t f, int32_t& e) override { return put("VI", a, v, f, e); }
  bool WriteLongAt(uint32_t, const C& a, float v, uint32_t f, int32_t& e) override { return put("VR", a, v, f, e); }
  bool WriteText(uint32_t, const C& a, const std::string& v, uint32_t f, int32_t&) override {
    log.push_back("WT " + std::to_string(a.cell) + "=" + v);
    flagsSeen.push_back(f);
    at(a).text = v;
    return true;
  }
  // The code is given in decimal, so 0x0203 reads "E515".
  std::string ErrorText(int32_t error) override { return "E" + std::to_string(error); }

  std::map<std::string, Var> vars;
  std::vector<std::string> log;
  std::vector<uint32_t> flagsSeen;
  bool refuseClient = false;
  int registered = 0;
};

/// Texts "T<n>", a tool that answers as told and records, an editor flag and settings.
class ScriptedHost : public ReadModConfHost {
 public:
  std::string GetText(int number) override { return "T" + std::to_string(number); }
  bool Callback(int16_t code, const std::string& text) override {
    calls.push_back(std::to_string(code) + (text.empty() ? "" : " " + text));
    // The hook runs before the answer is looked up, so a test can fill in an entry's text as the
    // tool would. A code without an answer of its own is accepted.
    if (onCallback) onCallback(code, text);
    auto it = answers.find(code);
    return it == answers.end() || it->second;
  }
  bool EditorReadOnly() override { return readOnly; }
  void SetEditEnabled(bool enabled) override {
    // Changes the flag that EditorReadOnly() reports, so the lock can be seen both as a state and
    // as a sequence of calls.
    readOnly = !enabled;
    edits.push_back(enabled);
  }
  void SetModified() override { calls.push_back("modified"); }
  std::string GetSetting(const std::string&, const std::string& key, const std::string& def) override {
    // Looked up by key alone; the section is only recorded when a setting is stored.
    auto it = settings.find(key);
    return it == settings.end() ? def : it->second;
  }
  void SetSetting(const std::string& section, const std::string& key, const std::string& value) override {
    settings[key] = value;
    sections.push_back(section);
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return yes;
  }
  void Beep() override { ++beeps; }
  void WaitPointer(bool) override {}

  std::map<int16_t, bool> answers;
  std::function<void(int16_t, const std::string&)> onCallback;
  std::vector<std::string> calls, messages, infos, questions, sections;
  std::map<std::string, std::string> settings;
  std::vector<bool> edits;
  bool readOnly = false, yes = true;
  int beeps = 0;
};

/// A window whose texts measure 100 twips a character; it records its unload.
class ScriptedWindow : public ReadModConfWindow {
 public:
  void Refresh() override {}
  void ProcessEvents() override {
    ++pumps;
    // Runs in the middle of a pass, which lets a test press a button while the reading is still
    // going on.
    if (onPump) onPump();
  }
  int TextWidth(const std::string& text) override { return int(text.size()) * 100; }
  void Unload() override { unloaded = true; }
  int Height() override { return 7000; }
  int Width() override { return 9000; }
  std::function<void()> onPump;
  int pumps = 0;
  bool unloaded = false;
};

// The order of the members matters: sub is built over host and line, so both have to stand before
// it.
struct ReadModConf : ::testing::Test {
  ScriptedLine line;
  ScriptedHost host;
  ScriptedWindow window;
  ReadModConfSub sub{host, line};

  /// An entry for variable `name` with the document's raw value.
  void entry(const std::string& name, const std::string& value, int16_t mask = 0) {
    // The tool's text is "D" and the value, so a row shows whether it used the display text or the
    // raw value. Entries count from 1: the first one added is Entries[1].
    sub.AddParam(int16_t(sub.EntryCount), 3, "L" + name, value, "D" + value, {}, name, mask);
  }
  // Runs the whole read pass, so the rows and the state are final when it returns.
  void open() { sub.ShowDlg("Proj", &window); }
  std::vector<int> rowEntries() const {
    std::vector<int> out;
    for (const auto& r : sub.Rows()) out.push_back(r.Entry);
    return out;
  }
};

TEST_F(ReadModConf, AnEmptyListRegistersAndReleasesTheClientAndEndsEmpty) {
  open();
  EXPECT_EQ(line.log, (std::vector<std::string>{"register Proj", "unregister"}));
  EXPECT_EQ(line.registered, 0);
  EXPECT_EQ(sub.GetState(), State::Empty);
  EXPECT_EQ(sub.Status1(), "T10027");
  ASSERT_EQ(sub.Rows().size(), 1u);
  EXPECT_EQ(sub.Rows()[0].Text, "T10027");
  // The row only carries the message; entry 0 belongs to no parameter, as entries start at 1.
  EXPECT_EQ(sub.Rows()[0].Entry, 0);
  for (int b = 0; b < ReadModConfSub::kButtonCount; ++b)
    EXPECT_EQ(sub.ButtonEnabled(ReadModConfSub::Button(b)),
              b == ReadModConfSub::kReadNow || b == ReadModConfSub::kCancel)
        << b;
  EXPECT_EQ(sub.CloseCaption(), "T10015");
}

TEST_F(ReadModConf, ARefusedClientLeavesTheDialogAsItWas) {
  line.refuseClient = true;
  open();
  EXPECT_EQ(host.messages, (std::vector<std::string>{"Can not register in VEKname!"}));
  EXPECT_TRUE(sub.Rows().empty());
  // The refusal must also clear the busy mark, or the dialog would stay locked.
  EXPECT_FALSE(sub.Busy);
}

TEST_F(ReadModConf, EqualValuesAddNoRow) {
  struct {
    const char* name;
    int32_t dataClass, dataType;
    double number;
    const char* text;
    const char* document;
  } cases[] = {
      {"real", 1, 4, 12.5, "", "12.50"}, {"text", 4, 5, 0, "Hall  ", "Hall"},  {"logic", 1, 1, 7, "", "1"},
      {"masked", 1, 2, 0xA5, "", "5"},   {"bpacReal", 3, 4, -0.5, "", "-0.5"}, {"word", 3, 3, -12, "", "-12"},
      {"bit", 3, 1, 1, "", "1"},         {"bpacByte", 3, 2, 200, "", "200"},
  };
  for (const auto& c : cases) {
    line.add(c.name, c.dataClass, c.dataType, c.number, c.text);
    entry(c.name, c.document, std::string(c.name) == "masked" ? 0x0F : 0);
  }
  open();
  EXPECT_EQ(sub.GetState(), State::Empty) << (sub.Rows().empty() ? "" : sub.Rows()[0].Text);
  EXPECT_EQ(host.calls, std::vector<std::string>{});
  // The reading is quiet throughout: failures go into the rows instead of into messages.
  for (uint32_t f : line.flagsSeen) EXPECT_EQ(f, 0x80000000u);
  // Entries count from 1, so the fourth case is entry 4. The value kept is the masked one, 5, and
  // not 165.
  EXPECT_EQ(sub.Entries[4].CtrlValue, "5");
  EXPECT_EQ(sub.Entries[2].CtrlValue, "Hall");
  EXPECT_EQ(sub.Entries[5].CtrlValue, "-0.5");
}

TEST_F(ReadModConf, RealsReadInInvariantNotation) {
  line.add("a", 1, 4, 0.5);
  line.add("b", 1, 4, -0.5);
  line.add("c", 1, 4, 1.0f / 3);
  entry("a", "9");
  entry("b", "9");
  entry("c", "9");
  open();
  EXPECT_EQ(sub.Entries[1].CtrlValue, "0.5");
  EXPECT_EQ(sub.Entries[2].CtrlValue, "-0.5");
  // Seven significant digits, as far as a float carries.
  EXPECT_EQ(sub.Entries[3].CtrlValue, "0.3333333");
}

TEST_F(ReadModConf, DifferencesAreTickedFailuresAndUnknownNamesAreNot) {
  line.add("real", 1, 4, 21.5);
  line.add("broken", 1, 3, 0);
  line.vars["broken"].readError = 0x0203;
  entry("real", "20");
  entry("missing", "1");
  entry("broken", "3");
  // Stands in for the tool, which turns the raw value of the entry named in the text into its
  // display text.
  host.onCallback = [&](int16_t code, const std::string& text) {
    if (code == 10001) sub.Entries[size_t(std::stoi(text))].CtrlText = "shown";
  };
  open();
  // Only the entry that was read and differs goes to the tool. The unknown name and the failed
  // read have nothing to convert.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"10001 1"}));
  ASSERT_EQ(sub.Rows().size(), 3u);
  EXPECT_EQ(rowEntries(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(sub.Rows()[0].Checked);
  EXPECT_NE(sub.Rows()[0].Text.find("shown"), std::string::npos);
  EXPECT_NE(sub.Rows()[0].Text.find("D20"), std::string::npos);
  EXPECT_FALSE(sub.Rows()[1].Checked);
  EXPECT_EQ(sub.Entries[2].CtrlText, "T10023 (missing)");
  EXPECT_FALSE(sub.Rows()[2].Checked);
  // 0x0203 is 515 in decimal.
  EXPECT_EQ(sub.Entries[3].CtrlText, "E515!");
  EXPECT_EQ(sub.GetState(), State::Ready);
  EXPECT_EQ(sub.Status1(), "T10025");
  EXPECT_EQ(sub.Status2(), "T10026");
  EXPECT_TRUE(sub.ButtonEnabled(ReadModConfSub::kUpdateTool));
  EXPECT_TRUE(sub.ListsEnabled());

  // The index is that of the row, from 0, so this is the entry whose read failed. It cannot be
  // ticked by hand, and SelectAll below passes it over as well.
  sub.OnItemCheck(2, true);
  EXPECT_EQ(host.beeps, 1);
  EXPECT_FALSE(sub.Rows()[2].Checked);
  sub.UnselectAll();
  sub.SelectAll();
  EXPECT_EQ(std::vector<bool>({sub.Rows()[0].Checked, sub.Rows()[1].Checked, sub.Rows()[2].Checked}),
            (std::vector<bool>{true, false, false}));
}

TEST_F(ReadModConf, OtherDataClassesAndTypesAreNotRead) {
  line.add("textInt", 4, 3, 0);
  line.add("task", 5, 3, 0);
  line.add("vpacText", 1, 5, 0);
  entry("textInt", "1");
  entry("task", "1");
  entry("vpacText", "1");
  open();
  // An entry that cannot be read still gets its row, with the reason in place of the controller's
  // value.
  EXPECT_EQ(sub.Entries[1].CtrlText, "Invalid data type for text variable: textInt");
  EXPECT_EQ(sub.Entries[2].CtrlText, "Unkown data class for variable: task");
  EXPECT_EQ(sub.Entries[3].CtrlText, "");
  // No read lies between the two calls: the class and the type are judged before anything is sent.
  EXPECT_EQ(line.log, (std::vector<std::string>{"register Proj", "unregister"}));
  EXPECT_EQ(sub.Rows().size(), 3u);
}

TEST_F(ReadModConf, ARefusedConversionEndsThePassRefused) {
  line.add("a", 1, 3, 1);
  line.add("b", 1, 3, 1);
  entry("a", "2");
  entry("b", "2");
  host.answers[10001] = false;
  open();
  EXPECT_EQ(sub.GetState(), State::Refused);
  EXPECT_EQ(sub.Status1(), "T10022");
  // The message takes the place of the rows, and the second variable does not come up. The client
  // is released all the same.
  ASSERT_EQ(sub.Rows().size(), 1u);
  EXPECT_EQ(sub.Rows()[0].Text, "T10022");
  EXPECT_EQ(line.registered, 0);
  EXPECT_FALSE(sub.ButtonEnabled(ReadModConfSub::kUpdateModule));
  EXPECT_TRUE(sub.ButtonEnabled(ReadModConfSub::kReadNow));
}

TEST_F(ReadModConf, TheListHoldsAtMost713Entries) {
  for (int i = 0; i < 714; ++i) entry("v" + std::to_string(i), "0");
  EXPECT_EQ(sub.EntryCount, 713);
  // The message is text 10020 with the limit and a closing bracket added.
  EXPECT_EQ(host.messages, (std::vector<std::string>{"T10020713)."}));
  // The last place holds the 713th name, since place 1 holds "v0". The entry refused was "v713".
  EXPECT_EQ(sub.Entries[713].VarName, "v712");
}

TEST_F(ReadModConf, CloseDuringAPassStopsAfterTheCurrentEntryAndKeepsTheRows) {
  for (int i = 0; i < 5; ++i) {
    line.add("v" + std::to_string(i), 1, 3, 1);
    entry("v" + std::to_string(i), "2");
  }
  int reads = 0;
  window.onPump = [&] {
    // The counter lets the hook press the button once only. During a pass the press stops the
    // reading; a second one would ask for closing.
    if (sub.Busy && sub.Rows().size() == 2 && reads++ == 0) sub.CloseOrStop();
  };
  open();
  EXPECT_EQ(sub.Rows().size(), 2u);
  // A stopped pass ends as a finished one does, so its two rows can still be used.
  EXPECT_EQ(sub.GetState(), State::Ready);
  EXPECT_EQ(sub.CloseCaption(), "T10015");
  EXPECT_TRUE(sub.DialogOpen);
  EXPECT_FALSE(window.unloaded);
  sub.CloseOrStop();
  EXPECT_TRUE(window.unloaded);
  EXPECT_FALSE(sub.DialogOpen);
  // The window's size is stored when it closes, not while the reading is being stopped.
  EXPECT_EQ(host.settings["Height"], "7000");
  EXPECT_EQ(host.settings["Width"], "9000");
  EXPECT_EQ(host.sections, (std::vector<std::string>{"Read Module Configuration", "Read Module Configuration"}));
}

TEST_F(ReadModConf, TheCloseBoxDuringAPassClosesOnlyOnceThePassHasEnded) {
  for (int i = 0; i < 3; ++i) {
    line.add("v" + std::to_string(i), 1, 3, 1);
    entry("v" + std::to_string(i), "2");
  }
  // Opens the dialog and drives the pass by single steps, which allows the close request to fall
  // exactly between two of them.
  ASSERT_TRUE((sub.OpenDlg("Proj", &window), sub.BeginRead()));
  ASSERT_TRUE(sub.StepRead());
  sub.RequestClose();
  // Closing at once would take the window away while the client is still registered, so the
  // request is only noted.
  EXPECT_TRUE(sub.DialogOpen);
  EXPECT_FALSE(sub.StepRead());
  EXPECT_FALSE(window.unloaded);
  // The noted request is carried out here, after the client has been released.
  sub.EndRead();
  EXPECT_EQ(line.registered, 0);
  EXPECT_TRUE(window.unloaded);
  EXPECT_FALSE(sub.DialogOpen);
  EXPECT_EQ(sub.Rows().size(), 1u);
}

TEST_F(ReadModConf, TheEditorIsLockedWhileTheDialogIsOpen) {
  open();
  EXPECT_TRUE(host.readOnly);
  sub.CloseOrStop();
  EXPECT_FALSE(host.readOnly);
  // Locked once at opening and unlocked once at closing.
  EXPECT_EQ(host.edits, (std::vector<bool>{false, true}));
}

TEST_F(ReadModConf, AReadOnlyDocumentDisablesUpdateToolAndStaysReadOnly) {
  host.readOnly = true;
  line.add("a", 1, 3, 1);
  entry("a", "2");
  open();
  EXPECT_FALSE(sub.ButtonEnabled(ReadModConfSub::kUpdateTool));
  EXPECT_TRUE(sub.ButtonEnabled(ReadModConfSub::kUpdateModule));
  sub.CloseOrStop();
  EXPECT_TRUE(host.readOnly);
  // The lock was not the dialog's own, so it is neither set nor lifted; lifting it would make a
  // read-only document editable.
  EXPECT_TRUE(host.edits.empty());
}

TEST_F(ReadModConf, TheStoredSizeFallsBackToTheDesignedOne) {
  struct {
    const char* height;
    const char* width;
    int h, w;
  } cases[] = {{"7000", "9000", 7000, 9000}, {"abc", "", 6390, 8040}, {"12x", "9000", 6390, 9000}};
  // Each dimension falls back by itself: "12x" is not wholly a number, so the height becomes 6390
  // while the width stays 9000.
  for (const auto& c : cases) {
    host.settings["Height"] = c.height;
    host.settings["Width"] = c.width;
    int w = 0, h = 0;
    sub.StoredSize(w, h);
    EXPECT_EQ(h, c.h) << c.height;
    EXPECT_EQ(w, c.w) << c.width;
  }
  int w = 4000, h = 4000;
  // Raises both values in place to the least size and returns false because it had to. The second
  // call finds them large enough.
  EXPECT_FALSE(ReadModConfSub::CheckSize(w, h));
  EXPECT_EQ(w, 8160);
  EXPECT_EQ(h, 5000);
  EXPECT_TRUE(ReadModConfSub::CheckSize(w, h));
}

TEST_F(ReadModConf, RowTextPadsAndCutsTheLabel) {
  sub.OpenDlg("Proj", &window);
  // 2520 twips hold 25 characters of 100 twips: 20 characters get 520 / 45, 12 blanks.
  EXPECT_EQ(sub.RowText(std::string(20, 'a'), "x", "", ""), std::string(20, 'a') + std::string(12, ' ') + "\tx");
  // 30 characters are cut to 30 * 2520 / (3000 * 1.1) = 23 and "...".
  const std::string cut = sub.RowText(std::string(30, 'b'), "1", "2", "3");
  EXPECT_EQ(cut.substr(0, 27), std::string(23, 'b') + "...\t");
  // The first value column is filled up with 28 blanks before its tab, and so is the second. The
  // last one gets none.
  EXPECT_EQ(cut, std::string(23, 'b') + "...\t1" + std::string(28, ' ') + "\t2" + std::string(28, ' ') + "\t3");
}

// Four entries that all differ, one for each way of writing: a cell, an "At" call, a masked byte
// and a text. They get cells 0 to 3 in this order.
struct ReadModConfUpdate : ReadModConf {
  void SetUp() override {
    line.add("real", 1, 4, 1.5);
    line.add("int", 3, 3, 4);
    line.add("masked", 1, 2, 0xA5);
    line.add("text", 4, 5, 0, "old");
    entry("real", "2.25");
    entry("int", "7");
    entry("masked", "3", 0x0F);
    entry("text", "new");
    open();
    ASSERT_EQ(sub.Rows().size(), 4u);
    // The read pass has filled the logs, so they are emptied to leave only what the update does.
    line.log.clear();
    line.flagsSeen.clear();
    host.calls.clear();
  }
};

TEST_F(ReadModConfUpdate, UpdateControllerWritesTheTickedRowsAndCloses) {
  sub.UpdateController();
  EXPECT_EQ(host.questions, (std::vector<std::string>{"T10041"}));
  // The masked byte is read before it is written: 0xA5 without its low four bits is 0xA0, and with
  // the 3 it becomes 0xA3, which is 163. The others are written directly.
  EXPECT_EQ(line.log, (std::vector<std::string>{"register Proj", "WR 0=2.250000", "VI 1=7.000000", "RX 2",
                                                "WX 2=163.000000", "WT 3=new", "unregister"}));
  // Unlike the read pass, the update sends its requests without the quiet flag.
  for (uint32_t f : line.flagsSeen) EXPECT_EQ(f, 0u);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"10005", "10006"}));
  EXPECT_TRUE(window.unloaded);
  EXPECT_FALSE(sub.DialogOpen);
}

TEST_F(ReadModConfUpdate, AMaskedByteKeepsTheBitsOutsideTheMask) {
  struct {
    const char* value;
    int written;
  } cases[] = {{"3", 0xA3}, {"19", 0xA3}, {"255", 0xAF}, {"0", 0xA0}};
  for (const auto& c : cases) {
    // Set back because the round before has changed the stored byte.
    line.vars["masked"].number = 0xA5;
    sub.Entries[3].ToolValue = c.value;
    sub.UnselectAll();
    sub.OnItemCheck(2, true);
    // A successful update closes the dialog, so it is marked open again for the next round.
    sub.DialogOpen = true;
    line.log.clear();
    sub.UpdateController();
    // Register, read, write, unregister: the write is at index 2.
    ASSERT_EQ(line.log.size(), 4u);
    EXPECT_EQ(line.log[2], "WX 2=" + std::to_string(double(c.written))) << c.value;
  }
}

TEST_F(ReadModConfUpdate, RefusedAccessWritesNothing) {
  host.answers[10005] = false;
  sub.UpdateController();
  // Access is asked for before the client is registered, so a refusal leaves the log empty.
  EXPECT_TRUE(line.log.empty());
  EXPECT_EQ(sub.GetState(), State::Ready);
  EXPECT_TRUE(sub.DialogOpen);
}

TEST_F(ReadModConfUpdate, AFailedWriteStopsInReady) {
  line.vars["int"].writeError = 0x0102;
  sub.UpdateController();
  // The failing write ends the pass, and the masked byte and the text are not tried. What was
  // written before stays written, and the client is released.
  EXPECT_EQ(line.log, (std::vector<std::string>{"register Proj", "WR 0=2.250000", "VI 1=7.000000", "unregister"}));
  EXPECT_EQ(sub.GetState(), State::Ready);
  EXPECT_EQ(sub.Status1(), "T10025");
  EXPECT_EQ(sub.Status2(), "T10026");
  // Code 10006 closes what 10005 opened, also when a write fails.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"10005", "10006"}));
  EXPECT_TRUE(sub.DialogOpen);
  EXPECT_FALSE(sub.Busy);
  EXPECT_TRUE(sub.ButtonEnabled(ReadModConfSub::kUpdateModule));
  sub.CloseOrStop();
  EXPECT_TRUE(window.unloaded);
}

TEST_F(ReadModConfUpdate, NothingTickedShowsInformation) {
  sub.UnselectAll();
  sub.UpdateController();
  sub.UpdateTool();
  // Both updates stop at the same information, before any request to the controller.
  EXPECT_EQ(host.infos, (std::vector<std::string>{"T10040", "T10040"}));
  EXPECT_TRUE(line.log.empty());
}

TEST_F(ReadModConfUpdate, UpdateToolCopiesTheTickedRowsInListOrder) {
  // Row 1 is the second entry, "int", so number 2 is missing from the calls below.
  sub.OnItemCheck(1, false);
  sub.UpdateTool();
  EXPECT_EQ(host.questions, (std::vector<std::string>{"T10050"}));
  // Permission is asked first with 10004. Each ticked entry is then handed over with 10002 and its
  // number, and only after the last one is the document marked and 10003 sent.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"10004", "10002 1", "10002 3", "10002 4", "modified", "10003"}));
  EXPECT_TRUE(window.unloaded);
  EXPECT_FALSE(host.readOnly);
}

TEST_F(ReadModConfUpdate, UpdateToolRefusedChangesNothing) {
  host.answers[10004] = false;
  sub.UpdateTool();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"10004"}));
  EXPECT_TRUE(sub.DialogOpen);
  host.yes = false;
  sub.UpdateTool();
  // The question comes before the call 10004: after a no, the list of calls still holds only the
  // one from the first try.
  EXPECT_EQ(host.calls.size(), 1u);
}

}  // namespace
}  // namespace vek::halda
