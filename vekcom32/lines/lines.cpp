// The server's lines: the pump thread, null lines, serial lines and the table of live lines.
#include "lines/lines.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "vekglib/shared_heap.h"

#include "platform/file.h"
#include "platform/timers.h"
#include "vekglib/messages.h"

namespace vek::server {

namespace {

using platform::SerialPort;
namespace ev = platform::serial_event;

// Runs each line on a thread of its own, fed by a queue of items. LineTable starts a line, gives
// it a number and posts items to it; CPortPump::run takes them from the head and hands them to
// handle, which returns false to have an item queued again at the tail. CNullLine refuses requests
// with a fixed error, while CFixedLine exchanges frames over a serial port and, after a
// communication error, puts its own setup items at the head. A line ends through a quit item, and
// requests still queued then are failed. mutex_ guards the pump's wake and end flags, shownMutex_
// what other threads read of a serial line.
constexpr uint64_t kGiveUpMs = 45000;
/// The counter rate of the second fraction a clock request carries.
constexpr uint64_t kClockRequestFrequency = 1193182;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

/// A wait of the exchange held to 0..`longest` ms, so that no time of the settings makes one wait
/// outlast the exchange's give-up or turn into a wait without end.
int boundedWait(int64_t ms, uint64_t longest) {
  // Negative values go first, since the unsigned comparison below would take them for huge ones.
  // With a limit of 45000, -5 gives 0 and 60000 gives 45000.
  if (ms < 0) return 0;
  return int(uint64_t(ms) < longest ? uint64_t(ms) : longest);
}

uint64_t nowMs() { return platform::countsToMs(platform::performanceCounter()); }

uint16_t openError(const std::error_code& ec) {
  if (platform::isMissingDevice(ec)) return kComErrMissingPort;
  if (ec == platform::sharingViolation()) return kComErrPortInUse;
  return kComErrOpenFailed;
}

bool retryable(uint16_t comErr) {
  int32_t error = 0;
  // Only a nonzero return counts here; what the call puts in `error` is not looked at.
  return VEKcomGetComErrProperty(comErr, 1, &error) != 0;
}

}  // namespace

// Adds the seconds to the date and time and works out day of week and week anew, so those two
// input fields are not used. Month ends and leap years come from the calendar types, and the year
// wraps at 100: one second after the end of 2099 gives year 0.
ClockFields clockFieldsAfter(const ClockFields& f, int64_t elapsedSeconds) {
  using namespace std::chrono;
  const sys_days date{year{2000 + f.year} / month{unsigned(f.month)} / day{unsigned(f.day)}};
  const sys_seconds at = date + hours{f.hour} + minutes{f.minute} + seconds{f.second} + seconds{elapsedSeconds};
  const sys_days day0 = floor<days>(at);
  const year_month_day ymd{day0};
  const hh_mm_ss<seconds> clock{at - day0};
  ClockFields out;
  out.year = (int(ymd.year()) - 2000) % 100;
  out.month = int(unsigned(ymd.month()));
  out.day = int(unsigned(ymd.day()));
  out.hour = int(clock.hours().count());
  out.minute = int(clock.minutes().count());
  out.second = int(clock.seconds().count());
  out.dayOfWeek = int(weekday{day0}.iso_encoding());
  // An ISO week belongs to the year of its Thursday. For Friday 1 January 2027 that is 31 December
  // 2026, 364 days after 1 January, so the week is 364 / 7 + 1 = 53.
  const sys_days thursday = day0 - days{out.dayOfWeek - 1} + days{3};
  const year isoYear = year_month_day{thursday}.year();
  out.week = int((thursday - sys_days{isoYear / January / 1}).count() / 7 + 1);
  return out;
}

// ---- the pump

CPortPump::CPortPump(LineCompletion completion)
    : completion_(completion ? std::move(completion) : LineCompletion(completeWithNotification)) {}

CPortPump::~CPortPump() { stop(); }

void CPortPump::start() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

// Puts the quit item ahead of all queued work and waits without limit for the item in hand to end.
// It must not be called on the pump's own thread, which cannot join itself. A second call finds no
// joinable thread and returns.
void CPortPump::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
  }
  GLibComReq quit{};
  quit.code = kItemQuit;
  post(quit, true);
  thread_.join();
}

