// The profile API: sections and parameters by name and in order, new profiles, and single values
// of settings files read and changed in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "interp/tests/intp_test_sink.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_profile.h"
#include "vekglib/message_box.h"

using namespace vek;

namespace {

// Checks two ways to profile text: a handle parsed from a string, then searched and walked, and
// single values of a settings file reached by its path. The handle tests read kProfile through
// ReadProfile, take a section from it and ask that section for parameters. Look-ups and walks move
// a position kept with the handle, so a repeated call goes on from the last hit. Reports about a
// parsed profile go to the sink given at the read, while calls without a usable handle put message
// boxes, which a scripted box records. The settings tests write a value by path and read it back
// with a separate call.
constexpr const char* kProfile =
    "[Main] ; main settings\r\n"
    "Port = \"COM1\" ; first\r\n"
    "Port = \"COM2\"\r\n"
    "Speed = \"9600\"\r\n"
    "\r\n"
    "[Other]\r\n"
    "X = \"1\"\r\n";

// VEK_TEST_ROOT has to be set before a test runs, because a std::string can not be made from a
// null pointer.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

// A profile read from kProfile whose reports go to `sink`.
struct ReadProfile {
  // The sink has to outlive this object, so the tests declare it first. The check is an EXPECT
  // because ASSERT can not be used in a constructor.
  explicit ReadProfile(IIntpError* sink, const char* text = kProfile) {
    uint32_t status = 0;
    EXPECT_EQ(VEKintpReadProfileStringEx(text, &handle, nullptr, 0, &status, nullptr, sink), VEK_TRUE);
  }
  // The sections are part of this profile and go with it; a section handle must not be used after
  // this point.
  ~ReadProfile() { VEKintpDeleteIntpHandle(&handle); }
  // Flags 0 make a missing section a silent null. The look-up also moves the profile's section
  // walk past the section it finds.
  VEKINTPHANDLE section(const char* name) {
    const char* comment = nullptr;
    return VEKintpGetProfileSectionByName(handle, name, &comment, nullptr, 0);
  }
  VEKINTPHANDLE handle = nullptr;
};

}  // namespace

