// The module register: binary records and the profile form read together, look-ups by name, and
// the reports of corrupt files and addresses out of range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "interp/tests/intp_test_sink.h"
#include "vekglib/intp_moddir.h"

using namespace vek;

namespace {

struct Slot {
  uint8_t inUse;
  uint8_t pla;
  uint8_t ela;
  std::string name;
  std::string description;
};

// A binary register of `slots` (N = their number unless given), cut to `size` bytes when set.
std::string binaryRegister(const std::vector<Slot>& slots, int count = -1, uint8_t recordLength = 74) {
  ModDirHeader header{};
  header.recordLength = recordLength;
  // A count above the number of slots makes the header promise records that do not follow, which
  // is how the tests imitate a file that ends too early.
  const unsigned n = count < 0 ? unsigned(slots.size()) : unsigned(count);
  // The count is stored low byte first: 300 (0x012C) becomes 2C 01.
  header.slotCount[0] = uint8_t(n & 0xFF);
  header.slotCount[1] = uint8_t(n >> 8);
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  for (const Slot& s : slots) {
    ModDirRecord r{};
    r.inUse = s.inUse;
    r.pla = s.pla;
    r.ela = s.ela;
    // The text fields are filled with blanks and have no end mark. The look-ups still find "AHU1",
    // so the reader has to drop the blanks behind it.
    std::memset(r.name, ' ', sizeof r.name);
    std::memset(r.description, ' ', sizeof r.description);
    // A text longer than its field is cut, so it can not run into the field behind it.
    std::memcpy(r.name, s.name.data(), std::min(s.name.size(), sizeof r.name));
    std::memcpy(r.description, s.description.data(), std::min(s.description.size(), sizeof r.description));
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return bytes;
}

class ModuleRegister : public ::testing::Test {
 protected:
  // This also runs after a failed ASSERT, so the tests need no clean-up of their own.
  void TearDown() override { VEKintpDeleteIntpHandle(&handle_); }
  std::string path() const { return std::string(std::getenv("VEK_TEST_ROOT")) + "/Modules.Dir"; }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // open reads it. Binary mode keeps them unchanged.
  void writeBinary(const std::string& bytes) const { std::ofstream(path(), std::ios::binary) << bytes; }
  void writeProfile(const std::string& text) const {
    std::ofstream(std::string(std::getenv("VEK_TEST_ROOT")) + "/Modules.vek", std::ios::binary) << text;
  }
  // Gives -1 for success and 0 for failure. A failed open can still leave a handle that holds what
  // was read.
  int32_t open(uint32_t* status = nullptr) {
    return VEKintpOpenReadModDirFileEx(path().c_str(), &handle_, 0, status, nullptr, &sink_);
  }
  // PLA:ELA and description of a module, or "none".
  std::string lookUp(const char* name) {
    // No test uses 99 as an address, so a result of 0:0 shows that the call cleared the numbers
    // and did not just leave them.
    uint16_t pla = 99, ela = 99;
    const char* description = nullptr;
    if (!VEKintpGetModuleByName(handle_, name, &pla, &ela, &description, nullptr, 0))
      return "none " + std::to_string(pla) + ":" + std::to_string(ela) + " " + description;
    return std::to_string(pla) + ":" + std::to_string(ela) + " " + description;
  }
  std::vector<std::string> reports() const {
    std::vector<std::string> texts;
    for (const auto& r : sink_.reports) texts.push_back(r.first);
    return texts;
  }

  // Look-ups report here long after open has returned, so the sink has to outlive the handle;
  // TearDown deletes the handle first.
  RecordingSink sink_;
  VEKINTPHANDLE handle_ = nullptr;
};

}  // namespace

TEST_F(ModuleRegister, BinaryRecordsAreReadAndLookedUpByName) {
  writeBinary(
      binaryRegister({{1, 10, 1, "AHU1", "Air handling"}, {0, 0, 0, "", ""}, {1, 10, 2, "BOILER", "Heat \x84"}}));
  // The 7 shows that a successful open writes the status and sets it to 0.
  uint32_t status = 7;
  EXPECT_EQ(open(&status), -1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(lookUp("ahu1"), "10:1 Air handling");
  EXPECT_EQ(lookUp("Boiler"), "10:2 Heat \xE4");  // OEM 0x84 is a-umlaut
  // The header counts three slots, but the one with inUse 0 is not a module.
  EXPECT_EQ(VEKintpGetIntpHandleSize(handle_), 2);
  const char *name = nullptr, *description = nullptr, *title = nullptr, *model = nullptr;
  uint16_t pla = 0, ela = 0;
  VEKINTPPOS position = nullptr;
  // The look-ups above moved the position past AHU1; without the reset the walk would not start
  // there.
  VEKintpResetIntpHandlePos(handle_, 0, 0);
  ASSERT_NE(VEKintpGetNextController(handle_, &name, &pla, &ela, &description, &title, &model, &position), nullptr);
  EXPECT_STREQ(name, "AHU1");
  EXPECT_STREQ(title, VEKintpGetUndefinedAttr());  // binary records have no title
  EXPECT_TRUE(sink_.reports.empty());
}

TEST_F(ModuleRegister, ProfileEntryWinsAndTheLowerSlotWinsAmongRecords) {
  writeBinary(
      binaryRegister({{1, 10, 1, "AHU1", "binary"}, {1, 20, 1, "PUMP", "first"}, {1, 30, 1, "pump", "second"}}));
  writeProfile(
      "[Module]\r\nName = \"AHU1\"\r\nPLA = \"5\"\r\nELA = \" 6\"\r\nDescription = \"profile\"\r\nTitle = \"T\"\r\n"
      "Model = \"1234\"\r\n\r\n"
      "[module]\r\nName = \"LIB\"\r\nPLA = \"7\"\r\nELA = \"7\"\r\nModuleLibrary = \"YES\"\r\n\r\n"
      "[Other]\r\nName = \"X\"\r\n");
  EXPECT_EQ(open(), -1);
  // AHU1 is in both files, and the profile's 5:6 replaces the record's 10:1. The blank in " 6"
  // does no harm.
  EXPECT_EQ(lookUp("AHU1"), "5:6 profile");
  // "PUMP" and "pump" are the same name, so the record at 30:1 is dropped.
  EXPECT_EQ(lookUp("PUMP"), "20:1 first");
  // An entry with ModuleLibrary = "YES" is not taken as a module.
  EXPECT_EQ(lookUp("LIB").substr(0, 4), "none");
  EXPECT_EQ(lookUp("X").substr(0, 4), "none");
  const char *title = nullptr, *model = nullptr;
  VEKintpResetIntpHandlePos(handle_, 1, 0);  // the names start again at their first module
  EXPECT_NE(VEKintpGetControllerByName(handle_, "ahu1", nullptr, nullptr, nullptr, &title, &model, nullptr, 0),
            nullptr);
  EXPECT_STREQ(title, "T");
  EXPECT_STREQ(model, "1234");
  // AHU1 and PUMP remain of three records and three sections.
  EXPECT_EQ(VEKintpGetIntpHandleSize(handle_), 2);
}

TEST_F(ModuleRegister, EmptyRegisterIsASuccess) {
  writeBinary(binaryRegister({}, 0));
  uint32_t status = 7;
  EXPECT_EQ(open(&status), -1);
  // Size 0 also follows from a file that could not be read; the result -1 and status 0 tell the
  // two apart.
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(VEKintpGetIntpHandleSize(handle_), 0);
}

TEST_F(ModuleRegister, UnknownNameGivesNoneAndTheMessage) {
  writeBinary(binaryRegister({{1, 10, 1, "AHU1", ""}}));
  ASSERT_EQ(open(), -1);
  // A failed look-up still fills its outputs: zeros for the address and the undefined marker for
  // the description.
  EXPECT_EQ(lookUp("Chiller"), std::string("none 0:0 ") + VEKintpGetUndefinedAttr());
  EXPECT_EQ(reports(),
            std::vector<std::string>{"Can not find the module 'Chiller' in the module register '" + path() + "'."});
}

TEST_F(ModuleRegister, CorruptOrShortFilesAreReported) {
  // In turn: a wrong record length, a count of 3 with one record, a cut inside the record, and a
  // file shorter than the header.
  const struct {
    std::string bytes;
    const char* fault;
  } cases[] = {
      {binaryRegister({{1, 1, 1, "A", ""}}, -1, 73), "It is corrupted, i.e. record length is NOT 74."},
      {binaryRegister({{1, 1, 1, "A", ""}}, 3), "Unexpected end of file is reached."},
      {binaryRegister({{1, 1, 1, "A", ""}}).substr(0, 74 + 40), "Unexpected end of file is reached."},
      {std::string("\0\0\0", 3), "Unexpected end of file is reached."},
  };
  for (const auto& c : cases) {
    // Sink and handle start afresh for each case, so the single report expected below belongs to
    // this file.
    sink_.reports.clear();
    VEKintpDeleteIntpHandle(&handle_);
    writeBinary(c.bytes);
    uint32_t status = 0;
    EXPECT_EQ(open(&status), 0) << c.fault;
    EXPECT_EQ(status, 0x8000u);
    ASSERT_EQ(sink_.reports.size(), 1u) << c.fault;
    EXPECT_EQ(sink_.reports[0].first, "Can not read the module register '" + path() + "'. " + c.fault);
    EXPECT_EQ(sink_.reports[0].second, 3u);
    EXPECT_NE(handle_, nullptr);
  }
  // The modules read before the end stay.
  VEKintpDeleteIntpHandle(&handle_);
  writeBinary(binaryRegister({{1, 1, 1, "A", ""}, {1, 2, 2, "B", ""}}, 5));
  EXPECT_EQ(open(), 0);
  EXPECT_EQ(VEKintpGetIntpHandleSize(handle_), 2);
}

TEST_F(ModuleRegister, ProfileAddressesOutsideTheRangeAreReportedAndLeftOut) {
  writeBinary(binaryRegister({}, 0));
  writeProfile(
      "[Module]\r\nName = \"FAR\"\r\nPLA = \"300\"\r\nELA = \"1\"\r\n\r\n"
      "[Module]\r\nName = \"ZERO\"\r\nPLA = \"1\"\r\nELA = \"x\"\r\n\r\n"
      "[Module]\r\nName = \"OK\"\r\nPLA = \"255\"\r\nELA = \"1\"\r\n\r\n"
      "[Module]\r\nPLA = \"3\"\r\nELA = \"1\"\r\n");
  // Bad entries are reported and skipped one by one; the open as a whole still succeeds.
  EXPECT_EQ(open(), -1);
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "Modules.vek: PLA of FAR is not an integer between 1 and 255.",
                           "Modules.vek: ELA of ZERO is not an integer between 1 and 255.",
                           "Can not find the profile parameter 'Name' in the section 'Module' in Modules.vek.",
                       }));
  // 300 - 256 = 44 is the address that a cut to one byte would give.
  EXPECT_EQ(lookUp("FAR").substr(0, 4), "none");  // not controller 44
  EXPECT_EQ(lookUp("OK"), "255:1 ");
}

