// The communication settings dialog, the TCP/IP port search dialog and the controller search
// dialog, offscreen, over a network of ports and a communication client of the test's making.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "haldacomm/com_sub.h"
#include "haldacomm/module.h"
#include "haldacomm/tcp_port.h"
#include "haldaui/com_dialogs.h"
#include "haldaui/qt_text.h"
#include "module_fakes.h"
#include "port_fakes.h"
#include "test_support.h"
#include "ui_fixture.h"

using namespace vek::halda;
using vek::halda::testing::FakeClient;
using vek::halda::testing::NumberedTexts;
using vek::halda::testing::RecordingHost;
using namespace vek::halda::testing::ports;
using Bytes = FakeClient::Bytes;

namespace {

// The fixtures call this in SetUp before a test makes its dialog, since Qt widgets cannot exist
// without a QApplication.
QApplication& application() { return vek::halda::uitest::app(); }

template <class W>
W* child(QWidget& parent, const char* name) {
  // The result is null if the name is missing or belongs to another widget type. EXPECT_NE reports
  // the name but does not stop the test, so the caller still receives the null pointer.
  W* w = parent.findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Puts the communication layer on a scripted network and client. ComSub, TcpSettings and the
// dialog hooks are shared by the whole process, so SetUp and TearDown bring them to a known state;
// a derived fixture calls this SetUp first and adds its ports afterwards.
class ComDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    // The order matters: the maker is installed first, then a finder left from before is released,
    // and only then is a new one created, which therefore works on this fixture's network.
    SetFinderMaker([this] { return std::make_unique<FakeFinder>(net); });
    ComSub::ReleaseFinder();
    ComSub::CreateFinder();
    ComSub::ComKind = ComSub::kSerial;
    ComSub::SearchResult = SearchResultRecord{};
    // Cleared last, so that a test's call list starts without anything recorded during the setup.
    net.calls.clear();
    // The first two request bytes form the address, so 12 and 7 become "12:7". An address not in
    // the answering list returns false, which plays a controller that stays silent.
    client.answer = [this](const Bytes& request, Bytes& reply) {
      const std::string address = std::to_string(request.at(0)) + ":" + std::to_string(request.at(1));
      if (std::find(answering.begin(), answering.end(), address) == answering.end()) return false;
      // The length is checked before bytes 3 and 4 are read. With 241 in byte 3 the reply is a
      // single byte, 12 if byte 4 is 0 and 7 otherwise; other requests succeed with the reply left
      // as it came.
      if (request.size() >= 5 && request[3] == 241) reply = {uint8_t(request[4] == 0 ? 12 : 7)};
      return true;
    };
    // Replaces the modal search dialog, which would block the test. It counts the openings and
    // reports that nothing was chosen.
    FormComSettings::SearchDialog = [this](FormComSettings&) {
      ++searchDialogs;
      return false;
    };
    // The hook reads typed at the moment of the call, so a test can change the text between two
    // searches on the same dialog.
    FormSearchTCP::InputBox = [this](const std::string&, const std::string&) { return typed; };
  }
  void TearDown() override {
    // The finder refers to the fixture's network, so it is released before that member is
    // destroyed.
    ComSub::ReleaseFinder();
    SetFinderMaker({});
    ComSub::ResetTcpSettings();
    ComSub::ComKind = ComSub::kSerial;
    FormSearchTCP::InputBox = nullptr;
  }

  Network net;
  NumberedTexts texts;
  SetupHost host;
  FakeClient client;
  std::vector<std::string> answering{"12:7"};
  int searchDialogs = 0;
  std::string typed;
};

/// Runs `dialog.ShowDlg` and clicks the named button once it is up.
template <class D>
bool showAndClick(D& dialog, const char* button) {
  // ShowDlg does not return until the dialog closes, so the click is queued first and runs once
  // the event loop turns. The name must match a button, otherwise nothing closes the dialog.
  QTimer::singleShot(0, &dialog, [&dialog, button] {
    if (auto* b = dialog.template findChild<QPushButton*>(QString::fromLatin1(button))) b->click();
  });
  return dialog.ShowDlg(nullptr);
}