bool CPortPump::finish(bool serveQueued, int waitMs) {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return true;
  }
  GLibComReq quit{};
  quit.code = kItemQuit;
  // At the tail, the quit item lets the items already queued run first. One that is to be tried
  // again then lands behind it and is abandoned.
  post(quit, !serveQueued);
  std::unique_lock lock(mutex_);
  // On false the thread still runs and the quit item stays queued; the caller must keep the line
  // alive and end it later with stop.
  if (!endedChanged_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return ended_; })) return false;
  lock.unlock();
  thread_.join();
  return true;
}

// The item is in the list before the flag is set, so a pump woken by the flag finds it. Items
// travel as raw bytes, so GLibComReq must stay trivially copyable and match the size of
// RequestItem's bytes.
void CPortPump::post(const GLibComReq& item, bool atHead) {
  RequestItem raw;
  std::memcpy(raw.bytes, &item, sizeof(raw.bytes));
  if (atHead) {
    list_.AddHead(raw);
  } else {
    list_.AddTail(raw);
  }
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  wake_.notify_one();
}

void CPortPump::run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return signalled_; });
      // Cleared before the list is emptied: an item posted meanwhile sets it again, at worst
      // costing one wake with nothing to do.
      signalled_ = false;
    }
    while (!list_.IsEmpty()) {
      RequestItem raw;
      list_.RemoveHead(raw);
      GLibComReq item;
      std::memcpy(&item, raw.bytes, sizeof(item));
      if (item.code == kItemQuit) {
        complete(item);
        abandonQueued();
        {
          std::lock_guard lock(mutex_);
          // Set last, after all completions, so that once finish sees it the join has almost
          // nothing left to wait for.
          ended_ = true;
        }
        endedChanged_.notify_all();
        return;
      }
      if (!handle(item)) {
        post(item, false);  // tried again after the items queued behind it
      }
    }
  }
}

// Gives every item left behind its completion, so that no poster waits for one that will not be
// served. Only requests get an error; settings and timeouts are completed without being applied.
void CPortPump::abandonQueued() {
  while (!list_.IsEmpty()) {
    RequestItem raw;
    list_.RemoveHead(raw);
    GLibComReq item;
    std::memcpy(&item, raw.bytes, sizeof(item));
    if (item.code == kItemRequest) failItem(item, kComErrServerGone);
    complete(item);
  }
}

// ---- null lines

CNullLine::CNullLine(uint16_t comErr, LineCompletion completion) : CPortPump(std::move(completion)), comErr_(comErr) {}

// The thread calls the virtual handle, so it must end here, while the derived object still exists;
// the base destructor would be too late. CFixedLine does the same.
CNullLine::~CNullLine() { stop(); }

std::string CNullLine::description() const {
  const char* text = VEKcomGetComErrText(comErr_);
  return std::string("ErrMsg: ") + (text ? text : "");
}

bool CNullLine::handle(GLibComReq& item) {
  if (item.code == kItemRequest) {
    failItem(item, comErr_);
    // Holds the line to at most about a thousand refusals a second, however fast requests are
    // posted.
    sleepMs(1);
    complete(item);
  } else if (item.code == kItemLineSettings || item.code == kItemTimeouts || item.code == kItemNotifyOnly) {
    complete(item);
  }
  return true;
}

// ---- serial lines

std::unique_ptr<CFixedLine> CFixedLine::open(const std::string& devicePath, const std::string& portText,
                                             const LineSettings& settings, LineCompletion completion, uint16_t& error) {
  SerialPort port;
  if (const std::error_code ec = SerialPort::open(devicePath, port)) {
    error = openError(ec);
    return nullptr;
  }
  error = 0;
  // The pump is not started yet, so the setup below runs on the caller's thread without competing
  // for the port. A port that refuses the settings still gives a line; `error` tells only of
  // opening.
  std::unique_ptr<CFixedLine> line(new CFixedLine(std::move(port), devicePath, portText, std::move(completion)));
  line->applySettings(settings);
  line->applyTimeouts();
  line->port_.setDtr(true);
  return line;
}

