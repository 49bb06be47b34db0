// Character sets, identifiers and reserved words.
#include <gtest/gtest.h>

#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "text/identifier_tables.h"
#include "vekglib/codepages.h"
#include "vekglib/identifiers.h"

using namespace vek;

namespace {

// Checks character sets, the letter tables built from a code page, and the identifier tests that
// rest on both. Tables are built for 1252 and 1251 side by side, so the same text can be accepted
// under one page and refused under the other. The narrow and wide forms of a check are fed the
// same names and must agree. The exports take no table, so the Cyrillic case for them runs in a
// host process of its own.
int countBytes(const CCharSet256& set) {
  int n = 0;
  for (unsigned c = 0; c < 256; ++c) n += set.Contains(c);
  return n;
}

}  // namespace

TEST(CharSets, FindInTexts) {
  const CCharSet256 separators("\\:");
  const char* path = "C:\\a\\b";
  // In C:\a\b the separators stand at offsets 1, 2 and 4, so the last one is at 4 and the first is
  // the colon at 1.
  EXPECT_EQ(separators.FindLastIn(path), path + 4);
  EXPECT_EQ(separators.FindFirstIn(path), path + 1);
  const char* mixed = ":\\x";
  EXPECT_EQ(separators.FindFirstNotIn(mixed), mixed + 2);
  EXPECT_EQ(separators.FindFirstIn("abc"), nullptr);
  // A null text gives null, the same answer as a text without a match.
  EXPECT_EQ(separators.FindLastIn(nullptr), nullptr);
  EXPECT_EQ(separators.FindFirstIn(nullptr), nullptr);
  EXPECT_TRUE(separators.Contains('\\' + 0x100));  // only the low 8 bits count
  EXPECT_FALSE(separators.Complement().Contains(':'));
  EXPECT_TRUE(separators.UnionCopy(CCharSet256("/")).Contains('/'));
  // UnionCopy returned a new set; the slash must not have entered the original.
  EXPECT_FALSE(separators.Contains('/'));
  CCharSet256 high;
  high.Add(0xE4);
  // 0xE4 is 228 = 7 * 32 + 4, hence bit 4 of word 7.
  EXPECT_EQ(high.words()[7], 1u << 4);  // byte c is bit c mod 32 of word c / 32

  CWideCharSet wide;
  wide.FromChars(u"\u0416x");
  const char16_t* text = u"ab\u0416";
  EXPECT_EQ(wide.FindFirstIn(text), text + 2);
  EXPECT_TRUE(wide.Contains(u'x'));
  EXPECT_FALSE(wide.Contains(u'\u0417'));
}

TEST(Identifiers, LetterTablePerCodePage) {
  const IdentifierTables western = buildIdentifierTables(1252);
  const IdentifierTables cyrillic = buildIdentifierTables(1251);
  // 52 ASCII letters, 54 Latin-1 letters, 90 Cyrillic letters.
  EXPECT_EQ(countBytes(western.letters), 52 + 54);
  EXPECT_EQ(countBytes(cyrillic.letters), 52 + 90);
  // Eleven more bytes may stand in an identifier without being letters; the accepted names below
  // show digits and the underscore among them.
  EXPECT_EQ(countBytes(western.identifierChars), 52 + 54 + 11);
  EXPECT_TRUE(western.wideLetters.Contains(u'\u00E4'));
  EXPECT_FALSE(western.wideLetters.Contains(u'\u0416'));
  EXPECT_TRUE(cyrillic.wideLetters.Contains(u'\u0416'));
  EXPECT_FALSE(cyrillic.wideLetters.Contains(u'\u0430'));  // not in the table
  EXPECT_FALSE(cyrillic.wideLetters.Contains(u'\u0406'));
}

TEST(Identifiers, WesternCodePage) {
  const IdentifierTables t = buildIdentifierTables(1252);
  // A name must begin with a letter, so 1x and _x fail although both characters are fine further
  // on. Reserved words are refused in any mix of case, but only as the whole name: EndIf fails
  // while EndIf2 passes.
  struct {
    const char16_t* text;
    bool identifier;
  } cases[] = {
      {u"Z\u00E4hler_1", true}, {u"1x", false},    {u"_x", false},         {u"\u00FF", false},
      {u"a b", false},          {u"", false},      {u"y", true},           {u"\u00C5sa", true},
      {u"EndIf", false},        {u"endif", false}, {u"Byval", false},      {u"BYVAL", false},
      {u"EndIf2", true},        {u"X", false},     {u"ParamArray", false}, {u"Wend2", true},
  };
  for (const auto& c : cases) {
    // Converting with the page the table was built for keeps both overloads looking at the same
    // characters.
    const std::string narrow = cp::toNarrow(c.text, 1252);
    EXPECT_EQ(checkIdentifier(std::string_view(narrow), t), c.identifier) << narrow;
    EXPECT_EQ(checkIdentifier(std::u16string_view(c.text), t), c.identifier) << narrow;
  }
}