TEST_F(ComDialogs, TheFullDnsNameJoinsHostAndDomain) {
  FormComSettings dlg;
  auto* hostName = child<QLineEdit>(dlg, "tbHostName");
  auto* domain = child<QLineEdit>(dlg, "tbDomain");
  auto* full = child<QLineEdit>(dlg, "tbDNSName");
  const struct {
    // The dot appears only between two non-empty parts: "H" and "D" give "H.D", while either one
    // alone is taken as it is.
    const char *host, *domain, *full;
  } cases[] = {{"H", "", "H"}, {"H", "D", "H.D"}, {"", "D", "D"}, {"", "", ""}};
  for (const auto& c : cases) {
    hostName->setText(QString::fromLatin1(c.host));
    domain->setText(QString::fromLatin1(c.domain));
    EXPECT_EQ(full->text().toStdString(), c.full);
  }
}

TEST_F(ComDialogs, ADnsNameWithoutADotFromTheSearchFillsTheFullAndTheHostName) {
  FormComSettings dlg;
  ComSub::SearchResult = SearchResultRecord{"Room", "0123", "", "", "", "00:11", true, "desc", "room12"};
  // Filled beforehand to show that a name without a dot clears the domain instead of leaving the
  // old one standing.
  child<QLineEdit>(dlg, "tbDomain")->setText(QStringLiteral("old"));
  dlg.ShowPortValues(FormComSettings::Source::SearchResult);
  EXPECT_EQ(child<QLineEdit>(dlg, "tbDNSName")->text(), QStringLiteral("room12"));
  EXPECT_EQ(child<QLineEdit>(dlg, "tbHostName")->text(), QStringLiteral("room12"));
  EXPECT_TRUE(child<QLineEdit>(dlg, "tbDomain")->text().isEmpty());
  EXPECT_EQ(child<QLineEdit>(dlg, "CtrlCurrentSerialNo")->text(), QStringLiteral("0123"));

  // A search result without a serial number changes nothing.
  ComSub::SearchResult = SearchResultRecord{"Other", "", "10.0.0.1"};
  // The empty serial number makes the whole record count as no result, so the name stays "Room"
  // although this record says "Other".
  dlg.ShowPortValues(FormComSettings::Source::SearchResult);
  EXPECT_EQ(child<QLineEdit>(dlg, "CtrlCurrentName")->text(), QStringLiteral("Room"));
}

TEST_F(ComDialogs, TheSerialOptionAndOkClearTheCurrentPortAndKeepTheIpSettings) {
  // Starts with TCP enabled and every current-port field filled, so that the empty fields after OK
  // are the result of choosing serial.
  TcpSettings = TcpSettingsRecord{true, false, "10.1.2.3", "255.255.0.0", "10.1.0.1", "",
                                  "",   "",    "Room",     "0123",        "00:11",    "desc"};
  FormComSettings dlg;
  ComSub::SearchOnTcpSelect = false;
  child<QRadioButton>(dlg, "rbUseSerial")->click();
  EXPECT_EQ(ComSub::ComKind, ComSub::kSerial);
  EXPECT_TRUE(showAndClick(dlg, "CmdOk"));
  EXPECT_FALSE(TcpSettings.TcpEnabled);
  for (const std::string* s :
       {&TcpSettings.CurrentName, &TcpSettings.CurrentSN, &TcpSettings.CurrentMAC, &TcpSettings.CurrentDesc})
    EXPECT_TRUE(s->empty());
  // The address settings survive, unlike the fields that identify the port.
  EXPECT_FALSE(TcpSettings.DHCP);
  EXPECT_EQ(TcpSettings.IP, "10.1.2.3");
  // With serial chosen, OK sends nothing to a controller.
  EXPECT_TRUE(client.sent.empty());
}

