// Message texts by code and language: message files, the English fallback, the per-process cache,
// verified texts and their key, placeholders and the installed languages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "msgtexts/msg_text.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"

using namespace vek;

namespace {

// VEK_TEST_ROOT must be set before the tests run: getenv returns null for an unknown variable, and
// a std::string cannot be built from that.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

// Message files of the base "<root>/texts/<name>", one per language.
class MessageFiles : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder()); }
  static std::string folder() { return root() + "/texts"; }
  static std::string base(const std::string& name = "Tool") { return folder() + "/" + name; }
  static void write(const std::string& file, const std::string& entries) {
    // Binary mode keeps the \r\n as written on every platform. Opening the stream empties an
    // existing file, so a second write replaces the first, and the temporary stream is closed at
    // the end of the statement, before a lookup can read the file.
    std::ofstream(folder() + "/" + file, std::ios::binary) << "[Message List]\r\n" << entries;
  }
  static std::string text(const std::string& basePath, uint32_t code, int32_t* kind = nullptr, uint32_t flags = 0) {
    int32_t k = -7;
    // Copied into a string at once, because the returned pointer belongs to the result slot, which
    // a later call can fill again.
    const std::string t = VEKmsgGetClientMsg(basePath.c_str(), code, flags, &k);
    if (kind) *kind = k;
    return t;
  }
  // Builds the entry that vouches for a text: its check value as a decimal number. The tests place
  // it under the code after the text's own, so text 5 is vouched for by entry 6.
  static std::string checkEntry(uint32_t code, const std::u16string& text) {
    return std::to_string(code) + "=\"" + std::to_string(rt::messageCheckValue(text)) + "\"\r\n";
  }
};

}  // namespace

TEST_F(MessageFiles, ExplicitLanguageIsUsedAndEnglishFillsOnlyWhatItLacks) {
  write("Tool.ENU", "1=\"one\"\r\n2=\"two\"\r\n");
  write("Tool.DEU", "1=\"eins\"\r\n");
  int32_t kind = -1;
  EXPECT_EQ(text(base() + ".DEU", 1, &kind), "eins");
  EXPECT_EQ(kind, MsgTextFound);
  EXPECT_EQ(text(base() + ".DEU", 2, &kind), "two");
  EXPECT_EQ(kind, MsgTextFoundEnglish);
  // The text for a missing code names the English file, although the German one was asked for,
  // because English was the last place searched.
  EXPECT_EQ(text(base() + ".DEU", 7, &kind),
            "The message with the code 7 does not exist in the file " + base() + ".ENU");
  EXPECT_EQ(kind, MsgTextMissing);
  // 4294967295 is the largest 32-bit code. It must appear unsigned in the message, not as -1.
  EXPECT_EQ(text(base() + ".ENU", 4294967295u),
            "The message with the code 4294967295 does not exist in the file " + base() + ".ENU");
}

TEST_F(MessageFiles, ClientLanguageChoosesTheFile) {
  write("Tool.ENU", "1=\"one\"\r\n");
  write("Tool.SVE", "1=\"ett\"\r\n");
  EXPECT_EQ(text(base(), 1), "one");
  ASSERT_EQ(VEKmsgSetClientLang("SVE"), -1);
  EXPECT_EQ(text(base(), 1), "ett");
  EXPECT_EQ(cp::wideToAnsi(VEKmsgGetClientMsgW(cp::ansiToWide(base()).c_str(), 1, 0, nullptr)), "ett");
  // Without a client the user's language counts.
  EXPECT_STREQ(VEKmsgTaskGetClientMsg(0, base().c_str(), 1, 0, nullptr), "one");
  VEKmsgSetClientLang("");
}

TEST_F(MessageFiles, HexadecimalAndDecimalNamesAreOneCodeAndOtherNamesAreIgnored) {
  // 0x1F is 31, so the first two entries name the same code and the later one counts. 0X20 is 32,
  // which shows that the upper-case prefix is read as well.
  write("Tool.ENU", "0x1F=\"hex\"\r\n31=\"decimal\"\r\n31a=\"no\"\r\nx1=\"no\"\r\n0X20=\"upper\"\r\n");
  EXPECT_EQ(text(base(), 31), "decimal");
  EXPECT_EQ(text(base(), 32), "upper");
  EXPECT_STREQ(_VEKmsgGetClientMsgOld(base().c_str(), 0x1001F, 0, nullptr), "decimal");
}

