// The configuration block of a first-generation board, built from the properties, and the rules
// of the properties themselves.
#include <gtest/gtest.h>

#include <cstring>

#include "firstgen/tests/firstgen_support.h"
#include "testkit/scripted_message_box.h"

using namespace vek;
using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

// Checks the board's configuration block byte by byte after setting properties, and then the
// properties' own rules: refused values, defaults, constants and the behaviour without a network.
// Most tests make a new object, set values through the COM-style methods, call BuildBlock and
// compare block() with fixed offsets. The block has a fixed header up to byte 66, then the route
// table, the master table and the zero-ended texts, to which the header and tables point by 16-bit
// offsets. The helpers copy values out byte by byte, so an odd offset does no harm; at16 needs two
// bytes at the position given.
uint16_t at16(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

std::string textAt(const std::vector<uint8_t>& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at));
}

std::u16string get(CConfig* c, HRESULT (CConfig::*m)(BSTR*)) { return getText(c, m); }

}  // namespace

// With nothing set, the block is 66 header bytes, two empty tables of 4 bytes each and two empty
// texts of one zero byte each: 66 + 4 + 4 + 1 + 1 = 76.
TEST(ConfigBlock, ANewObjectGivesTheSmallestBlock) {
  Config c;
  ASSERT_TRUE(c->BuildBlock());
  const std::vector<uint8_t> b = c->block();
  ASSERT_EQ(b.size(), 76u);
  // After the two leading bytes comes the total length, 0x4C = 76 with the low byte first, then
  // the DHCP mode, which starts as 2.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 6), (std::vector<uint8_t>{0xA5, 0x5A, 0x4C, 0x00, 0x02, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.begin() + 16), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x00}));
  // The baud rate as 32 bits, low byte first: 0x2580 = 9600.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 32, b.begin() + 36), (std::vector<uint8_t>{0x80, 0x25, 0x00, 0x00}));
  // Empty names still have a place: the host name's zero byte is at 74 and the domain's at 75,
  // right behind the tables at 66 and 70.
  EXPECT_EQ(at16(b, 36), 74);
  EXPECT_EQ(at16(b, 38), 75);
  EXPECT_EQ(at16(b, 54), 66);
  EXPECT_EQ(at16(b, 56), 70);
  for (size_t i : {42u, 50u, 58u, 64u, 66u, 68u, 70u, 72u, 74u, 75u}) EXPECT_EQ(b[i], 0) << i;
}

// Each property gets a value different from its default, so a field left unwritten or put at a
// wrong offset shows up. Addresses are expected in the order they are written, numbers with the
// low byte first.
TEST(ConfigBlock, ThePropertiesStandInTheHeader) {
  Config c;
  EXPECT_EQ(putText(c.object, &CConfig::put_IP_addr, u"10.1.2.3"), VEK_S_OK);
  EXPECT_EQ(putText(c.object, &CConfig::put_DefGW1, u"10.1.2.1"), VEK_S_OK);
  EXPECT_EQ(putText(c.object, &CConfig::put_DNSserver2, u"10.9.9.9"), VEK_S_OK);
  EXPECT_EQ(c->put_PLA(17), VEK_S_OK);
  EXPECT_EQ(c->put_ELA(255), VEK_S_OK);
  EXPECT_EQ(c->put_DHCP(0), VEK_S_OK);
  EXPECT_EQ(c->put_Port(3), VEK_S_OK);
  EXPECT_EQ(c->put_baud(115200), VEK_S_OK);
  ASSERT_TRUE(c->BuildBlock());
  const std::vector<uint8_t> b = c->block();
  EXPECT_EQ(at16(b, 4), 0);
  EXPECT_EQ(b[6], 17);
  EXPECT_EQ(b[7], 255);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 12), (std::vector<uint8_t>{10, 1, 2, 3}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 20), (std::vector<uint8_t>{10, 1, 2, 1}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 28, b.begin() + 32), (std::vector<uint8_t>{10, 9, 9, 9}));
  EXPECT_EQ(at16(b, 40), 3);
  uint32_t baud = 0;
  std::memcpy(&baud, b.data() + 32, 4);
  EXPECT_EQ(baud, 115200u);
}

