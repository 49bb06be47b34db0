// Command lines: entries of switches and plain arguments, look-ups, syntax errors and the text
// form.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "interp/cmdline/cmdline_intp.h"
#include "interp/lexer/gen_lex.h"
#include "interp/tests/intp_test_sink.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/intp_api.h"

using namespace vek;

namespace {

// Reads command lines from strings, turns each into a list of name and value pairs and compares it
// with the expected entries. The marker U stands for whichever half is absent: a switch without a
// value has it as value, a plain argument has it as name. Further tests cover look-ups by name,
// the reports that reach the sink, the written form and its reading back, and calls without a
// handle. Most handles are released by hand at the end of a test, so an ASSERT that fails earlier
// leaves the handle unreleased.
const std::string U = "\x85";

using Entries = std::vector<std::pair<std::string, std::string>>;

// Passing no position makes the call use the handle's own one, so a run through the entries leaves
// the handle at its end. The last call, which finds nothing, must still set both pointers, since
// they are turned into strings afterwards.
Entries entriesOf(VEKINTPHANDLE handle) {
  Entries out;
  const char* name = nullptr;
  const char* value = nullptr;
  while (VEKintpGetNextCmdLineEntry(handle, &name, &value, nullptr)) out.emplace_back(name, value);
  EXPECT_EQ(std::string(name), U);  // the end gives the marker for both
  EXPECT_EQ(std::string(value), U);
  return out;
}

}  // namespace

TEST(CommandLine, EntriesOfSwitchesAndArguments) {
  struct Case {
    const char* text;
    Entries expected;
  };
  // A slash or a minus starts a new switch even inside a word, so the unquoted C:/a-b falls apart
  // into the value "C:" and the switches a and b. Blanks, tabs and line breaks separate entries,
  // and blanks around "=" do not matter. In "a=1 = b" the rest is dropped, but the reading still
  // counts as a success and reports nothing.
  const Case cases[] = {
      {"/L", {{"L", U}}},
      {"-L", {{"L", U}}},
      {"/Project=Demo file.ini", {{"Project", "Demo"}, {U, "file.ini"}}},
      {"Port=COM1", {{"Port", "COM1"}}},
      {"/Path=\"C:/a-b\"", {{"Path", "C:/a-b"}}},
      {"/Path=C:/a-b", {{"Path", "C:"}, {"a", U}, {"b", U}}},
      {"  /A\t/B = 1\r\n x  ", {{"A", U}, {"B", "1"}, {U, "x"}}},
      // A POSIX path as a bare argument is read as switches; in double quotes it is one word.
      {"/home/x/a.ini", {{"home", U}, {"x", U}, {"a.ini", U}}},
      {"\"/home/x/a.ini\"", {{U, "/home/x/a.ini"}}},
      {"/File=\"/home/x/my-file.ini\"", {{"File", "/home/x/my-file.ini"}}},
      {"a=1 = b", {{"a", "1"}}},  // reading stops at an "=" where an entry should begin
      {"", {}},
  };
  for (const Case& c : cases) {
    VEKINTPHANDLE handle = nullptr;
    // Starts with a value other than 0, so that the check below proves the call has written it.
    uint32_t status = 0xFFFF;
    RecordingSink sink;
    EXPECT_EQ(VEKintpReadCmdLineStringEx(c.text, &handle, 0, &status, nullptr, &sink), VEK_TRUE) << c.text;
    EXPECT_EQ(status, 0u) << c.text;
    EXPECT_EQ(entriesOf(handle), c.expected) << c.text;
    EXPECT_TRUE(sink.reports.empty()) << c.text;
    VEKintpDeleteIntpHandle(&handle);
  }
}

TEST(CommandLine, LookUpByNameWithoutRegardToCase) {
  VEKINTPHANDLE handle = nullptr;
  ASSERT_EQ(VEKintpReadCmdLineString("/Project=Demo file.ini /PROJECT=Two", &handle, 0, nullptr, nullptr), VEK_TRUE);
  const char* value = nullptr;
  EXPECT_NE(VEKintpGetCmdLineEntryByName(handle, "project", &value, nullptr, 0), nullptr);
  EXPECT_STREQ(value, "Demo");
  // The same look-up again goes on behind the last match and reaches the second entry, whose name
  // differs just in case.
  EXPECT_NE(VEKintpGetCmdLineEntryByName(handle, "project", &value, nullptr, 0), nullptr);
  EXPECT_STREQ(value, "Two");
  // Plain arguments are indexed under the undefined marker.
  EXPECT_NE(VEKintpGetCmdLineEntryByName(handle, U.c_str(), &value, nullptr, 0), nullptr);
  // This entry stands before the /PROJECT entry found last, so a look-up for another name is not
  // limited to what follows.
  EXPECT_STREQ(value, "file.ini");
  VEKintpDeleteIntpHandle(&handle);
}

TEST(CommandLine, AMissingEntryIsReported) {
  RecordingSink sink;
  VEKINTPHANDLE handle = nullptr;
  VEKintpReadCmdLineStringEx("/L", &handle, 0, nullptr, "the command line of Demo", &sink);
  const char* value = nullptr;
  // The flag here has one zero fewer than the 0x80000000 used below. The miss is reported in both
  // cases, but only the latter value is passed on as the second part of the report.
  EXPECT_EQ(VEKintpGetCmdLineEntryByName(handle, "Port", &value, nullptr, 0x8000000), nullptr);
  EXPECT_EQ(std::string(value), U);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].first, "Can not find the command line entry 'Port' in the command line of Demo.");
  EXPECT_EQ(sink.reports[0].second, 0u);
  VEKintpGetCmdLineEntryByName(handle, "Port", &value, nullptr, 0x80000000);
  EXPECT_EQ(sink.reports[1].second, 0x80000000u);
  VEKintpDeleteIntpHandle(&handle);
}

