// The interpretation family's C interface over objects, handles and profiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "interp/tests/intp_test_sink.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "text/undefined_marker.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_model.h"
#include "vekglib/intp_profile.h"

using namespace vek;

namespace {

// Reads a profile from text; with a section list, just the sections named in it. The check is
// EXPECT and not ASSERT because ASSERT cannot be used in a function that returns a value. The
// caller deletes the profile.
VEKINTPHANDLE profileOf(const char* text, VEKINTPSECTIONLIST sections = nullptr) {
  VEKINTPHANDLE profile = nullptr;
  EXPECT_EQ(VEKintpReadProfileString(text, &profile, sections, 0, nullptr, nullptr), VEK_TRUE);
  return profile;
}

std::string root() {
  const char* r = std::getenv("VEK_TEST_ROOT");
  return r ? r : "/tmp";
}

}  // namespace

TEST(IntpApi, ObjectsThroughTheInterface) {
  // A new object of size 2 already has both attributes, each holding the undefined marker, so they
  // are set by index and not inserted.
  VEKINTPOBJECT object = VEKintpNewIntpObject(2);
  EXPECT_STREQ(VEKintpGetAttributeByNum(object, 0), VEKintpGetUndefinedAttr());
  EXPECT_EQ(VEKintpSetAttributeAt(object, 0, "Name"), VEK_TRUE);
  // Narrow and wide calls may be mixed on one object; the text is converted on the way.
  EXPECT_EQ(VEKintpSetAttributeAtW(object, 1, u"\u00C4"), VEK_TRUE);
  EXPECT_EQ(VEKintpInsertAttributeLast(object, "last"), VEK_TRUE);
  EXPECT_EQ(VEKintpGetIntpObjectSize(object), 3);
  // Starts at 7 so that the 0 below can only have been written by the call.
  uint16_t index = 7;
  EXPECT_STREQ(VEKintpGetNextAttribute(object, &index), "Name");
  EXPECT_EQ(index, 0);
  // The wide form goes on from the same cursor as the narrow one, so it gives attribute 1 and not
  // the name again.
  EXPECT_EQ(std::u16string(VEKintpGetNextAttributeW(object, &index)), u"\u00C4");
  EXPECT_EQ(VEKintpRemoveAttributeAt(object, 2), VEK_TRUE);
  VEKINTPOBJECT copy = VEKintpCopyIntpObject(object, 0, 0, "x");
  EXPECT_EQ(VEKintpGetIntpObjectSize(copy), 2);
  VEKintpDeleteIntpObject(&copy);
  EXPECT_EQ(copy, nullptr);
  VEKintpDeleteIntpObject(&object);
  // Deleting takes the pointer's address and sets it to null, so a stale pointer is not left in
  // the caller's variable.
  EXPECT_EQ(object, nullptr);
}

TEST(IntpApi, SizesOfObjectsAndHandles) {
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  VEKINTPHANDLE profile = profileOf("[A]\r\nx = 1\r\n[B]\r\n[C]\r\n");
  EXPECT_EQ(VEKintpGetIntpHandleSize(profile), 3);
  // A handle may be asked for its size as an object; the count is that of its sections.
  EXPECT_EQ(VEKintpGetIntpObjectSize(profile), 3);
  VEKINTPOBJECT object = VEKintpNewIntpObject(4);
  // The other way round the size is still given, 4 here, but the mix-up is reported.
  EXPECT_EQ(VEKintpGetIntpHandleSize(object), 4);
  EXPECT_TRUE(
      boxes.sawText("Input error in VEKintpGetIntpHandleSize. The interpretation handle is actually an VEKintpObject, "
                    "not a handle!"));
  // The result is -1 because 0 would be a valid size of an empty handle.
  EXPECT_EQ(VEKintpGetIntpHandleSize(nullptr), -1);
  EXPECT_TRUE(
      boxes.sawText("Input error in VEKintpGetIntpHandleSize. The interpretation handle is neither a valid IntpHandle "
                    "or IntpObject!"));
  // Filled with 5 first, to show that the call sets it to 0 also when it succeeds.
  int32_t out = 5;
  EXPECT_EQ(VEKintpIsConvertableToCodepage(profile, 1252, 0, &out), -1);
  EXPECT_EQ(out, 0);
  out = 5;
  EXPECT_EQ(VEKintpIs7bitAscii(object, 0, &out), -1);
  EXPECT_EQ(out, 0);
  VEKintpDeleteIntpHandle(&object);
  VEKintpDeleteIntpHandle(&profile);
  VEKINTPHANDLE none = nullptr;
  VEKintpDeleteIntpHandle(&none);  // nothing, and it stays null
  EXPECT_EQ(none, nullptr);
}