TEST_F(ModuleRegister, MissingFileGivesAnEmptyRegister) {
  uint32_t status = 0;
  EXPECT_EQ(VEKintpOpenReadModDirFileEx(path().c_str(), &handle_, 0x1000000, &status, nullptr, &sink_), 0);
  // Other bits may be set too, so the bits are tested singly, unlike the exact 0x8000 of a corrupt
  // file.
  EXPECT_NE(status & 0x8000u, 0u);
  EXPECT_NE(status & 0x0C000000u, 0u);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(VEKintpGetIntpHandleSize(handle_), 0);
}

TEST_F(ModuleRegister, RegisterIsNeverWritten) {
  writeBinary(binaryRegister({}, 0));
  ASSERT_EQ(open(), -1);
  EXPECT_EQ(VEKintpWriteToFile(handle_, (path() + ".out").c_str(), 0, nullptr, nullptr), 0);
  EXPECT_STREQ(VEKintpWriteToString(handle_), "");
  // Both refusals reach the sink that was given at open.
  EXPECT_EQ(reports(), (std::vector<std::string>{"Internal error: CModDirIntpHandle::WriteToFile is stubbed out",
                                                 "Writing a module register to a string is NOT supported!"}));
  EXPECT_EQ(sink_.reports[0].second, 3u);
  EXPECT_EQ(sink_.reports[1].second, 2u);
}
