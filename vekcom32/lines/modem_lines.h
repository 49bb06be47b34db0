// Dial-up modems and modem groups: the modem's answers, its properties file, the [Device]
// sections of modems and groups, and the group that hands its modems out to callers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lines/lines.h"
#include "routing/settings_model.h"
#include "vekglib/value_messages.h"

namespace vek::server {

/// Message numbers of modem events (texts of the communication message file).
namespace modem_msg {
constexpr int32_t kDialling = 10021;
constexpr int32_t kConnected = 10023;
constexpr int32_t kNoController = 10025;
constexpr int32_t kPasswordRefused = 10026;
constexpr int32_t kNoDialTone = 10028;
constexpr int32_t kBusy = 10029;
constexpr int32_t kNoCarrier = 10030;
constexpr int32_t kCarrierLost = 10032;
constexpr int32_t kError = 10033;
constexpr int32_t kAllOutInUse = 10034;
constexpr int32_t kNoFreeModem = 10036;
constexpr int32_t kNoAnswer = 10037;
constexpr int32_t kControllerAndCarrierGone = 10038;
constexpr int32_t kHungUp = 10048;
constexpr int32_t kRing = 10049;
constexpr int32_t kPortOpenFailed = 10052;
constexpr int32_t kOk = 10056;
constexpr int32_t kConnect = 10057;
}  // namespace modem_msg

/// Tags in the flags word of the requests a modem sends itself.
constexpr uint32_t kModemPollTag = 10052;
constexpr uint32_t kModemClosingTag = 10053;
constexpr uint32_t kModemInternalTag = 0x80000000u;

/// The station master that answers a modem call.
constexpr uint8_t kStationMasterPla = 254;
constexpr uint8_t kStationMasterEla = 30;

/// The message number of a modem's answer, and its detail: answers of 2 characters or fewer
/// give 0; otherwise the first keyword the text holds, in the order NO DIALTONE, NO ANSWER,
/// NO CARRIER, BUSY, CONNECT, OK, RING, ERROR; `detail` is left as it is for CONNECT, OK and RING.
/// No keyword: 0.
int32_t parseModemAnswer(std::string_view answer, int32_t& detail);

/// Whether what a modem has sent so far is a whole answer: more than two characters, the last a
/// line feed, and a keyword in them.
bool modemAnswerComplete(std::string_view answer);

/// Stop bits (0 one, 1 one and a half, 2 two) of a stop-bits keyword, case ignored:
/// ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS, anything else `portDefault`.
uint8_t modemStopBits(const std::string& keyword, uint8_t portDefault);

/// What a modem's properties file gives. Without a file or its section every text is empty,
/// the extras 0 and the ring line unused.
struct ModemProperties {
  std::string title;
  std::string dialPrefix;
  std::string initString;
  std::string firstInitString;
  std::string answerString;
  std::string stopBits;
  int32_t extraMessageTimeout = 0;
  int32_t extraCharacterTimeout = 0;
  bool useRISignal = false;
  int32_t parity = -1;  ///< 0 none, 1 odd, 2 even; -1 leaves the line's parity as it is
};

/// The section "VEK Modem Properties" of a properties file (null: no file or no section); extras
/// beyond their ranges are reported naming `file` and held to them.
ModemProperties modemProperties(const SectionKeys* section, const ConfigReport& report = {},
                                const std::string& file = {});
/// The properties file of a `PropertiesFile` value: "SLib:\modems\" + value with the extension
/// ".VekModemProperties"; empty for "(empty)" (case ignored) or an empty value.
std::string modemPropertiesPath(const std::string& value);
/// Reads the properties file at `path` (a virtual or host path). A file that does not open or
/// lacks the section gives the empty texts; no file named (empty path) gives every key's default,
/// so that such a modem dials with "ATDT".
ModemProperties readModemProperties(const std::string& path, const ConfigReport& report = {});

/// A modem's [Device] section (Type "*DialUpModem"), time-outs in ms with the extras of its
/// properties not yet added.
struct ModemConfig {
  std::string name;
  std::string portText;
  int32_t bitRate = 9600;
  int32_t messageTimeout = 0;
  int32_t characterTimeout = 0;
  int32_t dialUpTimeout = 45;  ///< seconds
  std::string propertiesFile;  ///< the path of the properties file, empty for none
  std::string group;
};

inline constexpr char kIllegalDialUpTimeoutText[] = "Illegal DialUpTimeout. Using 45";
inline constexpr char kNoModemGroupText[] = "No ModemGroup specified!";
inline constexpr char kIllegalDialUpRetriesText[] = "Illegal DialUpRetries. Using 3";
inline constexpr char kIllegalBreakDelayText[] = "Illegal BreakDelay. Using 6";

/// The longest dial-up time-out and break delay (seconds) and the most retries and modems a
/// group's counts give.
inline constexpr int32_t kLongestDialUpSeconds = 600;
inline constexpr int32_t kMostDialUpRetries = 100;
inline constexpr int32_t kMostGroupModems = 1000;

/// The modem of a section; false (with "No ModemGroup specified!") when it names no group. Times
/// beyond their ranges are reported naming `file` and held to them.
bool modemConfig(const SectionKeys& keys, const ConfigReport& report, ModemConfig& out,
                 const std::string& file = kChannelFileName);

/// The password incoming callers must send when a group's section has none, by the setting
/// `VEK_DIALUP_PASSWORD` (default "qzw").
std::string defaultGroupPassword();

/// A group's [Device] section (Type "*DialUpGroup").
struct ModemGroupConfig {
  std::string name;
  std::string password;
  int32_t dialUpRetries = 3;
  int32_t maxNoOfIn = 0;
  int32_t maxNoOfOut = 0;
  int32_t maxNoOfSync = 0;
  int32_t breakDelay = 6;
};
ModemGroupConfig modemGroupConfig(const SectionKeys& keys, const ConfigReport& report,
                                  const std::string& defaultPassword, const std::string& file = kChannelFileName);

/// Modem states.
enum class ModemState : int32_t { Idle = 0, Pending = 1, Incomming = 2, Established = 3, Waiting = 4, Error = 5 };
/// "Idle", "Pending", "Incomming", "Established", "Waiting" or "Error".
const char* modemStateName(ModemState state);

/// What the group knows of one of its modems; the group lock guards every field but
/// `queueCount`, which is changed atomically.
class GroupModem {
 public:
  virtual ~GroupModem() = default;
  /// Queues the start of dialling to the modem's own line.
  virtual void postDial() = 0;
  /// Queues the end of the connection to `address`.
  virtual void postBreak(uint16_t address) = 0;

