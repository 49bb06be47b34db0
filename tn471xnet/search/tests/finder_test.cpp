// The finder without a network: its stop criteria, its targets, the address table and the checks
// of its arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include "search_support.h"
#include "testkit/scripted_message_box.h"

#include "tn471xnet/net_utils.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;
using vek::bstrFree;

namespace {

// Reads the digits two at a time, so "6B0101" gives the three bytes 0x6B, 1, 1; an odd digit at
// the end is dropped.
std::string bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// One item of a port's reply: the tag, a single length byte, then the text. textItem(2, "AB")
// gives 02 02 41 42. The length has one byte only, so a text must stay under 256 bytes.
std::string textItem(uint8_t tag, const std::string& text) {
  return std::string(1, char(tag)) + char(text.size()) + text;
}

}  // namespace

// Each row sets its criteria on a fresh finder, builds a port from a reply and asks StopsSearch.
// The rows fix these rules: letter case does not count, a reported serial starting with "xx"
// matches other first two characters, and each criterion that is set has to match, so the right
// controller with the wrong project does not stop the search.
TEST(PortSearchStop, ACriterionMatchesAsItsRulesSay) {
  struct Case {
    const char* serial;
    const char* controller;
    const char* project;
    std::string items;
    const char* password;
    bool recognised;
    bool stops;
  } cases[] = {
      {"AB123456", "", "", textItem(2, "xx123456"), "", false, true},
      {"AB123456", "", "", textItem(2, "ab123456"), "", false, true},
      {"CD123456", "", "", textItem(2, "ab123456"), "", false, false},
      {"ZZ123456", "", "", textItem(2, "xx123456"), "", false, true},
      {"xx", "", "", textItem(2, "xx123456"), "", false, false},  // two characters: compared whole
      {"AB", "", "", textItem(2, "xx123456"), "", false, false},
      {"", "Boiler", "", textItem(0x66, "BOILER"), "", false, true},
      {"", "Boiler", "Plant", textItem(0x66, "BOILER") + textItem(0x76, "other"), "", false, false},
      {"", "", "", textItem(2, "xx123456"), "", false, false},  // no criterion set
      // With a search password, a port that did not recognise it and reports its lock stays out.
      {"AB123456", "", "", textItem(2, "AB123456") + bytes("6B0101"), "pw", false, false},
      {"AB123456", "", "", textItem(2, "AB123456") + bytes("6B0101"), "pw", true, true},
      {"AB123456", "", "", textItem(2, "AB123456") + bytes("6B0100"), "pw", false, true},
  };
  for (const Case& c : cases) {
    Finder finder;
    finder.call(&CFindPelmar::put_StopSearchAtSerial, vek::tn471x::FromUtf8(c.serial));
    finder.call(&CFindPelmar::put_StopSearchAtController, vek::tn471x::FromUtf8(c.controller));
    finder.call(&CFindPelmar::put_StopSearchAtProject, vek::tn471x::FromUtf8(c.project));
    finder.call(&CFindPelmar::put_SearchPassword, vek::tn471x::FromUtf8(c.password));
    // The reply starts with an item of tag 1 and length 6 holding the Ethernet address
    // 000000000001; the row's items follow it. The last argument says whether the port recognised
    // the search password, which decides the rows that carry a lock item.
    CPelmar* port =
        CPelmar::CreateFromReply(finder.f, bytes("0106000000000001") + c.items, {0x7F000002, 1}, false, c.recognised);
    EXPECT_EQ(finder->StopsSearch(*port), c.stops) << c.serial << "/" << c.controller << "/" << c.password;
    // The test holds its own reference to the port and gives it back before the finder of this
    // round is released.
    port->Release();
  }
}

