// What the tests of upgrades and site loads share: a port of the board simulator on 127.0.0.2
// found by a search, image objects loaded from bytes, and the TCP messages the simulator saw.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "port/image_file.h"
#include "port/pelmar.h"
#include "port/tests/image_writer.h"
#include "search/tests/search_support.h"

namespace vek::tn471x::test {

/// A board whose configured address lies off the host's subnets: a commit keeps it reachable
/// through its running address as the temporary one. `codes` are the answers of its TCP
/// messages by code.
inline std::string transferBoard(const std::string& codes = "") {
  return R"({"mac": "001122334455", "items": "0106001122334455230210004004)"
         R"(7f0000024104ff00000060040a0300076104ffff0000", "tcp": {"codes": {)" +
         codes + "}}}";
}

/// The sessions' and the progress's clock, the test's own while this lives.
struct TestClock {
  static inline std::atomic<uint32_t> now{0};
  static uint32_t ticks() { return now.load(); }
  explicit TestClock(uint32_t start) {
    now = start;
    setTickSource(ticks);
  }
  ~TestClock() { setTickSource(nullptr); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;
  void set(uint32_t ms) { now = ms; }
  void advance(uint32_t ms) { now += ms; }
};

/// An image object loaded from the bytes.
struct Loaded {
  CImageFile* file = new CImageFile(tn471xModule(), nullptr);
  explicit Loaded(const std::string& bytes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("transfer_" + std::to_string(std::random_device()()))).string();
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_TRUE(file->Load(path));
    std::filesystem::remove(path);
  }
  ~Loaded() { file->Release(); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
};

/// A field of one JSON event line, without its quotes.
inline std::string eventField(const std::string& e, const std::string& name) {
  const size_t at = e.find("\"" + name + "\": ");
  if (at == std::string::npos) return "";
  size_t from = at + name.size() + 4;
  if (e[from] == '"') ++from;
  return e.substr(from, e.find_first_of(",}\"", from) - from);
}

/// The board found by a search, with the simulator's TCP events collected through its requests.
struct Port {
  FakeHost host;
  Boards boards;
  Finder finder;
  CPelmar* port = nullptr;
  explicit Port(const std::string& codes = "") : boards(transferBoard(codes), {"--time-limit", "120"}) {
    EXPECT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"127.0.0.2"), VEK_S_OK);
    EXPECT_EQ(finder->Search(), VEK_S_OK);
    int32_t count = 0;
    finder->get_NoOfFound(&count);
    if (count == 1) port = finder.found(0);
  }
  ~Port() {
    if (port) port->Release();
  }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  /// The TCP messages so far, as "code length" (and the sessions they came in).
  std::vector<std::string> tcp(std::vector<std::string>* sessions = nullptr, std::vector<std::string>* plains = nullptr,
                               std::vector<std::string>* sums = nullptr) {
    std::vector<std::string> out;
    sendMarker();
    for (const std::string& e : boards.sim.readEventsUntil("0004eeeeeeeeeeee", kEventMs)) {
      if (e.find("\"event\": \"tcp\"") == std::string::npos) continue;
      out.push_back(eventField(e, "code") + " " + eventField(e, "data_length"));
      if (sessions) sessions->push_back(eventField(e, "session"));
      if (plains) plains->push_back(eventField(e, "plain"));
      if (sums) sums->push_back(eventField(e, "sum"));
    }
    return out;
  }
  void sendMarker() {
    platform::UdpSocket s;
    platform::UdpSocket::create(s);
    uint8_t header[kLongHeaderLength] = {};
    uint8_t payload[8] = {0x00, 0x04, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    PortFrame frame{kLongHeaderLength, header, sizeof payload, payload};
    EncodePortFrame(frame, BoardKeyText());
    std::string datagram(reinterpret_cast<char*>(header), frame.headerLength);
    datagram.append(reinterpret_cast<char*>(payload), sizeof payload);
    size_t sent = 0;
    s.sendTo({kSimulatorAddress, uint16_t(boards.sim.port())}, datagram, sent);
  }
};

}  // namespace vek::tn471x::test