TEST_F(ComDialogs, TheTcpOptionOnADocumentWithoutAPortAsksAndDecliningOpensTheSearch) {
  // A document with TCP disabled is what makes the option ask before going on.
  TcpSettings.TcpEnabled = false;
  FormComSettings dlg;
  host.yes = false;
  child<QRadioButton>(dlg, "rbUseTCP")->click();
  EXPECT_EQ(host.questions, std::vector<std::string>{"T4552"});
  // The answer is no, so the search opens once. The kind is TCP/IP afterwards even though the
  // search returned false.
  EXPECT_EQ(searchDialogs, 1);
  EXPECT_EQ(ComSub::ComKind, ComSub::kTcpIp);
}

TEST_F(ComDialogs, TheEnableTableFollowsTheOptionsAndTheKindTakesEffectAtOnce) {
  FormComSettings dlg;
  ComSub::SearchOnTcpSelect = false;
  // The row order matters. Once serial is chosen both address options are disabled, and Qt ignores
  // click() on a disabled button, so rbIP takes effect only in the last row, after the third has
  // switched to TCP.
  const struct { bool tcp, fixed; } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tcp) + std::to_string(c.fixed));
    child<QRadioButton>(dlg, c.fixed ? "rbIP" : "rbDHCP")->click();
    child<QRadioButton>(dlg, c.tcp ? "rbUseTCP" : "rbUseSerial")->click();
    EXPECT_EQ(ComSub::ComKind, c.tcp ? ComSub::kTcpIp : ComSub::kSerial);
    for (const char* n : {"FrameSerial", "btnCom", "btnSearchSerial"})
      EXPECT_EQ(child<QWidget>(dlg, n)->isEnabled(), !c.tcp) << n;
    for (const char* n : {"FrameTCP", "Frame1", "CtrlCurrentName", "rbDHCP", "rbIP", "btnSearchTCP", "btnSetup"})
      EXPECT_EQ(child<QWidget>(dlg, n)->isEnabled(), c.tcp) << n;
    // The fixed address fields and the DNS fields exclude each other: under TCP exactly one of the
    // two groups is enabled, and under serial neither is.
    for (const char* n : {"tbIP", "tbSub", "tbGateway", "LabelIPInfo"})
      EXPECT_EQ(child<QWidget>(dlg, n)->isEnabled(), c.tcp && c.fixed) << n;
    for (const char* n : {"tbHostName", "tbDomain", "tbDNSName", "LabelDNSInfo2"})
      EXPECT_EQ(child<QWidget>(dlg, n)->isEnabled(), c.tcp && !c.fixed) << n;
  }
  // Cancel keeps the kind the last click set.
  EXPECT_FALSE(showAndClick(dlg, "CmdCancel"));
  EXPECT_EQ(ComSub::ComKind, ComSub::kTcpIp);
}

// Adds one port and a document that names it by the same serial number and MAC. The search in
// SetUp makes the port known to ComSub, so OK can find it without searching again.
class ComDialogsWithPort : public ComDialogs {
 protected:
  void SetUp() override {
    ComDialogs::SetUp();
    net.ports = {{"00:11", "0123"}};
    TcpSettings = TcpSettingsRecord{true, false, "10.1.2.3", "255.255.0.0", "10.1.0.1", "",
                                    "",   "",    "Room 12",  "0123",        "00:11",    "desc"};
    ComSub::SearchOnTcpSelect = false;
    ComSub::SearchAll();
    net.calls.clear();
  }
};

TEST_F(ComDialogsWithPort, OkCommitsTheFoundPortAndPollsTheDocumentsAddress) {
  FormComSettings dlg;
  EXPECT_TRUE(showAndClick(dlg, "CmdOk"));
  // The list holds the commit alone, so OK neither searches again nor touches the port in another
  // way.
  EXPECT_EQ(net.calls, std::vector<std::string>{"Commit True"});
  EXPECT_EQ(ComSub::VEKcomPort, 100u);
  ASSERT_EQ(client.sent.size(), 1u);
  // The request starts with the document's address, 12 and 7. That controller answers, so one
  // request is enough and no question follows.
  EXPECT_EQ(client.sent[0], (Bytes{12, 7, 152}));
  EXPECT_EQ(client.descriptions[0], "Room 12");
  EXPECT_TRUE(host.questions.empty());
}