CFixedLine::CFixedLine(SerialPort port, std::string devicePath, std::string portText, LineCompletion completion)
    : CPortPump(std::move(completion)),
      port_(std::move(port)),
      devicePath_(std::move(devicePath)),
      portText_(std::move(portText)),
      counter_(platform::performanceCounter) {}

CFixedLine::~CFixedLine() {
  // The thread must be gone before the port it uses is closed.
  stop();
  port_.close();
  sleepMs(1);
}

std::string CFixedLine::portText() const {
  std::lock_guard shown(shownMutex_);
  if (!port_.isOpen()) return {};
  // Drops the four characters of the device prefix, so that \\.\COM12 is shown as COM12.
  if (portText_.rfind("\\\\.\\COM", 0) == 0) return portText_.substr(4);
  return portText_;
}

std::error_code CFixedLine::portState(platform::SerialState& out) const {
  std::lock_guard shown(shownMutex_);
  return port_.getState(out);
}

std::string CFixedLine::description() const {
  std::lock_guard shown(shownMutex_);
  if (!port_.isOpen()) return {};
  static const char* const parities[] = {"No parity", "Odd parity", "Even parity"};
  static const char* const stops[] = {"One stopbit", "One and a half stopbits", "Two stopbits"};
  const char* parity =
      settings_.parity >= 0 && settings_.parity <= 2 ? parities[settings_.parity] : "Unknown parity setting";
  const char* stop = settings_.stopBits <= 2 ? stops[settings_.stopBits] : "Unknown setting for stopbits";
  char text[200];
  std::snprintf(text, sizeof(text), "%d bps, %s, %s. Message t/o: %d ms, Character t/o %d ms.", settings_.bitRate,
                parity, stop, settings_.messageTimeout, settings_.characterTimeout);
  return text;
}

// Stores the settings and carries them over to the port, starting from the port's present state.
// Values outside the known parity and handshake codes leave the matching part of that state as it
// was.
void CFixedLine::applySettings(const LineSettings& settings) {
  // Only this line's thread writes the settings; others read them for its description.
  const LineSettings previous = settings_;
  {
    std::lock_guard shown(shownMutex_);
    settings_ = settings;
  }
  platform::SerialState state;
  if (port_.getState(state)) {
    std::lock_guard shown(shownMutex_);
    // With the port's state unreadable, the earlier settings stay in force except for the new
    // handshake, and all three timeouts become 1000 ms.
    settings_ = previous;
    settings_.handshake = settings.handshake;
    settings_.messageTimeout = settings_.characterTimeout = settings_.ctsTimeout = 1000;
    return;
  }
  state.baudRate = settings.bitRate > 0 ? uint32_t(settings.bitRate) : 0;  // no port takes 0 or less
  state.binary = true;
  if (settings.parity != 3) state.parityCheck = settings.parity != 0;
  state.ctsOutFlow = settings.handshake == 4;
  state.dsrOutFlow = state.txContinueOnXoff = state.xonXoffIn = state.xonXoffOut = state.nullStrip = false;
  state.errorCharReplace = true;
  switch (settings.handshake) {
    case 0: state.rtsControl = platform::RtsControl::Disable; break;
    case 2:
    case 6: state.rtsControl = platform::RtsControl::Enable; break;
    case 3:
    case 4: state.rtsControl = platform::RtsControl::Toggle; break;
    default: break;
  }
  state.abortOnError = true;
  state.byteSize = 8;
  if (settings.parity == 0) state.parity = platform::Parity::None;
  if (settings.parity == 1) state.parity = platform::Parity::Odd;
  if (settings.parity == 2) state.parity = platform::Parity::Even;
  state.stopBits = settings.stopBits == 2   ? platform::StopBits::Two
                   : settings.stopBits == 1 ? platform::StopBits::OneAndHalf
                                            : platform::StopBits::One;
  state.errorChar = 'f';
  // The port raises RxFlag on this byte, which wakes the wait in exchange as soon as the end of an
  // answer arrives.
  state.eventChar = char(kFrameEnd);
  // Up to three tries: as asked, with RTS simply enabled, then as asked again. If the second is
  // accepted, the port stays with RTS enabled; only a third failure is reported. portText takes
  // shownMutex_ itself, so the lock must not be held here.
  if (port_.setState(state)) {
    const platform::RtsControl rts = state.rtsControl;
    state.rtsControl = platform::RtsControl::Enable;
    if (port_.setState(state)) {
      state.rtsControl = rts;
      if (const std::error_code ec = port_.setState(state)) {
        const std::string text = "SetCommState failed: " + ec.message() + " (" + std::to_string(settings.bitRate) +
                                 " bps on " + portText() + ")";
        VEKmsgPut(text.c_str(), 2);
      }
    }
  }
}