// Traces the whole layout with two routes and one master. The tables come first, then the texts in
// the order host, domain, routes, masters, so each expected offset is the previous one plus that
// text's length and its zero byte.
TEST(ConfigBlock, RoutesAndMastersPlaceTheirTextsAfterTheNames) {
  Config c;
  EXPECT_EQ(putText(c.object, &CConfig::put_HostName, u"tarn"), VEK_S_OK);
  EXPECT_EQ(putText(c.object, &CConfig::put_DomainName, u"example.net"), VEK_S_OK);
  EXPECT_EQ(c->put_nMRTentries(2), VEK_S_OK);
  EXPECT_EQ(c->put_nAMentries(1), VEK_S_OK);
  EXPECT_EQ(c->put_SlaveMode(2), VEK_S_OK);
  EXPECT_EQ(c->put_MRTMinPLA(0, 1), VEK_S_OK);
  EXPECT_EQ(c->put_MRTMaxPLA(0, 0x102), VEK_S_OK);  // the low 8 bits
  EXPECT_EQ(c->put_MRTMinELA(1, 5), VEK_S_OK);
  EXPECT_EQ(c->put_MRTMaxELA(1, 6), VEK_S_OK);
  EXPECT_EQ(putTextAt(c.object, &CConfig::put_MRTaddr, int16_t(0), u"10.0.0.1"), VEK_S_OK);
  EXPECT_EQ(putTextAt(c.object, &CConfig::put_MRTaddr, int16_t(1), u"gateway.example.net"), VEK_S_OK);
  EXPECT_EQ(putTextAt(c.object, &CConfig::put_AMentry, int16_t(0), u"master"), VEK_S_OK);
  ASSERT_TRUE(c->BuildBlock());
  const std::vector<uint8_t> b = c->block();

  // The offsets are read from the block rather than fixed here, so the checks below follow the
  // pointers as a reader of the block would.
  const size_t routes = at16(b, 54), masters = at16(b, 56);
  EXPECT_EQ(routes, 66u);
  EXPECT_EQ(at16(b, routes), 2);
  EXPECT_EQ(at16(b, routes + 2), 0);
  // A route takes 6 bytes: lowest and highest PLA, lowest and highest ELA, then the 16-bit offset
  // of its text. The 0x102 set above arrives as 2.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(routes) + 4, b.begin() + long(routes) + 8),
            (std::vector<uint8_t>{1, 2, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(routes) + 10, b.begin() + long(routes) + 14),
            (std::vector<uint8_t>{0, 0, 5, 6}));
  // 66 + 4 + 2 * 6 = 82.
  EXPECT_EQ(masters, routes + 4 + 12);
  EXPECT_EQ(at16(b, masters), 1);
  EXPECT_EQ(at16(b, masters + 2), 2);

  // The texts begin at 82 + 4 + 2 = 88. From there the domain is at 93, the routes at 106 and 115
  // and the master at 135, and the block ends at 142.
  const size_t host = at16(b, 36), domain = at16(b, 38);
  const size_t route0 = at16(b, routes + 8), route1 = at16(b, routes + 14), master0 = at16(b, masters + 4);
  EXPECT_EQ(host, masters + 6);
  EXPECT_EQ(textAt(b, host), "tarn");
  EXPECT_EQ(domain, host + 5);
  // The dot was added by the property, which makes the text 12 characters and the step to the next
  // one 13.
  EXPECT_EQ(textAt(b, domain), ".example.net");
  EXPECT_EQ(route0, domain + 13);
  EXPECT_EQ(textAt(b, route0), "10.0.0.1");
  EXPECT_EQ(route1, route0 + 9);
  EXPECT_EQ(textAt(b, route1), "gateway.example.net");
  EXPECT_EQ(master0, route1 + 20);
  EXPECT_EQ(textAt(b, master0), "master");
  EXPECT_EQ(b.size(), master0 + 7);
  EXPECT_EQ(at16(b, 2), b.size());
}