TEST(Identifiers, CyrillicCodePage) {
  const IdentifierTables t = buildIdentifierTables(1251);
  // Seven letters, one byte each in 1251; the narrow check below therefore sees seven bytes.
  const std::u16string counter = u"\u0421\u0447\u0451\u0442\u0447\u0438\u043A";  // Счётчик
  EXPECT_TRUE(checkIdentifier(std::u16string_view(counter), t));
  EXPECT_TRUE(checkIdentifier(std::string_view(cp::toNarrow(counter, 1251)), t));
  EXPECT_FALSE(checkIdentifier(std::u16string_view(u"\u0430"), t));
  EXPECT_FALSE(checkIdentifier(std::u16string_view(u"Z\u00E4hler"), t));  // ä is not in 1251
  // Under 1252 the same Cyrillic text is no identifier.
  EXPECT_FALSE(checkIdentifier(std::u16string_view(counter), buildIdentifierTables(1252)));
}

TEST(Identifiers, ReservedWordKinds) {
  // The kinds separate words reserved in one language from those reserved in both; 0 means the
  // word is free to use.
  EXPECT_EQ(reservedWordKind("endloop"), kControllerWord);
  EXPECT_EQ(reservedWordKind("paramarray"), kScriptWord);
  EXPECT_EQ(reservedWordKind("if"), kBothLanguagesWord);
  EXPECT_EQ(reservedWordKind("xor"), kBothLanguagesWord);
  EXPECT_EQ(reservedWordKind("Counter"), 0);
}

TEST(Identifiers, Exports) {
  EXPECT_EQ(VEKlibCheckIdentifierA("Z\xE4hler_1"), -1);
  EXPECT_EQ(VEKlibCheckIdentifierA("EndIf"), 0);
  EXPECT_EQ(VEKlibCheckIdentifierA(nullptr), 0);
  EXPECT_EQ(VEKlibCheckIdentifierW(u"Z\u00E4hler_1"), -1);
  // The span counts leading identifier characters and stops at the first other one, here the plus
  // sign at offset 3. It does not ask whether the part is a valid name.
  EXPECT_EQ(VEKlibSpanIdentifierA("abc+1"), 3);
  EXPECT_EQ(VEKlibSpanIdentifierA("abc"), 3);
  EXPECT_EQ(VEKlibSpanIdentifierA("+abc"), 0);
  EXPECT_EQ(VEKlibSpanIdentifierA(""), 0);
  EXPECT_EQ(VEKlibSpanIdentifierW(u"ab_9 x"), 4);

  // A BSTR carries its length and may hold null characters.
  BSTR withNull = bstrAlloc(std::u16string_view(u"ab\0cd", 5));
  // The span ends at the null at offset 2, but the check covers all five characters and so refuses
  // the name.
  EXPECT_EQ(VEKlibSpanIdentifierBSTR(withNull), 2);
  EXPECT_EQ(VEKlibCheckIdentifierBSTR(withNull), 0);
  bstrFree(withNull);
  BSTR name = bstrAlloc(u"Z\u00E4hler_1");
  EXPECT_EQ(VEKlibCheckIdentifierBSTR(name), -1);
  // The span of a BSTR counts characters: Z, a-umlaut, h, l, e, r, the underscore and 1 make 8.
  EXPECT_EQ(VEKlibSpanIdentifierBSTR(name), 8);
  bstrFree(name);
  BSTR reserved = bstrAlloc(u"byval");
  EXPECT_EQ(VEKlibCheckIdentifierBSTR(reserved), 0);
  bstrFree(reserved);
  EXPECT_EQ(VEKlibCheckIdentifierBSTR(nullptr), 0);
}

TEST(Identifiers, ProcessWithCyrillicAnsiCodePage) {
  testkit::IsolatedMachine machine;
  // The page is given through the environment of the new process, which leaves the page of the
  // test process alone.
  testkit::HostProcess host(machine, {{"VEK_ANSI_CODEPAGE", "1251"}});
  EXPECT_EQ(host.command("ansipage"), "1251");
  // The command takes UTF-8; the last number of the answer is 7, one for each letter and not for
  // each of the 14 bytes.
  EXPECT_EQ(host.command("identifier \xD0\xA1\xD1\x87\xD1\x91\xD1\x82\xD1\x87\xD0\xB8\xD0\xBA"), "-1 -1 7");  // Счётчик
  EXPECT_EQ(host.command("identifier \xD0\xB0"), "0 0 0");  // а (U+0430)
  // Being reserved fails both checks but does not shorten the span, which still covers all 5
  // letters.
  EXPECT_EQ(host.command("identifier Byval"), "0 0 5");
}
