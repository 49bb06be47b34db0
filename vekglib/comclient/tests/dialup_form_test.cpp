// The dial-up connection dialog's logic without a window: the checks' texts, the states, the
// session link's callbacks and the station's address list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comclient/dialup_form.h"

using vek::com::DialUpForm;
using vek::com::DialUpLink;

namespace {

// Drives a DialUpForm through its public fields and its callbacks, with Sent standing at the other
// end of the session link. Sent's lambdas turn what the form sends into short strings and address
// lists, which the tests compare with literals. filledForm supplies a form that passes its checks,
// so a test changes just the fields it is about. The lambdas keep the address of their Sent, so it
// must stay in place and outlive the form, which is why the tests declare it first.
// VEK_DIALUP_PASSWORD belongs to the whole process, so tests that depend on it set or clear it
// themselves.
struct Sent {
  std::vector<std::string> calls;
  std::vector<std::vector<uint16_t>> added, removed;
  std::vector<std::string> breaks;
  DialUpLink link() {
    DialUpLink l;
    l.call = [this](uint32_t channel, uint8_t pla, uint8_t ela, const std::string& telNo, const std::string& password,
                    const std::string& station) {
      // A call becomes one line such as "9 3:250 0123 qzw Station". std::to_string widens the
      // uint8_t parts to int, so they come out as numbers and not as characters.
      calls.push_back(std::to_string(channel) + " " + std::to_string(pla) + ":" + std::to_string(ela) + " " + telNo +
                      " " + password + " " + station);
    };
    // The first argument is dropped here and in removeDynamicRoute, so these tests compare address
    // lists alone.
    l.addDynamicRoute = [this](uint32_t, const std::vector<uint16_t>& a) { added.push_back(a); };
    l.removeDynamicRoute = [this](uint32_t, const std::vector<uint16_t>& a) { removed.push_back(a); };
    l.breakCall = [this](uint8_t pla, uint8_t ela, uint32_t port) {
      // Gives "3:250@44" for port 44, so a test sees which call was broken as well as which
      // station.
      breaks.push_back(std::to_string(pla) + ":" + std::to_string(ela) + "@" + std::to_string(port));
    };
    return l;
  }
};

// ELA 250 with 5 controllers sums to exactly 255, the highest sum that passes, so raising either
// field by one makes the form invalid. The link's lambdas point at `sent` and not at the form, so
// returning the form by value leaves them valid.
DialUpForm filledForm(Sent& sent) {
  DialUpForm f(sent.link());
  f.addChannel(7, 1, "Lines");  // not a modem group
  // The first channel added with type 2 also becomes the selected group, which is why no group is
  // set here.
  f.addChannel(9, 2, "mGroup1");
  f.phoneNo = "0123";
  f.pla = "3";
  f.firstEla = "250";
  f.noOfCtrl = "5";
  return f;
}

TEST(DialUpForm, ChecksGiveTheirTexts) {
  struct Case {
    const char* group;
    const char* phone;
    const char* pla;
    const char* ela;
    const char* count;
    std::string messages;
  };
  // Failed checks add their texts in a fixed order, each opened by a line break and two blanks.
  // 250 + 6 = 256 breaks the sum rule, and a count of 0 gets the same text although 1 + 0 is
  // small. A blank telephone number counts as missing, and empty fields give the "required" texts
  // without the range texts. ELA 256 gives both the range text and the sum text.
  const Case cases[] = {
      {"mGroup1", "1", "3", "250", "5", ""},
      {"mGroup1", "1", "3", "250", "6",
       "\n  Station Master ELA + Number of Controllers in Station can not be greater than 255"},
      {"mGroup1", "1", "3", "1", "0",
       "\n  Station Master ELA + Number of Controllers in Station can not be greater than 255"},
      {"Lines", " ", "", "", "",
       "\n  Modem Group is required\n  Telephone number is required\n  Station Master PLA is "
       "required\n  Station Master ELA is required\n  Number of Controllers in Station is required"},
      {"mGroup1", "1", "0", "256", "1",
       "\n  Station Master PLA must be a numeric value between 1 and 255\n  Station "
       "Master ELA must be a numeric value between 1 and 255\n  Station Master ELA + Number of Controllers in "
       "Station can not be greater than 255"},
      {"mGroup1", "1", "x1", "1", "1", "\n  Station Master PLA must be a numeric value between 1 and 255"},
  };
  for (const Case& c : cases) {
    Sent sent;
    DialUpForm f = filledForm(sent);
    f.group = c.group;
    f.phoneNo = c.phone;
    f.pla = c.pla;
    f.firstEla = c.ela;
    f.noOfCtrl = c.count;
    EXPECT_EQ(f.validate(), c.messages) << c.pla << " " << c.ela << " " << c.count;
  }
  // connect runs the same checks itself: it puts its own heading before their texts, sends nothing
  // and stays Idle.
  Sent sent;
  DialUpForm f = filledForm(sent);
  f.noOfCtrl = "6";
  std::string refusal;
  EXPECT_FALSE(f.connect(refusal));
  EXPECT_EQ(refusal,
            "Can not connect!\n  Station Master ELA + Number of Controllers in Station can not be greater than 255");
  EXPECT_TRUE(sent.calls.empty());
  EXPECT_EQ(f.state(), DialUpForm::State::Idle);
}

// Follows one call from Idle through Calling and Connected back to Idle. The port number from
// onCreatePortAck ties later status changes to this call.
TEST(DialUpForm, CallConnectsAddsTheRoutesAndDisconnectBreaks) {
  ::unsetenv("VEK_DIALUP_PASSWORD");
  Sent sent;
  DialUpForm f = filledForm(sent);
  EXPECT_EQ(f.groups(), std::vector<std::string>{"mGroup1"});
  EXPECT_EQ(f.password, "qzw");
  std::string refusal;
  ASSERT_TRUE(f.connect(refusal));
  EXPECT_EQ(sent.calls, std::vector<std::string>{"9 3:250 0123 qzw Station"});
  EXPECT_EQ(f.state(), DialUpForm::State::Calling);
  EXPECT_FALSE(f.inputsEnabled());
  // An address holds the PLA in its low byte and the ELA in its high byte: 3 | 250 << 8 is 0xFA03.
  // Five controllers from ELA 250 end at 254, since the master itself is counted.
  const std::vector<uint16_t> station = {3 | 250 << 8, 3 | 251 << 8, 3 | 252 << 8, 3 | 253 << 8, 3 | 254 << 8};
  EXPECT_EQ(f.addresses(), station);

  f.onCreatePortAck(44, 2, "Dialling 3:250");
  EXPECT_EQ(f.log(), "Dialling 3:250");
  f.onCallStatusChange(45, 1, "another modem");  // not this call's
  EXPECT_EQ(f.state(), DialUpForm::State::Calling);
  f.onCallStatusChange(44, 1, "Connected");
  EXPECT_EQ(f.state(), DialUpForm::State::Connected);
  // A successful connection replaces the log, whereas a failure is appended to it, as the next
  // test shows.
  EXPECT_EQ(f.log(), "Connected");
  ASSERT_EQ(sent.added.size(), 1u);
  EXPECT_EQ(sent.added[0], station);

  f.disconnect();
  // Disconnecting takes back the same list that connecting added, so no route to the station is
  // left behind.
  EXPECT_EQ(sent.removed, std::vector<std::vector<uint16_t>>{station});
  EXPECT_EQ(sent.breaks, std::vector<std::string>{"3:250@44"});
  EXPECT_EQ(f.state(), DialUpForm::State::Idle);
  EXPECT_TRUE(f.inputsEnabled());
}

// Status 4 ends the call before it was connected: the port is still broken off, but there are no
// routes to add or remove.
TEST(DialUpForm, FailedCallKeepsItsLogAndIncomingCallsAreBroken) {
  Sent sent;
  DialUpForm f = filledForm(sent);
  std::string refusal;
  ASSERT_TRUE(f.connect(refusal));
  f.onCreatePortAck(5, 2, "Dialling");
  f.onCallStatusChange(5, 4, "The password was refused");
  EXPECT_EQ(f.state(), DialUpForm::State::Idle);
  EXPECT_EQ(f.log(), "Dialling\r\nThe password was refused");
  EXPECT_EQ(sent.breaks, std::vector<std::string>{"3:250@5"});
  EXPECT_TRUE(sent.added.empty());

  // An incoming call is refused at once, with its own address and port and not those typed into
  // the form.
  f.onNewConnection(8, 1, 2);
  EXPECT_EQ(sent.breaks.back(), "1:2@8");
}

// applyCommandLine returns whether the form is shown in full: a PhoneNo makes it small, unless
// ShowAll asks for everything.
TEST(DialUpForm, CommandLineFillsTheFormAndDecidesItsSize) {
  Sent sent;
  DialUpForm f(sent.link());
  f.addChannel(1, 2, "A");
  f.addChannel(2, 2, "B");
  EXPECT_EQ(f.group, "A");
  ::setenv("VEK_DIALUP_PASSWORD", "fromsetting", 1);
  EXPECT_TRUE(f.applyCommandLine({{"ModemGroup", "B"}}));  // no PhoneNo: full size
  EXPECT_EQ(f.group, "B");
  // The form existed before the variable was set, so this value was read by applyCommandLine.
  EXPECT_EQ(f.password, "fromsetting");
  EXPECT_EQ(f.firstEla, "1");
  EXPECT_EQ(f.noOfCtrl, "1");
  ::unsetenv("VEK_DIALUP_PASSWORD");
  EXPECT_FALSE(f.applyCommandLine({{"PhoneNo", "12"}, {"ModemGroup", "Missing"}, {"Password", "pw"}}));
  // A group that no channel has leaves the earlier choice "B" standing.
  EXPECT_EQ(f.group, "B");
  EXPECT_EQ(f.password, "pw");
  EXPECT_TRUE(f.applyCommandLine({{"PhoneNo", "12"}, {"ShowAll", "Yes"}}));
}

}  // namespace