// The length field has 16 bits, so a block cannot pass 65,535 bytes. Texts that do not fit are
// dropped while BuildBlock still succeeds; a table that does not fit makes it fail.
TEST(ConfigBlock, PartsBeyondTheLengthFieldAreLeftOut) {
  Config c;
  // 1,000 masters of 60 characters need 61,000 bytes: the texts of the last ones do not fit.
  EXPECT_EQ(c->put_nAMentries(1000), VEK_S_OK);
  for (int16_t i = 0; i < 1000; ++i)
    EXPECT_EQ(putTextAt(c.object, &CConfig::put_AMentry, int16_t(i), std::u16string(60, u'm')), VEK_S_OK);
  // The routes add 500 * 6 = 3,000 bytes of table to the 2,000 bytes of master offsets. Header and
  // tables then take 5,074 bytes, which with 61,000 bytes of master texts is past the limit.
  EXPECT_EQ(c->put_nMRTentries(500), VEK_S_OK);
  ASSERT_TRUE(c->BuildBlock());
  const std::vector<uint8_t> b = c->block();
  EXPECT_LE(b.size(), 65535u);
  EXPECT_EQ(at16(b, 2), b.size());
  const size_t masters = at16(b, 56);
  size_t placed = 0;
  for (size_t i = 0; i < 1000; ++i) {
    const size_t at = at16(b, masters + 4 + 2 * i);
    // An offset of zero marks a master whose text was left out; its place in the table remains.
    if (!at) continue;
    ++placed;
    // 60 characters and the zero byte must lie wholly inside the block, so no text is cut off.
    EXPECT_LE(at + 61, b.size());
  }
  EXPECT_GT(placed, 900u);
  EXPECT_LT(placed, 1000u);

  // A routing table that alone passes the length field is not placed, and the block says so.
  EXPECT_EQ(c->put_nMRTentries(11000), VEK_S_OK);
  // 11,000 routes of 6 bytes are 66,000 bytes, more than 65,535. The header's route offset is then
  // zero.
  EXPECT_FALSE(c->BuildBlock());
  EXPECT_EQ(at16(c->block(), 54), 0);
}

// A refused put must report an invalid argument and leave the stored value alone, so the getters
// are read after the refusals.
TEST(ConfigProperties, RefusedValuesKeepTheOldOne) {
  Config c;
  EXPECT_EQ(c->put_PLA(7), VEK_S_OK);
  // One value just past each end of the range 0 to 255; the upper end itself is accepted below.
  for (int16_t bad : {int16_t(256), int16_t(-1)}) EXPECT_EQ(c->put_PLA(bad), component::kEInvalidArg) << bad;
  EXPECT_EQ(c->put_PLA(255), VEK_S_OK);
  EXPECT_EQ(c->put_ELA(-1), component::kEInvalidArg);
  int16_t pla = 0;
  EXPECT_EQ(c->get_PLA(&pla), VEK_S_OK);
  EXPECT_EQ(pla, 255);

  EXPECT_EQ(putText(c.object, &CConfig::put_SubnetMask, u"255.255.255.255"), component::kEInvalidArg);
  EXPECT_EQ(putText(c.object, &CConfig::put_SubnetMask, u"mask"), component::kEInvalidArg);
  // Still the mask a new object starts with, since neither put above was accepted.
  EXPECT_EQ(get(c.object, &CConfig::get_SubnetMask), u"255.255.255.0");
  EXPECT_EQ(putText(c.object, &CConfig::put_DefGW2, u"gateway.example.net"), component::kEInvalidArg);
  EXPECT_EQ(putText(c.object, &CConfig::put_IP_addr, u"10.0.0.7"), VEK_S_OK);
  EXPECT_EQ(putText(c.object, &CConfig::put_IP_addr, u"255.255.255.255"), component::kEInvalidArg);
  EXPECT_EQ(get(c.object, &CConfig::get_IP_addr), u"10.0.0.7");

  EXPECT_EQ(c->put_nMRTentries(-1), component::kEInvalidArg);
  EXPECT_EQ(c->put_nAMentries(-3), component::kEInvalidArg);
  // Starts at 9 so that the 0 read back must come from the getter.
  int16_t count = 9;
  EXPECT_EQ(c->get_nMRTentries(&count), VEK_S_OK);
  EXPECT_EQ(count, 0);
  int16_t value = 0;
  // Indexes are checked against the present count: with no entries even 0 is refused, and with one
  // entry only 0 is valid.
  EXPECT_EQ(c->get_MRTMinPLA(0, &value), component::kEInvalidArg);
  BSTR none = nullptr;
  EXPECT_EQ(c->get_AMentry(0, &none), component::kEInvalidArg);
  EXPECT_EQ(c->put_nMRTentries(1), VEK_S_OK);
  EXPECT_EQ(c->get_MRTMinPLA(0, &value), VEK_S_OK);
  EXPECT_EQ(c->get_MRTMinPLA(1, &value), component::kEInvalidArg);
  EXPECT_EQ(c->get_MRTMinPLA(-1, &value), component::kEInvalidArg);
}

