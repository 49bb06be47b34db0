// Which result slot every text export writes: a caller that holds the name, value and comment of
// a profile parameter keeps them across every export that does not share their slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "interp/tests/intp_test_sink.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_moddir.h"
#include "vekglib/locale_table.h"
#include "vekglib/messages.h"
#include "vekglib/models.h"
#include "vekglib/network_names.h"
#include "vekglib/paths.h"
#include "vekglib/registry.h"
#include "vekglib/text.h"
#include "vekglib/virtual_drives.h"

using namespace vek;

namespace {

// Short texts, so that a pointer into a slot that an export overwrote still points at that
// slot's own characters and shows what the export put there.
constexpr const char* kProfile = "[Main] ; all\r\nPort = \"COM7\" ; first\r\nSpeed = \"9600\"\r\n";

// Needs VEK_TEST_ROOT set in the environment, because the result of getenv goes straight into a
// std::string. World keeps its scratch files in this directory and looks for Modules.Dir there.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

// What the exports of the table work on: a profile section, a command line, an object, an open
// file, a module register, a settings file and a registry value.
struct World {
  // Prepares one sample of each thing the table's calls touch, in an order where each file exists
  // before it is opened. The expectations only record failures, so construction runs to its end
  // even when one of them does not hold.
  World() {
    uint32_t status = 0;
    EXPECT_EQ(VEKintpReadProfileStringEx(kProfile, &profile, nullptr, 0, &status, nullptr, &sink), VEK_TRUE);
    const char* comment = nullptr;
    // The section is found inside the profile by name, and ~World deletes only the profile, not
    // this handle.
    section = VEKintpGetProfileSectionByName(profile, "Main", &comment, nullptr, 0);
    EXPECT_EQ(VEKintpReadCmdLineStringEx("/Mode=fast plain", &commandLine, 0, &status, nullptr, &sink), VEK_TRUE);
    object = VEKintpNewProfileParam("Name", "Value", "Comment");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading below. Binary mode keeps the "\r\n" pairs exactly as
    // written.
    std::ofstream(root() + "/line.txt", std::ios::binary) << "a line read\r\nnext\r\n";
    uint32_t error = 0;
    EXPECT_EQ(VEKfileOpenReadOnly((root() + "/line.txt").c_str(), &file, 0, &error, nullptr), VEK_TRUE);
    // Modules.Dir has to be in the test root beforehand: unlike line.txt and slots.ini, it is not
    // written by this constructor.
    VEKintpOpenReadModDirFileEx((root() + "/Modules.Dir").c_str(), &modules, 0x1000000, &status, nullptr, &sink);
    settings = root() + "/slots.ini";
    std::ofstream(settings, std::ios::binary) << "[S]\r\nK=settings value\r\n";
    // The registry rows of the table, narrow and wide, name this same value, so they find a text
    // to return.
    EXPECT_EQ(VEKlibSetRegistryStringA("HKEY_CURRENT_USER\\Software\\Slots\\V", "registry value"), VEK_TRUE);
  }
  // Runs before the members are destroyed, so the message box script and the sink still exist
  // while the file is closed and the handles are deleted. The profile goes last of the handles.
  ~World() {
    VEKfileClose(&file);
    VEKintpDeleteIntpHandle(&object);
    VEKintpDeleteIntpHandle(&commandLine);
    VEKintpDeleteIntpHandle(&modules);
    VEKintpDeleteIntpHandle(&profile);
  }