TEST_F(MessageFiles, VerifiedTextsNeedTheirCheckValue) {
  // Text 5 has its matching value in entry 6. Text 7 is followed by 1234, which is not its check
  // value, and text 9 has no entry 10 at all.
  write("Tool.DEU", "5=\"gut\"\r\n" + checkEntry(6, u"gut") + "7=\"falsch\"\r\n8=\"1234\"\r\n9=\"ohne\"\r\n");
  write("Tool.ENU", "7=\"english seven\"\r\n" + checkEntry(8, u"english seven"));
  int32_t kind = -1;
  EXPECT_EQ(text(base() + ".DEU", 5, &kind, MsgTextVerify), "gut");
  EXPECT_EQ(kind, MsgTextFound);
  // The German text 7 fails its check and is treated as if it were lacking, so the English text 7,
  // vouched for by entry 8, takes its place.
  EXPECT_EQ(text(base() + ".DEU", 7, &kind, MsgTextVerify), "english seven");
  EXPECT_EQ(kind, MsgTextFoundEnglish);
  EXPECT_EQ(text(base() + ".DEU", 9, &kind, MsgTextVerify).find("The message with the code 9"), 0u);
  // Without the verify flag the same entry is returned, so the check alone held it back.
  EXPECT_EQ(text(base() + ".DEU", 9, &kind), "ohne");
}

TEST_F(MessageFiles, OneChangedUnitChangesTheCheckValue) {
  const uint32_t value = rt::messageCheckValue(u"All rights reserved.");
  EXPECT_EQ(value, rt::messageCheckValue(u"All rights reserved."));
  EXPECT_LT(value, 0x80000000u);
  // The last variant replaces 'd' (0x64) by U+0164, whose low byte is also 0x64. A hash over low
  // bytes alone would miss that change.
  for (std::u16string changed : {u"All rights reserved!", u"all rights reserved.", u"All rights reserve\u0164."})
    EXPECT_NE(rt::messageCheckValue(changed), value) << cp::utf16ToUtf8(changed);
  // Only the high byte of one unit differs.
  EXPECT_NE(rt::messageCheckValue(u"\u0141"), rt::messageCheckValue(u"\u0041"));
}

TEST_F(MessageFiles, ProductTextsPassTheirChecksWithTheLibrarysKey) {
  for (uint32_t code : {20u, 40u, 42u, 44u, 46u, 48u}) {
    int32_t kind = -1;
    const std::string t = VEKmsgGetClientMsg("Prod:\\System\\Standard", code, MsgTextVerify, &kind);
    EXPECT_EQ(kind, MsgTextFound) << code << ": " << t;
  }
  // The path is written in lower case here and capitalised above; both must lead to the same file.
  EXPECT_STREQ(VEKmsgGetClientMsg("Prod:\\system\\standard", 121, 0, nullptr), "@d seconds");
  EXPECT_STREQ(VEKmsgGetClientMsg("Prod:\\System\\VekFile", 57, 0, nullptr), "The file '@Object'");
}

TEST_F(MessageFiles, CheckKeyComesFromTheMachineSettings) {
  // The setting has to be in place before anything in the process asks for the key, since the key
  // is read at first use and then kept.
  std::ofstream(std::string(std::getenv("VEK_MACHINE_FOLDER")) + "/Morvane.ini")
      << "[VEKlib]\r\nMessageCheckKey=000102030405060708090A0B\r\n";
  const uint8_t* key = rt::messageCheckKey();
  // The digits 00, 01 and so on up to 0B give the bytes 0 to 11, so each byte equals its index.
  for (size_t i = 0; i < rt::kMessageCheckKeySize; ++i) EXPECT_EQ(key[i], i);
  int32_t kind = -1;
  VEKmsgGetClientMsg("Prod:\\System\\Standard", 48, MsgTextVerify, &kind);
  // The check values in the product's file were made with the library's own key. Under another key
  // they no longer match, and the text counts as missing.
  EXPECT_EQ(kind, MsgTextMissing);
}

TEST_F(MessageFiles, KeySettingThatIsNotAKeyIsReportedAndTheLibrarysKeyUsed) {
  // The scripted box must exist before the lookup, which reports the bad setting in a message box.
  // "0001" has 4 digits where 24 are needed.
  testkit::ScriptedMessageBox boxes(kIdOk);
  std::ofstream(std::string(std::getenv("VEK_MACHINE_FOLDER")) + "/Morvane.ini")
      << "[VEKlib]\r\nMessageCheckKey=0001\r\n";
  int32_t kind = -1;
  VEKmsgGetClientMsg("Prod:\\System\\Standard", 48, MsgTextVerify, &kind);
  EXPECT_EQ(kind, MsgTextFound);
  EXPECT_TRUE(boxes.sawText("The setting MessageCheckKey of the section [VEKlib]"));
}