TEST_F(ComDialogsWithPort, AControllerAtTheDefaultAddressIsOfferedAndAdopted) {
  // Only the default address answers. The document's 12:7 stays silent, which leads the dialog to
  // offer 254:30 instead.
  answering = {"254:30"};
  // The two texts write the placeholder in different case, and both must be replaced: the first
  // with the address that failed, the second with the one found. The object is not passed to the
  // dialog, so creating it is what puts it in use.
  struct Tagged : NumberedTexts {
    std::string GetText(int number) override {
      if (number == 4553) return "Not at pla:ela.";
      if (number == 4554) return "Take PLA:ELA?";
      return NumberedTexts::GetText(number);
    }
  } tagged;
  FormComSettings dlg;
  EXPECT_TRUE(showAndClick(dlg, "CmdOk"));
  EXPECT_EQ(host.questions, std::vector<std::string>{"Not at 12:7.\r\nTake 254:30?"});
  EXPECT_EQ(host.value(kParamPla), 254);
  EXPECT_EQ(host.value(kParamEla), 30);
  // Adopting the address also changes the default values of these two parameters, so they follow
  // the 30 along with the address parameter itself.
  EXPECT_EQ(*host.params[346]->DefValue.number(), 30);
  EXPECT_EQ(*host.params[511]->DefValue.number(), 30);
  EXPECT_TRUE(host.modified);
}

TEST_F(ComDialogsWithPort, NobodyAnsweringIsReportedAndOkStillSucceeds) {
  answering.clear();
  FormComSettings dlg;
  EXPECT_TRUE(showAndClick(dlg, "CmdOk"));
  // Silence at every address is shown as a text, not asked as a question, and the dialog still
  // closes with success.
  EXPECT_EQ(texts.shown, std::vector<std::string>{"T4561"});
  EXPECT_TRUE(host.questions.empty());
}

TEST_F(ComDialogsWithPort, SetupReportsTheNameAndItsText) {
  answering = {"255:30", "12:7"};
  FormComSettings dlg;
  child<QPushButton>(dlg, "btnSetup")->click();
  EXPECT_EQ(host.infos, std::vector<std::string>{"Room 12 T4558"});
  // The change reaches ComSub only through a new search. After it the report carries the failure
  // text without a port name.
  net.ports[0].valid = false;
  ComSub::SearchAll();
  host.infos.clear();
  child<QPushButton>(dlg, "btnSetup")->click();
  EXPECT_EQ(host.infos, std::vector<std::string>{"T4559"});
}

TEST_F(ComDialogsWithPort, ShowComSettingsOpensTheDialogAndMarksTheDocumentOnOk) {
  InstallComSettingsDialog();
  // Cancel comes first on purpose: the modified flag is not reset between the rounds, so after OK
  // it could no longer show that Cancel leaves the document alone.
  for (const char* button : {"CmdCancel", "CmdOk"}) {
    // The dialog is created inside ShowComSettings, so the test has no pointer to it and looks for
    // a visible one among the top-level windows.
    QTimer::singleShot(0, [button] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<FormComSettings*>(w); dlg && dlg->isVisible())
          dlg->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
    ComSub::ShowComSettings(0);
    EXPECT_EQ(host.modified, std::string(button) == "CmdOk");
  }
  // The opener is shared by the process and would otherwise stay installed for later tests.
  ComSub::SetComSettingsOpener({});
}