  // As the first member it is in place before the constructor body makes any library call, and it
  // is destroyed after all the other members.
  testkit::ScriptedMessageBox boxes{kIdOk};
  RecordingSink sink;
  VEKINTPHANDLE profile = nullptr;
  // Belongs with the profile above: look-ups by parameter name and the walk in holdFirstParameter
  // both go through this handle, so they share its position.
  VEKINTPHANDLE section = nullptr;
  VEKINTPHANDLE commandLine = nullptr;
  VEKINTPOBJECT object = nullptr;
  VEKINTPHANDLE modules = nullptr;
  VEKFILE file = nullptr;
  // Path of slots.ini, kept because the profile-string rows pass a file name and not a handle.
  std::string settings;
};

// One export: the slots it writes (A1.. for narrow exports, W1.. for wide ones), and a call.
struct SlotCase {
  // Labels the case in traces and failure messages. An export whose slots depend on the outcome
  // has a row for each outcome, told apart by a suffix such as ", not found" or ", default".
  const char* name;
  // Selects whether the parameter is held through the narrow or the wide export, since the A and W
  // slots are numbered separately.
  bool wide;
  // An empty set claims that the export writes no slot. Only 2, 3 and 4 are compared with held
  // texts; 1 and 5 lie outside what the tests hold, so a wrong 1 or 5 here goes unnoticed.
  std::set<int> slots;
  // Runs the export only for its effect on the slots; returned texts and output pointers are
  // dropped.
  std::function<void(World&)> call;
};

// Builds the table afresh for each caller. The lambdas capture nothing and receive the World when
// they run, so the rows do not depend on a particular fixture. A new text export needs a row here,
// and a row that names slots 2 to 4 must also produce texts that differ from Port, COM7 and the
// comment on that line, or the second test fails.
std::vector<SlotCase> cases() {
  using W = World;
  return {
      // narrow exports with one text result: A1
      {"VEKmsgGetSystemErrorMessage", false, {1}, [](W&) { VEKmsgGetSystemErrorMessage(2, 1033); }},
      {"VEKmsgGetClientMsg", false, {1}, [](W&) { VEKmsgGetClientMsg("Prod:\\System\\VekFile", 1, 0, nullptr); }},
      {"_VEKmsgGetClientMsgOld",
       false,
       {1},
       [](W&) { _VEKmsgGetClientMsgOld("Prod:\\System\\VekFile", 1, 0, nullptr); }},
      {"VEKmsgTaskGetClientMsg",
       false,
       {1},
       [](W&) { VEKmsgTaskGetClientMsg(0, "Prod:\\System\\VekFile", 1, 0, nullptr); }},
      {"_VEKmsgTaskGetClientMsgOld",
       false,
       {1},
       [](W&) { _VEKmsgTaskGetClientMsgOld(0, "Prod:\\System\\VekFile", 1, 0, nullptr); }},
      {"VEKmsgBakeString", false, {1}, [](W&) { VEKmsgBakeString("at @Where", "@Where", "home"); }},
      {"VEKlibGetCurrentLanguage", false, {1}, [](W&) { VEKlibGetCurrentLanguage(); }},
      {"VEKlibLCIDToThreeLetterCode", false, {}, [](W&) { VEKlibLCIDToThreeLetterCode(1053); }},
      {"VEKlibGetRegistryStringA",
       false,
       {1},
       [](W&) { VEKlibGetRegistryStringA("HKEY_CURRENT_USER\\Software\\Slots\\V", nullptr); }},
      {"VEKlibAddToRegistryStringA",
       false,
       {1},
       [](W&) { VEKlibAddToRegistryStringA("HKEY_CURRENT_USER\\Software\\Slots\\V", "+", nullptr); }},
      {"VEKlibGetModemUserInitKeyA", false, {1}, [](W&) { VEKlibGetModemUserInitKeyA("Modem", nullptr); }},
      {"VEKlibGetCanonicalName",
       false,
       {1},
       [](W&) { VEKlibGetCanonicalName("C:\\dir\\f.txt", 0x80000000u, nullptr); }},
      {"VEKlibGetComputerName", false, {1}, [](W&) { VEKlibGetComputerName(); }},
      {"VEKlibBoolToString", false, {1}, [](W&) { VEKlibBoolToString(-1); }},
      {"VEKlibExpandTabs", false, {1}, [](W&) { VEKlibExpandTabs("a\tb"); }},
      {"VEKlibAnsiToUTF8", false, {1}, [](W&) { VEKlibAnsiToUTF8("abc"); }},
      {"VEKlibUTF8ToAnsi", false, {1}, [](W&) { VEKlibUTF8ToAnsi("abc"); }},
      {"VEKlibOemToAnsi", false, {1}, [](W&) { VEKlibOemToAnsi("abc"); }},
      {"VEKlibModelNumberToName", false, {1}, [](W&) { VEKlibModelNumberToName("9999"); }},
      {"VEKlibProductToVersionDescription", false, {1}, [](W&) { VEKlibProductToVersionDescription("X"); }},
      {"VEKlibFloatToSerial", false, {1}, [](W&) { VEKlibFloatToSerial(1.5f); }},
      {"VEKlibRemoveExtension", false, {1}, [](W&) { VEKlibRemoveExtension("C:\\a\\b.txt"); }},
      {"VEKlibSetExtension", false, {1}, [](W&) { VEKlibSetExtension("C:\\a\\b.txt", "ini"); }},
      {"VEKlibGetExtension", false, {1}, [](W&) { VEKlibGetExtension("C:\\a\\b.txt"); }},
      {"VEKlibAttachDefaultDir", false, {1}, [](W&) { VEKlibAttachDefaultDir("b.txt", "Proj:"); }},
      {"VEKlibAttachDirSlash", false, {1}, [](W&) { VEKlibAttachDirSlash("C:\\a"); }},
      {"VEKlibRemoveDirSlash", false, {1}, [](W&) { VEKlibRemoveDirSlash("C:\\a\\"); }},
      {"VEKlibGetFilePart", false, {1}, [](W&) { VEKlibGetFilePart("C:\\a\\b.txt"); }},
      {"VEKlibGetDirPart", false, {1}, [](W&) { VEKlibGetDirPart("C:\\a\\b.txt"); }},
      {"VEKlibGetPathRoot", false, {1}, [](W&) { VEKlibGetPathRoot("C:\\a\\b.txt"); }},
      {"VEKTransContextVirtDrive", false, {1}, [](W&) { VEKTransContextVirtDrive(nullptr, "Prod:\\x", 0, nullptr); }},
      {"VEKTransContextVirtDriveForceLowCase",
       false,
       {1},
       [](W&) { VEKTransContextVirtDriveForceLowCase(nullptr, "Prod:\\X", 0, nullptr); }},
      {"VEKUnTransContextVirtDrive",
       false,
       {1},
       [](W&) { VEKUnTransContextVirtDrive(nullptr, "C:\\a\\b.txt", 0, nullptr); }},
      {"VEKGetContextDescription", false, {1}, [](W&) { VEKGetContextDescription(nullptr, 0, 0); }},
      {"VEKTransVirtDrive", false, {1}, [](W&) { VEKTransVirtDrive("Prod:\\x", 0, nullptr); }},
      {"VEKUnTransVirtDrive", false, {1}, [](W&) { VEKUnTransVirtDrive("C:\\a\\b.txt", 0, nullptr); }},
      {"VEKGetDomainDescription", false, {1}, [](W&) { VEKGetDomainDescription(0, 0); }},
      {"VEKintpGetProfileString",
       false,
       {1},
       [](W& w) { VEKintpGetProfileString(w.settings.c_str(), "S", "K", "default"); }},
      {"VEKintpGetNextAttribute",
       false,
       {1},
       [](W& w) {
         // A fresh index for each call, so the request starts from 0 every time the row runs.
         uint16_t index = 0;
         VEKintpGetNextAttribute(w.object, &index);
       }},
      {"VEKintpGetAttributeByNum", false, {1}, [](W& w) { VEKintpGetAttributeByNum(w.object, 1); }},
      {"VEKintpWriteToString", false, {1}, [](W& w) { VEKintpWriteToString(w.section); }},
      {"VEKintpGetCmdLineEntryByName",
       false,
       {1},
       [](W& w) {
         // "Mode" is on the command line given to World, so this row covers the found outcome,
         // which the table places in slot 1. The row for "Missing" covers the other one, in slot
         // 3.
         const char* value = nullptr;
         VEKintpGetCmdLineEntryByName(w.commandLine, "Mode", &value, nullptr, 0);
       }},
      {"VEKintpGetUndefinedAttr", false, {}, [](W&) { VEKintpGetUndefinedAttr(); }},
      // narrow exports that share the parameter's slots
      {"VEKfileReadString",
       false,
       {2},
       [](W& w) {
         // Each World rewrites and reopens line.txt, so the first read in either test yields the
         // first line, "a line read", which differs from the held name "Port".
         const char* text = nullptr;
         VEKfileReadString(w.file, &text, 100, 0x800000, nullptr);
       }},
      {"VEKfileDLLIDRequest",
       false,
       {2},
       [](W&) {
         // Only the name is asked for. It lands in the slot of the parameter's name, so it must
         // not read "Port".
         const char* name = nullptr;
         VEKfileDLLIDRequest(&name, nullptr);
       }},
      {"VEKmsgDLLIDRequest",
       false,
       {2},
       [](W&) {
         const char* name = nullptr;
         VEKmsgDLLIDRequest(&name, nullptr);
       }},
      {"VEKintpDLLIDRequest",
       false,
       {2},
       [](W&) {
         const char* name = nullptr;
         VEKintpDLLIDRequest(&name, nullptr);
       }},
      {"VEKintpGetCmdLineEntryByName, not found",
       false,
       {3},
       [](W& w) {
         // The command line has no "Missing" entry, and the table expects this outcome in slot 3,
         // where the parameter's value is held, and not in slot 1.
         const char* value = nullptr;
         VEKintpGetCmdLineEntryByName(w.commandLine, "Missing", &value, nullptr, 0);
       }},
      {"VEKintpGetNextCmdLineEntry",
       false,
       {2, 3},
       [](W& w) {
         // Both texts are requested, so the name slot and the value slot are written while the
         // held comment in slot 4 has to survive.
         const char *name = nullptr, *value = nullptr;
         VEKintpGetNextCmdLineEntry(w.commandLine, &name, &value, nullptr);
       }},
      {"VEKintpGetNextProfileSection",
       false,
       {3, 4},
       [](W& w) {
         const char *name = nullptr, *comment = nullptr;
         // A null position starts the walk at the first section, "[Main] ; all". Its name and
         // comment take slots 3 and 4, so the held parameter name in slot 2 is the one text that
         // must survive.
         VEKINTPPOS position = nullptr;
         VEKintpGetNextProfileSection(w.profile, &name, &comment, &position);
       }},
      {"VEKintpGetProfileParamByName",
       false,
       {4, 5},
       [](W& w) {
         // "Speed" is the second parameter, so its value 9600 differs from what is held for
         // "Port", and its line has no comment. Looking it up can move the section's position,
         // which is why holdFirstParameter resets it.
         const char *value = nullptr, *comment = nullptr;
         VEKintpGetProfileParamByName(w.section, "Speed", &value, &comment, nullptr, nullptr, 0);
       }},
      {"VEKintpGetProfileParamByName, default",
       false,
       {2},
       [](W& w) {
         // The profile has no "Parity", so the default "none" is used. The table expects it in
         // slot 2, whereas a parameter that is found takes 4 and 5.
         const char *value = nullptr, *comment = nullptr;
         VEKintpGetProfileParamByName(w.section, "Parity", &value, &comment, "none", nullptr, 0);
       }},
      {"VEKintpGetNextController",
       false,
       {2, 3, 4, 5},
       [](W& w) {
         // Four texts are requested and four slots are listed, 2 to 5, so nothing of the held
         // parameter is expected to survive this call.
         const char *name = nullptr, *description = nullptr, *title = nullptr, *model = nullptr;
         VEKintpGetNextController(w.modules, &name, nullptr, nullptr, &description, &title, &model, nullptr);
       }},
      // wide exports with one text result: W1
      {"VEKmsgGetThreadNameW", true, {1}, [](W&) { VEKmsgGetThreadNameW(VEKmsgGetCurThread(0, 0)); }},
      {"VEKmsgGetSystemErrorMessageW", true, {1}, [](W&) { VEKmsgGetSystemErrorMessageW(2, 1033); }},
      {"VEKmsgGetOleErrorW", true, {1}, [](W&) { VEKmsgGetOleErrorW(0x80004005u, 1033); }},
      {"VEKmsgGetClientMsgW", true, {1}, [](W&) { VEKmsgGetClientMsgW(u"Prod:\\System\\VekFile", 1, 0, nullptr); }},
      {"VEKmsgTaskGetClientMsgW",
       true,
       {1},
       [](W&) { VEKmsgTaskGetClientMsgW(0, u"Prod:\\System\\VekFile", 1, 0, nullptr); }},
      {"VEKmsgBakeStringW", true, {1}, [](W&) { VEKmsgBakeStringW(u"at @Where", u"@Where", u"home"); }},
      {"VEKlibLCIDToThreeLetterCodeW", true, {1}, [](W&) { VEKlibLCIDToThreeLetterCodeW(1053); }},
      {"VEKlibGetRegistryStringW",
       true,
       {1},
       [](W&) { VEKlibGetRegistryStringW(u"HKEY_CURRENT_USER\\Software\\Slots\\V", nullptr); }},
      {"VEKlibGetCanonicalNameW",
       true,
       {1},
       [](W&) { VEKlibGetCanonicalNameW(u"C:\\dir\\f.txt", 0x80000000u, nullptr); }},
      {"VEKlibBoolToStringW", true, {1}, [](W&) { VEKlibBoolToStringW(0); }},
      {"VEKlibExpandTabsW", true, {1}, [](W&) { VEKlibExpandTabsW(u"a\tb"); }},
      {"VEKlibRemoveExtensionW", true, {1}, [](W&) { VEKlibRemoveExtensionW(u"C:\\a\\b.txt"); }},
      {"VEKlibSetExtensionW", true, {1}, [](W&) { VEKlibSetExtensionW(u"C:\\a\\b.txt", u"ini"); }},
      {"VEKlibGetExtensionW", true, {1}, [](W&) { VEKlibGetExtensionW(u"C:\\a\\b.txt"); }},
      {"VEKlibAttachDefaultDirW", true, {1}, [](W&) { VEKlibAttachDefaultDirW(u"b.txt", u"Proj:"); }},
      {"VEKlibAttachDirSlashW", true, {1}, [](W&) { VEKlibAttachDirSlashW(u"C:\\a"); }},
      {"VEKlibRemoveDirSlashW", true, {1}, [](W&) { VEKlibRemoveDirSlashW(u"C:\\a\\"); }},
      {"VEKlibGetFilePartW", true, {1}, [](W&) { VEKlibGetFilePartW(u"C:\\a\\b.txt"); }},
      {"VEKlibGetDirPartW", true, {1}, [](W&) { VEKlibGetDirPartW(u"C:\\a\\b.txt"); }},
      {"VEKlibGetPathRootW", true, {1}, [](W&) { VEKlibGetPathRootW(u"C:\\a\\b.txt"); }},
      {"VEKTransContextVirtDriveW", true, {1}, [](W&) { VEKTransContextVirtDriveW(nullptr, u"Prod:\\x", 0, nullptr); }},
      {"VEKUnTransContextVirtDriveW",
       true,
       {1},
       [](W&) { VEKUnTransContextVirtDriveW(nullptr, u"C:\\a\\b.txt", 0, nullptr); }},
      {"VEKGetContextDescriptionW", true, {1}, [](W&) { VEKGetContextDescriptionW(nullptr, 0, 0); }},
      {"VEKTransVirtDriveW", true, {1}, [](W&) { VEKTransVirtDriveW(u"Prod:\\x", 0, nullptr); }},
      {"VEKUnTransVirtDriveW", true, {1}, [](W&) { VEKUnTransVirtDriveW(u"C:\\a\\b.txt", 0, nullptr); }},
      {"VEKGetDomainDescriptionW", true, {1}, [](W&) { VEKGetDomainDescriptionW(0, 0); }},
      {"VEKintpGetProfileStringW",
       true,
       {1},
       [](W& w) {
         // Widens the path one char at a time, which gives the right UTF-16 only while the test
         // root is plain ASCII.
         const std::u16string file(w.settings.begin(), w.settings.end());
         VEKintpGetProfileStringW(file.c_str(), u"S", u"K", u"default");
       }},
      {"VEKintpGetNextAttributeW",
       true,
       {1},
       [](W& w) {
         uint16_t index = 0;
         VEKintpGetNextAttributeW(w.object, &index);
       }},
      {"VEKintpGetAttributeByNumW", true, {1}, [](W& w) { VEKintpGetAttributeByNumW(w.object, 1); }},
      {"VEKintpWriteToStringW", true, {1}, [](W& w) { VEKintpWriteToStringW(w.section); }},
      {"VEKintpGetUndefinedAttrW", true, {}, [](W&) { VEKintpGetUndefinedAttrW(); }},
      // wide exports that share the parameter's slots
      {"VEKintpGetNextProfileSectionW",
       true,
       {3, 4},
       [](W& w) {
         const char16_t *name = nullptr, *comment = nullptr;
         VEKINTPPOS position = nullptr;
         VEKintpGetNextProfileSectionW(w.profile, &name, &comment, &position);
       }},
      {"VEKintpGetProfileSectionNameW",
       true,
       {3, 4},
       [](W& w) {
         // Reads name and comment from the section handle itself, so no position is needed, yet
         // the table gives it the same two slots as the section walk.
         const char16_t *name = nullptr, *comment = nullptr;
         VEKintpGetProfileSectionNameW(w.section, &name, &comment);
       }},
      {"VEKintpGetProfileParamByNameW",
       true,
       {4, 5},
       [](W& w) {
         const char16_t *value = nullptr, *comment = nullptr;
         VEKintpGetProfileParamByNameW(w.section, u"Speed", &value, &comment, nullptr, nullptr, 0);
       }},
      {"VEKintpGetProfileParamByNameW, default",
       true,
       {2},
       [](W& w) {
         // The wide counterpart of the default case: "none" is expected in W2, while the "Speed"
         // look-up above takes W4 and W5.
         const char16_t *value = nullptr, *comment = nullptr;
         VEKintpGetProfileParamByNameW(w.section, u"Parity", &value, &comment, u"none", nullptr, 0);
       }},
  };
}

// The name, value and comment of the section's first parameter, by pointer and as copies.
template <class C>
struct Held {
  // Addresses inside the library's slots, not owned here. Index i belongs to slot i + 2, so 0, 1
  // and 2 stand for slots 2, 3 and 4.
  const C* pointer[3] = {};
  // Independent copies taken before the export runs; they are the reference the slots are compared
  // with afterwards.
  std::basic_string<C> copy[3];
};

// Fills slots 2, 3 and 4 with known texts and remembers them. The tests call it again before each
// case, because the case before may have overwritten any of the three.
template <class C>
Held<C> holdFirstParameter(World& w) {
  Held<C> held;
  // Null asks for the first parameter, Port = "COM7" ; first, which has a name, a value and a
  // comment, so each of the three slots receives a text.
  VEKINTPPOS position = nullptr;
  VEKintpResetIntpHandlePos(w.section, 1, 0);  // names too, so that look-ups find their first parameter again
  // The choice must be made at compile time: the two exports take pointers to different character
  // types, so the branch not taken would not compile for the other C.
  if constexpr (std::is_same_v<C, char>) {
    EXPECT_NE(VEKintpGetNextProfileParam(w.section, &held.pointer[0], &held.pointer[1], &held.pointer[2], &position),
              nullptr);
  } else {
    EXPECT_NE(VEKintpGetNextProfileParamW(w.section, &held.pointer[0], &held.pointer[1], &held.pointer[2], &position),
              nullptr);
  }
  // Assigning from the pointer copies the characters up to the terminator, so it needs all three
  // pointers to be non-null and has to happen before any other export is called.
  for (int i = 0; i < 3; ++i) held.copy[i] = held.pointer[i];
  return held;
}

// Slots 2, 3 and 4 hold the name, value and comment: each one the export does not write keeps
// its text.
template <class C>
void expectKept(const Held<C>& held, const SlotCase& c) {
  static const char* const kWhat[3] = {"name", "value", "comment"};
  for (int i = 0; i < 3; ++i) {
    if (c.slots.count(i + 2)) continue;
    // Builds a string from what the slot holds now and compares characters, so an overwrite shows
    // up even though the pointer itself has not changed.
    EXPECT_EQ(std::basic_string<C>(held.pointer[i]), held.copy[i])
        << c.name << " overwrote the parameter's " << kWhat[i];
  }
}

}  // namespace

