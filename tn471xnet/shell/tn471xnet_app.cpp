// The component's process-wide state and its object map.
#include "shell/tn471xnet_app.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "firstgen/config.h"
#include "firstgen/factory_config.h"
#include "firstgen/tarn_com.h"
#include "platform/socket.h"
#include "port/image_file.h"
#include "port/pelmar.h"
#include "search/find_pelmar.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"
#include "tn471xnet/tn471xnet.h"
#include "vekglib/intp_api.h"
#include "vekglib/known_folders.h"
#include "vekglib/message_box.h"

namespace vek::tn471x {

namespace {

// Keeps the state of the socket layer for the whole process, and provides the factory defaults,
// the echo request and the class map. EnsureWinSock makes one attempt to start the sockets and
// records the outcome, which NetworkAvailable then reports; callers need them in that order.
// createWithNetwork and FactoryConfigDefaults both follow this pattern and give up with
// kEUnexpected. Ping does not consult that state and gets a socket of its own for each call.
std::mutex g_startLock;
// Kept apart from g_started so that a failed start is remembered too: attempted but not started
// means no second try and no second box.
bool g_attempted = false;
bool g_started = false;
SocketStarter g_starter = nullptr;
EchoSocketOpener g_opener = nullptr;

bool platformStart() { return platform::startSockets(); }

}  // namespace

// The random generator is stirred on every call, the sockets are started on the first only. The
// lock is held throughout, so other threads wait for the outcome; a starter must not call
// NetworkAvailable or setSocketStarter, as the mutex is not recursive.
void EnsureWinSock() {
  StirRandom();
  std::lock_guard<std::mutex> hold(g_startLock);
  if (g_attempted) return;
  g_attempted = true;
  if ((g_starter ? g_starter : platformStart)()) {
    g_started = true;
    return;
  }
  showMessageBox(kSocketsErrorText, kSocketsErrorCaption, kMbOk | kMbIconHand, 0);
}

// Starts nothing by itself: before the first EnsureWinSock the answer is false.
bool NetworkAvailable() {
  std::lock_guard<std::mutex> hold(g_startLock);
  return g_started;
}

void setSocketStarter(SocketStarter starter) {
  std::lock_guard<std::mutex> hold(g_startLock);
  g_starter = starter;
  g_attempted = false;
  g_started = false;
}

HRESULT FactoryConfigDefaults(uint32_t& boardAddress, uint8_t (&model)[20]) {
  // Both outputs get their values before the network check, so they are defined even when
  // kEUnexpected is returned.
  boardAddress = 0xFFFFFFFFu;
  std::memset(model, 0, sizeof model);
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  const std::string file = std::string(VEKlibUserAppDataPath) + "\\Morvane.ini";
  const char* text = VEKintpGetProfileString(file.c_str(), "SerialProgrammer", "IP4710", kDefaultProgrammerAddress);
  boardAddress = ResolveHost(text ? text : kDefaultProgrammerAddress);
  return VEK_S_OK;
}

void setEchoSocketOpener(EchoSocketOpener open) { g_opener = open; }

// Pairs are added low byte first and an odd last byte counts as a low byte. The bytes 08 00 00 00
// add up to 0x0008 and give 0xFFF7.
uint16_t InternetChecksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < length; i += 2) sum += uint32_t(data[i]) | uint32_t(data[i + 1]) << 8;
  if (i < length) sum += data[i];
  // The first fold can itself carry, hence the second: 0x1FFFF becomes 0x10000, then 0x10001,
  // whose low half inverted is 0xFFFE.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return uint16_t(~sum);
}