TEST_F(ComDialogsWithPort, TheDialogIsSavedAsAScreenshot) {
  FormComSettings dlg;
  dlg.show();
  // Lets pending layout and paint events run before the picture is taken.
  QApplication::processEvents();
  // Saving does not create directories, so the target must exist first.
  QDir().mkpath(VEK_SCREENSHOT_DIR);
  EXPECT_TRUE(dlg.grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/form_com_settings.png")));
  FormSearchTCP search;
  // Added before the dialog is shown, because showing it is what starts the search that fills the
  // list.
  net.ports.push_back({"00:22", "0202"});
  search.show();
  QApplication::processEvents();
  EXPECT_TRUE(search.grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/form_search_tcp.png")));
}

// ---- the port search

class PortSearch : public ComDialogs {
 protected:
  void SetUp() override {
    ComDialogs::SetUp();
    PortRecord first{"00:11", "0101"};
    // This address stands for a port that has none running. The mask is filled in regardless, to
    // show that it is held back together with the address.
    first.ip = "0.0.0.0";
    first.mask = "255.255.0.0";
    PortRecord second{"00:22", "0202"};
    second.mask = "255.255.255.0";
    second.dns = "host1";
    net.ports = {first, second};
  }
  // Setting the current item does not emit itemClicked, so the signal is sent by hand to reach
  // what a real click would.
  void click(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->setCurrentItem(item);
    item->setSelected(true);
    emit list->itemClicked(item, 0);
  }
  size_t count(const std::string& call) const { return size_t(std::count(net.calls.begin(), net.calls.end(), call)); }
};

TEST_F(PortSearch, APortWithoutARunningAddressShowsNoAddressAndHandsNoneOn) {
  FormSearchTCP dlg;
  dlg.show();
  auto* list = child<QTreeWidget>(dlg, "CtrlList");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_TRUE(list->topLevelItem(0)->text(2).isEmpty());
  EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("10.0.0.5"));
  EXPECT_EQ(list->topLevelItem(0)->text(4), QStringLiteral("No"));
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("T4543"));
  // Integer division makes this 166.
  EXPECT_EQ(list->columnWidth(6), 2500 / 15);
  EXPECT_FALSE(child<QPushButton>(dlg, "ButtonOk")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(dlg, "btnUpgrade")->isEnabled());
  click(list, 0);
  EXPECT_TRUE(child<QPushButton>(dlg, "ButtonOk")->isEnabled());
  child<QPushButton>(dlg, "ButtonOk")->click();
  EXPECT_TRUE(dlg.SearchOkFlg);
  EXPECT_EQ(ComSub::SearchResult.Serial, "0101");
  EXPECT_TRUE(ComSub::SearchResult.IP.empty());
  EXPECT_TRUE(ComSub::SearchResult.Subnet.empty());
  EXPECT_TRUE(ComSub::SearchResult.Gateway.empty());
  EXPECT_EQ(ComSub::SearchResult.MAC, "00:11");
}

TEST_F(PortSearch, FindMoreSearchesTheSubnetOrTheNameAndSelectsTheFirstMatch) {
  FormSearchTCP dlg;
  dlg.show();
  auto* list = child<QTreeWidget>(dlg, "CtrlList");
  // The slash makes this a subnet search, with the part before it as address and the rest as mask.
  // Text without a slash, as in "host1" below, is searched as a single address or name.
  typed = "127.0.0.5/255.255.255.0";
  dlg.CmdSearchFindMoreTcpIp();
  EXPECT_EQ(count("AlsoSearchSubnet 127.0.0.5 255.255.255.0"), 1u);
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->selectedItems()[0], list->topLevelItem(1));
  // Searching leaves OK and Upgrade off until a row is clicked.
  EXPECT_FALSE(child<QPushButton>(dlg, "ButtonOk")->isEnabled());

  typed = "host1";
  dlg.CmdSearchFindMoreTcpIp();
  EXPECT_EQ(count("AlsoSearchIP host1"), 1u);
  ASSERT_EQ(list->selectedItems().size(), 1);
  // The second port carries this DNS name, so a match by name selects its row.
  EXPECT_EQ(list->selectedItems()[0], list->topLevelItem(1));
  EXPECT_TRUE(host.infos.empty());

  // Nothing typed: no search.
  typed.clear();
  // Earlier searches are already in the list, so the check compares the count before and after
  // instead of expecting zero.
  const size_t searches = count("Search");
  dlg.CmdSearchFindMoreTcpIp();
  EXPECT_EQ(count("Search"), searches);
}

