// Data-package files: the head and body blocks each family reads, Strings cells from 1, the
// selection misuses, the heads of compiled code files and the fixture's packages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vekglib/intp_moddir.h"
#include "vekl_fixture.h"

namespace {

// Reads data packages from strings, from the project fixture and from small binary files made on
// the spot, then checks the sections, parameters and declarations found. One parameterized test
// runs the same steps for several readers, with the flags, sections and error text taken from a
// table. The other tests deal with single points such as cell numbering, flags a reader refuses
// and the conversion of OEM text. In the tests of failed readings a handle is still expected,
// empty or holding the sections read before the error.
const char* const kVPacFile = "{ VPac\r\n  VLn = 20\r\n}\r\n{ Variables ; body\r\n  L a\r\n  I b\r\n}\r\n";

using Reader = int32_t (*)(const char*, VEKINTPHANDLE*, uint32_t, uint32_t*, const char*, vek::IIntpError*);

// One row of the table below. The fields are filled by position, so their order must match the
// initializers. An empty error means that the sink has to stay empty, and ok decides between the
// results -1 and 0.
struct FamilyCase {
  const char* label;
  Reader read;
  std::string text;
  uint32_t flags;
  std::vector<std::string> sections;
  bool ok;
  std::string error;  // the end of the first error text
};

class DataFamilies : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(DataFamilies, ReadTheBlocksOfTheirSelection) {
  const FamilyCase& c = GetParam();
  RecordingSink sink;
  HandleGuard file;
  uint32_t status = 0;
  EXPECT_EQ(c.read(c.text.c_str(), &file.handle, c.flags, &status, nullptr, &sink), c.ok ? -1 : 0);
  ASSERT_NE(file.handle, nullptr);
  // Checked for failed readings too: sections finished or begun before the error stay in the
  // handle.
  EXPECT_EQ(sectionNames(file.handle), c.sections);
  if (c.error.empty()) {
    // The streamed part is evaluated only when the check fails, and then there is a first report
    // to show.
    EXPECT_TRUE(sink.reports.empty()) << sink.reports[0].first;
  } else {
    ASSERT_FALSE(sink.reports.empty());
    const std::string& text = sink.reports[0].first;
    // Compares just the end of the report, since the start names the word and line. The minimum
    // keeps the offset from wrapping below zero: for a report of 10 characters and an expected end
    // of 12 it is 0, and the whole report is compared.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.error.size())), c.error) << text;
    EXPECT_TRUE(status & 0x8000);
  }
}

// The same VPac text succeeds with two readers and fails with the BPac one, which accepts the head
// but not the Variables block. With 0x200 the head is left out of the result but must still be in
// the text, as "no head block" shows. A head keeps its spelling, so "text" stays as it is, while
// "strings" becomes "Strings". Empty input still yields a VPac section along with the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFamilies,
    ::testing::Values(FamilyCase{"data", VEKintpReadVEKLDataStringEx, kVPacFile, 0, {"VPac", "Variables"}, true, ""},
                      FamilyCase{
                          "declarations", VEKintpReadVEKLVarDefStringEx, kVPacFile, 0, {"VPac", "Variables"}, true, ""},
                      FamilyCase{"bpac", VEKintpReadBPacStringEx, kVPacFile, 0, {"VPac"}, false, "Expected '}'"},
                      FamilyCase{"body only", VEKintpReadVEKLDataStringEx, kVPacFile, 0x200, {"Variables"}, true, ""},
                      FamilyCase{"no head block",
                                 VEKintpReadVEKLDataStringEx,
                                 "{ Variables\r\n L a\r\n}\r\n",
                                 0x200,
                                 {},
                                 false,
                                 "Expected '{'"},
                      FamilyCase{"strings",
                                 VEKintpReadVEKLDataStringEx,
                                 "{ Text\r\n}\r\n{ Strings\r\n $ s:4\r\n}\r\n",
                                 0,
                                 {"Text", "Strings"},
                                 true,
                                 ""},
                      FamilyCase{"keyword as written",
                                 VEKintpReadVEKLDataStringEx,
                                 "{ text\r\n}\r\n{ strings\r\n}\r\n",
                                 0,
                                 {"text", "Strings"},
                                 true,
                                 ""},
                      FamilyCase{"words after the keyword",
                                 VEKintpReadVEKLDataStringEx,
                                 "{ VPac more\r\n}\r\n",
                                 0,
                                 {"VPac"},
                                 false,
                                 "Expected New line or comment after '{ VPac'"},
                      FamilyCase{"unknown head",
                                 VEKintpReadVEKLDataStringEx,
                                 "{ Task\r\n}\r\n",
                                 0,
                                 {},
                                 false,
                                 "Expected 'VPac', 'QPac', 'Text' or 'BPac'"},
                      FamilyCase{"unknown body",
                                 VEKintpReadVEKLDataStringEx,
                                 "{ VPac\r\n}\r\n{ Stuff\r\n}\r\n",
                                 0,
                                 {"VPac"},
                                 false,
                                 "Expected 'Variables', 'Strings' or 'Values'"},
                      FamilyCase{"values as declarations",
                                 VEKintpReadVEKLVarDefStringEx,
                                 "{ BPac\r\n}\r\n{ Values\r\n( No :I a )\r\n  #1   5\r\n}\r\n",
                                 0,
                                 {"BPac"},
                                 false,
                                 "Expected '}'"},
                      FamilyCase{"empty", VEKintpReadVEKLDataStringEx, "", 0, {"VPac"}, false, "Expected '}'"}));

