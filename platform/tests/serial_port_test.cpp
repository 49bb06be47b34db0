// Serial ports on pty pairs and on the simulated line: events, modem lines, opening, time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "platform/file.h"
#include "platform/serial_port.h"
#include "platform/wait_set.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/pty_pair.h"

using namespace vek::platform;
using vek::testkit::PtyPair;
using Clock = std::chrono::steady_clock;

namespace {

std::string testRoot() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return root ? root : "/tmp";
}

bool handleReadable(NativeHandle h, int timeoutMs) {
  WaitSet set;
  set.add(h);
  // wait gives the index of the ready handle, and the only one added has index 0. Looking does not
  // use up the signal, so a test can still finish the wait afterwards.
  return set.wait(timeoutMs) == 0;
}

// Settings shared by most tests here. The event character matters most: a received '>' is what
// raises RxFlag, so the answers in these tests end with it.
SerialState lineState() {
  SerialState s;
  s.baudRate = 9600;
  s.parity = Parity::Odd;
  s.parityCheck = true;
  s.stopBits = StopBits::One;
  s.errorChar = 'f';
  s.errorCharReplace = true;
  s.eventChar = '>';
  s.abortOnError = true;
  return s;
}

std::string readAll(SerialPort& port) {
  SerialTimeouts t;
  // With this interval and the other times at zero a read returns at once with what has arrived,
  // so the loop ends at the first empty read. The port keeps these time-outs afterwards.
  t.readInterval = SerialTimeouts::kNoWait;
  port.setTimeouts(t);
  char buffer[256];
  size_t got = 0;
  std::string out;
  while (!port.read(buffer, sizeof buffer, got) && got) out.append(buffer, got);
  return out;
}

// A read on a port whose far end has gone ends as access denied, not by its time-out.
void expectGone(SerialPort& port) {
  SerialTimeouts t;
  // Twice the limit checked below: a read that merely ran into its time-out would take 20 seconds
  // and fail the test.
  t.readConstant = 20000;
  port.setTimeouts(t);
  char buffer[4];
  size_t got = 0;
  const auto start = Clock::now();
  EXPECT_EQ(port.read(buffer, sizeof buffer, got), std::errc::permission_denied);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

}  // namespace

TEST(SerialPort, FrameOutGivesTransmitEmptyAndAnswerEndGivesReceiveFlag) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port;
  ASSERT_FALSE(SerialPort::open(pty.devicePath(), port));
  ASSERT_FALSE(port.setState(lineState()));
  SerialState back;
  ASSERT_FALSE(port.getState(back));
  EXPECT_EQ(back.eventChar, '>');
  EXPECT_EQ(back.parity, Parity::Odd);

  ASSERT_FALSE(port.setEventMask(serial_event::TxEmpty));
  size_t written = 0;
  // The bytes 1 to 3 are control characters that a terminal in its usual mode could act on. They
  // must reach the far end as they are.
  ASSERT_FALSE(port.write("<\x01\x02\x03", 4, written));
  EXPECT_EQ(written, 4u);
  uint32_t events = 0;
  ASSERT_TRUE(port.waitEvent(5000, events));
  EXPECT_EQ(events, serial_event::TxEmpty);
  EXPECT_EQ(pty.readExactly(4, 5000), "<\x01\x02\x03");

  // The answer's start alone ends no wait; its end byte does, through the wait handle too.
  ASSERT_FALSE(port.setEventMask(serial_event::RxFlag | serial_event::Err));
  ASSERT_FALSE(port.startEventWait());
  ASSERT_TRUE(pty.write("=ab"));
  EXPECT_FALSE(handleReadable(port.eventHandle(), 100));
  // False means the wait is still pending, not given up: the bytes written next end this same wait
  // without another start.
  EXPECT_FALSE(port.finishEventWait(events));
  ASSERT_TRUE(pty.write("c>"));
  EXPECT_TRUE(handleReadable(port.eventHandle(), 5000));
  ASSERT_TRUE(port.finishEventWait(events));
  EXPECT_EQ(events, serial_event::RxFlag);
  // Finishing the wait also resets the handle, otherwise a loop that waits on it would wake again
  // for nothing.
  EXPECT_FALSE(handleReadable(port.eventHandle(), 0));
  EXPECT_EQ(readAll(port), "=abc>");
  // Starts at 1 so that the check for 0 proves the call wrote it.
  uint32_t errors = 1;
  SerialQueues queues;
  ASSERT_FALSE(port.clearErrors(errors, &queues));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(queues.inQueue, 0u);
}

