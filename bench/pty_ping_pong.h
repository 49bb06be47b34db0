// The reference of the benchmarks of serial lines: a pty pair whose far end a thread answers,
// frame for frame, so that a round trip costs what the pty and two threads cost.
#pragma once

#include <string>
#include <thread>

#include "testkit/plain_io.h"
#include "testkit/pty_pair.h"

namespace vek::bench {

class PtyPingPong {
 public:
  /// `request` is the frame sent each round trip; the far end answers `answerLength` bytes.
  PtyPingPong(std::string request, size_t answerLength) : request_(std::move(request)), answerLength_(answerLength) {
    device_ = testkit::openRawTty(pty_.devicePath());
    far_ = std::thread([this] {
      const std::string answer(answerLength_, 'a');
      for (;;) {
        const std::string got = pty_.readExactly(request_.size(), 60000);
        if (got.size() != request_.size() || got[0] == 'q') return;
        pty_.write(answer);
      }
    });
  }
  ~PtyPingPong() {
    const std::string quit(request_.size(), 'q');
    (void)testkit::plainWriteAll(device_, quit.data(), quit.size());
    far_.join();
    testkit::closeRawTty(device_);
  }
  PtyPingPong(const PtyPingPong&) = delete;
  PtyPingPong& operator=(const PtyPingPong&) = delete;

  bool roundTrips(int count) {
    std::string answer(answerLength_, '\0');
    for (int i = 0; i < count; ++i)
      if (!testkit::plainWriteAll(device_, request_.data(), request_.size()) ||
          !testkit::plainReadExactly(device_, answer.data(), answer.size()))
        return false;
    return true;
  }
  bool ok() const { return device_ >= 0; }

 private:
  testkit::PtyPair pty_;
  const std::string request_;
  const size_t answerLength_;
  int device_ = -1;
  std::thread far_;
};

}  // namespace vek::bench