TEST(IntpApi, WalkingAProfile) {
  // Two sections share a name apart from its case, with another between them, so a lookup by name
  // has to step over "Other".
  VEKINTPHANDLE profile = profileOf("[Main]\r\nPort = COM1\r\nBaud = 9600\r\n[Other]\r\n[main]\r\nPort = COM2\r\n");
  VEKINTPPOS position = nullptr;
  // Finds the first "Main" whatever the case, and gives its position, which GetIntpHandleAt
  // accepts.
  VEKINTPHANDLE main = VEKintpGetIntpHandleByName(profile, "MAIN", &position);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(VEKintpGetIntpHandleAt(profile, position), main);
  VEKINTPOBJECT port = VEKintpGetIntpObjectByNameW(main, u"port", nullptr);
  ASSERT_NE(port, nullptr);
  // In a parameter attribute 0 is the name and attribute 1 the value.
  EXPECT_STREQ(VEKintpGetAttributeByNum(port, 1), "COM1");
  // The lookup of "port" moved the section's cursor behind Port, so the next object is Baud.
  EXPECT_STREQ(VEKintpGetNextAttribute(VEKintpGetNextIntpObject(main, nullptr), nullptr), "Baud");
  // The wide lookup continues the search begun by the narrow one, and so it finds the second
  // section.
  VEKINTPHANDLE second = VEKintpGetIntpHandleByNameW(profile, u"main", nullptr);
  EXPECT_STREQ(VEKintpGetAttributeByNum(VEKintpGetIntpObjectByNum(second, 0, nullptr), 1), "COM2");
  EXPECT_EQ(VEKintpGetIntpHandleByName(profile, "main", nullptr), nullptr);  // after the last one
  EXPECT_EQ(VEKintpGetNextIntpHandle(profile, nullptr), nullptr);
  // The cursor was behind the last section; after the reset the walk begins with the first one
  // again.
  EXPECT_EQ(VEKintpResetIntpHandlePos(profile, 1, 0), VEK_TRUE);
  EXPECT_EQ(VEKintpGetNextIntpHandle(profile, nullptr), main);
  EXPECT_EQ(VEKintpGetIntpHandleByName(profile, "main", nullptr), main);
  VEKintpDeleteIntpHandle(&profile);
}

