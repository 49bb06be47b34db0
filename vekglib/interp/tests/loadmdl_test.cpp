// Load-module lists: blocks and entries with their default extensions, switches and comments,
// the syntax errors, the look-ups and a written list read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekl_fixture.h"

namespace {

struct Entry {
  std::string section, name, switches, comment;
};

// Every entry of a list as section / name / switches / comment ("-" for undefined).
std::vector<Entry> entries(VEKINTPHANDLE list) {
  std::vector<Entry> out;
  // Fetched on each call because the marker depends on the ANSI code page.
  const std::string undefined = VEKintpGetUndefinedAttr();
  auto shown = [&](const char* text) { return undefined == text ? std::string("-") : std::string(text); };
  // A null position starts the walk, and each call moves it on until null comes back instead of a
  // section.
  VEKINTPPOS sections = nullptr;
  const char* sectionName = nullptr;
  while (VEKINTPHANDLE section = VEKintpGetNextVEKLSection(list, &sectionName, &sections)) {
    const std::string s = sectionName;
    // A new position for each section; one carried over from the section before would not start at
    // the first entry.
    VEKINTPPOS position = nullptr;
    const char *name, *switches, *comment;
    while (VEKintpGetNextVEKLFile(section, &name, &switches, &comment, &position))
      out.push_back({s, name, shown(switches), shown(comment)});
  }
  return out;
}

// EXPECT_EQ compares whole vectors, and the comparison of std::vector needs this operator for its
// elements.
bool operator==(const Entry& a, const Entry& b) {
  return a.section == b.section && a.name == b.name && a.switches == b.switches && a.comment == b.comment;
}

// For a faulty text, entries holds what was read before the error, because the list is kept even
// when the read fails.
struct ListCase {
  const char* text;
  bool ok;
  std::vector<Entry> entries;
  const char* expected;  // the expected text of the one syntax error, or null
};

class LoadList : public ::testing::TestWithParam<ListCase> {};

TEST_P(LoadList, ReadsBlocksAndEntries) {
  const ListCase& c = GetParam();
  RecordingSink sink;
  HandleGuard list;
  uint32_t status = 0;
  // The read functions return -1 for success and 0 for failure. The handle is set in both cases,
  // so the entries can be checked after an error too.
  EXPECT_EQ(VEKintpReadLoadMdlStringEx(c.text, &list.handle, 0, &status, nullptr, &sink), c.ok ? -1 : 0);
  ASSERT_NE(list.handle, nullptr);
  EXPECT_EQ(entries(list.handle), c.entries);
  if (c.expected) {
    ASSERT_EQ(sink.reports.size(), 1u);
    // Only the part after "Expected" is compared; the text before it names the word found and its
    // place, which differ from case to case.
    EXPECT_NE(sink.reports[0].first.find(std::string("\r\nExpected ") + c.expected), std::string::npos)
        << sink.reports[0].first;
    // Bit 0x8000 of the status goes together with a reported syntax error and stays clear
    // otherwise.
    EXPECT_TRUE(status & 0x8000);
  } else {
    EXPECT_TRUE(sink.reports.empty()) << sink.reports[0].first;
    EXPECT_EQ(status & 0x8000, 0u);
  }
}

// The section decides the extension a bare name gets: .Tse in Task, .Txe in Text, .Dpe in DPac and
// QPac. A name that has one keeps it, as Mod1.Tse does in DPac. Keywords match in any case but
// must follow the brace on its line. Switches keep the blank behind them, so "/A /B ; note" gives
// "/A /B ".
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadList,
    ::testing::Values(
        ListCase{"{ Task\r\nT1\r\n}\r\n", true, {{"Task", "T1.Tse", "-", "-"}}, nullptr},
        ListCase{"{\r\nTask\r\nT1\r\n}\r\n", false, {}, "'Task', 'DPac', 'QPac' or 'Text'"},
        ListCase{"{ text\r\n Mod1\r\n}\r\n{ DPac\r\n Mod1.Tse\r\n}\r\n{ QPac\r\n q\r\n}\r\n",
                 true,
                 {{"Text", "Mod1.Txe", "-", "-"}, {"DPac", "Mod1.Tse", "-", "-"}, {"QPac", "q.Dpe", "-", "-"}},
                 nullptr},
        ListCase{"{ Task\r\n  T1 /A /B ; note\r\n}", true, {{"Task", "T1.Tse", "/A /B ", "note"}}, nullptr},
        ListCase{"{ Task\r\n  T1 T2\r\n}\r\n", false, {{"Task", "T1.Tse", "-", "-"}}, "Comment or new line"},
        ListCase{"{ Task\r\n  T1 /\r\n}\r\n", false, {{"Task", "T1.Tse", "-", "-"}}, "Identifier"},
        ListCase{"{ Task\r\n  T1\r\n", false, {{"Task", "T1.Tse", "-", "-"}}, "'}'"},
        // Text before the first block ends the list quietly.
        ListCase{"; modules\r\nrest\r\n{ Task\r\nT1\r\n}\r\n", true, {}, nullptr}, ListCase{"", true, {}, nullptr},
        // Quotes, colons and backslashes belong to names.
        ListCase{"{ Task\r\n Mod:\\\"a\".x\r\n}\r\n", true, {{"Task", "Mod:\\\"a\".x", "-", "-"}}, nullptr}));

