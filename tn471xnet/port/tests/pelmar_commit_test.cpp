// The port object acting on the port: the address plan of a commit, the set-configuration request,
// the commit's re-find and search password, wink and erase, against a fake host and the board
// simulator on 127.0.0.2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "port/item_list.h"
#include "port/pelmar.h"
#include "port/tests/transfer_support.h"
#include "search/tests/search_support.h"
#include "search/tests/vekcom_support.h"
#include "tn471xnet/net_utils.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

// All ones stands for "no address" in the target lists, the same value as the limited broadcast
// address.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Takes two hex digits for each byte; a single digit left at the end is dropped. Spaces must be
// removed first, since they would shift the pairs.
std::string bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The reverse of bytes(), in lower case, as the expected requests are written. The cast to uint8_t
// keeps bytes from 0x80 up from giving a negative index.
std::string hex(const std::string& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : data) {
    out += digits[uint8_t(c) >> 4];
    out += digits[uint8_t(c) & 15];
  }
  return out;
}

/// The host: 10.1.0.5/16 on eth0 and loopback; DNS servers as given.
struct PlanHost {
  vek::platform::FakeNetInfo info;
  vek::platform::NetInfo* previous;
  explicit PlanHost(std::vector<uint32_t> dns = {}) {
    // Only 10.1.x.x and 127.x.x.x count as host subnets here, so in the plans below 10.2.x.x and
    // 192.168.5.x are elsewhere.
    info.addressRows = {{0x0A010005, 0xFFFF0000, 4, "eth0"}, {0x7F000001, 0xFF000000, 1, "lo"}};
    info.dns.servers = std::move(dns);
    // The replaced network information is kept and put back in the destructor, so one case's host
    // does not leak into the next.
    previous = vek::platform::setNetInfo(&info);
  }
  ~PlanHost() { vek::platform::setNetInfo(previous); }
};

/// A port of `finder` made from an item list.
CPelmar* portOf(CFindPelmar* finder, const std::string& itemsHex, bool isLocal, bool byPassword = false,
                uint32_t sender = 0x7F000002) {
  // The caller owns the returned reference and must call Release on it, while the finder it names
  // is still there.
  auto* p = new CPelmar(tn471xModule(), nullptr);
  p->setFinder(finder);
  p->MergeReply({sender, 1}, bytes(itemsHex), isLocal, byPassword);
  return p;
}

// Tag 01, length 06, then the six bytes of the MAC. Wink and erase requests carry the MAC without
// tag and length, hence kMac.substr(4) in their tests.
const std::string kMac = "0106001122334455";

// One row of the address plan. Items are tag, length and value in hex: 40 is the running address,
// 41 its mask, 42 the gateway, 44 a DNS server, 60 the configured address and 61 its mask.
// Temporary items repeat running values under a tag six higher, so 40040a010007 goes out as
// 46040a010007.
struct PlanCase {
  const char* what;
  bool isLocal;
  std::string items;
  std::vector<uint32_t> hostDns;
  std::string temporaryItems;  // what the request carries between the MAC and the configuration
  // True where the plan finds neither a usable new address nor one to keep for the time of the
  // change.
  bool willLoose;
  // Goes with temporaryItems: in each row it is true exactly when that string is not empty.
  bool needTemp;
};

}  // namespace

