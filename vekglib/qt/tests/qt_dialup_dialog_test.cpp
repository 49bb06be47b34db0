// The dial-up connection window offscreen: its controls and keys, the reduced and full sizes the
// command line chooses, the refusal box, a call through to connected and the close prompt. The
// connected window is saved under the build folder for review.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSystemTrayIcon>

#include <vector>

#include "platform/filesystem.h"
#include "qt/dialup_dialog.h"
#include "qt/tests/qt_test_app.h"
#include "testkit/scripted_message_box.h"

using namespace vek;
using namespace vek::qt;
using vek::qt::testing::app;

namespace {

// Stands in for the line behind the dialog and records each request as a short string to compare.
// The link's functions keep a pointer to this object, so each test declares it before its dialog
// and it is destroyed after it.
struct Sent {
  std::vector<std::string> calls, routes, breaks;
  com::DialUpLink link() {
    com::DialUpLink l;
    l.call = [this](uint32_t channel, uint8_t pla, uint8_t ela, const std::string& telNo, const std::string&,
                    const std::string& station) {
      // A call reads "channel pla:ela number station", for example "7 12:250 0123 Plant". The
      // fifth argument is not recorded.
      calls.push_back(std::to_string(channel) + " " + std::to_string(pla) + ":" + std::to_string(ela) + " " + telNo +
                      " " + station);
    };
    l.addDynamicRoute = [this](uint32_t port, const std::vector<uint16_t>& a) {
      // Records the port and how many addresses were routed, not the addresses: "add 9 5" is five
      // controllers on port 9.
      routes.push_back("add " + std::to_string(port) + " " + std::to_string(a.size()));
    };
    l.removeDynamicRoute = [this](uint32_t port, const std::vector<uint16_t>& a) {
      routes.push_back("remove " + std::to_string(port) + " " + std::to_string(a.size()));
    };
    l.breakCall = [this](uint8_t pla, uint8_t ela, uint32_t port) {
      breaks.push_back(std::to_string(pla) + ":" + std::to_string(ela) + " " + std::to_string(port));
    };
    return l;
  }
};

template <class T>
T* child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(name);
  // EXPECT is used because an ASSERT cannot stand in a function that returns a value; the name
  // tells which control was missing.
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// True when all six inputs are enabled, so a test that expects false is satisfied by a single
// disabled one.
bool inputsEnabled(QWidget& w) {
  bool all = true;
  for (const char* name : {"ModemGroup", "PhoneNo", "Password", "PLA", "ELA", "NoOfCtrl"})
    all = all && child<QWidget>(w, name)->isEnabled();
  return all;
}

void save(QWidget& w, const char* name) {
  const std::string folder = VEK_SCREENSHOT_DIR;
  // A failed ASSERT returns from this helper and skips the picture, but the calling test goes on.
  ASSERT_FALSE(platform::makeDirectories(folder, 0755));
  EXPECT_TRUE(w.grab().save(QString::fromStdString(folder + "/" + name + ".png")));
}

class QtDialUpDialog : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is made, so it is fetched before each
  // test body builds a dialog.
  void SetUp() override { app(); }
};