TEST(IntpApi, BuildingAProfile) {
  // The C++ classes can be handed straight to the C interface, where they serve as handles.
  VEKINTPHANDLE profile = new CProfileIntpHandle("built", nullptr, 0);
  VEKINTPHANDLE section = new CSectionIntpHandle("Main", "first", nullptr, 0);
  // Inserting a section as an "object" of a profile appends it as a section.
  ASSERT_NE(VEKintpInsertIntpObjectLast(profile, section), nullptr);
  // Three attributes for name, value and comment. The comment is left undefined, so the line below
  // is written without one.
  VEKINTPOBJECT parameter = VEKintpNewIntpObject(3);
  VEKintpSetAttributeAt(parameter, 0, "Port");
  VEKintpSetAttributeAt(parameter, 1, "COM1");
  // The section already belongs to the profile, but the pointer stays valid and the section can
  // still be filled.
  ASSERT_NE(VEKintpInsertIntpObjectLast(section, parameter), nullptr);
  EXPECT_STREQ(VEKintpWriteToString(profile), "[Main] ; first\r\nPort = \"COM1\"\r\n\r\n");
  EXPECT_EQ(std::u16string(VEKintpWriteToStringW(profile)), u"[Main] ; first\r\nPort = \"COM1\"\r\n\r\n");
  VEKINTPHANDLE copy = VEKintpCopyIntpHandle(profile, 0, 0, "built");
  // The copy has to be a profile again and not a plain handle, because the type decides which text
  // form is written.
  ASSERT_NE(dynamic_cast<CProfileIntpHandle*>(copy), nullptr);
  EXPECT_STREQ(VEKintpWriteToString(copy), "[Main] ; first\r\nPort = \"COM1\"\r\n\r\n");
  VEKINTPHANDLE sectionCopy = VEKintpCopyIntpHandle(section, 0, 0, "Main");
  EXPECT_NE(dynamic_cast<CSectionIntpHandle*>(sectionCopy), nullptr);
  VEKintpDeleteIntpHandle(&sectionCopy);
  // The copies have objects of their own, so deleting them leaves the profile whole for the writes
  // below.
  VEKintpDeleteIntpHandle(&copy);

  const std::string path = root() + "/built.ini";
  uint32_t status = 0;
  EXPECT_EQ(VEKintpWriteToFile(profile, path.c_str(), 0, &status, nullptr), VEK_TRUE);
  EXPECT_EQ(vek::testkit::readFile(path), "[Main] ; first\r\nPort = \"COM1\"\r\n\r\n");
  const std::string widePath = root() + "/built-wide.ini";
  EXPECT_EQ(VEKintpWriteToFileW(profile, intp::toWide(widePath).c_str(), 0x200000, &status, nullptr), VEK_TRUE);
  // Four bytes are compared with an explicit length because of the NUL: the byte order mark of
  // UTF-16 and "[" as a two-byte unit.
  EXPECT_EQ(vek::testkit::readFile(widePath).substr(0, 4), std::string("\xFF\xFE[\0", 4));
  VEKintpDeleteIntpHandle(&profile);
}

TEST(IntpApi, HandlesWithoutTheirOwnWriters) {
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  RecordingSink sink;
  // These handles are local variables, so they must not be passed to the deleting calls.
  CIntpHandle2D plain("Block", &sink, 0);
  EXPECT_STREQ(VEKintpWriteToString(&plain), "{ Block\r\n}\r\n\r\n");
  // The plain 2D handle has a narrow text form but no wide one, and null tells the caller so.
  EXPECT_EQ(VEKintpWriteToStringW(&plain), nullptr);
  VEKINTPHANDLE notAnObject = &plain;
  // A handle passes as an object by its pointer type, but copying it as an object is refused with
  // a message, and nothing is created.
  EXPECT_EQ(VEKintpCopyIntpObject(notAnObject, 0, 0, "Block"), nullptr);
  EXPECT_TRUE(boxes.sawText("Can not copy the interpretation object 'Block'. Unknown type."));
  // A section cannot be written to a file by itself.
  CSectionIntpHandle section("S", nullptr, &sink, 0);
  EXPECT_EQ(VEKintpWriteToFile(&section, (root() + "/s.ini").c_str(), 0, nullptr, nullptr), VEK_FALSE);
  ASSERT_FALSE(sink.reports.empty());
  EXPECT_EQ(sink.reports.back().first,
            "Internal error in the interpretation handle. The virtual CIntpHandleGeneral::Write is used!");
}

TEST(IntpApi, NullAndWrongPointers) {
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  // A null argument gives null back and a message that names the called function, instead of a
  // crash.
  EXPECT_EQ(VEKintpGetNextIntpObject(nullptr, nullptr), nullptr);
  EXPECT_TRUE(boxes.sawText("Input error in VEKintpGetNextIntpObject. The interpretation handle is NULL!"));
  EXPECT_EQ(VEKintpGetAttributeByNum(nullptr, 0), nullptr);
  EXPECT_TRUE(boxes.sawText("Input error in VEKintpGetAttributeByNum. The interpretation object handle is NULL!"));
  VEKINTPOBJECT object = VEKintpNewIntpObject(1);
  // An object is not a handle and has no objects to walk through, so the call reports it and gives
  // null.
  EXPECT_EQ(VEKintpGetNextIntpObject(object, nullptr), nullptr);
  EXPECT_TRUE(
      boxes.sawText("Input error in VEKintpGetNextIntpObject. The interpretation handle is an invalid pointer!"));
  VEKINTPNAMELIST list = nullptr;
  VEKintpDeleteNameList(&list);
  EXPECT_TRUE(boxes.sawText("Input error in VEKintpDeleteNameList. The name list is NULL!"));
  VEKintpDeleteIntpObject(&object);
}