void CFixedLine::applyTimeouts() {
  platform::SerialTimeouts t;
  // Reads return at once with what has arrived; the waiting is done by waitEvent in exchange.
  t.readInterval = platform::SerialTimeouts::kNoWait;
  t.readMultiplier = 0;
  t.readConstant = 0;
  t.writeMultiplier = uint32_t(boundedWait(settings_.characterTimeout, kGiveUpMs));
  // Added in 64 bits so that two large settings cannot overflow an int. With 200 ms CTS and 1000
  // ms message timeout, a write of n bytes may take 1200 ms plus n character timeouts.
  t.writeConstant = uint32_t(boundedWait(int64_t(settings_.ctsTimeout) + settings_.messageTimeout, kGiveUpMs));
  port_.setTimeouts(t);
}

bool CFixedLine::handle(GLibComReq& item) {
  switch (item.code) {
    case kItemRequest: {
      VEKcrtb block = loadBlock(item);
      const bool done = transaction(block);
      // Stored even when the item is not done, because the raised retry count and the clock step
      // must be in the item when run queues it again.
      storeBlock(item, block);
      if (done) complete(item);
      return done;
    }
    case kItemLineSettings: {
      LineSettings settings;
      std::memcpy(&settings, item.block, sizeof(settings));
      applySettings(settings);
      complete(item);
      return true;
    }
    case kItemTimeouts:
      applyTimeouts();
      complete(item);
      return true;
    case 9:
    case 10:
    case 11:
    case kItemNotifyOnly: complete(item); return true;
    default: return true;  // 13, 14 and unknown codes: nothing for a serial line
  }
}

// Makes one attempt at a request and returns true once its block holds the final result. False
// means another round: a retry after an error, or the next step of a clock setting.
bool CFixedLine::transaction(VEKcrtb& block) {
  if (block.Kind == 6) prepareClockStep(block);
  // Just over 5 ms in counter ticks, the least pause between the end of one exchange and the start
  // of the next. If 2 ms have passed, the line sleeps 4 more.
  const uint64_t gap = platform::kPerformanceFrequency / 200 + 1;
  const uint64_t start = platform::performanceCounter();
  if (lastEnd_ && start - lastEnd_ < gap) {
    const int64_t elapsed = int64_t(platform::countsToMs(start - lastEnd_));
    if (6 - elapsed > 0) sleepMs(int(6 - elapsed));
  }
  block.ComErr = 0;
  exchange(block);
  const uint64_t end = platform::performanceCounter();
  if (lastEnd_ && end - lastEnd_ < 2 * gap) sleepMs(21);
  lastEnd_ = platform::performanceCounter();

  // A module error is a proper answer from the controller, so the port needs no new setup for it.
  if (block.ComErr != 0 && block.ComErr != kComErrModule) {
    // The port is set up afresh before the next item.
    if (block.ComErr == kComErrMissingPort) {
      std::lock_guard shown(shownMutex_);
      port_.close();
      SerialPort again;
      // If opening fails, port_ stays closed; the next exchange then reports a missing port at
      // once and opening is tried again here.
      if (!SerialPort::open(devicePath_, again)) port_ = std::move(again);
    }
    GLibComReq timeouts{};
    timeouts.code = kItemTimeouts;
    // Both go to the head, so the settings, posted second, run first and the timeouts are worked
    // out from them. The request itself goes to the tail and so runs after both.
    post(timeouts, true);
    GLibComReq settings{};
    settings.code = kItemLineSettings;
    std::memcpy(settings.block, &settings_, sizeof(settings_));
    post(settings, true);
    if (retryable(block.ComErr)) {
      ++block.RetryCount;
      // With Tries at 3 and a count that starts at 0, the third failure makes the count 3 and ends
      // the request.
      if (block.RetryCount < block.Tries) return false;
    }
  } else if (block.Kind == 6 && advanceClockStep(block)) {
    return false;
  }
  return true;
}