TEST(DataFiles, StringsCellsStartAt1) {
  HandleGuard file;
  ASSERT_EQ(VEKintpReadVEKLDataString("{ Text\r\n}\r\n{ Strings\r\n $ a:4\r\n $ b:4\r\n}\r\n", &file.handle, 0, nullptr,
                                      nullptr),
            -1);
  VEKINTPHANDLE strings = VEKintpGetVEKLSectionByName(file.handle, "Strings", nullptr, 0);
  // Both start at -1, which no expected result equals, so a call that leaves them alone is
  // noticed.
  int32_t cell = -1, length = -1;
  VEKintpGetVEKLVarDefByName(strings, "a", nullptr, nullptr, nullptr, &cell, &length, nullptr, 0);
  EXPECT_EQ(cell, 1);
  EXPECT_EQ(length, 4);
  VEKintpGetVEKLVarDefByName(strings, "b", nullptr, nullptr, nullptr, &cell, &length, nullptr, 0);
  // The cell goes up by one for each string and not by its length: a has length 4, yet b is in
  // cell 2.
  EXPECT_EQ(cell, 2);
}

TEST(DataFiles, SelectionsAFamilyCannotReadAreMisuses) {
  // Each flag is paired with a reader that refuses it. The flag itself is not wrong everywhere:
  // 0x20000 fails here with the general data reader, while the BPac reader takes it for bare
  // tables.
  const struct {
    Reader read;
    uint32_t flags;
  } cases[] = {
      {VEKintpReadVEKLVarDefStringEx, 0x800}, {VEKintpReadBPacStringEx, 0x100}, {VEKintpReadVEKLDataStringEx, 0x20000}};
  for (const auto& c : cases) {
    RecordingSink sink;
    HandleGuard file;
    uint32_t status = 0;
    EXPECT_EQ(c.read(kVPacFile, &file.handle, c.flags, &status, nullptr, &sink), 0);
    ASSERT_NE(file.handle, nullptr);
    // The text is valid, so an empty handle shows that the call gave up because of the flag.
    EXPECT_EQ(VEKintpGetIntpHandleSize(file.handle), 0);
    EXPECT_EQ(status, 0x8000u);
  }
}

TEST(DataFiles, HeadsOnTheirOwn) {
  // Task is accepted here, although the data reader above rejects it as a head. The name comes
  // back as written for a known head, as "Unknown section" for an unknown one and as "VPac" for
  // empty text.
  const struct {
    const char* text;
    const char* name;
    bool ok;
  } cases[] = {{"{ Task\r\n  Cycle = 1 s\r\n}\r\n", "Task", true},
               {"{ text\r\n}\r\n", "text", true},
               {"{ Stuff\r\n}\r\n", "Unknown section", false},
               {"", "VPac", false}};
  for (const auto& c : cases) {
    RecordingSink sink;
    HandleGuard head;
    const char* name = nullptr;
    EXPECT_EQ(VEKintpReadVEKLHeadStringEx(c.text, &head.handle, &name, 0, nullptr, nullptr, &sink), c.ok ? -1 : 0)
        << c.text;
    EXPECT_STREQ(name, c.name);
    ASSERT_NE(head.handle, nullptr);
  }
}

