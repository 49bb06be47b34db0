// The port object acting on the port: the address plan of a commit, the set-configuration request,
// the commit's re-find and search password, wink and erase, against a fake host and the board
// simulator on 127.0.0.2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "port/item_list.h"
#include "port/pelmar.h"
#include "search/tests/search_support.h"
#include "tn471xnet/net_utils.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

std::string bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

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
    info.addressRows = {{0x0A010005, 0xFFFF0000, 4, "eth0"}, {0x7F000001, 0xFF000000, 1, "lo"}};
    info.dns.servers = std::move(dns);
    previous = vek::platform::setNetInfo(&info);
  }
  ~PlanHost() { vek::platform::setNetInfo(previous); }
};

/// A port of `finder` made from an item list.
CPelmar* portOf(CFindPelmar* finder, const std::string& itemsHex, bool isLocal, bool byPassword = false,
                uint32_t sender = 0x7F000002) {
  auto* p = new CPelmar(tn471xModule(), nullptr);
  p->setFinder(finder);
  p->MergeReply({sender, 1}, bytes(itemsHex), isLocal, byPassword);
  return p;
}

const std::string kMac = "0106001122334455";

struct PlanCase {
  const char* what;
  bool isLocal;
  std::string items;
  std::vector<uint32_t> hostDns;
  std::string temporaryItems;  // what the request carries between the MAC and the configuration
  bool willLoose;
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
    items.erase(std::remove(items.begin(), items.end(), ' '), items.end());
    CPelmar* port = portOf(finder.f, items, c.isLocal);
    VARIANT_BOOL need = 7, loose = 7;
    EXPECT_EQ(port->get_WillLooseConnection(&need, &loose), VEK_S_OK);
    EXPECT_EQ(loose, c.willLoose ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(need, c.needTemp ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(port->get_WillLooseConnection(nullptr, nullptr), VEK_S_OK);
    // The request: 00 04, the MAC, the temporary items, then the configuration in tag order.
    std::string configuration;
    for (auto it = port->items().lower_bound(0x60); it != port->items().end(); ++it)
      configuration += hex(std::string(1, char(it->first)) + char(it->second.size()) + it->second);
    EXPECT_EQ(hex(port->ConfigurationPayload(port->PlanAddresses(true))),
              "0004" + kMac + c.temporaryItems + configuration);
    port->Release();
  }
}

TEST(PelmarCommit, TheRequestsPassesGoToTheirTargetsInOrder) {
  const uint32_t running = 0x0A000007, broadcast = 0xFFFFFFFF, sender = 0x0A000009;
  EXPECT_EQ(ConfigurationTargets(0, running, sender, broadcast), (std::vector<uint32_t>{running, broadcast, sender}));
  EXPECT_EQ(ConfigurationTargets(1, running, sender, broadcast), (std::vector<uint32_t>{broadcast, running, sender}));
  // A sender that is the destination, 0 or all ones gets nothing more; without a destination
  // both passes broadcast.
  EXPECT_EQ(ConfigurationTargets(0, running, running, broadcast), (std::vector<uint32_t>{running, broadcast}));
  EXPECT_EQ(ConfigurationTargets(1, running, 0, broadcast), (std::vector<uint32_t>{broadcast, running}));
  EXPECT_EQ(ConfigurationTargets(0, kNone, kNone, broadcast), (std::vector<uint32_t>{broadcast}));
  EXPECT_EQ(ConfigurationTargets(1, kNone, sender, broadcast), (std::vector<uint32_t>{broadcast, sender}));
  // Erase: a local port by broadcast; else its running address and its sender; else the sender.
  EXPECT_EQ(EraseTargets(true, running, sender, broadcast), (std::vector<uint32_t>{broadcast}));
  EXPECT_EQ(EraseTargets(false, running, sender, broadcast), (std::vector<uint32_t>{running, sender}));
  EXPECT_EQ(EraseTargets(false, running, running, broadcast), (std::vector<uint32_t>{running}));
  EXPECT_EQ(EraseTargets(false, kNone, sender, broadcast), (std::vector<uint32_t>{sender}));
  EXPECT_EQ(EraseTargets(false, kNone, 0, broadcast), (std::vector<uint32_t>{broadcast}));
}

namespace {

/// A board on 127.0.0.2 that knows the search password "pw" and answers under both keys.
const char kBoard[] = R"({"mac": "001122334455", "items": "010600112233445523021000)"
                      R"(40047f0000024104ff0000006004 7f0000096104ff000000", "password": "pw", "udp_key": "both"})";

std::string boardJson() {
  std::string s = kBoard;
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

/// The simulator's board found by a search, as local.
struct FoundBoard {
  FakeHost host;
  Boards boards{boardJson()};
  Finder finder;
  CPelmar* port = nullptr;
  explicit FoundBoard(const std::u16string& password = u"") {
    if (!password.empty()) {
      EXPECT_EQ(finder.call(&CFindPelmar::put_SearchPassword, password), VEK_S_OK);
    }
    EXPECT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"127.0.0.2"), VEK_S_OK);
    EXPECT_EQ(finder->Search(), VEK_S_OK);
    int32_t count = 0;
    finder->get_NoOfFound(&count);
    if (count == 1) port = finder.found(0);
    boards.requests();  // the search's own requests
  }
  ~FoundBoard() {
    if (port) port->Release();
  }
  /// Broadcasts from now on reach nobody: what arrives was sent to the port's own address.
  static void broadcastToNobody() { ::setenv("VEK_BOARD_BROADCAST", "127.0.0.5", 1); }
};

}  // namespace

TEST(PelmarCommit, TheSetConfigurationRequestGoesTwiceToEachTargetUnderTheKeyThePortKnows) {
  NEED_SIMULATOR();
  for (const std::u16string password : {u"", u"pw"}) {
    FoundBoard b(password);
    ASSERT_NE(b.port, nullptr);
    VARIANT_BOOL recognized = 0;
    b.port->get_SearchPasswordRecognized(&recognized);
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
    EXPECT_EQ(b.boards.requests(), std::vector<std::string>(2, key + expected));
  }
}