// A caption of one blank counts as no caption and gives the default title, as the first check
// shows.
TEST_F(QtDialUpDialog, ControlsCarryTheirCaptionsAndKeys) {
  Sent sent;
  DialUpDialog d(sent.link(), " ", "");
  EXPECT_EQ(d.windowTitle(), "Dial-Up Service Connection");
  const std::vector<std::pair<const char*, const char*>> buttons = {
      {"Connect", "&Connect"}, {"Disconnect", "&Disconnect"}, {"Close", "Cl&ose"}, {"More", "&More >>"}};
  for (const auto& [name, text] : buttons) EXPECT_EQ(child<QPushButton>(d, name)->text(), text) << name;
  const std::vector<std::pair<const char*, const char*>> labels = {
      {"ModemGroup", "Modem &Group:"}, {"PhoneNo", "Phone &Number:"},
      {"Password", "Pass&word:"},      {"PLA", "&PLA:"},
      {"ELA", "First &ELA:"},          {"NoOfCtrl", "N&umber of Controllers:"}};
  for (const auto& [name, text] : labels) {
    // Finds each label through its buddy, the input that its shortcut key leads to. It stays false
    // both when no label points to the input and when the caption differs.
    bool found = false;
    for (QLabel* l : d.findChildren<QLabel*>())
      if (l->buddy() == d.findChild<QWidget*>(name)) found = l->text() == text;
    EXPECT_TRUE(found) << name;
  }
  EXPECT_EQ(child<QLineEdit>(d, "Password")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(child<QLineEdit>(d, "ELA")->text(), "1");
  EXPECT_TRUE(child<QPushButton>(d, "Connect")->isDefault());
  EXPECT_FALSE(child<QPushButton>(d, "Disconnect")->isEnabled());
  // The offscreen platform has no tray: the window then runs without its icon.
  EXPECT_EQ(d.trayIcon() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
}

TEST_F(QtDialUpDialog, WithoutPhoneNumberTheWindowIsFullAndMoreIsDisabled) {
  Sent sent;
  DialUpDialog d(sent.link(), "", "Plant");
  d.addChannel(7, 2, "Modems");
  // A PLA without a phone number is not enough for the reduced window.
  d.applyCommandLine({{"PLA", "12"}});
  EXPECT_TRUE(d.showAll());
  EXPECT_EQ(d.size(), d.fullSize());
  EXPECT_FALSE(child<QPushButton>(d, "More")->isEnabled());
  EXPECT_TRUE(inputsEnabled(d));
}

// Follows one dialog through refusal, call, connection and closing; each stage relies on the state
// the previous one left.
TEST_F(QtDialUpDialog, RefusesTooManyControllersThenCallsAndConnects) {
  Sent sent;
  DialUpDialog d(sent.link(), "", "Plant");
  // Two channels with different second arguments are added, yet the list holds one. The recorded
  // call on channel 7 shows that it is the second.
  d.addChannel(3, 1, "COM1");
  d.addChannel(7, 2, "Modems");
  // 250 + 6 = 256 is over the limit of 255, so the first attempt must be refused. With 5
  // controllers the sum is exactly 255 and the call goes out.
  d.applyCommandLine({{"PhoneNo", "0123"}, {"PLA", "12"}, {"ELA", "250"}, {"NoOfCtrl", "6"}});
  d.show();
  EXPECT_EQ(child<QComboBox>(d, "ModemGroup")->count(), 1);
  EXPECT_EQ(d.size(), d.reducedSize());
  EXPECT_LT(d.reducedSize().height(), d.fullSize().height());
  EXPECT_FALSE(child<QWidget>(d, "PhoneNo")->isEnabled());
  child<QPushButton>(d, "More")->click();
  EXPECT_EQ(d.size(), d.fullSize());
  EXPECT_FALSE(child<QPushButton>(d, "More")->isEnabled());
  EXPECT_TRUE(inputsEnabled(d));

  testkit::ScriptedMessageBox boxes(kIdOk);
  child<QPushButton>(d, "Connect")->click();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text,
            "Can not connect!\n  Station Master ELA + Number of Controllers in Station can not be greater than 255");
  EXPECT_EQ(boxes.shown()[0].caption, "Dial-Up Service Connection");
  // The refusal has to come before the link is used, so nothing may have been recorded yet.
  EXPECT_TRUE(sent.calls.empty());

  child<QLineEdit>(d, "NoOfCtrl")->setText("5");
  child<QPushButton>(d, "Connect")->click();
  // Still the one box from the first attempt: the corrected number raises no new one.
  EXPECT_EQ(boxes.shown().size(), 1u);
  ASSERT_EQ(sent.calls, std::vector<std::string>{"7 12:250 0123 Plant"});
  // Five controllers from ELA 250 end at 254. An address holds the PLA in its low byte and the ELA
  // in its high byte: 12 + 254 * 256 = 65036.
  EXPECT_EQ(d.form().addresses().back(), uint16_t(12 | (254 << 8)));
  EXPECT_FALSE(inputsEnabled(d));
  EXPECT_FALSE(child<QPushButton>(d, "Connect")->isEnabled());
  EXPECT_TRUE(child<QPushButton>(d, "Disconnect")->isDefault());

  // The acknowledgement names port 9, which the route and later the break must carry. The route is
  // added at this point and covers all five controllers.
  d.onCreatePortAck(9, 1, "Connected to 0123");
  EXPECT_EQ(d.form().state(), com::DialUpForm::State::Connected);
  EXPECT_EQ(sent.routes, std::vector<std::string>{"add 9 5"});
  EXPECT_EQ(child<QPlainTextEdit>(d, "Log")->toPlainText(), "Connected to 0123");
  save(d, "dialup_connected");

  bool closed = false;
  d.onClosed = [&] { closed = true; };
  // Cancel at the prompt must leave both the window and the call alone; the same close() answered
  // with OK then goes through.
  boxes.answer({kIdCancel});
  d.close();
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(boxes.sawText("This will break the current connection."));
  EXPECT_TRUE(sent.breaks.empty());
  boxes.answer({kIdOk});
  d.close();
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(closed);
  // Closing while connected undoes both things: the route that was added on connecting and the
  // call itself.
  EXPECT_EQ(sent.routes.back(), "remove 9 5");
  EXPECT_EQ(sent.breaks, std::vector<std::string>{"12:250 9"});
}

TEST_F(QtDialUpDialog, DisconnectClearsTheLogAndIncomingCallsAreBroken) {
  Sent sent;
  DialUpDialog d(sent.link(), "", "");
  d.addChannel(7, 2, "Modems");
  d.applyCommandLine({{"PhoneNo", "0123"}, {"PLA", "12"}, {"ShowAll", "1"}});
  child<QPushButton>(d, "Connect")->click();
  // With 0 as second argument the port is known but the call is still under way; the status change
  // that follows reports the connection.
  d.onCreatePortAck(4, 0, "Dialling");
  d.onCallStatusChange(4, 1, "Connected");
  child<QPushButton>(d, "Disconnect")->click();
  // No ELA was given, so the break carries the input's initial value 1, along with the port from
  // the acknowledgement.
  EXPECT_EQ(sent.breaks, std::vector<std::string>{"12:1 4"});
  EXPECT_TRUE(child<QPlainTextEdit>(d, "Log")->toPlainText().isEmpty());
  EXPECT_TRUE(inputsEnabled(d));
  EXPECT_TRUE(child<QPushButton>(d, "Connect")->isDefault());
  // A connection this dialog did not ask for is broken at once, using the address and port it
  // arrived with and not those of the earlier call.
  d.onNewConnection(5, 20, 3);
  EXPECT_EQ(sent.breaks.back(), "20:3 5");
}

}  // namespace
