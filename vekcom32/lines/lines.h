// The server's lines: each owns a request list and a thread of its own that takes the items one
// by one, exchanges the frames with the controller and completes them. Serial lines, null lines
// that only refuse, and the table of live lines by id.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lines/frame_layer.h"
#include "platform/serial_port.h"
#include "routing/request_item.h"
#include "routing/request_lists.h"
#include "vekglib/comclient.h"

namespace vek::server {

/// Item codes of a line's list.
constexpr int32_t kItemQuit = 0;
constexpr int32_t kItemRequest = 1;
constexpr int32_t kItemLineSettings = 2;
constexpr int32_t kItemTimeouts = 3;
constexpr int32_t kItemNotifyOnly = 12;

/// Communication errors of lines beyond the frame layer's.
constexpr uint16_t kComErrNoAnswer = 1;
constexpr uint16_t kComErrNoLine = 3;       ///< no line serves the request (unknown port or route)
constexpr uint16_t kComErrMissingPort = 5;  ///< the device is missing, or access to it was denied
constexpr uint16_t kComErrOpenFailed = 6;
constexpr uint16_t kComErrPortInUse = 7;
constexpr uint16_t kComErrNullChannel = 12;
constexpr uint16_t kComErrNoConnection = 13;
constexpr uint16_t kComErrReadFailed = 16;

/// The port settings a serial line works with (item code 2 carries a copy).
struct LineSettings {
  int32_t parity = 1;  ///< 0 none, 1 odd, 2 even, 3 leave as it is
  int32_t bitRate = 9600;
  int32_t handshake = 0;  ///< 0 RTS raised while sending, 2/6 RTS on, 3 RTS toggled, 4 with CTS flow
  int32_t frameMode = 1;
  uint8_t stopBits = 0;  ///< 0 one, 1 one and a half, 2 two
  uint8_t modemFlag = 0;
  int32_t messageTimeout = 120;
  int32_t characterTimeout = 100;
  int32_t ctsTimeout = 5000;
};
static_assert(sizeof(LineSettings) == 32);

/// Communication error of items a line or the server drops when it ends: no server to serve them.
constexpr uint16_t kComErrServerGone = 2;

/// How long the end of a line is waited for before it is left to end on its own.
constexpr int kLineEndWaitMs = 3000;

/// Completes an item a line has finished: carries out its notification. The default gives
/// items of notification kind 5 to VEKcom32_StrategyCallback (completeWithNotification).
using LineCompletion = std::function<void(GLibComReq& item)>;

/// The fields of a clock-setting block (kind 6) that follow its message.
struct ClockFields {
  int year;  ///< two digits
  int month, day, hour, minute, second;
  int dayOfWeek;  ///< 1 Monday .. 7 Sunday
  int week;
};
/// The clock fields `elapsedSeconds` later: every field computed again from the new instant,
/// so that a carry over midnight at a month's or year's end gives a valid date.
ClockFields clockFieldsAfter(const ClockFields& fields, int64_t elapsedSeconds);

/// A line: its list, its thread and its reference count.
class CPortPump {
 public:
  explicit CPortPump(LineCompletion completion);
  virtual ~CPortPump();
  CPortPump(const CPortPump&) = delete;
  CPortPump& operator=(const CPortPump&) = delete;

  /// Starts the line's thread (once).
  void start();
  /// Ends the thread after the items already queued at the head: a quit item at the head is
  /// handled next, the thread is joined. Items left in the list complete with communication
  /// error 2.
  void stop();
  /// Ends the line without waiting longer than `waitMs` for it: with `serveQueued` the quit item
  /// goes to the tail (queued requests are served first), else to the head. Answers false when
  /// the thread is still busy; it then ends by itself, and stop() or the destructor joins it.
  bool finish(bool serveQueued, int waitMs);
  /// Appends an item at the head or the tail of the line's list and wakes the thread.
  void post(const GLibComReq& item, bool atHead = false);

  /// What the line shows of itself: its port and a description of its state.
  virtual std::string portText() const = 0;
  virtual std::string description() const = 0;
  /// The router's one-minute tick, on the router's thread; lines that keep nothing open ignore it.
  virtual void minuteTick() {}

  std::atomic<int32_t>& references() { return references_; }