TEST(SerialPort, EventsBeforeTheWaitEndItAtOnceAndAMaskChangeEndsItEmpty) {
  PtyPair pty;
  SerialPort port;
  ASSERT_FALSE(SerialPort::open(pty.devicePath(), port));
  port.setState(lineState());
  port.setEventMask(serial_event::RxFlag);
  ASSERT_TRUE(pty.write("=>"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  uint32_t events = 0;
  // The first wait only looks, which is enough if the bytes are in already. The second gives a
  // slow machine up to five seconds.
  ASSERT_TRUE(port.waitEvent(0, events) || port.waitEvent(5000, events));
  EXPECT_EQ(events, serial_event::RxFlag);

  // A waiter in another thread is ended by a new mask, then by cancel, each with no events.
  for (int round = 0; round < 2; ++round) {
    // Neither value is what the test expects, so both must be written by the wait: it returns
    // true, but with an event set of 0.
    uint32_t seen = 0xFFFF;
    bool ended = false;
    std::thread waiter([&] { ended = port.waitEvent(10000, seen); });
    // Gives the waiter time to be inside its wait before the mask change or the cancel. Joining it
    // below comes before the results are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (round == 0)
      port.setEventMask(serial_event::RxFlag | serial_event::Err);
    else
      port.cancel();
    waiter.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(seen, 0u);
  }
}

TEST(SerialPort, AnAnswerThatCameWhileOnlyTheSendingWasWatchedEndsTheNextWaitAsItStarts) {
  PtyPair pty;
  SerialPort port;
  ASSERT_FALSE(SerialPort::open(pty.devicePath(), port));
  ASSERT_FALSE(port.setState(lineState()));
  ASSERT_FALSE(port.setEventMask(serial_event::TxEmpty));
  size_t written = 0;
  ASSERT_FALSE(port.write(">", 1, written));
  // The controller answers at once, before the port has told that the end byte left.
  ASSERT_EQ(pty.readExactly(1, 5000), ">");
  ASSERT_TRUE(pty.write("=ab>"));
  SerialQueues queues;
  uint32_t errors = 0;
  // The comma expression refreshes the queue count before each comparison. The loop goes on until
  // the four bytes of the answer are in, for at most about five seconds.
  for (int i = 0; i < 500 && (port.clearErrors(errors, &queues), queues.inQueue < 4); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(queues.inQueue, 4u);
  uint32_t events = 0;
  ASSERT_TRUE(port.waitEvent(5000, events));  // takes the answer in while the mask is TxEmpty
  EXPECT_EQ(events, serial_event::TxEmpty);

  // Watching the answer's end now: the wait has ended by the time it is started.
  ASSERT_FALSE(port.setEventMask(0));
  ASSERT_FALSE(port.setEventMask(serial_event::RxFlag | serial_event::Err));
  ASSERT_FALSE(port.startEventWait());
  // A time-out of 0: the handle has to be ready already. No further byte is coming, so a port that
  // only watched for new arrivals would wait here for ever.
  EXPECT_TRUE(handleReadable(port.eventHandle(), 0));
  ASSERT_TRUE(port.finishEventWait(events));
  EXPECT_EQ(events, serial_event::RxFlag);
  EXPECT_EQ(readAll(port), "=ab>");

  // What was read is not reported again.
  ASSERT_FALSE(port.setEventMask(serial_event::RxChar | serial_event::RxFlag));
  ASSERT_FALSE(port.startEventWait());
  // readAll took the whole answer, so neither its bytes nor its end character may end this wait,
  // although the mask now includes RxChar as well.
  EXPECT_FALSE(handleReadable(port.eventHandle(), 0));
  EXPECT_FALSE(port.finishEventWait(events));
}

TEST(SerialPort, AWaitThatTimedOutIsGivenUpAndAMaskChangeAfterItEndsNoLaterWait) {
  PtyPair pty;
  SerialPort port;
  ASSERT_FALSE(SerialPort::open(pty.devicePath(), port));
  ASSERT_FALSE(port.setState(lineState()));
  ASSERT_FALSE(port.setEventMask(serial_event::RxFlag | serial_event::Err));
  ASSERT_TRUE(pty.write("=ab"));
  uint32_t events = 0xFFFF;
  EXPECT_FALSE(port.waitEvent(20, events));  // the answer's end has not come
  // If the timed-out wait still counted as pending, this change would end it with no events, and
  // the next waitEvent could pick up that stale end and return 0 in place of RxFlag.
  ASSERT_FALSE(port.setEventMask(0));
  ASSERT_FALSE(port.setEventMask(serial_event::RxFlag | serial_event::Err));
  ASSERT_TRUE(pty.write("c>"));
  ASSERT_TRUE(port.waitEvent(5000, events));
  EXPECT_EQ(events, serial_event::RxFlag);
  EXPECT_EQ(readAll(port), "=abc>");
}

TEST(SerialPort, RatesBetweenTheTermiosConstantsAreSetOnTheDevice) {
  PtyPair pty;
  SerialPort port;
  ASSERT_FALSE(SerialPort::open(pty.devicePath(), port));
  // 14400, 28800 and 7200 have no termios constant on Linux and need another way to be set; 9600
  // and 115200 between them check the change back. The last rate differs from the 9600 of
  // lineState, so the reopening below shows what the device kept.
  for (uint32_t rate : {14400u, 28800u, 9600u, 7200u, 115200u}) {
    SCOPED_TRACE(rate);
    SerialState s = lineState();
    s.baudRate = rate;
    ASSERT_FALSE(port.setState(s));
    SerialState back;
    ASSERT_FALSE(port.getState(back));
    EXPECT_EQ(back.baudRate, rate);
  }
  // The port is opened again at the rate the device holds.
  port.close();
  ASSERT_FALSE(SerialPort::open(pty.devicePath(), port));
  SerialState back;
  ASSERT_FALSE(port.getState(back));
  EXPECT_EQ(back.baudRate, 115200u);

  SerialState refused = lineState();
  // In termios a rate of 0 means hanging up, so it must not get through to the device. The parity
  // is changed along with it to show that a refused state is dropped as a whole.
  refused.baudRate = 0;
  refused.parity = Parity::Even;
  EXPECT_EQ(port.setState(refused), std::errc::invalid_argument);
  ASSERT_FALSE(port.getState(back));
  EXPECT_EQ(back.baudRate, 115200u);  // nothing changed
  EXPECT_NE(back.parity, Parity::Even);
}

TEST(SerialPort, PtyTakesLineEscapesAsNoOpsAndHasNoModemStatus) {
  PtyPair pty;
  SerialPort port;
  ASSERT_FALSE(SerialPort::open(pty.devicePath(), port));
  // These calls return an error code, so EXPECT_FALSE means success: a pty has no such lines, and
  // setting them is accepted without effect.
  EXPECT_FALSE(port.setDtr(false));
  EXPECT_FALSE(port.setDtr(true));
  EXPECT_FALSE(port.setRts(true));
  EXPECT_FALSE(port.setRts(false));
  EXPECT_FALSE(port.setBreak(false));
  // Starts with bits set, so that the 0 below must come from the call.
  uint32_t status = 0xFF;
  ASSERT_FALSE(port.modemStatus(status));
  EXPECT_EQ(status, 0u);
}

TEST(SerialPort, OpenRefusesMissingDevicesNonPortsAndASecondOpen) {
  PtyPair pty;
  const std::string plainFile = testRoot() + "/not-a-port";
  std::ofstream(plainFile) << "x";
  // A path that does not exist, a regular file, a folder and an empty path all count as a missing
  // device, so callers need a single check for a port that is not there.
  for (const std::string& path : {testRoot() + "/no-such-device", plainFile, testRoot(), std::string()}) {
    SerialPort port;
    const std::error_code ec = SerialPort::open(path, port);
    EXPECT_TRUE(isMissingDevice(ec)) << path << ": " << ec.message();
    EXPECT_FALSE(port.isOpen());
  }
  SerialPort first, second;
  ASSERT_FALSE(SerialPort::open(pty.devicePath(), first));
  // The second open is refused in the same process too, and with a different error than a missing
  // device. Closing the first port frees it at once.
  EXPECT_TRUE(isSharingViolation(SerialPort::open(pty.devicePath(), second)));
  first.close();
  EXPECT_FALSE(SerialPort::open(pty.devicePath(), second));
}

TEST(SerialPort, ReadsEndAsTheirTimeOutsSay) {
  PtyPair pty;
  SerialPort port;
  ASSERT_FALSE(SerialPort::open(pty.devicePath(), port));
  char buffer[16];
  // Starts at 99 so that the read has to set it to 0 when nothing has come.
  size_t got = 99;
  SerialTimeouts atOnce;
  atOnce.readInterval = SerialTimeouts::kNoWait;
  port.setTimeouts(atOnce);
  ASSERT_FALSE(port.read(buffer, sizeof buffer, got));
  EXPECT_EQ(got, 0u);

  SerialTimeouts total;
  // Only a total time is set. Two bytes do not fill the buffer of 16, so the read stays for the
  // full 100 ms and then returns them without an error; the check allows 5 ms for rounding.
  total.readConstant = 100;
  port.setTimeouts(total);
  pty.write("ab");
  auto start = Clock::now();
  ASSERT_FALSE(port.read(buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got), "ab");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));

  SerialTimeouts firstByte;
  // This combination ends the read as soon as anything has arrived, with readConstant as the
  // longest wait for it. The single byte sent after 30 ms is returned without waiting for the
  // other 15.
  firstByte.readInterval = firstByte.readMultiplier = SerialTimeouts::kNoWait;
  firstByte.readConstant = 10000;
  port.setTimeouts(firstByte);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty.write("z");
  });
  ASSERT_FALSE(port.read(buffer, sizeof buffer, got));
  late.join();
  EXPECT_EQ(std::string(buffer, got), "z");
}