TEST(ProfileApi, MissingParameterGivesTheDefaultQuietly) {
  testkit::ScriptedMessageBox boxes(kIdOk);
  RecordingSink sink;
  ReadProfile p(&sink);
  const char* value = nullptr;
  const char* comment = nullptr;
  VEKINTPHANDLE main = p.section("Main");
  // The null result says that the parameter is missing; the value still receives the default, so a
  // caller may use it without a test.
  EXPECT_EQ(VEKintpGetProfileParamByName(main, "Parity", &value, &comment, "none", nullptr, 0), nullptr);
  EXPECT_STREQ(value, "none");
  EXPECT_STREQ(comment, VEKintpGetUndefinedAttr());
  // A null default is handed back as null and is not turned into the undefined marker.
  EXPECT_EQ(VEKintpGetProfileParamByName(main, "Parity", &value, &comment, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_TRUE(sink.reports.empty());
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(ProfileApi, MissingParameterIsReportedWhenAsked) {
  RecordingSink sink;
  ReadProfile p(&sink);
  const char* value = nullptr;
  const char* comment = nullptr;
  // The flags carry two things at once: a severity for the report and the bit that asks for one.
  EXPECT_EQ(VEKintpGetProfileParamByName(p.section("Main"), "Parity", &value, &comment, "none", nullptr,
                                         0x80000000u | VEKINTP_REPORT_MISSING),
            nullptr);
  // With a report asked for, the default "none" is not used and the value becomes the undefined
  // marker.
  EXPECT_STREQ(value, VEKintpGetUndefinedAttr());
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].first,
            "Can not find the profile parameter 'Parity' in the section 'Main' in the profile 'string'.");
  // The sink gets the severity alone; the request bit is taken off before the report is passed on.
  EXPECT_EQ(sink.reports[0].second, 0x80000000u);
}

TEST(ProfileApi, KeyPresentTwiceAnswersFirstSecondThenDefault) {
  RecordingSink sink;
  ReadProfile p(&sink);
  VEKINTPHANDLE main = p.section("main");
  const char* value = nullptr;
  const char* comment = nullptr;
  // The look-up starts behind the last hit, so three equal calls give COM1, COM2 and then the
  // default. This is how a caller reads a key that is present more than once.
  EXPECT_NE(VEKintpGetProfileParamByName(main, "PORT", &value, &comment, "d", nullptr, 0), nullptr);
  EXPECT_STREQ(value, "COM1");
  EXPECT_STREQ(comment, "first");
  EXPECT_NE(VEKintpGetProfileParamByName(main, "Port", &value, &comment, "d", nullptr, 0), nullptr);
  EXPECT_STREQ(value, "COM2");
  // The second Port has no comment. The marker shows that "first" is not left over from the call
  // before.
  EXPECT_STREQ(comment, VEKintpGetUndefinedAttr());
  EXPECT_EQ(VEKintpGetProfileParamByName(main, "Port", &value, &comment, "d", nullptr, 0), nullptr);
  EXPECT_STREQ(value, "d");
}

TEST(ProfileApi, SectionsByNameAndInOrder) {
  RecordingSink sink;
  ReadProfile p(&sink);
  const char* comment = nullptr;
  VEKINTPHANDLE main = VEKintpGetProfileSectionByName(p.handle, "MAIN", &comment, nullptr, 0);
  ASSERT_NE(main, nullptr);
  // The comment comes without its semicolon and the blank behind it.
  EXPECT_STREQ(comment, "main settings");
  EXPECT_EQ(VEKintpGetProfileSectionByName(p.handle, "Absent", &comment, nullptr, VEKINTP_REPORT_MISSING), nullptr);
  EXPECT_STREQ(comment, VEKintpGetUndefinedAttr());
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].first, "Can not find the profile section 'Absent' in the profile 'string'.");

  // The look-up by name moved the walk on: it starts again at the first section.
  VEKintpResetIntpHandlePos(p.handle, 0, 0);
  const char* name = nullptr;
  VEKINTPPOS position = nullptr;
  // The walk gives the same pointer as the look-up by name, so both hand out the stored section
  // and not a copy.
  EXPECT_EQ(VEKintpGetNextProfileSection(p.handle, &name, &comment, &position), main);
  EXPECT_STREQ(name, "Main");
  EXPECT_NE(VEKintpGetNextProfileSection(p.handle, &name, &comment, &position), nullptr);
  EXPECT_STREQ(name, "Other");
  EXPECT_STREQ(comment, VEKintpGetUndefinedAttr());
  // The end of the walk is a null result, with the marker in both texts.
  EXPECT_EQ(VEKintpGetNextProfileSection(p.handle, &name, &comment, &position), nullptr);
  EXPECT_STREQ(name, VEKintpGetUndefinedAttr());

  const char16_t* wideName = nullptr;
  const char16_t* wideComment = nullptr;
  // The name is read from the section itself, so it does not matter that the walk has already
  // ended.
  EXPECT_EQ(VEKintpGetProfileSectionNameW(main, &wideName, &wideComment), VEK_TRUE);
  EXPECT_EQ(std::u16string(wideName), u"Main");
  EXPECT_EQ(std::u16string(wideComment), u"main settings");
}