class CodeFiles : public ::testing::Test {
 protected:
  // Builds a zero-filled image with a few bytes set, writes it in binary mode and returns its
  // path. VEK_TEST_ROOT has to be set, because a string cannot be built from a null pointer. A
  // file of the same name is replaced, which the loops over cases rely on.
  std::string write(const char* name, uint8_t kind, int8_t cycle, size_t size = 38) {
    std::string bytes(size, '\0');
    // Offset 33 is the highest one written, so a shorter image is left all zero.
    if (size > 33) {
      // The bytes around it are zero, so the expected Ln=-5 needs this one byte to be read as
      // signed.
      bytes[16] = char(-5);
      bytes[20] = char(kind);
      bytes[32] = 3;
      bytes[33] = char(cycle);
    }
    const std::string path = std::string(std::getenv("VEK_TEST_ROOT")) + "/" + name;
    // The stream is a temporary and closes at the end of the statement, so the content is on its
    // way to the file before a reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Lists the parameters in the order of the section, which the expected lists therefore fix as
  // well.
  std::vector<std::string> params(VEKINTPHANDLE section) {
    std::vector<std::string> out;
    const char *name, *value;
    VEKINTPPOS position = nullptr;
    while (VEKintpGetNextVEKLHeadParam(section, &name, &value, &position))
      out.push_back(std::string(name) + "=" + value);
    return out;
  }
};

TEST_F(CodeFiles, TaskHeadsGiveTheirCycle) {
  // The results fit a cycle byte counting steps of 100 ms: 5 gives 500 ms and 20 gives 2 s. From a
  // second on, whole seconds are shown, so 15 gives 1 s.
  const struct {
    int8_t cycle;
    const char* text;
  } cases[] = {{5, "Cycle=500 ms"}, {15, "Cycle=1 s"}, {20, "Cycle=2 s"}, {0, "Cycle=0 ms"}};
  for (const auto& c : cases) {
    const std::string path = write("Control.TSC", 8, c.cycle);
    HandleGuard head;
    const char* name = nullptr;
    ASSERT_EQ(VEKintpOpenReadVEKLHeadFile(path.c_str(), &head.handle, &name, 0, nullptr, nullptr), -1);
    EXPECT_STREQ(name, "Task");
    EXPECT_EQ(params(head.handle), (std::vector<std::string>{"Ln=-5", "Pri=3", c.text}));
  }
}

TEST_F(CodeFiles, DataPackageHeadsGiveLn) {
  // The lower-case extension is recognized like the upper-case one used below.
  const std::string path = write("Pkg.dpc", 4, 0);
  HandleGuard file;
  ASSERT_EQ(VEKintpOpenReadVEKLDataFile(path.c_str(), &file.handle, 0, nullptr, nullptr), -1);
  EXPECT_EQ(sectionNames(file.handle), std::vector<std::string>{"DPac"});
  // The image also has 3 at offset 32, which a task head shows as Pri, but a data package head
  // lists Ln alone.
  EXPECT_EQ(params(VEKintpGetVEKLSectionByName(file.handle, "DPac", nullptr, 0)), std::vector<std::string>{"Ln=-5"});
}

TEST_F(CodeFiles, CorruptedOnesAreReported) {
  const struct {
    const char* name;
    uint8_t kind;
    size_t size;
    const char* fault;
  } cases[] = {{"Pkg.DPC", 2, 38, "DPac"}, {"Short.DPC", 1, 37, "DPac"}, {"Control.TSC", 4, 38, "Task"}};
  for (const auto& c : cases) {
    const std::string path = write(c.name, c.kind, 0, c.size);
    RecordingSink sink;
    HandleGuard head;
    uint32_t status = 0;
    EXPECT_EQ(VEKintpOpenReadVEKLHeadFileEx(path.c_str(), &head.handle, nullptr, 0, &status, nullptr, &sink), 0);
    ASSERT_NE(head.handle, nullptr);
    EXPECT_EQ(VEKintpGetIntpHandleSize(head.handle), 0);
    // The whole list is compared, so there must be exactly one report, and the blank at its end
    // counts.
    EXPECT_EQ(reportTexts(sink), std::vector<std::string>{"Can not read the file '" + path + "'. The assumed " +
                                                          c.fault + " code file is corrupted. "});
    EXPECT_TRUE(status & 0x8000);
  }
}

TEST(DataFixture, TheVPacFileReadsFromOemText) {
  RecordingSink sink;
  HandleGuard file;
  ASSERT_EQ(
      VEKintpOpenReadVEKLDataFileEx(projectFile("Ahu1/Values.Dpe").c_str(), &file.handle, 0, nullptr, nullptr, &sink),
      -1)
      << (sink.reports.empty() ? "" : sink.reports[0].first);
  EXPECT_EQ(sectionNames(file.handle), (std::vector<std::string>{"VPac", "Variables"}));
  const char* value = nullptr;
  VEKintpGetVEKLHeadParamByName(VEKintpGetVEKLSectionByName(file.handle, "VPac", nullptr, 0), "Ln", &value, nullptr, 0);
  EXPECT_STREQ(value, "20");
  VEKINTPHANDLE variables = VEKintpGetVEKLSectionByName(file.handle, "Variables", nullptr, 0);
  int32_t cell = -1, length = -1;
  ASSERT_NE(VEKintpGetVEKLVarDefByName(variables, "Name", &value, nullptr, nullptr, &cell, &length, nullptr, 0),
            nullptr);
  // The literal is split because f is a hexadecimal digit and would otherwise be taken into the
  // escape before it.
  EXPECT_EQ(std::string(value),
            "L\xFC"
            "ftung Nord");  // u-umlaut of the OEM file in the ANSI code page
  EXPECT_EQ(cell, 7);       // after L at 0 and three I at 1, 3 and 5
  // This is the declared length; the text itself has 12 characters.
  EXPECT_EQ(length, 20);
  VEKintpGetVEKLVarDefByName(variables, "Temp(2)", &value, nullptr, nullptr, &cell, nullptr, nullptr, 0);
  EXPECT_STREQ(value, "3");
  EXPECT_EQ(cell, 5);
  // As stored: the OEM byte stays.
  HandleGuard stored;
  // With 0x100000 the same file is read without conversion, so the u-umlaut keeps its OEM value
  // 0x81 where the first reading gave 0xFC.
  ASSERT_EQ(
      VEKintpOpenReadVEKLDataFile(projectFile("Ahu1/Values.Dpe").c_str(), &stored.handle, 0x100000, nullptr, nullptr),
      -1);
  VEKintpGetVEKLVarDefByName(VEKintpGetVEKLSectionByName(stored.handle, "Variables", nullptr, 0), "Name", &value,
                             nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(std::string(value),
            "L\x81"
            "ftung Nord");
}

}  // namespace

namespace {

TEST(DataFixture, TheTextPackageAndTheModuleRegister) {
  HandleGuard text;
  ASSERT_EQ(VEKintpOpenReadVEKLDataFile(projectFile("Ahu1/Texte.Txe").c_str(), &text.handle, 0, nullptr, nullptr), -1);
  EXPECT_EQ(sectionNames(text.handle), (std::vector<std::string>{"Text", "Strings"}));
  const char* value = nullptr;
  int32_t cell = -1, length = -1;
  VEKintpGetVEKLVarDefByName(VEKintpGetVEKLSectionByName(text.handle, "Strings", nullptr, 0), "GRUSS", &value, nullptr,
                             nullptr, &cell, &length, nullptr, 0);
  // Texts are converted from the OEM code page just like variables. The literal is split because e
  // is a hexadecimal digit too.
  EXPECT_EQ(std::string(value),
            "Gr\xFC"
            "ezi");
  // Strings count from cell 1, whereas the first variable of the VPac file is in cell 0. The
  // length 20 is again the declared one, for a text of 6 characters.
  EXPECT_EQ(cell, 1);
  EXPECT_EQ(length, 20);
  // The module register has its own reader, but its descriptions go through the same conversion,
  // as the umlaut below shows.
  HandleGuard modules;
  ASSERT_EQ(VEKintpOpenReadModDirFile(projectFile("Modules.Dir").c_str(), &modules.handle, 0, nullptr, nullptr), -1);
  uint16_t pla = 0, ela = 0;
  const char* description = nullptr;
  ASSERT_NE(VEKintpGetModuleByName(modules.handle, "AHU1", &pla, &ela, &description, nullptr, 0), nullptr);
  EXPECT_EQ(pla, 10);
  EXPECT_EQ(ela, 1);
  EXPECT_EQ(std::string(description),
            "L\xFC"
            "ftung Aggregat 1");
  // The same variables are filled again, so the 2 below replaces the 1 left by AHU1.
  EXPECT_NE(VEKintpGetModuleByName(modules.handle, "Boiler2", &pla, &ela, &description, nullptr, 0), nullptr);
  EXPECT_EQ(ela, 2);
}

}  // namespace
