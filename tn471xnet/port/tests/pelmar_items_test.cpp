// The port object's items: the getters and setters of every family, the guards, the label form,
// the list a reply brings and what Empty keeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "port/item_list.h"
#include "port/pelmar.h"
#include "tn471xnet/net_utils.h"

using namespace vek::tn471x;

namespace {

// Item lists are written in hex as tag, length and value: 06023412 is tag 06, length 2, bytes 34
// 12. An unpaired last digit is dropped.
std::string bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

/// A port made from a reply's item list.
struct Port {
  explicit Port(const std::string& itemsHex = "") : p(new CPelmar(tn471xModule(), nullptr)) {
    p->MergeReply({0x7F000001, 1}, bytes(itemsHex), false, false);
  }
  ~Port() { p->Release(); }
  bool has(uint8_t tag) const { return p->items().count(tag) != 0; }
  // An absent item and an empty one both give an empty text; only has() tells them apart.
  std::string item(uint8_t tag) const { return has(tag) ? p->items().at(tag) : std::string(); }
  CPelmar* operator->() const { return p; }
  CPelmar* p;
};

// Takes over b; the text is copied before the free because the view points into it.
std::u16string take(BSTR b) {
  std::u16string s(vek::bstrView(b));
  vek::bstrFree(b);
  return s;
}

/// Calls a text setter with `value`.
HRESULT put(HRESULT (CPelmar::*setter)(BSTR), CPelmar* p, std::u16string_view value) {
  // The string is freed right after the call, so a setter must copy what it stores.
  BSTR b = vek::bstrAlloc(value);
  const HRESULT r = (p->*setter)(b);
  vek::bstrFree(b);
  return r;
}

std::u16string get(HRESULT (CPelmar::*getter)(BSTR*), CPelmar* p, HRESULT* result = nullptr) {
  BSTR b = nullptr;
  const HRESULT r = (p->*getter)(&b);
  if (result) *result = r;
  return take(b);
}

}  // namespace