TEST(PortSearchTargets, SubnetsNamesAndTheAllOnesAddress) {
  FakeHost host;
  Finder finder;
  BSTR address = text(u"192.168.1.10"), mask = text(u"255.255.255.0");
  EXPECT_EQ(finder->AlsoSearchSubnet(address, mask), VEK_S_OK);
  EXPECT_EQ(finder->targets(), (std::set<uint32_t>{0xC0A801FF}));
  bstrFree(mask);
  // A name that does not resolve counts as the all-ones address, as a mask of 0.0.0.0 gives.
  EXPECT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"no.such.host"), VEK_S_OK);
  // The fake host records name look-ups. Only the name is listed, so the dotted address and mask
  // above were read without asking the resolver.
  EXPECT_EQ(host.info.lookUps, std::vector<std::string>{"no.such.host"});
  EXPECT_EQ(finder->targets(), (std::set<uint32_t>{0xC0A801FF, 0xFFFFFFFF}));
  EXPECT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"0.0.0.0"), VEK_E_FAIL);
  EXPECT_EQ(finder->ClearSearch(), VEK_S_OK);
  EXPECT_TRUE(finder->targets().empty());
  mask = text(u"0.0.0.0");
  bstrFree(address);
  address = text(u"127.0.0.9");
  EXPECT_EQ(finder->AlsoSearchSubnet(address, mask), VEK_S_OK);
  EXPECT_EQ(finder->targets(), (std::set<uint32_t>{0xFFFFFFFF}));
  bstrFree(address);
  bstrFree(mask);
  // The next search drops it before it sends (nothing here answers: the board port is unused).
  ::setenv("VEK_BOARD_BROADCAST", "127.0.0.2", 1);
  // With broadcasting off, the all-ones target is the only one this search starts with, and the
  // search still returns VEK_S_OK once that target is dropped.
  finder->put_UseBroadcast(VARIANT_FALSE);
  EXPECT_EQ(finder->Search(), VEK_S_OK);
  EXPECT_TRUE(finder->targets().empty());
}

TEST(PortSearchTargets, SearchOnlyIfTakesIndicesOfTheLoadedTable) {
  FakeHost host;
  Finder finder;
  // Before the table is read its count is 0.
  EXPECT_EQ(finder->put_SearchOnlyIf(0), vek::component::kEInvalidArg);
  // -1 stands for no restriction and is accepted even while the count is still 0.
  EXPECT_EQ(finder->put_SearchOnlyIf(-1), VEK_S_OK);
  int32_t count = 0;
  // Asking for the count loads the table. The fake host has two rows, so from here 0 and 1 are
  // valid and 2 is the first index refused.
  ASSERT_EQ(finder->get_NoOfAddresses(&count), VEK_S_OK);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(finder->put_SearchOnlyIf(1), VEK_S_OK);
  EXPECT_EQ(finder->put_SearchOnlyIf(2), vek::component::kEInvalidArg);
  EXPECT_EQ(finder->put_SearchOnlyIf(-2), vek::component::kEInvalidArg);
  // The two refused values above must not have changed the index, so it still reads 1.
  int32_t index = 0;
  finder->get_SearchOnlyIf(&index);
  EXPECT_EQ(index, 1);
  BSTR out = nullptr;
  EXPECT_EQ(finder->get_Address(1, &out), VEK_S_OK);
  EXPECT_EQ(take(out), u"127.0.0.1");
  EXPECT_EQ(finder->get_SubnetMask(0, &out), VEK_S_OK);
  EXPECT_EQ(take(out), u"255.0.0.0");
  // Here out still holds the pointer that the last take freed. The failing call has to overwrite
  // it, or take would read and free the same text twice.
  EXPECT_EQ(finder->get_Address(2, &out), vek::component::kEInvalidArg);
  EXPECT_EQ(take(out), u"");
  // Putting UsesCrossCable false searches every address again.
  finder->put_UsesCrossCable(VARIANT_FALSE);
  finder->get_SearchOnlyIf(&index);
  EXPECT_EQ(index, -1);
}