TEST(ProfileApi, NextParameterKeepsItsThreeTextsTogether) {
  RecordingSink sink;
  ReadProfile p(&sink);
  VEKINTPHANDLE main = p.section("Main");
  const char *name = nullptr, *value = nullptr, *comment = nullptr;
  VEKINTPPOS position = nullptr;
  ASSERT_NE(VEKintpGetNextProfileParam(main, &name, &value, &comment, &position), nullptr);
  EXPECT_STREQ(name, "Port");
  EXPECT_STREQ(value, "COM1");
  EXPECT_STREQ(comment, "first");
  // A section walk writes A3 and A4: the parameter's name in A2 stays. (The look-up of Main
  // moved the walk past it.)
  const char *sectionName = nullptr, *sectionComment = nullptr;
  // A null position is accepted: the profile goes on from its own position. The texts arrive in
  // other buffers than those of the parameter walk, so the pointer in `name` stays good.
  VEKintpGetNextProfileSection(p.handle, &sectionName, &sectionComment, nullptr);
  EXPECT_STREQ(name, "Port");
  EXPECT_STREQ(sectionName, "Other");

  const char16_t *wn = nullptr, *wv = nullptr, *wc = nullptr;
  // The wide form continues where the narrow one stopped, at the second Port, because the walk
  // belongs to the section and not to the kind of text.
  ASSERT_NE(VEKintpGetNextProfileParamW(main, &wn, &wv, &wc, &position), nullptr);
  EXPECT_EQ(std::u16string(wv), u"COM2");
  // U+2026 is the wide form of the undefined marker.
  EXPECT_EQ(std::u16string(wc), u"\u2026");
  // bn starts with a text to show that the call replaces a BSTR already there.
  BSTR bn = bstrAlloc(u"old"), bv = nullptr, bc = nullptr;
  ASSERT_NE(VEKintpGetNextProfileParamBSTR(main, &bn, &bv, &bc, &position), nullptr);
  EXPECT_EQ(std::u16string(bstrView(bn)), u"Speed");
  EXPECT_EQ(std::u16string(bstrView(bv)), u"9600");
  // Port, Port and Speed have been given, so the fourth call finds the end and sets the texts to
  // the marker.
  EXPECT_EQ(VEKintpGetNextProfileParamBSTR(main, &bn, &bv, &bc, &position), nullptr);
  EXPECT_EQ(std::u16string(bstrView(bn)), u"\u2026");
  // The caller owns the three BSTRs, after the failed call as well.
  for (BSTR b : {bn, bv, bc}) bstrFree(b);
}

TEST(ProfileApi, WideAndBstrLookUps) {
  RecordingSink sink;
  ReadProfile p(&sink);
  VEKINTPHANDLE main = p.section("Main");
  const char16_t *value = nullptr, *comment = nullptr;
  EXPECT_NE(VEKintpGetProfileParamByNameW(main, u"Speed", &value, &comment, u"x", nullptr, 0), nullptr);
  EXPECT_EQ(std::u16string(value), u"9600");
  // The default replaces the value only; the comment gets the marker, because a missing parameter
  // has none.
  EXPECT_EQ(VEKintpGetProfileParamByNameW(main, u"None", &value, &comment, u"x", nullptr, 0), nullptr);
  EXPECT_EQ(std::u16string(value), u"x");
  EXPECT_EQ(std::u16string(comment), u"\u2026");
  BSTR v = bstrAlloc(u"before"), c = nullptr;
  // This is the first look-up of Port in this profile, so it gives COM1 and replaces "before".
  EXPECT_NE(VEKintpGetProfileParamByNameWBSTR(main, u"Port", &v, &c, u"x", nullptr, 0), nullptr);
  EXPECT_EQ(std::u16string(bstrView(v)), u"COM1");
  EXPECT_EQ(std::u16string(bstrView(c)), u"first");
  EXPECT_EQ(VEKintpGetProfileParamByNameWBSTR(main, u"None", &v, &c, u"x", nullptr, 0), nullptr);
  EXPECT_EQ(std::u16string(bstrView(v)), u"x");
  bstrFree(v);
  bstrFree(c);
}