TEST(PelmarCommit, TheAddressPlanDecidesTheTemporaryItemsAndTheConnectionForecast) {
  const std::vector<PlanCase> cases = {
      {"local, new address on a host subnet with its mask",
       true,
       "40040a010007410 4ffff00006004 0a0100096104ffff0000",
       {},
       "",
       false,
       false},
      {"local, new address elsewhere, running one on a host subnet",
       true,
       "40040a0100074104ffff000042040a0100016004c0a805056104ffffff00",
       {},
       "46040a0100074704ffff000048040a010001",
       false,
       true},
      {"remote, moving to another subnet",
       false,
       "40040a0200074104ffff000042040a0200016004 0a0300076104ffff0000",
       {},
       "46040a0200074704ffff000048040a020001",
       false,
       true},
      {"remote, no configured address", false, "40040a0200074104ffff0000", {}, "46040a0200074704ffff0000", false, true},
      {"remote, new address on the same subnet",
       false,
       "40040a0200074104ffff00006004 0a0200096104ffff0000",
       {},
       "",
       false,
       false},
      {"local, nothing usable and no free address",
       true,
       "4004ac1000054104ffff00006004c0a805056104ffffff00",
       {},
       "",
       true,
       false},
      {"no gateway: a DNS server off the host subnets is left out",
       true,
       "40040a0100074104ffff00004404080808086004c0a805056104ffffff00",
       {},
       "46040a0100074704ffff0000",
       false,
       true},
      {"no gateway: a DNS server on the subnet is kept",
       true,
       "40040a0100074104ffff000044040a0100356004c0a805056104ffffff00",
       {},
       "46040a0100074704ffff00004a040a010035",
       false,
       true},
      {"no DNS server of the port: the host's first",
       true,
       "40040a0100074104ffff00006004c0a805056104ffffff00",
       {0x0A010036, 0x0A010037},
       "46040a0100074704ffff00004a040a010036",
       false,
       true},
      {"with a gateway any DNS server goes",
       false,
       "40040a0200074104ffff000042040a02000144040808080 8",
       {},
       "46040a0200074704ffff000048040a0200014a0408080808",
       false,
       true},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlanHost host(c.hostDns);
    Finder finder;
    std::string items = kMac + c.items;
    // The spaces in the table only break up long strings; left in, they would spoil the pairing of
    // digits.
    items.erase(std::remove(items.begin(), items.end(), ' '), items.end());
    CPelmar* port = portOf(finder.f, items, c.isLocal);
    // Starting at 7 makes a result that was never written differ from both VARIANT_TRUE and
    // VARIANT_FALSE.
    VARIANT_BOOL need = 7, loose = 7;
    EXPECT_EQ(port->get_WillLooseConnection(&need, &loose), VEK_S_OK);
    EXPECT_EQ(loose, c.willLoose ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(need, c.needTemp ? VARIANT_TRUE : VARIANT_FALSE);
    // Both out parameters are optional; a caller may ask for one, or for none.
    EXPECT_EQ(port->get_WillLooseConnection(nullptr, nullptr), VEK_S_OK);
    // The request: 00 04, the MAC, the temporary items, then the configuration in tag order.
    std::string configuration;
    // The items are ordered by tag, so starting at 0x60 skips the MAC and the running values. In
    // the first case this yields 60040a0100096104ffff0000, which follows the MAC directly because
    // no temporary items are needed.
    for (auto it = port->items().lower_bound(0x60); it != port->items().end(); ++it)
      configuration += hex(std::string(1, char(it->first)) + char(it->second.size()) + it->second);
    EXPECT_EQ(hex(port->ConfigurationPayload(port->PlanAddresses(true))),
              "0004" + kMac + c.temporaryItems + configuration);
    port->Release();
  }
}

// Checks the target lists as plain functions, with no port or network involved. The first argument
// is the number of the pass.
TEST(PelmarCommit, TheRequestsPassesGoToTheirTargetsInOrder) {
  const uint32_t running = 0x0A000007, broadcast = 0xFFFFFFFF, sender = 0x0A000009;
  // The first pass tries the running address before the broadcast, the second the other way round;
  // the sender of the port's answer comes last in both.
  EXPECT_EQ(ConfigurationTargets(0, running, sender, broadcast), (std::vector<uint32_t>{running, broadcast, sender}));
  EXPECT_EQ(ConfigurationTargets(1, running, sender, broadcast), (std::vector<uint32_t>{broadcast, running, sender}));
  // A sender that is the destination, 0 or all ones gets nothing more; without a destination
  // both passes broadcast.
  EXPECT_EQ(ConfigurationTargets(0, running, running, broadcast), (std::vector<uint32_t>{running, broadcast}));
  // A sender of 0 means that none is known and must not become a target.
  EXPECT_EQ(ConfigurationTargets(1, running, 0, broadcast), (std::vector<uint32_t>{broadcast, running}));
  EXPECT_EQ(ConfigurationTargets(0, kNone, kNone, broadcast), (std::vector<uint32_t>{broadcast}));
  EXPECT_EQ(ConfigurationTargets(1, kNone, sender, broadcast), (std::vector<uint32_t>{broadcast, sender}));
  // Erase: a local port by broadcast; else its running address and its sender; else the sender.
  EXPECT_EQ(EraseTargets(true, running, sender, broadcast), (std::vector<uint32_t>{broadcast}));
  EXPECT_EQ(EraseTargets(false, running, sender, broadcast), (std::vector<uint32_t>{running, sender}));
  EXPECT_EQ(EraseTargets(false, running, running, broadcast), (std::vector<uint32_t>{running}));
  // Without a running address the port is still reachable through the address its answer came
  // from.
  EXPECT_EQ(EraseTargets(false, kNone, sender, broadcast), (std::vector<uint32_t>{sender}));
  // With neither a running address nor a sender, the broadcast is what remains, so the list is not
  // empty.
  EXPECT_EQ(EraseTargets(false, kNone, 0, broadcast), (std::vector<uint32_t>{broadcast}));
}

namespace {

/// A board on 127.0.0.2 that knows the search password "pw" and answers under both keys.
const char kBoard[] = R"({"mac": "001122334455", "items": "010600112233445523021000)"
                      R"(40047f0000024104ff0000006004 7f0000096104ff000000", "password": "pw", "udp_key": "both"})";