TEST(PortSearchArguments, TextsAndTheMembersNotProvided) {
  FakeHost host;
  host.info.dns = {"example.local", {0x0A000001, 0x0A000002}};
  Finder finder;
  struct Case {
    std::u16string text;
    VARIANT_BOOL valid;
  } cases[] = {{u"a b", 0}, {u"srv.local", 1}, {u"", 0}, {u"10.0.0.1", 1}, {u"a:1", 0}, {u"a\tb", 0}, {u"a=b", 0}};
  for (const Case& c : cases) {
    BSTR b = text(c.text);
    // 7 is neither expected result, so a call that left valid unwritten would fail. The results
    // are compared as plain 0 and 1; another non-zero value for true would fail too.
    VARIANT_BOOL valid = 7;
    EXPECT_EQ(finder->IsValidIP(b, &valid), VEK_S_OK);
    EXPECT_EQ(valid, c.valid);
    bstrFree(b);
  }
  BSTR out = nullptr;
  EXPECT_EQ(finder->get_Domain(&out), VEK_S_OK);
  EXPECT_EQ(take(out), u"example.local");
  // The second argument counts the DNS servers from 0: 1 is the second one set above, and 2 is
  // past the end, which gives VEK_S_FALSE with an empty text instead of an error.
  EXPECT_EQ(finder->get_DNS_Server(0, 1, &out), VEK_S_OK);
  EXPECT_EQ(take(out), u"10.0.0.2");
  EXPECT_EQ(finder->get_DNS_Server(0, 2, &out), VEK_S_FALSE);
  EXPECT_EQ(take(out), u"");
  // The gateway of an address is its adapter's first default gateway; an adapter without one,
  // or an index outside the table, gives none.
  host.info.adapterRows = {{"lo", 1, {}, true, true, {}, {}},
                           {"eth0", 2, {}, true, false, {}, {0xC0A80101, 0xC0A801FE}}};
  // This row comes after the two of FakeHost, so its index is 2. Its interface index 2 leads to
  // the eth0 adapter and the first of its two gateways, while row 0 leads to lo, which has none.
  host.info.addressRows.push_back({0xC0A8010A, 0xFFFFFF00, 2, "eth0"});
  Finder routed;
  EXPECT_EQ(routed->get_Gateway(2, &out), VEK_S_OK);
  EXPECT_EQ(take(out), u"192.168.1.1");
  EXPECT_EQ(routed->get_Gateway(0, &out), VEK_S_FALSE);
  EXPECT_EQ(take(out), u"");
  EXPECT_EQ(routed->get_Gateway(3, &out), vek::component::kEInvalidArg);
  EXPECT_EQ(take(out), u"");
  int32_t temp = 0;
  EXPECT_EQ(finder->get_TempIP(&temp), VEK_S_FALSE);
  EXPECT_EQ(temp, -1);

  // A password longer than a TCP session's key takes is refused; the old one stays.
  EXPECT_EQ(finder.call(&CFindPelmar::put_SearchPassword, u"secret"), VEK_S_OK);
  // 92 characters is the longest password accepted, so this one is too long by a single character.
  EXPECT_EQ(finder.call(&CFindPelmar::put_SearchPassword, std::u16string(93, u'x')), vek::component::kEInvalidArg);
  EXPECT_EQ(finder.call(&CFindPelmar::put_SearchPassword, std::u16string(92, u'x')), VEK_S_OK);
  // A null text clears the password, and it then reads back as an empty text.
  EXPECT_EQ(finder->put_SearchPassword(nullptr), VEK_S_OK);
  EXPECT_EQ(finder->get_SearchPassword(&out), VEK_S_OK);
  EXPECT_EQ(take(out), u"");

  // BestIF reports in a box that it is not provided.
  vek::testkit::ScriptedMessageBox boxes;
  BSTR b = text(u"10.0.0.1");
  int32_t index = 5;
  EXPECT_EQ(finder->BestIF(b, &index), VEK_S_OK);
  bstrFree(b);
  ASSERT_EQ(boxes.shown().size(), 1u);
  // The two letters outside ASCII are single bytes here, 0xF6 and 0xE4. A hex escape takes in
  // every hex digit after it, so the letter following each one must not be one of a to f.
  EXPECT_NE(boxes.shown()[0].text.find("FindPelmar::BestIF. Beh\xF6ver du den h\xE4r???"), std::string::npos);
}

TEST(PortSearchAddresses, LocalSubnetsAndFreeAddresses) {
  FakeHost host;
  host.info.addressRows = {{0xA9FE0102, 0xFFFF0000, 4, "eth0"}, {0x7F000001, 0xFF000000, 1, "lo"}};
  vek::platform::NetworkAdapter eth;
  eth.name = "eth0";
  eth.interfaceIndex = 4;
  eth.physicalAddress = {0, 1, 2, 3, 4, 5};
  eth.up = true;
  host.info.adapterRows = {eth};
  Finder finder;
  EXPECT_TRUE(finder->IsOnLocalSubnet(0xA9FE0505, 0xFFFF0000));
  EXPECT_FALSE(finder->IsOnLocalSubnet(0xA9FE0505, 0xFFFFFF00));
  EXPECT_FALSE(finder->IsOnLocalSubnet(0x0A000001, 0xFF000000));
  EXPECT_FALSE(finder->IsOnLocalSubnet(0, 0));
  EXPECT_FALSE(finder->IsOnLocalSubnet(0xFFFFFFFF, 0));
  uint32_t mask = 0;
  // The free address lies in the network of the first row, whose mask comes back through the
  // argument. It must differ from the host's own address, and its host part may be neither all
  // zeros nor all ones.
  const uint32_t free = finder->FindFreeAddress(mask);
  EXPECT_EQ(mask, 0xFFFF0000u);
  EXPECT_EQ(free & 0xFFFF0000u, 0xA9FE0000u);
  EXPECT_NE(free, 0xA9FE0102u);
  EXPECT_NE(free & 0xFFFF, 0u);
  EXPECT_NE(free & 0xFFFF, 0xFFFFu);
  ASSERT_FALSE(host.info.probes.empty());
  // The address returned is the last one probed, so the search for a free address ends with the
  // probe of its result.
  EXPECT_EQ(host.info.probes.back(), free);
  BSTR out = nullptr;
  EXPECT_EQ(finder->get_AdapterName(0, &out), VEK_S_OK);
  EXPECT_EQ(take(out), u"eth0");
  EXPECT_EQ(finder->get_AdapterName(1, &out), vek::component::kEInvalidArg);
  take(out);
  EXPECT_EQ(finder->get_AdapterName(-1, &out), vek::component::kEInvalidArg);
  take(out);
}

