// What the search's tests share: a fake host with loopback addresses, boards of the simulator
// on 127.0.0.2 that the searches reach, and the requests the simulator saw.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net_info.h"
#include "platform/socket.h"
#include "port/pelmar.h"
#include "search/find_pelmar.h"
#include "shell/tn471xnet_app.h"
#include "testkit/board_simulator.h"
#include "tn471xnet/port_frame.h"

namespace vek::tn471x::test {

constexpr int kEventMs = 20000;
constexpr uint32_t kSimulatorAddress = 0x7F000002;  // 127.0.0.2

#define NEED_SIMULATOR() \
  if (!vek::testkit::BoardSimulator::available()) GTEST_SKIP() << "no Python for the board simulator"

/// The host's address table: 127.0.0.3 first, then 127.0.0.1, where the simulator's answers go.
struct FakeHost {
  platform::FakeNetInfo info;
  platform::NetInfo* previous;
  FakeHost() {
    info.addressRows = {{0x7F000003, 0xFF000000, 1, "lo"}, {0x7F000001, 0xFF000000, 1, "lo"}};
    previous = platform::setNetInfo(&info);
  }
  ~FakeHost() { platform::setNetInfo(previous); }
};

/// The simulator's boards on 127.0.0.2; the searches broadcast to it and listen on its port.
struct Boards {
  testkit::BoardSimulator sim;
  explicit Boards(const std::string& boards, std::vector<std::string> more = {})
      : sim("{\"boards\": [" + boards + "]}", withAddress(std::move(more))) {
    ::setenv("VEK_BOARD_PORT", std::to_string(sim.port()).c_str(), 1);
    ::setenv("VEK_BOARD_BROADCAST", "127.0.0.2", 1);
  }
  static std::vector<std::string> withAddress(std::vector<std::string> more) {
    more.insert(more.begin(), {"--address", "127.0.0.2"});
    return more;
  }
  /// The requests seen so far, as "key payload": a marker of ours, sent after them, ends them.
  std::vector<std::string> requests() {
    platform::UdpSocket s;
    platform::UdpSocket::create(s);
    uint8_t header[kLongHeaderLength] = {};
    uint8_t payload[8] = {0x00, 0x04, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    PortFrame frame{kLongHeaderLength, header, sizeof payload, payload};
    EncodePortFrame(frame, BoardKeyText());
    std::string datagram(reinterpret_cast<char*>(header), frame.headerLength);
    datagram.append(reinterpret_cast<char*>(payload), sizeof payload);
    size_t sent = 0;
    s.sendTo({kSimulatorAddress, uint16_t(sim.port())}, datagram, sent);
    std::vector<std::string> seen;
    for (const std::string& e : sim.readEventsUntil("0004eeeeeeeeeeee", kEventMs)) {
      if (e.find("\"udp\"") == std::string::npos || e.find("0004eeee") != std::string::npos) continue;
      const size_t key = e.find("\"key\": \"") + 8;
      const size_t payloadAt = e.find("\"payload\": \"") + 12;
      seen.push_back(e.substr(key, e.find('"', key) - key) + " " +
                     e.substr(payloadAt, e.find('"', payloadAt) - payloadAt));
    }
    return seen;
  }
};

inline BSTR text(std::u16string_view t) { return bstrAlloc(t); }

/// A finder made as the class object makes it, released at the end.
struct Finder {
  CFindPelmar* f;
  Finder() {
    void* made = nullptr;
    EXPECT_EQ(component::createObject<CFindPelmar>(tn471xModule(), nullptr, IID_IFindPelmar, &made), VEK_S_OK);
    f = static_cast<CFindPelmar*>(static_cast<IFindPelmar*>(made));
  }
  ~Finder() { f->Release(); }
  CFindPelmar* operator->() const { return f; }
  HRESULT call(HRESULT (CFindPelmar::*m)(BSTR), std::u16string_view value) {
    BSTR b = text(value);
    const HRESULT r = (f->*m)(b);
    bstrFree(b);
    return r;
  }
  /// The x-th found port (released by the caller).
  CPelmar* found(int32_t x) {
    IPelmar* p = nullptr;
    EXPECT_EQ(f->get_FoundPelmar(x, &p), VEK_S_OK);
    return static_cast<CPelmar*>(p);
  }
};

inline std::u16string take(BSTR b) {
  std::u16string s(bstrView(b));
  bstrFree(b);
  return s;
}

}  // namespace vek::tn471x::test