// The spaces are there for line breaks and must go, both from the hex items and from the JSON
// around them. The DNS test also searches the result for text that has no space in it.
std::string boardJson() {
  std::string s = kBoard;
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

/// The simulator's board found by a search, as local.
struct FoundBoard {
  // The order of the members matters: the fake host and the simulator stand before the finder is
  // made, and they outlast it when the object goes.
  FakeHost host;
  Boards boards{boardJson()};
  Finder finder;
  CPelmar* port = nullptr;
  explicit FoundBoard(const std::u16string& password = u"") {
    if (!password.empty()) {
      // Set before the search, because whether the board is found under the password decides the
      // key of later requests.
      EXPECT_EQ(finder.call(&CFindPelmar::put_SearchPassword, password), VEK_S_OK);
    }
    EXPECT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"127.0.0.2"), VEK_S_OK);
    EXPECT_EQ(finder->Search(), VEK_S_OK);
    int32_t count = 0;
    finder->get_NoOfFound(&count);
    // Any other count leaves the port null, which the tests check before they use it.
    if (count == 1) port = finder.found(0);
    // Reading the requests also empties the list, so later checks see only what the test itself
    // caused.
    boards.requests();  // the search's own requests
  }
  ~FoundBoard() {
    if (port) port->Release();
  }
  /// Broadcasts from now on reach nobody: what arrives was sent to the port's own address.
  static void broadcastToNobody() { ::setenv("VEK_BOARD_BROADCAST", "127.0.0.5", 1); }
};

}  // namespace

// Runs once without and once with the search password. The board answers under both keys, so the
// key seen on the requests is the port's own choice.
TEST(PelmarCommit, TheSetConfigurationRequestGoesTwiceToEachTargetUnderTheKeyThePortKnows) {
  NEED_SIMULATOR();
  for (const std::u16string password : {u"", u"pw"}) {
    FoundBoard b(password);
    ASSERT_NE(b.port, nullptr);
    VARIANT_BOOL recognized = 0;
    b.port->get_SearchPasswordRecognized(&recognized);
    // Makes sure that the search has ended in the state this round is about before the key is
    // checked.
    ASSERT_EQ(recognized, password.empty() ? VARIANT_FALSE : VARIANT_TRUE);
    BSTR name = text(u"Plant room");
    ASSERT_EQ(b.port->put_ControllerName(name), VEK_S_OK);
    vek::bstrFree(name);
    const std::string expected = hex(b.port->ConfigurationPayload(b.port->PlanAddresses(true)));
    EXPECT_EQ(expected, "0004" + kMac + "60047f0000096104ff000000660a506c616e7420726f6f6d");
    const std::string key = password.empty() ? "board " : "password ";
    b.port->SendConfiguration(0x7F000002, b.port->PlanAddresses(true));
    // Both passes reach the port twice: once directly, once through the broadcast target.
    EXPECT_EQ(b.boards.requests(), std::vector<std::string>(4, key + expected));
    FoundBoard::broadcastToNobody();
    b.port->SendConfiguration(0x7F000002, b.port->PlanAddresses(true));
    // With the broadcast going elsewhere, one direct request of each pass is left: two instead of
    // four.
    EXPECT_EQ(b.boards.requests(), std::vector<std::string>(2, key + expected));
  }
}