int32_t Ping(uint32_t address, uint32_t length) {
  std::unique_ptr<EchoSocket> socket((g_opener ? g_opener : openEchoSocket)());
  if (!socket) return -1;
  constexpr size_t kBuffer = 1024;
  // The 12 bytes are the 8-byte ICMP header and the 4-byte time stamp, which leaves at most 1012
  // for the filler.
  if (length > kBuffer - 12) length = kBuffer - 12;
  uint8_t request[kBuffer] = {};
  uint8_t answer[kBuffer] = {};
  const size_t total = 12 + length;
  const uint16_t id = socket->identifier();
  request[0] = 8;  // echo request
  std::memcpy(request + 4, &id, 2);
  std::memset(request + 12, 0x45, length);
  for (uint16_t sequence = 0; sequence < 2; ++sequence) {
    std::memcpy(request + 6, &sequence, 2);
    const uint32_t stamp = socket->ticks();
    std::memcpy(request + 8, &stamp, 4);
    // The checksum is computed over a zero checksum field; in the second round the old one would
    // still be there.
    request[2] = request[3] = 0;
    const uint16_t check = InternetChecksum(request, total);
    std::memcpy(request + 2, &check, 2);
    // Both copies carry the same sequence number and stamp, so a reply to either one ends the
    // wait.
    for (int copy = 0; copy < 2; ++copy) {
      if (copy) socket->pause(50);
      if (!socket->send(address, request, total)) return -1;
    }
    // The unsigned difference survives the wrap of the tick count: from 0xFFFFFF00 to 0x00000100
    // it is 512.
    while (socket->ticks() - stamp < 1000) {
      socket->pause(100);
      size_t got = 0;
      uint32_t from = 0;
      if (!socket->receive(answer, sizeof answer, got, from) || from != address) continue;
      // The low four bits of the first byte give the IP header length in 32-bit words: 0x45 means
      // 5 words, 20 bytes.
      const size_t skip = socket->withIpHeader() ? size_t(answer[0] & 0x0F) * 4 : 0;
      if (got < skip + 8) continue;
      const uint8_t* icmp = answer + skip;
      uint16_t replyId, replySequence;
      std::memcpy(&replyId, icmp + 4, 2);
      std::memcpy(&replySequence, icmp + 6, 2);
      // Type 0 is an echo reply. Replies to other programs or to the previous round are passed
      // over, and the wait goes on.
      if (icmp[0] != 0 || replyId != id || replySequence != sequence) continue;
      uint32_t sent = 0;
      if (got >= skip + 12) std::memcpy(&sent, icmp + 8, 4);
      return int32_t(socket->ticks() - sent);
    }
  }
  return -1;
}

component::ComModule& tn471xModule() {
  // Built on the first call. Only the first two classes require the socket layer at creation. The
  // null threading model of TarnCom is what the registration test sees as a missing value.
  static component::ComModule theModule({{CLSID_TarnCom, "TN4710Net.TarnCom.1", "TN4710Net.TarnCom", "TarnCom Class",
                                          nullptr, &createWithNetwork<CTarnCom>},
                                         {CLSID_Config, "TN4710Net.Config.1", "TN4710Net.Config", "Config Class",
                                          "Apartment", &createWithNetwork<CConfig>},
                                         {CLSID_FactoryConfig, "TN4710Net.FactoryConfig.1", "TN4710Net.FactoryConfig",
                                          "FactoryConfig Class", "Apartment", &component::createObject<CFactoryConfig>},
                                         {CLSID_FindPelmar, "TN4710Net.FindPelmar.1", "TN4710Net.FindPelmar",
                                          "FindPelmar Class", "Apartment", &component::createObject<CFindPelmar>},
                                         {CLSID_Pelmar, "TN4710Net.Pelmar.1", "TN4710Net.Pelmar", "Pelmar Class",
                                          "Apartment", &component::createObject<CPelmar>},
                                         {CLSID_ImageFile, "TN471xNet.ImageFile.1", "TN471xNet.ImageFile",
                                          "ImageFile Class", "Apartment", &component::createObject<CImageFile>}},
                                        LIBID_TN4710NETLib, "1.0", "TN4710Net 1.0 Type Library",
                                        reinterpret_cast<const void*>(&tn471xModule));
  return theModule;
}

}  // namespace vek::tn471x