TEST_F(MessageFiles, FileIsReadOnceAndTheThirtyFirstFileReusesTheOldestCache) {
  write("F0.ENU", "1=\"first\"\r\n");
  EXPECT_EQ(text(base("F0"), 1), "first");
  write("F0.ENU", "1=\"changed\"\r\n");
  EXPECT_EQ(text(base("F0"), 1), "first");  // loaded once per process
  // F1 to F29 join F0, which makes thirty files in the cache.
  for (int i = 1; i < 30; ++i) {
    write("F" + std::to_string(i) + ".ENU", "1=\"" + std::to_string(i) + "\"\r\n");
    EXPECT_EQ(text(base("F" + std::to_string(i)), 1), std::to_string(i));
  }
  EXPECT_EQ(text(base("F0"), 1), "first");  // thirty files fit
  write("F30.ENU", "1=\"thirty\"\r\n");
  // F30 takes the place of F0 although F0 was read just before. What counts is thus the order of
  // loading, not the last use.
  EXPECT_EQ(text(base("F30"), 1), "thirty");
  EXPECT_EQ(text(base("F0"), 1), "changed");  // its cache went to F30: read anew
}

TEST_F(MessageFiles, FileWithoutTheSectionOrMissingGivesNothing) {
  // The file exists and has an entry 1, but under another section name, so the lookup must end as
  // it does for a file that is absent.
  std::ofstream(folder() + "/Other.ENU") << "[Texts]\r\n1=\"x\"\r\n";
  int32_t kind = -1;
  EXPECT_EQ(text(base("Other"), 1, &kind).find("The message with the code 1 does not exist"), 0u);
  EXPECT_EQ(text(base("Absent"), 1, &kind).find("The message with the code 1 does not exist"), 0u);
  EXPECT_EQ(kind, MsgTextMissing);
}

TEST(BakeString, ReplacesEveryOccurrenceAndGoesOnAfterTheValue) {
  const struct {
    const char* text;
    const char* placeholder;
    const char* value;
    const char* expected;
  } cases[] = {
      {"@Object is @Object", "@Object", "x.ini", "x.ini is x.ini"},
      {"a @X b", "@X", "@X@X", "a @X@X b"},  // a value holding the placeholder ends
      {"@pla:@ela", "@pla", "12", "12:@ela"},
      {"no place", "@Object", "v", "no place"},
      {"keep", "", "v", "keep"},
      {"@Reason", "@Reason", "", ""},
  };
  // In the second case, "a @X b" becomes "a @X@X b" and the search goes on at " b". Searching the
  // inserted value again would never come to an end.
  for (const auto& c : cases) EXPECT_STREQ(VEKmsgBakeString(c.text, c.placeholder, c.value), c.expected) << c.text;
  EXPECT_EQ(std::u16string(VEKmsgBakeStringW(u"@d \u00e5r @d", u"@d", u"@d1")), u"@d1 \u00e5r @d1");
  // The text may come from the same result slot as the result.
  const char* fetched = VEKmsgBakeString("@Object cannot be opened.", "@Object", "The file 'a'");
  EXPECT_STREQ(VEKmsgBakeString(fetched, "'a'", "'b'"), "The file 'b' cannot be opened.");
}

TEST_F(MessageFiles, InstalledLanguagesAreListedByLocaleId) {
  write("Tool.ENU", "");
  write("Tool.DEU", "");
  // XYZ is not a language extension and must not be counted; Other.SVE below has a valid one but
  // belongs to another base name.
  write("Tool.XYZ", "");
  write("Other.SVE", "");
  int32_t lcids[4] = {};
  int32_t count = 4;
  EXPECT_EQ(VEKmsgGetAllLangFilesLCID(base().c_str(), lcids, &count), -1);
  ASSERT_EQ(count, 2);
  // The order in which files are found is not part of the contract, so the two ids are sorted
  // before they are compared.
  std::sort(lcids, lcids + 2);
  EXPECT_EQ(lcids[0], 0x407);
  EXPECT_EQ(lcids[1], 0x409);
  // With room for one id the call still reports two, which tells a caller how large the array has
  // to be.
  count = 1;
  EXPECT_EQ(VEKmsgGetAllLangFilesLCIDW(cp::ansiToWide(base()).c_str(), lcids, &count), -1);
  EXPECT_EQ(count, 2);
  count = 4;
  EXPECT_EQ(VEKmsgGetAllLangFilesLCID(base("None").c_str(), lcids, &count), 0);
  EXPECT_EQ(count, 0);
}