  std::string name;
  ModemState state = ModemState::Idle;
  uint16_t target = 0;  ///< PLA low byte, ELA high byte; 0 without a target
  uint8_t pla = 0, ela = 0;
  std::string telNo;
  std::string password;
  int32_t count = 0;
  bool incoming = false;
  std::atomic<int32_t> queueCount{0};

  bool isFree() const { return state == ModemState::Idle && target == 0 && queueCount.load() == 0; }
};

/// A modem group: hands its modems out in turn, counts the connections against its limits and
/// maps each connected address to its modem, so that callers share a connection.
class CModemGroupChannel {
 public:
  /// The telephone number of the routing entry that covers an address ("" when none).
  using RouteNumber = std::function<std::string(uint8_t pla, uint8_t ela)>;
  using Debug = std::function<void(const std::string& text)>;

  CModemGroupChannel(ModemGroupConfig config, RouteNumber routeNumber = {}, Debug debug = {});

  const std::string& name() const { return config_.name; }
  const ModemGroupConfig& config() const { return config_; }

  void AddModem(GroupModem* modem);
  /// All modems are added: limits of 0 become the number of modems.
  void Complete();

  /// Result of Call.
  static constexpr int32_t kAlreadyConnected = 1, kDialling = 2, kFailed = 3;
  GroupModem* Call(uint8_t pla, uint8_t ela, const std::string& telNo, const std::string& password, int32_t& message,
                   int32_t& result);
  void Break(uint8_t pla, uint8_t ela);
  bool AddReference(GroupModem* modem, uint16_t address);
  /// Stores a modem's target: for 0:0 only the target word is cleared; an empty number comes
  /// from the routing entry, an empty password is the group's. Takes the group lock.
  void SetTarget(GroupModem& modem, uint8_t pla, uint8_t ela, const std::string& telNo, const std::string& password);

