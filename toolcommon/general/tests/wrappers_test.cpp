// The wrappers of the library's exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/sysinfo.h"

using namespace vek::toolcommon;

namespace {

TEST(ToolWrappers, ExtensionOfANameWithoutOne) {
  // The stale text proves that a failed lookup empties the output instead of leaving the caller's
  // old value.
  std::u16string extension = u"stale";
  EXPECT_FALSE(VEKlibDLL::GetExtension(u"C:\\Plant\\Modules", extension));
  EXPECT_EQ(extension, u"");
  // The extension comes back with its dot and with its case unchanged.
  EXPECT_TRUE(VEKlibDLL::GetExtension(u"C:\\Plant\\Modules.Dir", extension));
  EXPECT_EQ(extension, u".Dir");
}

// Makes the request twice: first through a lambda that records what the wrapper hands out, then
// through the library itself.
TEST(ToolWrappers, IdentityRequestGetsBlanksAndARecordOfFourteen) {
  std::string seen;
  uint16_t firstWord = 0;
  std::u16string text;
  VEKlibVersionRecord record{};
  // A size set by the caller must not reach the callee: the wrapper replaces it with 14, which
  // `firstWord` checks below.
  record.size = 99;
  EXPECT_TRUE(VEKlibDLL::DLLIDRequest(text, record, [&](char* buffer, VEKlibVersionRecord* r) {
    seen = buffer;
    firstWord = r->size;
    std::strcpy(buffer, "Identity");
    buffer[9] = 'X';  // past the zero: cut off
    return int32_t(-1);
  }));
  // `seen` stops at the first zero, so equality proves 255 blanks followed by a terminator.
  EXPECT_EQ(seen, std::string(255, ' '));
  EXPECT_EQ(firstWord, 14);
  EXPECT_EQ(text, u"Identity");

  // Without a callback the request goes to VEKlibDLLIDRequest; text and record are reused, so the
  // first answer has to be replaced.
  EXPECT_TRUE(VEKlibDLL::DLLIDRequest(text, record));
  EXPECT_EQ(text, u"MORVANE General Library");
  EXPECT_EQ(record.size, 14);
}

TEST(ToolWrappers, AdjustPositionRectKeepsAFormOnTheWorkArea) {
  // Without windows the desktop is one 1024 x 768 screen.
  FormRect inside{1507, 1493, 4500, 3000};
  // 1507 and 1493 would show a rounding if the position were turned into pixels and back.
  const FormRect before = inside;
  VEKlibDLL::AdjustPositionRect(inside);
  EXPECT_EQ(inside.left, before.left);
  EXPECT_EQ(inside.top, before.top);
  EXPECT_EQ(inside.width, before.width);
  EXPECT_EQ(inside.height, before.height);

  // In pixels this spans 1020 to 1220 across and 700 to 800 down, past the screen on both axes, so
  // left has to come back to 824 or less and top to 668 or less.
  FormRect beyond{1020 * kTwipsPerPixel, 700 * kTwipsPerPixel, 200 * kTwipsPerPixel, 100 * kTwipsPerPixel};
  VEKlibDLL::AdjustPositionRect(beyond);
  EXPECT_LE((beyond.left + beyond.width) / kTwipsPerPixel, 1024);
  EXPECT_LE((beyond.top + beyond.height) / kTwipsPerPixel, 768);
  EXPECT_EQ(beyond.width, 200 * kTwipsPerPixel);
}

TEST(ToolWrappers, TextsComeBackWithTheirCharacterCount) {
  EXPECT_EQ(Morvane::CStringToStr(nullptr), u"");
  // Four bytes give four characters here, since fc and df each stand for one character in the ANSI
  // code page.
  EXPECT_EQ(Morvane::CStringToStr("Gr\xfc\xdf"), u"Grüß");
  EXPECT_EQ(VEKlibDLL::ExpandTabs(u"a\tb").find(u'\t'), std::u16string::npos);
  EXPECT_EQ(VEKlibDLL::GetFilePart(u"C:\\d\\Größe.ini"), u"Größe.ini");
  EXPECT_EQ(VEKlibDLL::RemoveExtension(u"C:\\d\\x.ini"), u"C:\\d\\x");
  EXPECT_FALSE(VEKlibDLL::IsDBCInString(u"plain"));
  EXPECT_EQ(VEKlibDLL::AttachDefaultDir(u"x.ini", u"C:\\d"), u"C:\\d\\x.ini");
  // A name with its own drive is returned unchanged; the default folder is not put before it.
  EXPECT_EQ(VEKlibDLL::AttachDefaultDir(u"E:\\x.ini", u"C:\\d"), u"E:\\x.ini");
}

TEST(ToolWrappers, ProfileSectionsAndParameters) {
  VEKINTPHANDLE profile = nullptr;
  const char text[] = "[First] ; one\r\nKey = \"Wert \xe4\"\r\n\r\n[Second]\r\n";
  ASSERT_EQ(VEKintpReadProfileString(text, &profile, nullptr, 0x80000000u, nullptr, "test"), -1);
  // A null position starts the walk. The same variable is passed to each following call until a
  // null section ends it.
  VEKINTPPOS position = nullptr;
  std::u16string name, comment;
  VEKINTPHANDLE first = VEKintpDLL::GetNextProfileSection(profile, name, comment, position);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(name, u"First");
  EXPECT_EQ(comment, u"one");
  std::u16string value, valueComment;
  VEKINTPPOS at = nullptr;
  // The lower-case name finds `Key`, and the quotes around the value are gone from the result.
  EXPECT_NE(VEKintpDLL::GetProfileParamByName(first, u"key", value, valueComment, u"def", at, 0), nullptr);
  EXPECT_EQ(value, u"Wert ä");
  at = nullptr;
  // A miss returns no object but still delivers the default, so the returned object, not the
  // value, tells whether the parameter exists.
  EXPECT_EQ(VEKintpDLL::GetProfileParamByName(first, u"Missing", value, valueComment, u"def", at, 0), nullptr);
  EXPECT_EQ(value, u"def");
  EXPECT_NE(VEKintpDLL::GetNextProfileSection(profile, name, comment, position), nullptr);
  EXPECT_EQ(name, u"Second");
  EXPECT_EQ(VEKintpDLL::GetNextProfileSection(profile, name, comment, position), nullptr);
  EXPECT_NE(VEKintpDLL::WriteToString(profile).find(u"Wert ä"), std::u16string::npos);
  EXPECT_EQ(VEKintpDLL::GetUndefinedAttr(), u"\u2026");
  // Deleted last, because the section and the positions used above came from this profile.
  VEKintpDeleteIntpHandle(&profile);
}

TEST(ToolWrappers, AttributesByNumberAndHeadParameters) {
  VEKINTPHANDLE table = nullptr;
  const char text[] = "{ VPac\r\n  Def_I = 7\r\n  Ln = 20\r\n}\r\n{ Variables\r\n  I A\r\n}\r\n";
  ASSERT_EQ(VEKintpReadVEKLVarDefString(text, &table, 0x80000000u, nullptr, "test"), -1);
  VEKINTPHANDLE head = VEKintpGetVEKLSectionByName(table, "VPac", nullptr, 0x80000000u);
  ASSERT_NE(head, nullptr);
  std::u16string value = u"old";
  EXPECT_TRUE(VEKintpDLL::GetVEKLHeadParamByName(head, u"def_i", value, 0x80000000u));
  EXPECT_EQ(value, u"7");
  EXPECT_TRUE(VEKintpDLL::GetVEKLHeadParamByName(head, u"Ln", value, 0x80000000u));
  EXPECT_EQ(value, u"20");
  // The value still holds 20 from the lookup before, so the empty result shows that a miss clears
  // it.
  EXPECT_FALSE(VEKintpDLL::GetVEKLHeadParamByName(head, u"Def_R", value, 0x80000000u));
  EXPECT_EQ(value, u"");

  VEKINTPOBJECT object = VEKintpNewIntpObject(2);
  VEKintpSetAttributeAt(object, 0, "name");
  VEKintpSetAttributeAt(object, 1, "R");
  std::u16string attribute;
  // Attributes count from 0: of the two, 1 is the last and 2 is the first number refused.
  EXPECT_TRUE(VEKintpDLL::GetAttributeByNum(object, 1, attribute));
  EXPECT_EQ(attribute, u"R");
  EXPECT_FALSE(VEKintpDLL::GetAttributeByNum(object, 2, attribute));
  EXPECT_EQ(attribute, u"");
  EXPECT_FALSE(VEKintpDLL::GetAttributeByNum(nullptr, 0, attribute));
  VEKintpDeleteIntpObject(&object);
  VEKintpDeleteIntpHandle(&table);
}

}  // namespace