TEST(IntpApi, NameLists) {
  // Both parameters carry the same comment, so an index by comment has one name with two
  // instances.
  VEKINTPHANDLE profile = profileOf("[S]\r\nA = 1 ; x\r\nB = 2 ; x\r\n");
  VEKINTPHANDLE section = VEKintpGetIntpHandleByNum(profile, 0, nullptr);
  // Fetched before the next call, because VEKintpNewNameList makes its own list the current one.
  VEKINTPNAMELIST byName = VEKintpGetCurrentNameList(section);
  // Indexes by attribute 2, the comment, after the name (0) and the value (1).
  VEKINTPNAMELIST byComment = VEKintpNewNameList(section, 2);
  EXPECT_EQ(VEKintpGetCurrentNameList(section), byComment);
  // Repeated lookups of one name go through its instances in order: first A, then B.
  EXPECT_STREQ(VEKintpGetAttributeByNum(VEKintpGetIntpObjectByName(section, "X", nullptr), 0), "A");
  EXPECT_STREQ(VEKintpGetAttributeByNum(VEKintpGetIntpObjectByName(section, "X", nullptr), 0), "B");
  // The list by name goes back in before the other is deleted, so the section is not left with a
  // deleted index. Lookups then go by parameter name again.
  VEKintpSetCurrentNameList(section, byName);
  VEKintpDeleteNameList(&byComment);
  EXPECT_EQ(byComment, nullptr);
  EXPECT_STREQ(VEKintpGetAttributeByNum(VEKintpGetIntpObjectByName(section, "b", nullptr), 1), "2");
  VEKintpDeleteIntpHandle(&profile);
}

TEST(IntpApi, ReadingProfilesWithSectionLists) {
  VEKINTPSECTIONLIST list = VEKintpNewSectionList();
  // The names in the list match without regard to case: "main" takes [Main] and "Third" takes
  // [THIRD]. [Other] is not listed and is left out, which gives two sections.
  VEKintpAddSectionInList(list, "main");
  VEKintpAddSectionInListW(list, u"Third");
  VEKINTPHANDLE profile = profileOf("[Main]\r\n[Other]\r\n[THIRD]\r\n", list);
  EXPECT_EQ(VEKintpGetIntpHandleSize(profile), 2);
  VEKintpDeleteIntpHandle(&profile);
  VEKintpDeleteSectionList(&list);
  EXPECT_EQ(list, nullptr);
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  VEKintpAddSectionInList(nullptr, "x");
  EXPECT_TRUE(boxes.sawText("Input error in VEKintpAddSectionInList. The section list is NULL!"));
}

TEST(IntpApi, ReadingProfileFiles) {
  testkit::ScriptedMessageBox boxes(kIdCancel);
  const std::string path = root() + "/api.ini";
  std::ofstream(path, std::ios::binary) << "[S]\r\nK = V\r\n";
  VEKINTPHANDLE profile = nullptr;
  uint32_t status = 0;
  EXPECT_EQ(VEKintpOpenReadProfileFileW(intp::toWide(path).c_str(), &profile, nullptr, 0, &status, nullptr, nullptr),
            VEK_TRUE);
  VEKINTPOBJECT parameter = VEKintpGetIntpObjectByNum(VEKintpGetIntpHandleByNum(profile, 0, nullptr), 0, nullptr);
  EXPECT_NE(dynamic_cast<CIntpObjectHandleW*>(parameter), nullptr);  // the W form makes wide objects
  EXPECT_STREQ(VEKintpGetAttributeByNum(parameter, 1), "V");
  VEKintpDeleteIntpHandle(&profile);
  const std::string missing = root() + "/none.ini";
  // A pointer that is not null and not a handle, to show that a failed read clears it. It is never
  // followed.
  profile = reinterpret_cast<VEKINTPHANDLE>(&status);
  EXPECT_EQ(VEKintpOpenReadProfileFile(missing.c_str(), &profile, nullptr, 0x1000000, &status, nullptr), VEK_FALSE);
  EXPECT_EQ(profile, nullptr);
  // Both bits of the mask have to be set after a file that does not exist.
  EXPECT_EQ(status & 0x8008000u, 0x8008000u);
}