  /// The group lock (the router holds it while it passes a line event on, whose receivers may
  /// call AddReference and Break).
  std::recursive_mutex& lock() { return mutex_; }
  const std::vector<GroupModem*>& modems() const { return modems_; }
  int32_t noOfIncomming() const { return noOfIncomming_; }
  int32_t noOfOut() const { return noOfOut_; }
  void setNoOfIncomming(int32_t n) { noOfIncomming_ = n; }
  void setNoOfOut(int32_t n) { noOfOut_ = n; }
  /// The modem mapped to an address, or null.
  GroupModem* modemFor(uint16_t address) const;
  /// Writes a debug message of the group's modems.
  void debugText(const std::string& text) const { debug(text); }
  /// The channel description the client connections hand out.
  std::string descriptionText() const;

  /// Whether the scanner's client is connected and active; without one the group's modems
  /// hang up incoming calls at once. The router sets it; unset: no active scanner.
  using ScanClientActive = std::function<bool()>;
  void setScanClientActive(ScanClientActive active);
  bool scanClientActive() const;

 private:
  void setTargetLocked(GroupModem& modem, uint8_t pla, uint8_t ela, const std::string& telNo,
                       const std::string& password);
  void breakLocked(uint16_t address);
  void debug(const std::string& text) const;

  ModemGroupConfig config_;
  RouteNumber routeNumber_;
  ScanClientActive scanClientActive_;
  Debug debug_;
  std::vector<GroupModem*> modems_;
  mutable std::recursive_mutex mutex_;
  std::map<uint16_t, GroupModem*> stn2mod_;
  int32_t noOfIncomming_ = 0;
  int32_t noOfOut_ = 0;
  size_t next_ = 0;
};

/// Item codes of a modem's own list.
constexpr int32_t kItemDial = 9;
constexpr int32_t kItemBreak = 10;
constexpr int32_t kItemHeartBeat = 11;
constexpr int32_t kItemTick = 14;

/// A modem event as the router gets it: kind 0 connected, 1 progress or hang-up, 2 failed.
struct ModemEvent {
  int32_t kind = 0;
  GroupModem* modem = nullptr;
  uint8_t pla = 0, ela = 0;
  int32_t detail = 0;
  int32_t message = 0;
};
using ModemEvents = std::function<void(const ModemEvent& event)>;

/// The factor of a modem's waits (guard times, pauses, time-outs), for tests: the setting
/// VEK_MODEM_TIME_SCALE, a number above 0 (default 1).
double modemTimeScale();

/// A dial-up modem line: the serial line of its port, with the AT dialogue on top. It dials
/// for its group, logs on to the station master 254:30, answers incoming calls, carries the
/// requests of the connection, keeps it alive, and hangs up when the group lets it go or the
/// carrier is lost. A clock of its own looks at the port's lines and answers between items and
/// ticks the modem's timer (first 2 s after a call starts, then every 10 s).
class CModem final : public CFixedLine, public GroupModem {
 public:
  /// Opens the modem's port (`devicePath`, a host device) and joins the group; on failure
  /// `error` is the line error and no modem is made.
  static std::shared_ptr<CModem> open(const ModemConfig& config, const ModemProperties& properties,
                                      CModemGroupChannel& group, const std::string& devicePath,
                                      LineCompletion completion, ModemEvents events, uint16_t& error);
  ~CModem() override;

  void postDial() override;
  void postBreak(uint16_t address) override;
  /// The port while the connection stands, else empty.
  std::string portText() const override;