TEST_F(PortSearch, ARefusedAddressShowsTheErrorAndListsThePreviousPortsAgain) {
  FormSearchTCP dlg;
  dlg.show();
  net.refused = "10.9.9.9";
  typed = "10.9.9.9";
  dlg.CmdSearchFindMoreTcpIp();
  // Two messages are expected: the refusal itself, and then the information that the typed address
  // was not found. The two ports from the first search remain listed.
  EXPECT_EQ(texts.shown, std::vector<std::string>{"10.9.9.9 is not a valid IP address!"});
  EXPECT_EQ(child<QTreeWidget>(dlg, "CtrlList")->topLevelItemCount(), 2);
  EXPECT_EQ(host.infos, std::vector<std::string>{"T4562 10.9.9.9"});
  // The dialog searched once on showing, and does not search again when it comes back to the
  // front.
  dlg.hide();
  dlg.show();
  EXPECT_EQ(count("Search"), 1u);
}

TEST_F(PortSearch, AClickWinksThatPortAndEveryWayOfClosingStopsTheWink) {
  // Each way of closing gets its own dialog: the Cancel button, closing the window, Escape, and
  // Return on the list, which is the one that accepts the selection.
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    auto dlg = std::make_unique<FormSearchTCP>();
    dlg->show();
    auto* list = child<QTreeWidget>(*dlg, "CtrlList");
    net.calls.clear();
    click(list, 0);
    click(list, 1);
    // The old port is stopped before the new one starts, so no two ports wink at once.
    EXPECT_EQ(net.calls, (std::vector<std::string>{"StartWink 0101", "StopWink 0101", "StartWink 0202"}));
    net.calls.clear();
    switch (way) {
      case 0: child<QPushButton>(*dlg, "ButtonCancel")->click(); break;
      case 1: dlg->close(); break;
      case 2: QTest::keyClick(dlg.get(), Qt::Key_Escape); break;
      case 3: QTest::keyClick(list, Qt::Key_Return); break;
    }
    EXPECT_EQ(count("StopWink 0202"), 1u);
    EXPECT_EQ(dlg->SearchOkFlg, way == 3);
    EXPECT_EQ(ComSub::WinkIndex, -1);
    dlg.reset();
    // The count is still one after the dialog is destroyed, so the destructor must not stop a wink
    // that closing has already stopped.
    EXPECT_EQ(count("StopWink 0202"), 1u);
  }
}

// ---- the controller search

TEST_F(ComDialogs, TheControllerSearchRefusesToCloseWhileSearchingAndEscapeStopsIt) {
  // With nobody answering, nothing is found, and the search is ended by the Escape key sent from
  // the timer.
  answering.clear();
  FormSearchModules dlg;
  dlg.show();
  auto* close = child<QPushButton>(dlg, "CloseButton");
  auto* action = child<QPushButton>(dlg, "ActionButton");
  EXPECT_EQ(action->text(), QStringLiteral("T641"));
  bool closedWhileSearching = true, disabled = false;
  QString caption;
  // OnAction returns only when the search is over, so the checks made during the search are queued
  // beforehand and run from the events it processes on the way.
  QTimer::singleShot(0, &dlg, [&] {
    disabled = !close->isEnabled();
    caption = action->text();
    // Closing is refused at this point, so the dialog must still be visible on the next line; the
    // Escape after it ends the search but not the dialog.
    dlg.close();
    closedWhileSearching = !dlg.isVisible();
    QTest::keyClick(&dlg, Qt::Key_Escape);
  });
  dlg.OnAction();
  EXPECT_TRUE(disabled);
  EXPECT_EQ(caption, QStringLiteral("T642"));
  EXPECT_FALSE(closedWhileSearching);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(close->isEnabled());
  EXPECT_EQ(action->text(), QStringLiteral("T641"));
  EXPECT_EQ(child<QLabel>(dlg, "ParamListLabel")->text(), QStringLiteral("T645"));
  // The number of requests sent shows that the search broke off early instead of running through.
  EXPECT_LT(client.sent.size(), 64770u);
  // With no search running, the same key closes the dialog.
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ComDialogs, TheControllerSearchListsWhatItFinds) {
  // A single answering address must give a single row, with the two halves of the address in the
  // first two columns.
  answering = {"254:30"};
  FormSearchModules dlg;
  dlg.show();
  dlg.OnAction();
  auto* list = child<QTreeWidget>(dlg, "ParamList");
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("254"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("30"));
  EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("-"));
}

}  // namespace