 protected:
  /// Handles one item on the line's thread; answers false when the item goes back to the tail.
  virtual bool handle(GLibComReq& item) = 0;
  void complete(GLibComReq& item) { completion_(item); }

 private:
  void run();
  /// Completes what is left in the list once the thread ends: requests with error 2.
  void abandonQueued();
  CComReqListImpl list_;
  LineCompletion completion_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool signalled_ = false;
  bool ended_ = false;
  std::condition_variable endedChanged_;
  std::thread thread_;
  std::atomic<int32_t> references_{1};
};

/// A line that refuses every request with one communication error.
class CNullLine final : public CPortPump {
 public:
  CNullLine(uint16_t comErr, LineCompletion completion);
  ~CNullLine() override;
  uint16_t communicationError() const { return comErr_; }
  std::string portText() const override { return {}; }
  /// "ErrMsg: " and the text of its error.
  std::string description() const override;

 protected:
  bool handle(GLibComReq& item) override;

 private:
  uint16_t comErr_;
};

/// A serial line on a port: the exchange with pacing, retries and time-outs.
class CFixedLine : public CPortPump {
 public:
  /// Opens the device (a host path); on failure `error` is 5, 6 or 7 and no line is made.
  static std::unique_ptr<CFixedLine> open(const std::string& devicePath, const std::string& portText,
                                          const LineSettings& settings, LineCompletion completion, uint16_t& error);
  ~CFixedLine() override;
  /// The port text ("\\.\COM" loses its first four characters); empty when the port is closed.
  std::string portText() const override;
  /// "%d bps, parity, stop bits. Message t/o: %d ms, Character t/o %d ms."
  std::string description() const override;
  /// The port's state as the device holds it (its bit rate read back from the device).
  std::error_code portState(platform::SerialState& out) const;

  /// The clock used for the elapsed time of a clock setting; tests stand in for the counter.
  using Counter = std::function<uint64_t()>;
  void setCounterForTesting(Counter counter) { counter_ = std::move(counter); }

 protected:
  bool handle(GLibComReq& item) override;

  // For lines that drive their port further (modems).
  CFixedLine(platform::SerialPort port, std::string devicePath, std::string portText, LineCompletion completion);
  void applySettings(const LineSettings& settings);
  void applyTimeouts();
  /// Runs the request once on the port; fills the block's answer and errors.
  void exchange(VEKcrtb& block);
  /// The transaction of one request: answers false when it is to be tried again later.
  bool transaction(VEKcrtb& block);
  platform::SerialPort port_;
  std::string devicePath_;
  std::string portText_;
  LineSettings settings_;
  /// Guards what other threads read of the line (its port's state and its settings, for the
  /// description) against this line's thread changing it.
  mutable std::mutex shownMutex_;

 private:
  void prepareClockStep(VEKcrtb& block);
  bool advanceClockStep(VEKcrtb& block);

  LineFrames frames_;
  Counter counter_;
  uint64_t lastEnd_ = 0;
  uint8_t buffer_[4096];
};

/// The live lines by id, so that a request names its line by a number and never by an address:
/// an unknown id finds nothing.
class LineTable {
 public:
  /// Enters a line, starts it, and answers its id (never 0).
  uint32_t add(std::shared_ptr<CPortPump> line);
  /// The line of an id, or null.
  std::shared_ptr<CPortPump> find(uint32_t id) const;
  /// Hands an item to the line of `id`; an unknown id completes it at once with communication
  /// error 3 through `completion` and answers false.
  bool post(uint32_t id, const GLibComReq& item, const LineCompletion& completion);
  /// Forgets the id and ends its line: queued requests are served first (`serveQueued`) or
  /// complete with communication error 2. A line that does not end within kLineEndWaitMs is
  /// left to end by itself on a thread of its own, so one stuck line stalls nobody.
  void remove(uint32_t id, bool serveQueued = true);
  /// Ends every line as `remove` does.
  void clear(bool serveQueued = true);
  /// Ids of the live lines.
  std::vector<uint32_t> ids() const;
  /// Lines that are still ending by themselves (in every table of the process).
  static int lingering();

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<CPortPump>> lines_;
  uint32_t next_ = 1;
};

}  // namespace vek::server