// The domain gets a leading dot when it lacks one, but an empty domain stays empty.
TEST(ConfigProperties, NamesTakeTheirDefaultAndTheirDot) {
  struct Case {
    std::u16string put, domain;
  } domains[] = {{u"example.net", u".example.net"}, {u".example.net", u".example.net"}, {u"", u""}};
  // A new object for each case, so a value left by the case before cannot make it pass.
  for (const Case& d : domains) {
    Config c;
    EXPECT_EQ(putText(c.object, &CConfig::put_DomainName, d.put), VEK_S_OK);
    EXPECT_EQ(get(c.object, &CConfig::get_DomainName), d.domain);
  }
  Config c;
  // A new object has an empty host name; the default text appears only once an empty name is put.
  EXPECT_EQ(get(c.object, &CConfig::get_HostName), u"");
  EXPECT_EQ(putText(c.object, &CConfig::put_HostName, u""), VEK_S_OK);
  EXPECT_EQ(get(c.object, &CConfig::get_HostName), u"VEK_%PLA%_%ELA%");
}

TEST(ConfigProperties, TheConstantsNameTheModes) {
  Config c;
  struct Case {
    HRESULT (CConfig::*get)(int16_t*);
    int16_t value;
  } cases[] = {{&CConfig::get_DHCP_OFF, 0},        {&CConfig::get_DHCP_IP, 1},
               {&CConfig::get_DHCP_ALL, 2},        {&CConfig::get_Allow_Any_Master, 0},
               {&CConfig::get_Allow_No_Master, 1}, {&CConfig::get_Allow_Masters_By_Table, 2},
               {&CConfig::get_PortAuto, 0},        {&CConfig::get_Port3, 1},
               {&CConfig::get_PortLocal2, 2},      {&CConfig::get_PortGlobal2, 3}};
  for (const Case& k : cases) {
    // None of the expected values is -9, so a getter that returns success without writing is
    // caught.
    int16_t v = -9;
    EXPECT_EQ((c.object->*k.get)(&v), VEK_S_OK);
    EXPECT_EQ(v, k.value);
  }
  int32_t flag = 0;
  EXPECT_EQ(c->get_NoMsgDoSetup(&flag), VEK_S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(c->get_OutflagDoSetup(&flag), VEK_S_OK);
  EXPECT_EQ(flag, 1);
}

// Makes the socket start fail and checks that creation and the network calls both report it, with
// outputs cleared and the user told once.
TEST(FirstGenerationObjects, WithoutTheNetworkNoneIsMadeAndNothingRuns) {
  vek::testkit::ScriptedMessageBox boxes;
  setSocketStarter([] { return false; });
  // Starts as a non-null pointer, so the null checked below shows that a failed creation clears
  // the output.
  void* made = &boxes;
  EXPECT_EQ(createWithNetwork<CTarnCom>(tn471xModule(), nullptr, IID_ITarnCom, &made), kEUnexpected);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(createWithNetwork<CConfig>(tn471xModule(), nullptr, IID_IConfig, &made), kEUnexpected);
  EXPECT_EQ(made, nullptr);
  {
    Config c;
    // Both start at 7, so the zeros below show that SendConfig clears its outputs even when it
    // fails.
    int32_t out = 7, result = 7;
    EXPECT_EQ(c->SendConfig(0, &out, nullptr, &result), kEUnexpected);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(c->Send4710Firmware(0, &out, nullptr, &result), kEUnexpected);
    Factory f;
    EXPECT_EQ(f->SetConfig(&result), kEUnexpected);
    EXPECT_EQ(f->GetConfig(&result), kEUnexpected);
    BSTR address = nullptr;
    EXPECT_EQ(f->get_IPaddress(&address), kEUnexpected);
    EXPECT_EQ(putText(f.object, &CFactoryConfig::put_IPaddress, u"127.0.0.2"), kEUnexpected);
  }
  // Many calls failed above, yet only a single box was shown.
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Sockets error");
  // The starter is set outside the objects, so it is cleared here to keep it from reaching later
  // tests.
  setSocketStarter(nullptr);
}