TEST(ProfileApi, FetchedParametersAreNotReportedAsUnread) {
  RecordingSink sink;
  ReadProfile p(&sink);
  VEKINTPHANDLE main = p.section("Main");
  const char *value = nullptr, *comment = nullptr;
  VEKintpGetProfileParamByName(main, "Speed", &value, &comment, "", nullptr, 0);
  // A parameter counts as understood once it has been fetched. Of the three in Main only Speed
  // was, so the two Port lines are reported.
  VEKintpGetError(main);
  ASSERT_EQ(sink.reports.size(), 2u);
  // Only the start of the text is compared, so the rest of the message may change without breaking
  // the test.
  EXPECT_EQ(sink.reports[0].first.find("Can not understand 'Port = COM1 ; first'"), 0u);
}

TEST(ProfileApi, NullAndForeignHandlesAreReported) {
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  const char *value = nullptr, *comment = nullptr;
  EXPECT_EQ(VEKintpGetProfileParamByName(nullptr, "x", &value, &comment, "d", nullptr, 0), nullptr);
  EXPECT_TRUE(boxes.sawText("Input error in VEKintpGetProfileParameterByName. The interpretation handle is NULL!"));
  EXPECT_EQ(VEKintpGetNextProfileSection(nullptr, &value, &comment, nullptr), nullptr);
  EXPECT_TRUE(boxes.sawText("Input error in VEKintpGetNextProfileSection. The interpretation handle is NULL!"));
  // A parameter object is a valid object but not a profile. It is turned down by its type, with
  // another message than a null handle gets.
  VEKINTPOBJECT object = VEKintpNewProfileParam("a", "b", nullptr);
  EXPECT_EQ(VEKintpGetProfileSectionByName(object, "x", &comment, nullptr, 0), nullptr);
  EXPECT_TRUE(
      boxes.sawText("Input error in VEKintpGetProfileSectionByName. The interpretation handle is an invalid pointer!"));
  BSTR v = nullptr;
  EXPECT_EQ(VEKintpGetProfileParamByNameWBSTR(nullptr, u"x", &v, nullptr, u"", nullptr, 0), nullptr);
  // The wide form words its message with tabs in two places, so it has to be compared as it stands
  // and not with the narrow text.
  EXPECT_TRUE(boxes.sawText("Input\terror in VEKintpGetProfileParameterByName. The interpretation handle is\tNULL!"));
  bstrFree(v);
  const char16_t *wn = nullptr, *wc = nullptr;
  EXPECT_EQ(VEKintpGetProfileSectionNameW(nullptr, &wn, &wc), VEK_FALSE);
  // Even a refused call sets its texts, so a caller that ignores the result does not read a null
  // pointer.
  EXPECT_EQ(std::u16string(wn), u"\u2026");
  // The object was not inserted anywhere, so the test still owns it.
  VEKintpDeleteIntpHandle(&object);
}

TEST(ProfileApi, BuiltProfileWritesItsText) {
  VEKINTPHANDLE profile = VEKintpNewProfileIntpHandle("p", 0, 0, nullptr);
  VEKINTPHANDLE section = VEKintpNewProfileSectionHandle("Tool", nullptr, 0, 0, nullptr);
  // The undefined marker as comment means no comment: the written line ends after the value.
  VEKintpInsertIntpObjectLast(section, VEKintpNewProfileParam("Port", "COM3", VEKintpGetUndefinedAttr()));
  VEKintpInsertIntpObjectLast(section, VEKintpNewProfileParam("Name", "a;b", "why"));
  // From here the profile owns the section and its parameters, so deleting the profile at the end
  // frees them all.
  VEKintpInsertIntpHandleLast(profile, section);
  // A plain semicolon in a value could be read as the start of a comment, so it is written with
  // the byte B6 before it. The stored value stays "a;b", as the look-up below shows.
  EXPECT_STREQ(VEKintpWriteToString(profile), "[Tool]\r\nPort = \"COM3\"\r\nName = \"a\xB6;b\" ; why\r\n\r\n");
  const char *value = nullptr, *comment = nullptr;
  EXPECT_NE(VEKintpGetProfileParamByName(VEKintpGetProfileSectionByName(profile, "tool", &comment, nullptr, 0), "name",
                                         &value, &comment, "", nullptr, 0),
            nullptr);
  EXPECT_STREQ(value, "a;b");
  VEKintpDeleteIntpHandle(&profile);
}