TEST(LoadListRead, GoesOnAfterAMisspelledKeywordWhenAsked) {
  RecordingSink sink;
  HandleGuard list;
  uint32_t status = 0;
  // With 0x40000 the read goes on at the next block and returns -1 although it has reported an
  // error. Only the status bit and the sink then tell that something was wrong. The same kind of
  // mistake without this flag ends the read with 0. The name "the list" is used in the message as
  // the source of the text.
  EXPECT_EQ(
      VEKintpReadLoadMdlStringEx("{ Tusk\r\n{ Task\r\n T1\r\n}\r\n", &list.handle, 0x40000, &status, "the list", &sink),
      -1);
  EXPECT_EQ(entries(list.handle), (std::vector<Entry>{{"Task", "T1.Tse", "-", "-"}}));
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].first,
            "Cannot understand the word 'Tusk' on line 1 in the list.\r\nExpected 'Task', 'DPac', 'QPac' or 'Text'");
  EXPECT_TRUE(status & 0x8000);
}

TEST(LoadListRead, TheFixtureReadsFromItsOemFile) {
  RecordingSink sink;
  HandleGuard list;
  const std::string path = projectFile("Ahu1/Load.Mdl");
  // The status pointer may be null when the caller does not need it.
  ASSERT_EQ(VEKintpOpenReadLoadMdlFileEx(path.c_str(), &list.handle, 0, nullptr, nullptr, &sink), -1);
  EXPECT_EQ(entries(list.handle), (std::vector<Entry>{{"Task", "Control.Tse", "/Debug /Fast ", "main control task"},
                                                      {"Task", "Alarms.Tse", "-", "-"},
                                                      {"DPac", "Values.Dpe", "-", "set points"},
                                                      {"DPac", "Table.Dpe", "-", "-"},
                                                      {"Text", "Texte.Txe", "-", "-"}}));
  EXPECT_TRUE(sink.reports.empty());
  // Look-ups by name, without regard to case, and the messages of missing ones.
  VEKINTPHANDLE tasks = VEKintpGetVEKLSectionByName(list.handle, "task", nullptr, 0);
  ASSERT_NE(tasks, nullptr);
  const char *switches = nullptr, *comment = nullptr;
  // The look-up takes the name with its extension, as stored after reading, not the bare name.
  EXPECT_NE(VEKintpGetVEKLFileByName(tasks, "CONTROL.TSE", &switches, &comment, nullptr, 0), nullptr);
  EXPECT_STREQ(switches, "/Debug /Fast ");
  EXPECT_STREQ(comment, "main control task");
  // A failed look-up sets both outputs to the undefined marker, so the values of the call before
  // do not linger.
  EXPECT_EQ(VEKintpGetVEKLFileByName(tasks, "Nope", &switches, &comment, nullptr, 0), nullptr);
  EXPECT_STREQ(switches, VEKintpGetUndefinedAttr());
  EXPECT_EQ(VEKintpGetVEKLSectionByName(list.handle, "QPac", nullptr, 0), nullptr);
  // The sink given to the read also receives the errors of later look-ups, in the list and in its
  // sections, so it has to live as long as the list. The look-ups that succeeded have added
  // nothing.
  EXPECT_EQ(
      reportTexts(sink),
      (std::vector<std::string>{"Can not find the VEKL file 'Nope' in the section 'Task' in the stream '" + path + "'.",
                                "Can not find the section 'QPac' in the stream '" + path + "'."}));
}