// The start sends at once and each tick of the finder sends again, until the stop.
TEST(PelmarCommit, WinkSendsTwiceAndStopWinkEndsIt) {
  NEED_SIMULATOR();
  FoundBoard b;
  ASSERT_NE(b.port, nullptr);
  ASSERT_EQ(b.port->StartWink(), VEK_S_OK);
  // The request is 00 05, the bare MAC and a last byte 05, under the board key because no password
  // was set.
  EXPECT_EQ(b.boards.requests(), std::vector<std::string>(2, "board 0005" + kMac.substr(4) + "05"));
  b.finder->Tick();
  EXPECT_EQ(b.boards.requests(), std::vector<std::string>(2, "board 0005" + kMac.substr(4) + "05"));
  ASSERT_EQ(b.port->StopWink(), VEK_S_OK);
  // Stopping sends nothing itself; it just keeps the next tick from repeating the request.
  EXPECT_TRUE(b.boards.requests().empty());
  b.finder->Tick();
  EXPECT_TRUE(b.boards.requests().empty());
}

TEST(PelmarCommit, EraseOfAPortFoundByItsDirectedAnswerGoesToItsRunningAddress) {
  NEED_SIMULATOR();
  FakeHost host;
  Boards boards(boardJson());
  FoundBoard::broadcastToNobody();
  Finder finder;
  ASSERT_EQ(finder.call(&CFindPelmar::put_SearchPassword, u"pw"), VEK_S_OK);
  CPelmar* port = portOf(finder.f, kMac + "40047f00000260040a0000016603414200", false, true, 0x7F000002);
  ASSERT_EQ(port->Erase(), VEK_S_OK);
  EXPECT_EQ(boards.requests(), std::vector<std::string>(2, "password 0006" + kMac.substr(4)));
  // It starts as VARIANT_TRUE and the next as VARIANT_FALSE, each the opposite of what is
  // expected, so both getters must write their results.
  VARIANT_BOOL recognized = -1, empty = 0;
  EXPECT_EQ(port->get_SearchPasswordRecognized(&recognized), VEK_S_OK);
  EXPECT_EQ(recognized, VARIANT_FALSE);
  EXPECT_EQ(port->get_IsEmpty(&empty), VEK_S_OK);
  EXPECT_EQ(empty, VARIANT_TRUE);
  // From now on the port is addressed with the board key.
  ASSERT_EQ(port->Erase(), VEK_S_OK);
  EXPECT_EQ(boards.requests(), std::vector<std::string>(2, "board 0006" + kMac.substr(4)));
  port->Release();
}

