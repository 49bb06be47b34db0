// Handles written to files: the whole text or, after a failure part-way, the target as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/tests/file_test_support.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_model.h"
#include "vekglib/intp_profile.h"
#include "vekglib/vekfile.h"

using namespace vek;

namespace {

// Builds a profile with one section "S" and one parameter "k". The parameter goes into the section
// and the section into the profile, after which deleting the profile is all the caller has to do.
VEKINTPHANDLE profileWith(const std::string& value) {
  VEKINTPHANDLE profile = VEKintpNewProfileIntpHandle("p", 0, 0, nullptr);
  VEKINTPHANDLE section = VEKintpNewProfileSectionHandle("S", nullptr, 0, 0, nullptr);
  // The third attribute is the parameter's comment. The undefined marker means there is none, so
  // the line is written without a ";".
  VEKintpInsertIntpObjectLast(section, VEKintpNewProfileParam("k", value.c_str(), VEKintpGetUndefinedAttr()));
  VEKintpInsertIntpHandleLast(profile, section);
  return profile;
}

// Sorted because the order of a directory iterator is not specified. Comparing the whole list
// shows a temporary file left behind.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class HandleFile : public filetest::FileTest {};

}  // namespace

TEST_F(HandleFile, ProfileReplacesTheTargetAndKeepsItsMode) {
  write("p.ini", "[Old]\r\nx = \"1\"\r\n");
  // A mode set on purpose, so that a new file put in the target's place with a default mode would
  // be noticed.
  std::filesystem::permissions(host("p.ini"), std::filesystem::perms(0640));
  VEKINTPHANDLE profile = profileWith("new");
  EXPECT_EQ(VEKintpWriteToFile(profile, "C:\\p.ini", 0, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(read("p.ini"), "[S]\r\nk = \"new\"\r\n\r\n");
  EXPECT_EQ(std::filesystem::status(host("p.ini")).permissions(), std::filesystem::perms(0640));
  // Just the target is left in the folder, with no working file beside it.
  EXPECT_EQ(listing(), std::vector<std::string>{"p.ini"});
  EXPECT_EQ(changed(), std::vector<std::string>{"C:\\p.ini"});
  VEKintpDeleteIntpHandle(&profile);
}

TEST_F(HandleFile, RefusedTargetIsNotTouched) {
  write("p.ini", "old");
  VEKINTPHANDLE profile = profileWith("new");
  // The first write is refused without an answer prepared for a box; the second one below is
  // refused because the box is answered with No. Both have to leave the text, the folder and the
  // list of changes alone.
  EXPECT_EQ(VEKintpWriteToFile(profile, "C:\\p.ini", 0x30000, nullptr, nullptr), VEK_FALSE);
  boxes_.answer({kIdNo});
  EXPECT_EQ(VEKintpWriteToFile(profile, "C:\\p.ini", 0x10000, nullptr, nullptr), VEK_FALSE);
  EXPECT_EQ(read("p.ini"), "old");
  EXPECT_EQ(listing(), std::vector<std::string>{"p.ini"});
  EXPECT_TRUE(changed().empty());
  VEKintpDeleteIntpHandle(&profile);
}

TEST_F(HandleFile, AppendingKeepsTheOldTextInFront) {
  write("p.ini", "; head\r\n");
  VEKINTPHANDLE profile = profileWith("v");
  EXPECT_EQ(VEKintpWriteToFile(profile, "C:\\p.ini", files::kFileAppend, nullptr, nullptr), VEK_TRUE);
  // The profile's text follows directly after the old line, and nothing is put between them.
  EXPECT_EQ(read("p.ini"), "; head\r\n[S]\r\nk = \"v\"\r\n\r\n");
  VEKintpDeleteIntpHandle(&profile);
}

TEST_F(HandleFile, HeldTargetMeetsOtherOpensAsBefore) {
  write("p.ini", "old");
  VEKFILE reader = nullptr;
  // The reader stays open across the write, and is closed before the file is read back.
  ASSERT_EQ(VEKfileOpenReadOnly("C:\\p.ini", &reader, 0, nullptr, nullptr), VEK_TRUE);
  VEKINTPHANDLE profile = profileWith("new");
  uint32_t status = 0;
  // The reader denies writing: the write open is refused (Cancel) and the target stays.
  EXPECT_EQ(VEKintpWriteToFile(profile, "C:\\p.ini", 0, &status, nullptr), VEK_FALSE);
  // The low byte of the status holds the cause of the failure.
  EXPECT_EQ(status & 0xFF, files::kCauseSharingViolation);
  VEKfileClose(&reader);
  EXPECT_EQ(read("p.ini"), "old");
  EXPECT_EQ(listing(), std::vector<std::string>{"p.ini"});
  VEKintpDeleteIntpHandle(&profile);
}

TEST_F(HandleFile, ThreeDimensionalHandleWritesItsChildrenInItsCodePage) {
  auto* handle = new CIntpHandle3D("h", nullptr, kIntpOemCodePage);
  // The children are made without the OEM flag: the flag of the outer handle decides how their
  // text is written.
  handle->InsertLast(new CIntpHandle2D("a\xE4", nullptr, 0));
  handle->InsertLast(new CIntpHandle2D("b", nullptr, 0));
  EXPECT_EQ(VEKintpWriteToFile(handle, "C:\\h.txt", 0, nullptr, nullptr), VEK_TRUE);
  // The handle was made with the OEM flag: "\xE4" (a-umlaut in 1252) is 0x84 in code page 850.
  EXPECT_EQ(read("h.txt"), "{ a\x84\r\n}\r\n\r\n{ b\r\n}\r\n\r\n");
  EXPECT_EQ(VEKintpWriteToFile(handle, "C:\\w.txt", 0x200000, nullptr, nullptr), VEK_TRUE);
  // The length 6 is needed because the text contains NULs: two bytes of byte order mark, then "{"
  // and a blank as two-byte little-endian units.
  EXPECT_EQ(read("w.txt").substr(0, 6), std::string("\xFF\xFE{\0 \0", 6));
  // Deletion takes the address of a VEKINTPHANDLE, so the typed pointer is copied into such a
  // variable first.
  VEKINTPHANDLE item = handle;
  VEKintpDeleteIntpHandle(&item);
}

TEST(HandleFileProcesses, WriteFailingPartWayLeavesTheTargetAsItWas) {
  testkit::IsolatedMachine machine;
  const std::string folder = machine.root() + "/data";
  machine.writeFile("data/p.ini", "[Old]\r\nx = \"1\"\r\n");
  // The writes run in another process, so the limit on the file size does not reach the test's own
  // files.
  testkit::HostProcess host(machine);
  // Files may grow to 4 KB: the 100 KB text fails part-way through.
  const std::string reply = host.command("intpwritelimited 4096 " + folder + "/p.ini 100000");
  // The reply is the result, a blank and the status: "0" for false, with the status parsed from
  // the third character on.
  EXPECT_EQ(reply.substr(0, 2), "0 ");
  EXPECT_NE(std::stoul(reply.substr(2)) & files::kErrReadWrite, 0u);
  EXPECT_EQ(testkit::readFile(folder + "/p.ini"), "[Old]\r\nx = \"1\"\r\n");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"p.ini"});
  // The same target can be written once there is room: -1 is true, and the status is 0. The
  // earlier failure left nothing behind that stands in the way.
  EXPECT_EQ(host.command("intpwritelimited 1000000 " + folder + "/p.ini 100000"), "-1 0");
  EXPECT_EQ(testkit::readFile(folder + "/p.ini").size(), 100000u + 21u);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"p.ini"});
}