// Sends one request and gathers its answer, leaving the outcome in ComErr and, on success, the
// answer in Data. The end byte is written apart from the rest, so that input and events can be
// prepared before the controller has a whole frame to answer.
void CFixedLine::exchange(VEKcrtb& block) {
  uint32_t errors = 0;
  if (!port_.isOpen()) {
    block.ComErr = kComErrMissingPort;
    return;
  }
  port_.clearErrors(errors);
  port_.setEventMask(0);
  if (settings_.handshake == 0) port_.setRts(true);

  uint8_t frame[1 + LineFrames::bodyCapacity(kMessageArea)];
  frame[0] = kRequestStart;
  // A length outside the message area is cut to 127, which keeps the frame within its buffer.
  const size_t length = size_t(block.ReqLen) < kMessageArea ? size_t(block.ReqLen) : kMessageArea - 1;
  uint8_t* end = frames_.buildRequestBody(frame + 1, block.Data, length);
  const size_t frameLength = size_t(end - frame);
  size_t written = 0;
  if (port_.write(frame, frameLength, written)) {
    block.ComErr = kComErrMissingPort;
    return;
  }
  // Whatever is in the input now came before the request was complete and cannot be its answer.
  port_.purge(platform::serial_purge::RxClear);
  port_.clearErrors(errors);
  // Set before the last byte is written, so that the event of the emptied transmitter is not
  // missed.
  port_.setEventMask(ev::TxEmpty);
  const uint8_t close = kFrameEnd;
  size_t closeWritten = 0;
  port_.write(&close, 1, closeWritten);
  // For 10 bytes written at a character timeout of 100 ms this is 1400 ms, plus the CTS timeout
  // with handshake 4.
  const int sendWait = boundedWait(int64_t(settings_.handshake == 4 ? settings_.ctsTimeout : 0) +
                                       int64_t(settings_.characterTimeout) * int64_t(written) + 400,
                                   kGiveUpMs);
  for (;;) {
    uint32_t events = 0;
    if (!port_.waitEvent(sendWait, events)) {
      port_.setEventMask(0);
      port_.cancel();
      break;
    }
    if ((events & ev::TxEmpty) || events == 0) break;
  }
  // RTS was raised by hand for sending and may fall only after the wait above, or the last bytes
  // could be cut off.
  if (settings_.handshake == 0) port_.setRts(false);
  port_.setEventMask(0);
  port_.setEventMask(ev::RxFlag | ev::Err);
  const uint64_t t0 = nowMs();

  size_t have = 0;
  bool started = false;
  for (;;) {
    uint32_t events = 0;
    // Waiting for the start, a wait ends no later than just past the give-up, where it is checked.
    const uint64_t elapsed = nowMs() - t0;
    // Before the start, 44000 ms elapsed leave a wait of at most 1001 ms. The test for elapsed
    // above the limit keeps the unsigned subtraction from wrapping.
    const uint64_t longest = started || elapsed > kGiveUpMs ? kGiveUpMs : kGiveUpMs - elapsed + 1;
    const int wait =
        boundedWait(int64_t(started ? settings_.characterTimeout : settings_.messageTimeout) + 100, longest);
    // A wait that runs out is not an error yet: the read below still collects what has arrived,
    // and only an empty read counts as silence.
    if (!port_.waitEvent(wait, events)) {
      port_.setEventMask(0);
      port_.setEventMask(ev::RxFlag | ev::Err);
    }
    size_t got = 0;
    const std::error_code ec = port_.read(buffer_ + have, sizeof(buffer_) - have, got);
    const bool good = !ec && !(events & ev::Err);
    have += got;
    // The give-up applies only until an answer has started; from then on, silence or the length
    // limit ends the loop.
    if (!started && nowMs() - t0 > kGiveUpMs) {
      block.AnswLen = 0;
      block.ModErr = 0;
      block.ComErr = kComErrNoAnswer;
      return;
    }
    size_t stop = 0;
    const AnswerGathering gathered = gatherSerialAnswer(buffer_, have, got, good, started, stop);
    if (good) {
      if (gathered == AnswerGathering::Silent) {
        // An answer that breaks off after its start is told apart from one that never came.
        block.ComErr = started ? kComErrLine14 : kComErrNoAnswer;
        return;
      }
      if (gathered == AnswerGathering::TooLong) {
        block.AnswLen = 0;
        block.ModErr = 0;
        block.ComErr = kComErrTooLong;
        return;
      }
      if (gathered == AnswerGathering::Ended) {
        // FrameBlock points into the block's own Data, so checkAnswer reads the request there and
        // writes the answer over it.
        FrameBlock answer{block.Data, uint16_t(block.ReqLen), block.Flags};
        frames_.checkAnswer(answer, buffer_, stop);
        block.AnswLen = int16_t(answer.answerLength);
        block.ModErr = answer.moduleError;
        block.ComErr = answer.communicationError;
        return;
      }
      continue;
    }
    if (ec == std::errc::permission_denied) {
      block.ComErr = kComErrMissingPort;
      return;
    }
    port_.clearErrors(errors);
    // Before the start, a failed read may have been noise on the line, so listening goes on until
    // the give-up.
    if (!started) continue;
    block.ComErr = kComErrReadFailed;
    // The rest of the damaged answer is read and thrown away, so that it does not run into the
    // next exchange. It ends with an empty read, a lost port or the give-up time.
    for (;;) {
      sleepMs(boundedWait(int64_t(settings_.messageTimeout) + 56, kGiveUpMs));
      port_.clearErrors(errors);
      size_t drained = 0;
      const std::error_code dec = port_.read(buffer_, sizeof(buffer_), drained);
      if (!drained || nowMs() - t0 > kGiveUpMs || dec == std::errc::permission_denied) break;
    }
    return;
  }
}