TEST(ProfileApi, ParameterOnDoubleByteSystemIsWideAndReadsBackNarrow) {
  AnsiCodePage japanese(932);
  // Three characters of two bytes each. The second bytes 65, 58 and 67 are also the letters e, X
  // and g, so code that went byte by byte would take them for text of their own.
  const std::string name = "\x83\x65\x83\x58\x83\x67";  // katakana in code page 932
  VEKINTPOBJECT object = VEKintpNewProfileParamEx(name.c_str(), "v", nullptr, nullptr);
  // On a double-byte code page even the narrow call makes a wide object.
  EXPECT_NE(dynamic_cast<CIntpObjectHandleW*>(object), nullptr);
  // Attribute 0 is the name. It comes back with the same six bytes after the way to wide text and
  // back.
  EXPECT_EQ(std::string(VEKintpGetAttributeByNum(object, 0)), name);
  EXPECT_STREQ(VEKintpGetAttributeByNum(object, 2), VEKintpGetUndefinedAttr());
  // The object has to go before the variable is used again for the next one.
  VEKintpDeleteIntpHandle(&object);
  object = VEKintpNewProfileParamExW(u"n", u"v", u"c", nullptr);
  EXPECT_NE(dynamic_cast<CIntpObjectHandleW*>(object), nullptr);
  VEKintpDeleteIntpHandle(&object);
}

// ---- settings values in place

TEST(ProfileSettings, SetOnMissingFileReportsOrCreatesByFlags) {
  testkit::ScriptedMessageBox boxes(kIdOk);
  const std::string path = root() + "/missing.ini";
  // Flags 0 change existing files only: a missing file is refused with a message and not created.
  EXPECT_EQ(VEKintpSetProfileString(path.c_str(), "S", "k", "v", 0), VEK_FALSE);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(boxes.sawText("Can not write to the profile file '" + path + "'. It does not exist."));

  // The answer has to be set before the call, because the question is put and answered inside it.
  boxes.answer({kIdNo});
  EXPECT_EQ(VEKintpSetProfileString(path.c_str(), "S", "k", "v", VEKINTP_SET_ASK_CREATE), VEK_FALSE);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_FALSE(boxes.shown().empty());
  const MessageBoxRequest asked = boxes.shown().back();
  EXPECT_NE(asked.text.find("Can\tnot\twrite to the profile file '" + path + "'. It does not exist."),
            std::string::npos);
  EXPECT_NE(asked.text.find("Do you wish to create it?"), std::string::npos);
  // The mask keeps the button set (0x00F) and the default button (0xF00) and leaves out the icon
  // bits (0x0F0). No is the default, so a hasty Enter creates nothing.
  EXPECT_EQ(asked.type & 0xF0F, uint32_t(kMbYesNo | kMbDefButton2));

  boxes.answer({kIdYes});
  EXPECT_EQ(VEKintpSetProfileInt(path.c_str(), "S", "n", 7, VEKINTP_SET_ASK_CREATE), VEK_TRUE);
  EXPECT_EQ(VEKintpGetProfileInt(path.c_str(), "S", "n", 0), 7);
  // The next case needs a missing file again.
  std::filesystem::remove(path);

  // Earlier boxes are dropped, so the empty list below proves that VEKINTP_SET_CREATE asks
  // nothing.
  boxes.clear();
  EXPECT_EQ(VEKintpSetProfileString(path.c_str(), "S", "k", "v", VEKINTP_SET_CREATE), VEK_TRUE);
  EXPECT_STREQ(VEKintpGetProfileString(path.c_str(), "S", "k", ""), "v");
  EXPECT_TRUE(boxes.shown().empty());
  std::filesystem::remove(path);
  EXPECT_EQ(VEKintpSetProfileLogic(path.c_str(), "S", "b", VEK_TRUE, VEKINTP_SET_NO_TEST), VEK_TRUE);
  // A logical value is stored as the word Yes, not as a number.
  EXPECT_STREQ(VEKintpGetProfileString(path.c_str(), "S", "b", ""), "Yes");
}