TEST(SerialPort, PurgeDropsWhatArrivedAndGoneDeviceReadsAsAccessDenied) {
  // Held by pointer so that the far end can be destroyed in the middle of the test while the port
  // stays open.
  auto pty = std::make_unique<PtyPair>();
  SerialPort port;
  ASSERT_FALSE(SerialPort::open(pty->devicePath(), port));
  pty->write("old");
  // The bytes have to be in the port's input before the purge, or they would arrive after it and
  // be read along with the new ones.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(port.purge(serial_purge::RxClear | serial_purge::TxClear));
  pty->write("new");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(readAll(port), "new");
  pty.reset();  // the cable is pulled
  expectGone(port);
}

TEST(SimSerial, CarrierRingAndDtrTravelAsModemLines) {
  const std::string path = testRoot() + "/modem.sock";
  SimSerialPeer modem;
  ASSERT_FALSE(SimSerialPeer::listen(path, modem));
  SerialPort port;
  ASSERT_FALSE(SerialPort::open(path, port));
  ASSERT_TRUE(modem.acceptPort(5000));
  // Nothing here has called setDtr: opening the port is what raises the line.
  ASSERT_TRUE(modem.waitForDtr(true, 5000));
  uint32_t status = 0xFF;
  ASSERT_FALSE(port.modemStatus(status));
  EXPECT_EQ(status, 0u);

  // Dsr and Cts are left out of the mask. When three lines rise together below, the wait reports
  // Rlsd alone, while modemStatus shows all three.
  port.setEventMask(serial_event::Rlsd | serial_event::Ring | serial_event::RxFlag);
  ASSERT_FALSE(modem.setLines(modem_status::Ring));
  uint32_t events = 0;
  ASSERT_TRUE(port.waitEvent(5000, events));
  EXPECT_EQ(events, serial_event::Ring);
  // The value is the complete set of lines, not an addition: Ring is missing from it and is gone
  // from the status read afterwards.
  ASSERT_FALSE(modem.setLines(modem_status::Rlsd | modem_status::Dsr | modem_status::Cts));
  ASSERT_TRUE(port.waitEvent(5000, events));
  EXPECT_EQ(events, serial_event::Rlsd);
  ASSERT_FALSE(port.modemStatus(status));
  EXPECT_EQ(status, modem_status::Rlsd | modem_status::Dsr | modem_status::Cts);

  SerialState s = lineState();
  // The end character can be changed on an open port. The text sent next has it at both ends, and
  // the event only says that it came, not how often.
  s.eventChar = '\r';
  port.setState(s);
  ASSERT_FALSE(modem.send("\r\nCONNECT 9600\r"));
  ASSERT_TRUE(port.waitEvent(5000, events));
  EXPECT_EQ(events, serial_event::RxFlag);
  EXPECT_EQ(readAll(port), "\r\nCONNECT 9600\r");

  size_t written = 0;
  ASSERT_FALSE(port.write("ATH0\r", 5, written));
  EXPECT_EQ(modem.receive(5000), "ATH0\r");
  ASSERT_FALSE(port.setDtr(false));
  EXPECT_TRUE(modem.waitForDtr(false, 5000));
  EXPECT_FALSE(modem.dtr());
}

