// The component's link to the communication server.
#include "search/vekcom_connection.h"

#include <chrono>
#include <thread>

#include "platform/socket.h"
#include "tn471xnet/net_utils.h"
#include "vekglib/loops.h"
#include "vekglib/ports.h"

namespace vek::tn471x {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
/// The first word of the echoes the link waits for.
constexpr uint32_t kEchoMark = 0x54454D50;  // "TEMP"
int g_answerLimitMs = 120000;

/// An address text of the server ("10.0.0.5", "10.0.0.5:4000" or a name): host order, or
/// kNone when it names nothing.
uint32_t channelAddress(const std::u16string& text) {
  const std::string narrowText = ToUtf8(text);
  uint32_t address = 0;
  const size_t colon = narrowText.find(':');
  if (platform::parseIpv4(narrowText.substr(0, colon), address)) return address;
  const uint32_t resolved = ResolveHost(narrowText);
  return resolved == kNone ? kNone : toHostOrder(resolved);
}

}  // namespace

void CVEKcomConnection::setAnswerLimitMs(int ms) { g_answerLimitMs = ms; }

CVEKcomConnection::CVEKcomConnection(std::set<uint32_t>* targets)
    : ComObject(IID_IVEKscanCallbacks), targets_(targets) {}

CVEKcomConnection::~CVEKcomConnection() { releaseLink(); }

bool CVEKcomConnection::open() {
  if (!link_) link_ = VEKcomConnectFromTool(this);
  return link_ != nullptr;
}

void CVEKcomConnection::releaseLink() {
  if (!link_) return;
  IVEKscanAPI* link = link_;
  link_ = nullptr;
  link->EndSession();
  link->Release();
}

void CVEKcomConnection::CollectChannelAddresses() {
  if (!open()) return;
  channels_.clear();
  link_->GetAllConnectedPorts(0);
  if (targets_)
    for (const uint32_t a : channels_) targets_->insert(a);
  releaseLink();
}

uint32_t CVEKcomConnection::OpenTempSession(uint32_t address, uint8_t pla, uint8_t lowestEla, uint8_t highestEla,
                                            const std::u16string& password) {
  if (address == 0 || address == kNone) return 0;
  releaseLink();
  if (!open()) return 0;
  channels_.clear();
  identity1_ = identity2_ = 0;
  link_->GetAllChannels();
  if (identity1_ == 0 && identity2_ == 0) return 0;
  const std::string text = platform::formatIpv4(toHostOrder(address));
  tempPort_ = 0;
  waitingId_ = nextWait_++;
  answered_ = false;
  waitingPort_ = 0;
  if (!link_->CreatePort(identity1_, identity2_, waitingId_, 0, pla, lowestEla, FromUtf8(text).c_str(),
                         password.c_str(), kTempSessionDescription))
    return 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_answerLimitMs);
  while (!answered_ && std::chrono::steady_clock::now() < end) VEKlibIdleMsgQueue();
  const uint32_t port = answered_ ? waitingPort_ : 0;
  waitingId_ = 0;
  tempPort_ = port;
  if (port && pla != 0 && highestEla >= lowestEla) {
    std::vector<uint16_t> entries;
    for (unsigned ela = lowestEla; ela <= highestEla; ++ela) entries.push_back(uint16_t(ela << 8 | pla));
    // The server takes the routes when it reads them; a request the tool sends at once goes
    // another way and would find no line on a busy machine.
    if (link_->AddDynamicRoute(port, uint32_t(entries.size()), entries.data())) waitForServer();
  }
  return port;
}

bool CVEKcomConnection::waitForServer() {
  echoId_ = nextWait_++;
  echoed_ = false;
  if (!link_ || !link_->Echo(kEchoMark, echoId_)) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_answerLimitMs);
  while (!echoed_ && std::chrono::steady_clock::now() < end) VEKlibIdleMsgQueue();
  echoId_ = 0;
  return echoed_;
}

void CVEKcomConnection::CloseTempSession() {
  if (!tempPort_) return;
  // The port goes back over the link it was made on, so the server's account of it stays right.
  if (link_)
    link_->ReleasePort(tempPort_);
  else
    VEKcomReleasePort(tempPort_);
  tempPort_ = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

void CVEKcomConnection::Echo(uint32_t word1, uint32_t word2) {
  if (echoId_ != 0 && word1 == kEchoMark && word2 == echoId_) echoed_ = true;
}

void CVEKcomConnection::Channel(uint32_t channel, uint32_t channelWord2, uint8_t publicType, const char16_t*,
                                const char16_t*) {
  if (publicType != 0) return;
  identity1_ = channel;
  identity2_ = channelWord2;
}

void CVEKcomConnection::CreatePortAck(uint32_t request1, uint32_t, uint32_t port, uint8_t success, const char16_t*) {
  if (waitingId_ == 0 || request1 != waitingId_) return;
  // The server numbers its ports from 1: the answer's success flag tells a refusal.
  waitingPort_ = success ? port : 0;
  answered_ = true;
}

void CVEKcomConnection::PortEnum(uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, const char16_t* portText) {
  const uint32_t a = channelAddress(portText ? std::u16string(portText) : std::u16string());
  if (a != kNone && a != 0) channels_.insert(a);
}

}  // namespace vek::tn471x