TEST(PelmarItems, NumbersReadInTheirTagsByteOrderAndAbsentOnesGiveTheirDefault) {
  // The byte order belongs to the tag: 34 12 under tag 06 and 12 34 under tag 04 both read as
  // 0x1234. The default belongs to the getter: -1 for get_ASMModel, 0 for get_Subtype.
  struct Case {
    const char* items;
    HRESULT (CPelmar::*getter)(int16_t*);
    int16_t value;
    HRESULT result;
  } cases[] = {
      {"06023412", &CPelmar::get_VEKrealModel, 0x1234, VEK_S_OK},
      {"04021234", &CPelmar::get_Subtype, 0x1234, VEK_S_OK},
      {"20021234", &CPelmar::get_Type, 0x1234, VEK_S_OK},
      {"21021234", &CPelmar::get_HardwareVariant, 0x1234, VEK_S_OK},
      {"23023412", &CPelmar::get_VEKrealFeatures, 0x1234, VEK_S_OK},
      {"07023412", &CPelmar::get_ASMModel, 0x1234, VEK_S_OK},
      {"", &CPelmar::get_ASMModel, -1, VEK_S_FALSE},
      {"", &CPelmar::get_Subtype, 0, VEK_S_FALSE},
      {"0403123456", &CPelmar::get_Subtype, 0, VEK_S_FALSE},  // another length counts as absent
  };
  for (const Case& c : cases) {
    Port port(c.items);
    // 99 is neither a value nor a default of the table, so a getter that leaves its output
    // untouched fails, also where it answers VEK_S_FALSE.
    int16_t v = 99;
    EXPECT_EQ((port.p->*c.getter)(&v), c.result) << c.items;
    EXPECT_EQ(v, c.value) << c.items;
  }
  // Four-byte items have their most significant byte first: 00 00 AB CD gives 0xABCD.
  Port port(
      "05040000ABCD"
      "24040000000100040000000C");
  int32_t v = 0;
  EXPECT_EQ(port->get_Features(&v), VEK_S_OK);
  EXPECT_EQ(v, 0xABCD);
  EXPECT_EQ(port->get_FirmFeatures(&v), VEK_S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(port->get_FoundOnIF(&v), VEK_S_OK);
  EXPECT_EQ(v, 12);
}

TEST(PelmarItems, TextsOfTheReadFamilies) {
  // The tag decides how a value is read. The serial ends at its first zero byte, so the 58 behind
  // it is dropped; tag 72 holds labels, each behind its length, with a zero at the end; tag 7A
  // holds Base64. VEK_S_OK with no text means an item that is there but empty.
  struct Case {
    const char* items;
    HRESULT (CPelmar::*getter)(BSTR*);
    std::u16string text;
    HRESULT result;
  } cases[] = {
      {"220401020304", &CPelmar::get_PromVersion, u"1.2-3-04", VEK_S_OK},
      {"", &CPelmar::get_PromVersion, u"", VEK_S_FALSE},
      {"0106000A0B0C0D0E", &CPelmar::get_EthernetMAC, u"000A0B0C0D0E", VEK_S_OK},
      {"02084142313233340058", &CPelmar::get_Serial, u"AB1234", VEK_S_OK},
      {"40040A000005", &CPelmar::get_RunningIP, u"10.0.0.5", VEK_S_OK},
      {"600400000000", &CPelmar::get_ConfIP, u"", VEK_S_FALSE},  // all zeros counts as absent
      {"6600", &CPelmar::get_ControllerName, u"", VEK_S_OK},
      {"6603C3A978", &CPelmar::get_ControllerName, u"\u00e9x", VEK_S_OK},
      {"7A0864584E6C63673D3D", &CPelmar::get_MailUser, u"user", VEK_S_OK},
      {"7404C0A80001", &CPelmar::get_MainComputer1, u"192.168.0.1", VEK_S_OK},
      {"72050361626300", &CPelmar::get_MainComputer1, u"abc", VEK_S_OK},
      {"7203066162", &CPelmar::get_MainComputer1, u"", VEK_E_FAIL},  // a label that overruns
  };
  for (const Case& c : cases) {
    Port port(c.items);
    HRESULT r = 0;
    EXPECT_EQ(get(c.getter, port.p, &r), c.text) << c.items;
    EXPECT_EQ(r, c.result) << c.items;
  }
}

TEST(PelmarItems, SettersStoreRemoveAndRefuseAsTheirFamilySays) {
  {
    Port port;
    // One property has two tags: a dotted address is stored as four bytes under 0x74, a host name
    // in label form under 0x72. Storing one removes the other, so the getter finds just one of
    // them.
    EXPECT_EQ(put(&CPelmar::put_MainComputer1, port.p, u"10.0.0.5"), VEK_S_OK);
    EXPECT_EQ(port.item(0x74), bytes("0A000005"));
    EXPECT_FALSE(port.has(0x72));
    EXPECT_EQ(put(&CPelmar::put_MainComputer1, port.p, u"srv.local"), VEK_S_OK);
    EXPECT_EQ(port.item(0x72), bytes("03737276056C6F63616C00"));
    EXPECT_FALSE(port.has(0x74));
    EXPECT_EQ(get(&CPelmar::get_MainComputer1, port.p), u"srv.local");
  }
  {
    Port port("60040A00000561040A000000");
    EXPECT_EQ(put(&CPelmar::put_ConfIP, port.p, u""), VEK_S_FALSE);
    EXPECT_FALSE(port.has(0x60));
    // A mask cannot be a name. The refusal still removes the old item, so the failed call does
    // change the port.
    EXPECT_EQ(put(&CPelmar::put_ConfMask, port.p, u"host.x"), VEK_E_FAIL);
    EXPECT_FALSE(port.has(0x61));
    EXPECT_EQ(put(&CPelmar::put_ConfMask, port.p, u"255.255.0.0"), VEK_S_OK);
    EXPECT_EQ(port.item(0x61), bytes("FFFF0000"));
  }
  {
    Port port("69020000");
    // PLA is the first byte of item 0x69 and ELA the second. When both are zero the item is
    // removed and the setter answers VEK_S_FALSE.
    EXPECT_EQ(port->put_PLA(0), VEK_S_FALSE);
    EXPECT_FALSE(port.has(0x69));
    EXPECT_EQ(port->put_PLA(0), VEK_S_FALSE);
    EXPECT_FALSE(port.has(0x69));  // nothing is made for a 0
    EXPECT_EQ(port->put_ELA(7), VEK_S_OK);
    EXPECT_EQ(port.item(0x69), bytes("0007"));
    // Setting one byte must keep the other: 00 07 becomes 03 07.
    EXPECT_EQ(port->put_PLA(3), VEK_S_OK);
    uint8_t pla = 0, ela = 0;
    EXPECT_EQ(port->get_PLA(&pla), VEK_S_OK);
    EXPECT_EQ(port->get_ELA(&ela), VEK_S_OK);
    EXPECT_EQ(pla, 3);
    EXPECT_EQ(ela, 7);
  }
  {
    Port port;
    // Each character takes two bytes in UTF-8, 600 in all. The 254 bytes kept are 127 whole
    // characters; a 255th would be half of one.
    const std::u16string long300(300, u'\u00e9');
    EXPECT_EQ(put(&CPelmar::put_ControllerDesc, port.p, long300), VEK_S_OK);
    EXPECT_EQ(port.item(0x67).size(), 254u);  // cut at a character boundary
    EXPECT_EQ(port->put_UseDHCP(VARIANT_TRUE), VEK_S_OK);
    EXPECT_EQ(port.item(0x6A), bytes("01"));
  }
}

TEST(PelmarItems, PasswordsNeedThePortsFeatureBitAndMailSettingsItsFirmwareBit) {
  {
    // Item 23 has its low byte first, so this is 0x0008, while the port below has 0x0010, the bit
    // the passwords need. Without item 24 the mail setting answers VEK_E_FAIL, the passwords only
    // VEK_S_FALSE.
    Port port("23020800");
    EXPECT_EQ(put(&CPelmar::put_Password1, port.p, u"secret"), VEK_S_FALSE);
    EXPECT_FALSE(port.has(0x6C));
    EXPECT_EQ(port->put_PasswordLock(VARIANT_TRUE), VEK_S_FALSE);
    EXPECT_FALSE(port.has(0x6B));
    EXPECT_EQ(put(&CPelmar::put_MailUser, port.p, u"user"), VEK_E_FAIL);
    EXPECT_FALSE(port.has(0x7A));
  }
  {
    Port port(
        "23021000"
        "240400000001");
    EXPECT_EQ(put(&CPelmar::put_Password1, port.p, u"secret"), VEK_S_OK);
    EXPECT_EQ(port.item(0x6C), "secret");
    EXPECT_EQ(put(&CPelmar::put_MailUser, port.p, u"user"), VEK_S_OK);
    EXPECT_EQ(port.item(0x7A), "dXNlcg==");
    EXPECT_EQ(get(&CPelmar::get_MailUser, port.p), u"user");
  }
}

TEST(PelmarItems, TextsThatDoNotFitAnItemAreRefused) {
  Port port("240400000001");
  ASSERT_EQ(put(&CPelmar::put_MailPassword, port.p, u"old"), VEK_S_OK);
  // 192 bytes become 256 Base64 characters: more than an item holds; the old one stays.
  EXPECT_EQ(put(&CPelmar::put_MailPassword, port.p, std::u16string(192, u'p')), VEK_S_FALSE);
  EXPECT_EQ(get(&CPelmar::get_MailPassword, port.p), u"old");
  // 189 bytes are 63 groups of three and give 252 characters. One byte more would already need
  // 256.
  EXPECT_EQ(put(&CPelmar::put_MailPassword, port.p, std::u16string(189, u'p')), VEK_S_OK);

  // Stored first to show the difference from the password: a refused server name removes the old
  // item instead of keeping it.
  ASSERT_EQ(put(&CPelmar::put_MailServer, port.p, u"mail.example"), VEK_S_OK);
  // Two dots in a row leave an empty label; a whole form over 255 bytes does not fit.
  EXPECT_EQ(put(&CPelmar::put_MailServer, port.p, u"mail..example"), VEK_S_FALSE);
  EXPECT_FALSE(port.has(0x77));
  const std::u16string part(100, u'a');
  // Three labels of 100 bytes, each with its length byte, and the closing zero make 304 bytes.
  EXPECT_EQ(put(&CPelmar::put_MailServer, port.p, part + u"." + part + u"." + part), VEK_S_FALSE);
  EXPECT_FALSE(port.has(0x77));
  // A label longer than the reader takes back is not written.
  EXPECT_EQ(put(&CPelmar::put_MailServer, port.p, std::u16string(201, u'a')), VEK_S_FALSE);
  EXPECT_FALSE(port.has(0x77));
  // 200 is the longest label taken; the whole form is 1 + 200 + 1 + 1 + 1 = 204 bytes.
  EXPECT_EQ(put(&CPelmar::put_MailServer, port.p, std::u16string(200, u'a') + u".b"), VEK_S_OK);
  EXPECT_EQ(get(&CPelmar::get_MailServer, port.p), std::u16string(200, u'a') + u".b");
  EXPECT_EQ(put(&CPelmar::put_MailServer, port.p, std::u16string(200, u'a') + u"." + std::u16string(60, u'b')),
            VEK_S_FALSE);  // 263 bytes in all
}

TEST(PelmarItems, AReplysListLoadsWholeOrNotAtAll) {
  Port twice("660161660162");
  EXPECT_EQ(twice.item(0x66), "b");
  // The second item claims five bytes and has two. The good item 66 in front of it is discarded as
  // well, so no half-read reply is left in the port.
  Port overrun("66016106056162");
  EXPECT_TRUE(overrun->items().empty());
  VARIANT_BOOL valid = VARIANT_TRUE;
  EXPECT_EQ(overrun->get_IsValid(&valid), VEK_S_OK);
  EXPECT_EQ(valid, VARIANT_FALSE);
  VARIANT_BOOL local = VARIANT_TRUE;
  EXPECT_EQ(overrun->get_IsLocal(&local), VEK_S_FALSE);
}

TEST(PelmarItems, EmptyKeepsIdentityAndRunningStateOnly) {
  Port port(
      "000400000001"
      "0106001122334455"
      "450401020304"
      "460401010101"
      "6001AA"
      "FD0100"
      "FE0100");
  VARIANT_BOOL empty = VARIANT_TRUE;
  EXPECT_EQ(port->get_IsEmpty(&empty), VEK_S_OK);
  EXPECT_EQ(empty, VARIANT_FALSE);
  EXPECT_EQ(port->Empty(), VEK_S_OK);
  // Tags are printed in decimal: 69 is 0x45, not 0x69. The three items kept do not stop
  // get_IsEmpty from answering true afterwards.
  std::string tags;
  for (const auto& [tag, value] : port->items()) tags += std::to_string(tag) + " ";
  EXPECT_EQ(tags, "0 1 69 ");
  EXPECT_EQ(port->get_IsEmpty(&empty), VEK_S_OK);
  EXPECT_EQ(empty, VARIANT_TRUE);
}

TEST(PelmarItems, DumpsOfAnItemListMaskItsSecrets) {
  const std::string list = bytes("6602414270037077647A0264587B01787801AB");
  // A masked item shows its tag and length but no byte of its value: 70 03 70 77 64 becomes
  // 70:*(3).
  const std::string dump = DumpItems(list);
  EXPECT_EQ(dump, "66:4142 70:*(3) 7A:*(2) 7B:*(1) 78:AB");
  EXPECT_EQ(dump.find("707764"), std::string::npos);
  EXPECT_EQ(DumpItems(bytes("660541")), "(malformed)");
}