// The new password must not affect the key of the request that carries it: the port still knows
// only the old one at that moment.
TEST(PelmarCommit, ACommittedPrimaryPasswordBecomesTheSearchPasswordAndThePortIsFoundAgain) {
  NEED_SIMULATOR();
  FoundBoard b;
  ASSERT_NE(b.port, nullptr);
  BSTR pw = text(u"newpw");
  ASSERT_EQ(b.port->put_PrimaryPassword(pw), VEK_S_OK);
  vek::bstrFree(pw);
  // Taken before the commit, which finds the port again and may change the items this payload is
  // built from.
  const std::string request = "board " + hex(b.port->ConfigurationPayload(b.port->PlanAddresses(true)));
  ASSERT_EQ(b.port->Commit(VARIANT_FALSE), VEK_S_OK);
  BSTR now = nullptr;
  ASSERT_EQ(b.finder->get_SearchPassword(&now), VEK_S_OK);
  EXPECT_EQ(take(now), u"newpw");
  // The request went out under the key the port knew; then a refresh found the port again.
  const std::vector<std::string> seen = b.boards.requests();
  // Four configuration requests, from two passes to two targets, and at least one search of the
  // refresh that follows.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4), std::vector<std::string>(4, request));
  // The first four digits after the key name are the kind of request: 0000 is a search, 0004 sets
  // the configuration.
  EXPECT_EQ(seen[4].substr(0, 10), "board 0000");
  BSTR running = nullptr;
  EXPECT_EQ(b.port->get_RunningIP(&running), VEK_S_OK);
  EXPECT_EQ(take(running), u"127.0.0.2");
  // Starts at -1, so the 0 expected below must have been written by the call.
  int32_t port = -1;
  EXPECT_EQ(b.port->get_TempSessionVEKcomPort(&port), VEK_S_OK);
  EXPECT_EQ(port, 0);
  // Running and configured address share a subnet, so this commit needs neither a temporary
  // address nor a session over it.
  EXPECT_FALSE(b.port->hasTempStream());
  VARIANT_BOOL token = -1;
  EXPECT_EQ(b.port->get_OwnTempIPtoken(&token), VEK_S_OK);
  EXPECT_EQ(token, VARIANT_FALSE);
}

TEST(PelmarCommit, ACommitForgetsTheNeighbourEntriesOfTheOldAndNewAddressesWhereTheSystemAllows) {
  NEED_SIMULATOR();
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    FoundBoard b;
    ASSERT_NE(b.port, nullptr);
    b.host.info.neighbourRows = {
        {1, 0x7F000002, {1, 2, 3, 4, 5, 6}}, {1, 0x7F000007, {1, 2, 3, 4, 5, 7}}, {2, 0x7F000009, {1, 2, 3, 4, 5, 9}}};
    // A host may forbid changes to its neighbour table. The commit must succeed regardless, which
    // is why the checks after this run in both rounds.
    if (refused) b.host.info.deleteError = std::make_error_code(std::errc::permission_denied);
    ASSERT_EQ(b.port->Commit(VARIANT_FALSE), VEK_S_OK);
    std::vector<uint32_t> deleted;
    for (const auto& row : b.host.info.deleted) deleted.push_back(row.address);
    // Sorted because the order in which rows are deleted does not matter here, only which ones and
    // how often.
    std::sort(deleted.begin(), deleted.end());
    // The running address and the configured one, which is also the kept one: each row once.
    if (!refused) {
      EXPECT_EQ(deleted, (std::vector<uint32_t>{0x7F000002, 0x7F000009}));
    } else {
      EXPECT_TRUE(deleted.empty());
    }
    BSTR running = nullptr;
    EXPECT_EQ(b.port->get_RunningIP(&running), VEK_S_OK);  // found again all the same
    EXPECT_EQ(take(running), u"127.0.0.2");
  }
}

// The board has no primary password item and the test sets none, so the commit has nothing to take
// over as the new search password.
TEST(PelmarCommit, AnEmptyPrimaryPasswordLeavesTheSearchPassword) {
  NEED_SIMULATOR();
  FoundBoard b(u"pw");
  ASSERT_NE(b.port, nullptr);
  // The port is found again with the password that was already set, so it still counts as
  // recognized afterwards.
  ASSERT_EQ(b.port->Commit(VARIANT_FALSE), VEK_S_OK);
  BSTR now = nullptr;
  ASSERT_EQ(b.finder->get_SearchPassword(&now), VEK_S_OK);
  EXPECT_EQ(take(now), u"pw");
  VARIANT_BOOL recognized = 0;
  EXPECT_EQ(b.port->get_SearchPasswordRecognized(&recognized), VEK_S_OK);
  EXPECT_EQ(recognized, VARIANT_TRUE);
}