TEST(CommandLine, SyntaxErrorsKeepTheEntryTheyStoppedIn) {
  struct Case {
    const char* text;
    const char* message;
    Entries expected;
  };
  // The entry being read is kept with U for what it lacks: "/Name=" keeps its name, and "/=x"
  // leaves an entry with neither name nor value. In "x= /y" the slash cannot start the argument,
  // so the switch y is not read at all.
  const Case cases[] = {
      {"/Name=",
       "Cannot understand the word '' on line 1.\r\nExpected Identifier (argument) in command line ",
       {{"Name", U}}},
      {"/A /=x",
       "Cannot understand the word '=' on line 1.\r\nExpected Identifier (parameter) in command line ",
       {{"A", U}, {U, U}}},
      {"x= /y",
       "Cannot understand the word '/' on line 1.\r\nExpected Identifier (argument) in command line ",
       {{"x", U}}},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    VEKINTPHANDLE handle = nullptr;
    uint32_t status = 0;
    EXPECT_EQ(VEKintpReadCmdLineStringEx(c.text, &handle, 0, &status, nullptr, &sink), VEK_FALSE) << c.text;
    EXPECT_EQ(status, kStatusFailed);
    ASSERT_EQ(sink.reports.size(), 1u) << c.text;
    EXPECT_EQ(sink.reports[0].first, c.message);
    EXPECT_EQ(entriesOf(handle), c.expected) << c.text;
    // A failed reading also leaves a handle that has to be released.
    VEKintpDeleteIntpHandle(&handle);
  }
}

TEST(CommandLine, TheDescriptionNamesTheSourceInErrors) {
  RecordingSink sink;
  VEKINTPHANDLE handle = nullptr;
  VEKintpReadCmdLineStringExW(u"/Name=", &handle, 0, nullptr, u"the command line of Demo", &sink);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_NE(sink.reports[0].first.find("on line 1 in the command line of Demo."), std::string::npos);
  VEKintpDeleteIntpHandle(&handle);
}

TEST(CommandLine, TextForm) {
  VEKINTPHANDLE handle = nullptr;
  RecordingSink sink;
  VEKintpReadCmdLineStringEx("/A /B=1 x", &handle, 0, nullptr, nullptr, &sink);
  EXPECT_STREQ(VEKintpWriteToString(handle), "/ A/ B = 1 x ");
  EXPECT_EQ(VEKintpWriteToStringW(handle), nullptr);  // no wide form
  // The single report comes from the wide call, so the narrow one before it reported nothing.
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].first,
            "Internal error in the interpretation handle. The virtual CIntpHandleGeneral::Write is used!");
  VEKintpDeleteIntpHandle(&handle);
  // Words the reader would split are quoted and a plain argument does not join the switch
  // before it, so that the text reads back the same.
  VEKintpReadCmdLineString("/Path=\"C:/a-b\" \"two words\" /E=\"\" /L file.ini", &handle, 0, nullptr, nullptr);
  // Copied into a string, so the text does not depend on what later calls do with the returned
  // pointer.
  const std::string text = VEKintpWriteToString(handle);
  EXPECT_EQ(text, "/ Path = \"C:/a-b\" \"two words\" / E = \"\" / L file.ini ");
  VEKINTPHANDLE again = nullptr;
  ASSERT_EQ(VEKintpReadCmdLineString(text.c_str(), &again, 0, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(entriesOf(again), entriesOf(handle));
  VEKintpDeleteIntpHandle(&again);
  VEKintpDeleteIntpHandle(&handle);
}

TEST(CommandLine, ANewEmptyCommandLine) {
  VEKINTPHANDLE handle = VEKintpNewCmdLineW(0, 0, nullptr, nullptr);
  auto* line = dynamic_cast<CCmdLineIntpHandle*>(handle);
  ASSERT_NE(line, nullptr);
  // Name and description were passed as null, so these are the defaults.
  EXPECT_EQ(line->GetName(), u"string");
  EXPECT_EQ(line->GetDescription(), u"the command line");
  EXPECT_EQ(VEKintpGetIntpHandleSize(handle), 0);
  VEKintpDeleteIntpHandle(&handle);
}

TEST(CommandLine, NullHandles) {
  // Without a handle there is no sink to report to, and the errors appear as message boxes, which
  // this object answers and records. It has to exist before the calls.
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  const char* value = nullptr;
  EXPECT_EQ(VEKintpGetCmdLineEntryByName(nullptr, "x", &value, nullptr, 0), nullptr);
  EXPECT_TRUE(boxes.sawText("Input error in VEKintpGetCmdLineEntryByName. The interpretation handle is NULL!"));
  EXPECT_EQ(VEKintpGetNextCmdLineEntry(nullptr, nullptr, &value, nullptr), nullptr);
  EXPECT_TRUE(boxes.sawText("Input error in VEKintpGetNextCmdLineEntry. The interpretation handle is NULL!"));
}