TEST(LoadListRead, AWrittenListReadsBackUnchanged) {
  HandleGuard built;
  // The list is built from the inside out: entries go into the section, then the section into the
  // list. Only the list is held by a guard.
  built.handle = VEKintpNewLoadMdlIntpHandle("Load.Mdl", 0, 0, nullptr);
  VEKINTPHANDLE section = VEKintpNewVEKLSectionIntpHandle("DPac", 0, 0, nullptr);
  VEKintpInsertIntpObjectLast(section, VEKintpNewVEKLFile("P1.Dpe", "/X ", "first"));
  VEKintpInsertIntpObjectLast(section, VEKintpNewVEKLFile("P2.Dpe", nullptr, nullptr));
  VEKintpInsertIntpHandleLast(built.handle, section);
  const std::string written = VEKintpWriteToString(built.handle);
  // The two blanks before the semicolon are the one that ends "/X " and the one the writer puts in
  // front of a comment. Null switches and a null comment leave just the name on the line.
  EXPECT_EQ(written, "{ DPac\r\nP1.Dpe /X  ; first\r\nP2.Dpe\r\n}\r\n\r\n");
  HandleGuard read;
  ASSERT_EQ(VEKintpReadLoadMdlString(written.c_str(), &read.handle, 0, nullptr, nullptr), -1);
  // Equal texts mean that reading turns those two blanks back into one; otherwise the switches
  // would grow with every round.
  EXPECT_EQ(VEKintpWriteToString(read.handle), written);
}

TEST(LoadListRead, AMissingFileFails) {
  RecordingSink sink;
  HandleGuard list;
  uint32_t status = 0;
  const std::string path = projectFile("Ahu1/Missing.Mdl");
  EXPECT_EQ(VEKintpOpenReadLoadMdlFileEx(path.c_str(), &list.handle, 0x81000000u, &status, nullptr, &sink), 0);
  // A missing file still gives a handle, to an empty list, so a caller has to test the return
  // value or the status and not the handle.
  ASSERT_NE(list.handle, nullptr);
  EXPECT_EQ(VEKintpGetIntpHandleSize(list.handle), 0);
  EXPECT_TRUE(status & 0x8000);
  EXPECT_TRUE(status & 0x8000000);
}

TEST(LoadListRead, HandleChecksNameTheFunction) {
  RecordingSink sink;
  const char* name = nullptr;
  EXPECT_EQ(VEKintpGetNextVEKLSection(nullptr, &name, nullptr), nullptr);
  VEKINTPOBJECT object = VEKintpNewVEKLFile("a", nullptr, nullptr);
  // An entry is not a list of sections. The call refuses it with null and sets the name to the
  // undefined marker, so the name can be read even then.
  EXPECT_EQ(VEKintpGetNextVEKLSection(object, &name, nullptr), nullptr);
  EXPECT_STREQ(name, VEKintpGetUndefinedAttr());
  // The entry was never put into a list, so it has to be deleted here.
  VEKintpDeleteIntpHandle(&object);
}

}  // namespace