TEST(PelmarCommit, AnUnreachablePortEndsWithoutItemsAfterTenRefreshes) {
  NEED_SIMULATOR();
  FakeHost host;
  Boards boards(boardJson(), {"--time-limit", "120"});  // ten refreshes take over 30 s
  Finder finder;
  // The simulator answers for another port: nothing it says finds this one.
  CPelmar* port = portOf(finder.f, "010600112233446640047f00000260047f000009", true);
  // Not finding the port again is no error of the call. The caller learns of it from get_IsValid,
  // which turns false.
  EXPECT_EQ(port->Commit(VARIANT_FALSE), VEK_S_OK);
  VARIANT_BOOL valid = -1;
  EXPECT_EQ(port->get_IsValid(&valid), VEK_S_OK);
  EXPECT_EQ(valid, VARIANT_FALSE);
  size_t searches = 0;
  const std::vector<std::string> seen = boards.requests();
  // Compares the whole request, so the configuration requests sent first are not counted.
  for (const std::string& r : seen) searches += r == "board 0000";
  EXPECT_EQ(searches, 20u);  // two passes of each refresh
  port->Release();
}

TEST(PelmarCommit, AlwaysStartTempSessionRoutesTheControllerRangeWithoutATcpSession) {
  NEED_SIMULATOR();
  NEED_LINE_SIMULATOR();
  LineSimulator slave(
      {"slave", "--address", "5:3", "--address", "5:4", "--address", "5:6", "--ident", kIdent, "--time-limit", "120"});
  // Points the *TCP/IP line at the port the line simulator was given, so the routed controllers
  // are looked for there.
  writeSettings("[Device]\nName=Net\nType=*TCP/IP\nPort=" + std::to_string(slave.port()) + "\n", "");
  StopsServer stops;
  FakeHost host;
  // The port runs on 127.0.0.1, where the controllers' line listens.
  std::string board = R"({"mac": "001122334455", "items": "0106001122334455230210004004 7f0000014104ff0000006004)"
                      R"(7f0000096104ff000000"})";
  board.erase(std::remove(board.begin(), board.end(), ' '), board.end());
  Boards boards(board);
  Finder finder;
  ASSERT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"127.0.0.2"), VEK_S_OK);
  ASSERT_EQ(finder->Search(), VEK_S_OK);
  CPelmar* port = finder.found(0);
  ASSERT_NE(port, nullptr);
  // Sets the range to 5:3 up to 5:4. The line simulator also answers as 5:6, so failing to reach
  // that one shows the limit of the range and not a missing controller.
  port->put_CommPLA(5);
  port->put_CommMinELA(3);
  port->put_CommMaxELA(4);
  VARIANT_BOOL need = -1;
  ASSERT_EQ(port->get_WillLooseConnection(&need, nullptr), VEK_S_OK);
  // The address plan asks for no temporary session, so the server seen below comes from the
  // VARIANT_TRUE passed to Commit.
  ASSERT_EQ(need, VARIANT_FALSE);
  ASSERT_EQ(port->Commit(VARIANT_TRUE), VEK_S_OK);
  int32_t server = 0;
  EXPECT_EQ(port->get_TempSessionVEKcomPort(&server), VEK_S_OK);
  EXPECT_NE(server, 0);
  // A server port is open while no stream to the port itself exists: the two states are
  // independent.
  EXPECT_FALSE(port->hasTempStream());
  EXPECT_TRUE(identifies(5, 3));
  EXPECT_TRUE(identifies(5, 4));
  EXPECT_FALSE(identifies(5, 6));
  // Ends the temporary session: the server port goes back to 0 and the controllers can no longer
  // be reached through it.
  EXPECT_EQ(port->ReleaseTempIP(), VEK_S_OK);
  EXPECT_EQ(port->get_TempSessionVEKcomPort(&server), VEK_S_OK);
  EXPECT_EQ(server, 0);
  EXPECT_FALSE(identifies(5, 3));
  port->Release();
}