// Clock setting: the block's fields behind its message, as the client fills them.
namespace {
// These offsets lie behind the six message bytes a step sends, and the state kept there travels
// with the item from one round to the next.
constexpr size_t kClockStep = 67;  // in Data
constexpr size_t kClockReference = 72;
constexpr size_t kClockStepDuration = 76;
constexpr size_t kClockFields = 80;
// Indexed by step in parallel with fieldOfStep: this entry goes into d[4] and the value of that
// field into d[5].
constexpr uint8_t kClockCells[8] = {8, 4, 5, 6, 7, 9, 10, 11};

uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

// Fills in the message for the current one of eight steps, each sending one clock field. Step 0
// fixes when the client's second began, and step 1 moves all fields forward by the time passed
// since; later steps send what step 1 stored, so they agree with each other.
void CFixedLine::prepareClockStep(VEKcrtb& block) {
  uint8_t* d = block.Data;
  const uint8_t step = d[kClockStep] < 8 ? d[kClockStep] : 7;
  d[4] = kClockCells[step];
  uint8_t* f = d + kClockFields;
  const uint64_t frequency = platform::kPerformanceFrequency;
  if (step == 0) {
    const uint32_t now = uint32_t(counter_());
    // Zero marks the first attempt. A repeat of step 0 keeps the reference, which by then holds a
    // counter value and not the client's fraction.
    if (get32(d + kClockStepDuration) == 0) {
      // The client noted how far into its second the reading was; the second began that long
      // before this step (the time the request waited in the queues is not known here).
      const uint64_t fraction = uint64_t(get32(d + kClockReference)) * frequency / kClockRequestFrequency;
      put32(d + kClockReference, now - uint32_t(fraction));
    }
    // The lowest bit keeps the value from being 0, which would look like a first attempt;
    // advanceClockStep clears it again.
    put32(d + kClockStepDuration, now | 1);  // the instant step 0 began, until it is done
  } else if (step == 1) {
    // Unsigned 32-bit subtraction stays right when the counter's low half wraps once in between.
    const uint32_t since = uint32_t(counter_()) - get32(d + kClockReference);
    // The time since the second began plus the length of step 0, in whole seconds: 2.6 s and 0.5 s
    // give 3, so 58 seconds become 1 in the next minute.
    const uint64_t elapsed = (uint64_t(since) + get32(d + kClockStepDuration)) / frequency;
    const ClockFields now{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
    const ClockFields later = clockFieldsAfter(now, int64_t(elapsed));
    const int values[8] = {later.year,   later.month,  later.day,       later.hour,
                           later.minute, later.second, later.dayOfWeek, f[7]};  // the week went out in step 0
    for (int i = 0; i < 8; ++i) f[i] = uint8_t(values[i]);
  }
  // The field each step sends: week, seconds, minutes, hours, day of week, day, month, year.
  static const int fieldOfStep[8] = {7, 5, 4, 3, 6, 2, 1, 0};
  d[5] = f[fieldOfStep[step]];
  block.ReqLen = 6;
}

// Moves on after an answered step and returns false after step 7, when the request is complete.
// The step number lives in the block, so the next round finds it when the item comes up again.
bool CFixedLine::advanceClockStep(VEKcrtb& block) {
  uint8_t* d = block.Data;
  const uint8_t step = d[kClockStep];
  // Replaces the start instant by how long step 0 took, which step 1 needs.
  if (step == 0) put32(d + kClockStepDuration, uint32_t(counter_()) - (get32(d + kClockStepDuration) & ~1u));
  if (step >= 7) return false;
  d[kClockStep] = uint8_t(step + 1);
  block.RetryCount = 1;
  return true;
}

// ---- the table of live lines

uint32_t LineTable::add(std::shared_ptr<CPortPump> line) {
  // Started before it has a number, so a line found in the table is already running.
  line->start();
  std::lock_guard lock(mutex_);
  const uint32_t id = next_++;
  lines_.emplace(id, std::move(line));
  return id;
}

// Gives out a shared reference, so a line removed meanwhile lives on until the caller lets go of
// it.
std::shared_ptr<CPortPump> LineTable::find(uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(id);
  return it == lines_.end() ? nullptr : it->second;
}

bool LineTable::post(uint32_t id, const GLibComReq& item, const LineCompletion& completion) {
  if (std::shared_ptr<CPortPump> line = find(id)) {
    line->post(item, false);
    return true;
  }
  // An unknown number still gets its completion, on the caller's thread and on a copy, so the
  // poster is not left waiting.
  GLibComReq refused = item;
  failItem(refused, kComErrNoLine);
  if (completion) {
    completion(refused);
  } else {
    completeWithNotification(refused);
  }
  return false;
}

namespace {

std::atomic<int> g_lingering{0};

// Ends a line within the bound; one that goes on is joined and dropped by a thread of its own.
void endLine(std::shared_ptr<CPortPump> line, bool serveQueued) {
  if (line->finish(serveQueued, kLineEndWaitMs)) return;
  // Counted before the thread exists, so that lingering cannot miss a line between the two.
  ++g_lingering;
  std::thread([line = std::move(line)]() mutable {
    // Its quit item goes to the head, so work still queued is abandoned even if serveQueued was
    // asked for.
    line->stop();
    // Dropped before the count falls, so this reference no longer holds the line when lingering
    // reaches 0.
    line.reset();
    --g_lingering;
  }).detach();
}

}  // namespace

void LineTable::remove(uint32_t id, bool serveQueued) {
  std::shared_ptr<CPortPump> line;
  {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(id);
    if (it == lines_.end()) return;
    line = std::move(it->second);
    lines_.erase(it);
  }
  // Done outside the lock, since it can wait up to kLineEndWaitMs and would hold up all other
  // lines' posts.
  endLine(std::move(line), serveQueued);
}

void LineTable::clear(bool serveQueued) {
  std::map<uint32_t, std::shared_ptr<CPortPump>> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(lines_);
  }
  // Lines end one after another, so the waits can add up to kLineEndWaitMs for each line.
  for (auto& [id, line] : lines) endLine(std::move(line), serveQueued);
}

// A snapshot in ascending order; a line in it may be gone by the time its number is used.
std::vector<uint32_t> LineTable::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t> out;
  for (const auto& [id, line] : lines_) out.push_back(id);
  return out;
}

int LineTable::lingering() { return g_lingering.load(); }

}  // namespace vek::server