TEST(PortSearchAddresses, ATemporaryAddressIsLinkLocalOutsideTheReservedBlocks) {
  FakeHost host;
  host.info.addressRows = {{0x7F000001, 0xFF000000, 1, "lo"}};
  vek::platform::NetworkAdapter eth;
  eth.name = "eth1";
  eth.interfaceIndex = 5;
  eth.physicalAddress = {0, 1, 2, 3, 4, 6};
  eth.up = true;
  host.info.adapterRows = {eth};
  for (int i = 0; i < 40; ++i) {
    Finder finder;
    EXPECT_EQ(finder->StartTempIPAdapter(0), VEK_S_OK);
    // Exactly one entry in each round also shows that the finder of the round before took its
    // address away when it was released.
    ASSERT_EQ(host.info.temporaries.size(), 1u);
    const auto& t = host.info.temporaries.back();
    EXPECT_EQ(t.interfaceIndex, 5u);
    EXPECT_EQ(t.mask, 0xFFFF0000u);
    EXPECT_EQ(t.address & 0xFFFF0000u, 0xA9FE0000u);
    EXPECT_NE((t.address >> 8) & 0xFF, 0u);
    EXPECT_NE((t.address >> 8) & 0xFF, 0xFFu);
    int32_t index = 0;
    EXPECT_EQ(finder->get_TempIP(&index), VEK_S_FALSE);  // the fake table does not list it
  }
  // The finder's end takes its address away again.
  EXPECT_TRUE(host.info.temporaries.empty());
}

TEST(PortSearchTick, TheFindersTickRunsOnItsThreadWhileItServesMessages) {
  FakeHost host;
  // A finder of another thread: its ticks come to that thread's window, as it pumps.
  uint32_t ticks = 0;
  unsigned ran = 0, made = 0;
  // The finder is made, pumped and released on this one thread. Its tick count and tick thread are
  // copied out before the lambda ends, because the finder is gone afterwards.
  std::thread other([&] {
    Finder finder;
    made = vek::component::currentThread();
    // The limit of 30 seconds keeps a finder that never ticks from hanging the test; the check for
    // two ticks then fails instead.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finder->ticks() < 2 && std::chrono::steady_clock::now() < end) VEKlibIdleMsgQueue();
    ticks = finder->ticks();
    ran = finder->tickThread();
  });
  // The results are plain variables written by the other thread, so they may be read only after
  // the join.
  other.join();
  EXPECT_GE(ticks, 2u);
  EXPECT_EQ(ran, made);
}

TEST(PortSearchAddresses, CrossCableAddsATemporaryAddressOnlyAtTheFirstRead) {
  FakeHost host;
  host.info.addressRows = {{0x7F000001, 0xFF000000, 1, "lo"}};
  vek::platform::NetworkAdapter eth;
  eth.name = "eth1";
  eth.interfaceIndex = 5;
  eth.physicalAddress = {0, 1, 2, 3, 4, 6};
  eth.up = true;
  host.info.adapterRows = {eth};
  {
    // This finder reads the table before the cross cable is switched on, so the second read finds
    // the table loaded and adds no address.
    Finder late;
    int32_t count = 0;
    late->get_NoOfAddresses(&count);
    late->put_UsesCrossCable(VARIANT_TRUE);
    late->get_NoOfAddresses(&count);
    EXPECT_TRUE(host.info.temporaries.empty());
  }
  // Here the switch comes before the first read, which then adds the address on the adapter with
  // interface index 5. Being declared after host, this finder is released first, while the fake
  // host is still installed to take the address back.
  Finder early;
  early->put_UsesCrossCable(VARIANT_TRUE);
  int32_t count = 0;
  early->get_NoOfAddresses(&count);
  ASSERT_EQ(host.info.temporaries.size(), 1u);
  EXPECT_EQ(host.info.temporaries[0].interfaceIndex, 5u);
}
