// The search against simulated ports on loopback: the send passes and their keys, replies merged
// by Ethernet address, the address a reply reached, the stop criteria and the refresh of a port.
#include <gtest/gtest.h>

#include <memory>

#include "search_support.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

const char kPlainBoard[] = R"({"mac": "001122334455", "items": "01060011223344550206414231323334"})";
const char kPasswordBoard[] =
    R"({"mac": "0011223344BB", "items": "01060011223344BB", "password": "pw", "udp_key": "password"})";

}  // namespace

TEST(PortSearch, APortAnsweringBroadcastAndDirectedRequestsIsListedOnceAsLocal) {
  NEED_SIMULATOR();
  FakeHost host;
  Boards boards(kPlainBoard);
  Finder finder;
  ASSERT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"127.0.0.2"), VEK_S_OK);
  ASSERT_EQ(finder->Search(), VEK_S_OK);
  int32_t count = 0;
  ASSERT_EQ(finder->get_NoOfFound(&count), VEK_S_OK);
  ASSERT_EQ(count, 1);
  CPelmar* port = finder.found(0);
  VARIANT_BOOL local = 0, recognized = -1;
  EXPECT_EQ(port->get_IsLocal(&local), VEK_S_OK);
  EXPECT_EQ(local, VARIANT_TRUE);
  EXPECT_EQ(port->get_SearchPasswordRecognized(&recognized), VEK_S_OK);
  EXPECT_EQ(recognized, VARIANT_FALSE);
  BSTR mac = nullptr;
  EXPECT_EQ(port->get_EthernetMAC(&mac), VEK_S_OK);
  EXPECT_EQ(take(mac), u"001122334455");
  // The answers reached 127.0.0.1, the second entry of the table.
  int32_t index = -1;
  EXPECT_EQ(port->get_FoundOnIF(&index), VEK_S_OK);
  EXPECT_EQ(index, 1);
  port->Release();
  // Without a search password only the board key is used, in both passes.
  EXPECT_EQ(boards.requests(), (std::vector<std::string>{"board 0000", "board 0007", "board 0000", "board 0007"}));
}

TEST(PortSearch, APortAnsweringOnlyUnderTheSearchPasswordIsFoundAsRecognisingIt) {
  NEED_SIMULATOR();
  FakeHost host;
  Boards boards(kPasswordBoard);
  Finder finder;
  ASSERT_EQ(finder.call(&CFindPelmar::put_SearchPassword, u"pw"), VEK_S_OK);
  ASSERT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"127.0.0.2"), VEK_S_OK);
  ASSERT_EQ(finder->Search(), VEK_S_OK);
  int32_t count = 0;
  finder->get_NoOfFound(&count);
  ASSERT_EQ(count, 1);
  CPelmar* port = finder.found(0);
  VARIANT_BOOL recognized = 0;
  EXPECT_EQ(port->get_SearchPasswordRecognized(&recognized), VEK_S_OK);
  EXPECT_EQ(recognized, VARIANT_TRUE);
  port->Release();
  // First the password, then the board key; the second pass the other way round.
  EXPECT_EQ(boards.requests(),
            (std::vector<std::string>{"password 0000", "password 0007", "board 0000", "board 0007", "board 0000",
                                      "board 0007", "password 0000", "password 0007"}));
}

TEST(PortSearch, WithoutTheSearchPasswordSuchAPortIsNotFound) {
  NEED_SIMULATOR();
  FakeHost host;
  Boards boards(kPasswordBoard);
  Finder finder;
  ASSERT_EQ(finder->Search(), VEK_S_OK);
  int32_t count = -1;
  finder->get_NoOfFound(&count);
  EXPECT_EQ(count, 0);
}

TEST(PortSearch, AnEmptyAddressTableGivesSFalse) {
  vek::platform::FakeNetInfo empty;
  vek::platform::NetInfo* previous = vek::platform::setNetInfo(&empty);
  {
    Finder finder;
    EXPECT_EQ(finder->Search(), VEK_S_FALSE);
  }
  vek::platform::setNetInfo(previous);
}

TEST(PortSearch, APortMatchingTheStopCriteriaEndsTheSearchAtItsFirstAnswer) {
  NEED_SIMULATOR();
  FakeHost host;
  Boards boards(
      R"({"mac": "0000000000AA", "items": "01060000000000AA02087878313233343536"}, {"mac": "0000000000BB", "items": "01060000000000BB02084344313233343536"})");
  Finder finder;
  ASSERT_EQ(finder.call(&CFindPelmar::put_StopSearchAtSerial, u"AB123456"), VEK_S_OK);
  ASSERT_EQ(finder->Search(), VEK_S_OK);
  int32_t count = 0;
  finder->get_NoOfFound(&count);
  ASSERT_EQ(count, 1);
  CPelmar* port = finder.found(0);
  EXPECT_EQ(port->MacText(), "0000000000AA");
  EXPECT_EQ(port->finder(), finder.f);
  port->Release();
  // The first pass only: the search ended in its first window.
  EXPECT_EQ(boards.requests(), (std::vector<std::string>{"board 0000", "board 0000"}));
}

TEST(PortSearch, RefreshWithOnlyBoardKeyAnswersRunsBothWindowsAndKeepsTheLastAnswer) {
  NEED_SIMULATOR();
  FakeHost host;
  auto boards = std::make_unique<Boards>(R"({"mac": "0000000000CC", "items": "01060000000000CC66024142"})");
  Finder finder;
  ASSERT_EQ(finder->Search(), VEK_S_OK);
  int32_t count = 0;
  finder->get_NoOfFound(&count);
  ASSERT_EQ(count, 1);
  boards->requests();
  CPelmar* port = finder.found(0);
  ASSERT_EQ(finder.call(&CFindPelmar::put_SearchPassword, u"pw"), VEK_S_OK);
  EXPECT_EQ(port->Refresh(), VEK_S_OK);
  VARIANT_BOOL valid = 0, recognized = -1;
  EXPECT_EQ(port->get_IsValid(&valid), VEK_S_OK);
  EXPECT_EQ(valid, VARIANT_TRUE);
  EXPECT_EQ(port->get_SearchPasswordRecognized(&recognized), VEK_S_OK);
  EXPECT_EQ(recognized, VARIANT_FALSE);
  BSTR name = nullptr;
  EXPECT_EQ(port->get_ControllerName(&name), VEK_S_OK);
  EXPECT_EQ(take(name), u"AB");
  // Both send passes: the board key, then the password, each broadcast and to the port.
  const std::vector<std::string> pass = {"board 0000", "board 0007"};
  std::vector<std::string> both = pass;
  both.insert(both.end(), pass.begin(), pass.end());
  EXPECT_EQ(boards->requests(), both);  // the simulator decodes only the board-key requests

  // A port that stopped answering is no longer valid and leaves the found list.
  boards.reset();
  EXPECT_EQ(port->Refresh(), VEK_S_OK);
  EXPECT_EQ(port->get_IsValid(&valid), VEK_S_OK);
  EXPECT_EQ(valid, VARIANT_FALSE);
  EXPECT_EQ(port->finder(), nullptr);
  finder->get_NoOfFound(&count);
  EXPECT_EQ(count, 0);
  port->Release();
}