  ModemState currentState();
  int32_t successes() const { return success_.load(); }
  int32_t errors() const { return errors_.load(); }
  /// The polls that kept an idle connection alive.
  int32_t keepAlives() const { return keepAlives_.load(); }

  /// The counters the server window shows; `callCount` stays 0 (nothing counts calls).
  struct Statistics {
    int32_t errors = 0, tries = 0, success = 0, callCount = 0;
  };
  void CopyStatistics(Statistics& into) const { into = {errors_.load(), tries_.load(), success_.load(), 0}; }
  /// What the debug page and the server window show of the modem's port.
  bool portOpen() const { return port_.isOpen(); }
  uint32_t eventMask() const { return port_.eventMask(); }
  int32_t eventChar() const {
    platform::SerialState s;
    return port_.getState(s) ? 0 : int32_t(static_cast<unsigned char>(s.eventChar));
  }
  int32_t bitRate() const { return config_.bitRate; }
  /// The port of its [Device] section.
  const std::string& configuredPort() const { return config_.portText; }

 protected:
  bool handle(GLibComReq& item) override;

 private:
  CModem(platform::SerialPort port, const ModemConfig& config, const ModemProperties& properties,
         CModemGroupChannel& group, const std::string& devicePath, LineCompletion completion, ModemEvents events);
  void wait(int ms) const;
  void sendCommand(const std::string& text);
  /// What the modem answered within `ms` (stops early at a keyword).
  std::string readAnswer(int ms);
  bool carrier();
  void initModem();
  void setState(ModemState state);
  void event(int32_t kind, int32_t detail, int32_t message);
  void dial();
  void onBreak(uint16_t address);
  void fail(int32_t detail, int32_t message);
  void cleanup();
  /// The state machine between items: `n` a message number of the modem's answer, 0 or -1.
  void heartBeat(int32_t n);
  void tick();
  void answer();
  /// The answering side of an incoming call: the caller's address and password from 254:30.
  bool processIncomingCall(int32_t& message, int32_t& detail);
  /// What arrived while idle, without waiting ("" when nothing).
  std::string pendingAnswer();
  void startTimer();
  void stopTimer();
  void clockLoop();
  /// The log-on after dialling out: true with message 10023, else the message and detail.
  bool logOn(int32_t& message, int32_t& detail);
  /// One request of the modem's own on the line, with `tries` attempts; the block keeps the answer.
  bool request(VEKcrtb& block, const uint8_t* message, size_t length, int tries, uint32_t tag);
  bool write(uint8_t pla, uint8_t ela, uint8_t segment, int32_t kind, int32_t type, int16_t index, const void* value,
             int tries, uint32_t tag);
  /// The read of a variable with `tries` attempts; the block keeps the answer.
  bool read(const VEKVarAddress& address, VEKcrtb& block, int tries);
  bool readLogic(uint8_t pla, uint8_t ela, uint8_t segment, int16_t index, bool& value, int tries);
  bool readByte(uint8_t pla, uint8_t ela, uint8_t segment, int16_t index, uint8_t& value, int tries);
  bool readText(uint8_t pla, uint8_t ela, uint8_t segment, std::string& text, int tries);
  bool poll(uint8_t pla, uint8_t ela, int tries, uint32_t tag);

  CModemGroupChannel& group_;
  ModemEvents events_;
  ModemConfig config_;
  ModemProperties properties_;
  double scale_;
  bool firstInit_ = true;
  ModemState previous_ = ModemState::Idle;
  std::atomic<int32_t> success_{0}, errors_{0}, tries_{0}, keepAlives_{0};
  std::atomic<uint64_t> lastActivity_{0};
  bool ringLatch_ = false;  // line thread only
  bool toggle_ = false;     // line thread only
  // The clock: posts a look at the port (one at a time) and the timer's ticks.
  std::atomic<bool> lookPending_{false};
  std::atomic<uint64_t> timerDue_{0};  // 0: the timer is stopped
  std::mutex clockMutex_;
  std::condition_variable clockWake_;
  bool clockStop_ = false;
  std::thread clock_;
};

}  // namespace vek::server