// Runs each row as hold, call, compare. One World serves the whole table, so whatever a call
// changes in the file position, the command line or the registry stays changed for the rows after
// it.
TEST(ResultSlots, ExportsLeaveTheTextsOfAProfileParameterUnlessTheyShareTheirSlots) {
  World w;
  for (const SlotCase& c : cases()) {
    SCOPED_TRACE(c.name);
    if (c.wide) {
      const Held<char16_t> held = holdFirstParameter<char16_t>(w);
      // Proves that the hold really fetched "Port" again after the previous row. Without it, a
      // hold that picked up some other text would still pass the comparison below.
      EXPECT_EQ(held.copy[1], u"COM7");
      c.call(w);
      expectKept(held, c);
    } else {
      const Held<char> held = holdFirstParameter<char>(w);
      EXPECT_EQ(held.copy[1], "COM7");
      c.call(w);
      expectKept(held, c);
    }
  }
}

// The cases above name the slots they share truly: an export that the table says writes the
// parameter's slot does change the held text there.
TEST(ResultSlots, ExportsThatShareTheParametersSlotsOverwriteThem) {
  World w;
  for (const SlotCase& c : cases()) {
    SCOPED_TRACE(c.name);
    // Keeps only the slots that a Held covers: {4, 5} becomes {4}, and {1} becomes empty, which
    // skips the row.
    std::set<int> shared;
    for (int slot : c.slots)
      if (slot >= 2 && slot <= 4) shared.insert(slot);
    if (shared.empty()) continue;
    if (c.wide) {
      const Held<char16_t> held = holdFirstParameter<char16_t>(w);
      c.call(w);
      // Subtracting 2 turns a slot number into an index of Held, so slot 3 is index 1, the value.
      // The check needs the export's text to differ from the held one, since writing an equal text
      // would look like no write.
      for (int slot : shared) EXPECT_NE(std::u16string(held.pointer[slot - 2]), held.copy[slot - 2]);
    } else {
      const Held<char> held = holdFirstParameter<char>(w);
      c.call(w);
      for (int slot : shared) EXPECT_NE(std::string(held.pointer[slot - 2]), held.copy[slot - 2]);
    }
  }
}