TEST(ProfileSettings, LongValuesComeBackWhole) {
  const std::string path = root() + "/long.ini";
  // Long enough to show that the value is not cut at a small fixed buffer.
  const std::string value(12000, 'x');
  ASSERT_EQ(VEKintpSetProfileString(path.c_str(), "S", "k", value.c_str(), VEKINTP_SET_CREATE), VEK_TRUE);
  EXPECT_EQ(std::string(VEKintpGetProfileString(path.c_str(), "S", "k", "")), value);
  // With null for all arguments the result is an empty text and not a null pointer, which
  // u16string could not take.
  EXPECT_EQ(std::u16string(VEKintpGetProfileStringW(nullptr, nullptr, nullptr, nullptr)), u"");
  const std::string huge(1000000, 'y');
  ASSERT_EQ(VEKintpSetProfileString(path.c_str(), "S", "h", huge.c_str(), 0), VEK_TRUE);
  // A million characters can be stored but do not come back. The result is empty and not "d",
  // because the key does exist.
  EXPECT_STREQ(VEKintpGetProfileString(path.c_str(), "S", "h", "d"), "");
}

TEST(ProfileSettings, IntegersAndLogicalValuesReadAsTheSystemReadsThem) {
  testkit::ScriptedMessageBox boxes(kIdOk);
  const std::string path = root() + "/values.ini";
  {
    // The file is written directly so that blanks, an empty value and odd endings stand in it
    // exactly as needed.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(
        "[V]\r\nplain=42\r\nneg= -17 \r\nhex=0x1F\r\ntail=12abc\r\nword=abc\r\nempty=\r\n"
        "yes=Yes\r\nja=JA\r\nno=off\r\n",
        f);
    std::fclose(f);
  }
  // Blanks around -17 are skipped, 0x1F is 1 * 16 + 15 = 31, and 12abc stops at the first letter
  // and gives 12. A present key without a leading number gives 0; the default 5 is for an absent
  // key.
  const struct {
    const char* key;
    int32_t expected;
  } ints[] = {{"plain", 42}, {"neg", -17}, {"hex", 31}, {"tail", 12}, {"word", 0}, {"empty", 0}, {"absent", 5}};
  for (const auto& c : ints) EXPECT_EQ(VEKintpGetProfileInt(path.c_str(), "v", c.key, 5), c.expected) << c.key;
  EXPECT_EQ(VEKintpGetProfileIntW(cp::ansiToWide(path).c_str(), u"V", u"hex", 0), 31);
  // For a present key the default is chosen opposite to the expected answer, so the answer must
  // come from the text.
  EXPECT_EQ(VEKintpGetProfileLogic(path.c_str(), "V", "yes", 0), VEK_TRUE);
  EXPECT_EQ(VEKintpGetProfileLogic(path.c_str(), "V", "ja", 0), VEK_TRUE);
  EXPECT_EQ(VEKintpGetProfileLogic(path.c_str(), "V", "no", -1), VEK_FALSE);
  // An absent key gives the default as a logical value: -1 becomes VEK_TRUE and 0 becomes
  // VEK_FALSE.
  EXPECT_EQ(VEKintpGetProfileLogic(path.c_str(), "V", "absent", -1), VEK_TRUE);
  EXPECT_EQ(VEKintpGetProfileLogic(path.c_str(), "V", "absent", 0), VEK_FALSE);
}