TEST(PelmarCommit, WinkOfARemotePortGoesToItsRunningAddressAndOfALocalOneToTheBroadcast) {
  NEED_SIMULATOR();
  for (const bool isLocal : {false, true}) {
    SCOPED_TRACE(isLocal);
    FakeHost host;
    Boards boards(boardJson());
    FoundBoard::broadcastToNobody();  // only what goes to 127.0.0.2 itself arrives
    Finder finder;
    // The items are the same in both rounds; just the isLocal flag decides between the running
    // address and the broadcast.
    CPelmar* port = portOf(finder.f, kMac + "40047f0000024104ff000000", isLocal);
    ASSERT_EQ(port->StartWink(), VEK_S_OK);
    // For a local port an empty list is the proof: its wink went to the broadcast, which here does
    // not lead to the board.
    const std::vector<std::string> expected =
        isLocal ? std::vector<std::string>{} : std::vector<std::string>(2, "board 0005" + kMac.substr(4) + "05");
    EXPECT_EQ(boards.requests(), expected);
    ASSERT_EQ(port->StopWink(), VEK_S_OK);
    port->Release();
  }
}

TEST(PelmarCommit, TheFindersTickKeepsTheTemporarySessionAliveAfter90SecondsOfQuiet) {
  NEED_SIMULATOR();
  writeSettings("[Device]\nName=Lines\nPort=COM9\n", "");
  StopsServer stops;
  {
    // The clock and the port live in an inner block, so they are gone before the server is stopped
    // and the settings of this test lapse.
    TestClock clock(1000);
    Port p;
    ASSERT_NE(p.port, nullptr);
    ASSERT_EQ(p.port->Commit(VARIANT_FALSE), VEK_S_OK);
    ASSERT_TRUE(p.port->hasTempStream());
    // Discards the messages of the commit itself, so that the next reading shows only what a tick
    // sends.
    p.tcp();
    clock.advance(kKeepAliveMs);
    p.finder->Tick();  // not yet: exactly 90 s of quiet
    EXPECT_TRUE(p.tcp().empty());
    // The quiet time must exceed the limit: at 90,000 ms nothing is sent, at 90,001 ms the
    // keep-alive goes out.
    clock.advance(1);
    p.finder->Tick();
    std::vector<std::string> sessions;
    EXPECT_EQ(p.tcp(&sessions), std::vector<std::string>{"712 0"});
    EXPECT_EQ(sessions, std::vector<std::string>{"0"});  // on the commit's session
    p.finder->Tick();                                    // the keep-alive counts as activity
    // The second tick comes at the same clock time. Had the first not restarted the quiet period,
    // it would send another message.
    EXPECT_TRUE(p.tcp().empty());
    EXPECT_TRUE(p.port->hasTempStream());
  }
}

TEST(PelmarCommit, ACommitOfAPortWithADnsNameFlushesTheHostsDnsCache) {
  NEED_SIMULATOR();
  namespace fs = std::filesystem;
  // The process number in the name keeps test programs that run at the same time out of each
  // other's folder.
  const fs::path folder = fs::temp_directory_path() / ("dnsflush_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path program = folder / "resolver";
  const fs::path flushed = folder / "flushed";
  std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> '" << flushed.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  SetDnsFlushTarget(program.string(), folder.string());
  struct Case {
    const char* what;
    std::string dnsItem;
    std::string calls;
  } cases[] = {
      {"with a DNS name", "68046e6f6465", "flush-caches\n"},
      {"without one", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the record of the case before; otherwise the case without a DNS name would read the
    // first one's call. A file that is not there is no error.
    fs::remove(flushed);
    FakeHost host;
    std::string board = boardJson();
    // Replacing zero characters inserts: the item lands at the end of the hex string, just before
    // its closing quote. 68046e6f6465 is tag 68, length 4 and the text "node".
    board.replace(board.find("\",\"password\""), 0, c.dnsItem);
    Boards boards(board);
    Finder finder;
    ASSERT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"127.0.0.2"), VEK_S_OK);
    ASSERT_EQ(finder->Search(), VEK_S_OK);
    CPelmar* port = finder.found(0);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->Commit(VARIANT_FALSE), VEK_S_OK);
    std::stringstream calls;
    // If the program was not called there is no file to open; nothing is copied and the text stays
    // empty, as the second case expects.
    calls << std::ifstream(flushed).rdbuf();
    EXPECT_EQ(calls.str(), c.calls);
    port->Release();
  }
  // The target is shared by the whole process, so it is reset before the folder with the script
  // disappears and later tests commit again.
  SetDnsFlushTarget("", "");
  fs::remove_all(folder);
}