TEST(SimSerial, OnePortAtATimeAndAGonePeerReadsAsAccessDenied) {
  const std::string path = testRoot() + "/line.sock";
  auto peer = std::make_unique<SimSerialPeer>();
  ASSERT_FALSE(SimSerialPeer::listen(path, *peer));
  SerialPort first, second;
  ASSERT_FALSE(SerialPort::open(path, first));
  // The line is taken from the moment of the open: the peer has not accepted the first port yet,
  // and the second is refused already.
  EXPECT_TRUE(isSharingViolation(SerialPort::open(path, second)));
  first.close();
  // The peer accepts a port that has closed in the meantime and learns of that only afterwards.
  // The loop below gives it about a second before the line is opened again.
  ASSERT_TRUE(peer->acceptPort(5000));
  for (int i = 0; i < 100 && !peer->portClosed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(SerialPort::open(path, second));  // the first one has gone: the line is free again
  peer.reset();
  expectGone(second);
  SerialPort none;
  EXPECT_TRUE(isMissingDevice(SerialPort::open(path, none)));  // nobody serves the socket now
}

TEST(SerialNames, PortNamesBecomeDevices) {
  ::setenv("VEK_SERIAL_MAP", "COM3=/dev/ttyUSB0; com4 = /dev/pts/7 ;COM9=", 1);
  // Knows two ports only, so the cases can tell its answers from those of the environment variable
  // and from the default.
  auto registry = [](const std::string& com) { return com == "COM5" || com == "COM9" ? "/dev/ttyACM0" : ""; };
  struct {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM3", "/dev/ttyUSB0"},
      {"\\\\.\\COM3", "/dev/ttyUSB0"},
      {"com3:", "/dev/ttyUSB0"},
      {"COM4", "/dev/pts/7"},
      {"COM5", "/dev/ttyACM0"},
      {"COM9", "/dev/ttyACM0"},
      {"COM1", "/dev/ttyS0"},
      {"COM12", "/dev/ttyS11"},
      {"/dev/pts/3", "/dev/pts/3"},
      {"COM0", ""},
      {"COM", ""},
      {"LPT1", ""},
      {"(None)", ""},
      {"COM3x", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(serialDeviceForPort(c.name, registry), c.device) << c.name;
  ::unsetenv("VEK_SERIAL_MAP");
  // With the variable gone and no registry given, COM3 falls back to the default, one below its
  // number.
  EXPECT_EQ(serialDeviceForPort("COM3", nullptr), "/dev/ttyS2");
}

TEST(SerialNames, NativePortsAreTheTtySDevicesWithAPortBehindThem) {
  const std::string root = testRoot() + "/tty";
  // Builds one port's folder the way sysfs lays it out: a type file and a device entry. A null
  // type leaves the file out. The root is made again on each call, which does nothing once it
  // exists.
  auto entry = [&](const std::string& name, const char* type, bool device) {
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/" + name).c_str(), 0755);
    if (device) ::mkdir((root + "/" + name + "/device").c_str(), 0755);
    if (type) std::ofstream(root + "/" + name + "/type") << type << "\n";
  };
  entry("ttyS0", "4", true);
  entry("ttyS1", "0", true);
  entry("ttyS3", "4", true);
  entry("ttyS4", "4", false);
  entry("ttyUSB0", "4", true);
  entry("tty1", nullptr, false);
  std::vector<uint32_t> numbers;
  ASSERT_FALSE(nativeSerialPortNumbers(numbers, root));
  // Port numbers are one above the device numbers: ttyS0 gives 1 and ttyS3 gives 4. ttyS1 is left
  // out for its type 0, ttyS4 for having no device entry, and the other two for their names.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 4}));
  EXPECT_TRUE(nativeSerialPortNumbers(numbers, testRoot() + "/none"));  // unknown, not empty
  // The list still held two numbers from the call before, so a failing call must empty it.
  EXPECT_TRUE(numbers.empty());
}

TEST(SerialPort, AnOpenPortKeepsOtherProcessesOutUntilItsHolderLetsGoOrEnds) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  vek::testkit::IsolatedMachine machine;
  auto holder = std::make_unique<vek::testkit::HostProcess>(machine);
  // Two helper processes and the test's own process compete for one port, so the claim has to work
  // between processes and not just inside one.
  vek::testkit::HostProcess other(machine);
  ASSERT_EQ(holder->command("serial-open " + pty.devicePath()), "open");
  EXPECT_EQ(other.command("serial-open " + pty.devicePath()), "sharing");
  SerialPort here;
  EXPECT_TRUE(isSharingViolation(SerialPort::open(pty.devicePath(), here)));
  holder->command("serial-close " + pty.devicePath());
  EXPECT_EQ(other.command("serial-open " + pty.devicePath()), "open");
  other.command("serial-close " + pty.devicePath());

  ASSERT_EQ(holder->command("serial-open " + pty.devicePath()), "open");
  // Signal 9 cannot be caught, so no closing code runs in the holder. Waiting for its exit makes
  // sure that the process is gone before the other one tries.
  holder->kill(9);
  holder->waitExit();
  holder.reset();
  EXPECT_EQ(other.command("serial-open " + pty.devicePath()), "open");  // the kernel let go of it
  EXPECT_EQ(other.command("serial-open " + testRoot() + "/nothing"), "missing");
}