TEST(ProfileSettings, RelativeNamesLieInTheUserDataFolder) {
  // A name without a folder is placed in the user data folder and not in the current directory.
  ASSERT_EQ(VEKintpSetProfileString("Tool.ini", "S", "k", "v", VEKINTP_SET_CREATE), VEK_TRUE);
  const std::string inUserFolder = std::string(std::getenv("VEK_MACHINE_FOLDER")) + "/Tool.ini";
  EXPECT_TRUE(std::filesystem::exists(inUserFolder)) << inUserFolder;
  // The prefix CurrentUser: leads to the same file as the bare name.
  EXPECT_STREQ(VEKintpGetProfileString("CurrentUser:\\Tool.ini", "S", "k", ""), "v");
  EXPECT_EQ(VEKintpFlushProfile("Tool.ini"), VEK_TRUE);
  EXPECT_EQ(VEKintpFlushProfileW(u"Tool.ini"), VEK_TRUE);
}

TEST(ProfileSettings, ValuesThatWouldBreakTheFileAreRefused) {
  testkit::ScriptedMessageBox boxes(kIdOk);
  const std::string path = root() + "/guard.ini";
  ASSERT_EQ(VEKintpSetProfileString(path.c_str(), "S", "k", "v", VEKINTP_SET_CREATE), VEK_TRUE);
  // Written as it is, this value would start a new section on its second line.
  EXPECT_EQ(VEKintpSetProfileString(path.c_str(), "S", "k", "v\r\n[Injected]\r\nx=1", 0), VEK_FALSE);
  // The line "a=b=v" would be read back as key a with the value "b=v".
  EXPECT_EQ(VEKintpSetProfileString(path.c_str(), "S", "a=b", "v", 0), VEK_FALSE);
  // The bracket would close the section name early, so the header would be read as S.
  EXPECT_EQ(VEKintpSetProfileString(path.c_str(), "S]x", "k", "v", 0), VEK_FALSE);
  EXPECT_TRUE(boxes.sawText("Can not write to the profile file '" + path + "'."));
  // A refused call leaves the earlier value in place.
  EXPECT_STREQ(VEKintpGetProfileString(path.c_str(), "S", "k", ""), "v");
  EXPECT_STREQ(VEKintpGetProfileString(path.c_str(), "Injected", "x", "none"), "none");
}

TEST(ProfileSettings, NullValueRemovesTheKeyAndNullKeyTheSection) {
  const std::string path = root() + "/remove.ini";
  ASSERT_EQ(VEKintpSetProfileString(path.c_str(), "S", "a", "1", VEKINTP_SET_CREATE), VEK_TRUE);
  ASSERT_EQ(VEKintpSetProfileString(path.c_str(), "S", "b", "2", 0), VEK_TRUE);
  ASSERT_EQ(VEKintpSetProfileString(path.c_str(), "T", "c", "3", 0), VEK_TRUE);
  EXPECT_EQ(VEKintpSetProfileString(path.c_str(), "S", "a", nullptr, 0), VEK_TRUE);
  // "gone" proves that the key is absent; a key with an empty value would give an empty text.
  EXPECT_STREQ(VEKintpGetProfileString(path.c_str(), "S", "a", "gone"), "gone");
  EXPECT_STREQ(VEKintpGetProfileString(path.c_str(), "S", "b", ""), "2");
  // A null key removes the whole section S with its remaining key b, while T stays.
  EXPECT_EQ(VEKintpSetProfileStringW(cp::ansiToWide(path).c_str(), u"S", nullptr, nullptr, 0), VEK_TRUE);
  EXPECT_STREQ(VEKintpGetProfileString(path.c_str(), "S", "b", "gone"), "gone");
  EXPECT_STREQ(VEKintpGetProfileString(path.c_str(), "T", "c", ""), "3");
}
