// The message-service bridge: a pipe whose clients follow buffers 1, 2 and 3. Each client gets
// its own three views, whose callbacks come in the thread that started the bridge; every message
// they read goes to the client as one packet.
#include "msgbuffers/message_bridge.h"

#include <cstring>
#include <string>

#include "loops/pipes/named_pipes.h"
#include "msgbuffers/buffer_views.h"
#include "vekglib/codepages.h"
#include "vekglib/components.h"
#include "vekglib/named_pipes.h"
#include "vekglib/vmsg.h"

namespace vek::loops {
namespace {

// The low byte goes first on any machine: 0x0120 is sent as 20 01.
void putWord(std::string& out, uint16_t value) {
  out += char(value & 0xFF);
  out += char(value >> 8);
}

// A text is sent as its length in UTF-16 units followed by the units, without a terminator; null
// is sent as length 0. The cut at 0xFFFF keeps the length within its word.
void putText(std::string& out, const char16_t* text) {
  std::u16string_view wide = text ? std::u16string_view(text) : std::u16string_view();
  if (wide.size() > 0xFFFF) wide = wide.substr(0, 0xFFFF);
  putWord(out, uint16_t(wide.size()));
  for (const char16_t c : wide) putWord(out, uint16_t(c));
}

class BridgeConnection;

/// One of a connection's three views.
struct ViewSlot {
  uint32_t view = 0;
  BridgeConnection* connection = nullptr;
  int buffer = 0;
};

// Each slot's address is the user data of its view, so the slots must stay in place while the
// views are registered. Disconnected, which the destructor runs too, ends that.
class BridgeConnection final : public component::ComObject<nsVEKlibNP::ISSConnection> {
 public:
  explicit BridgeConnection(nsVEKlibNP::IServClient* channel) : ComObject(IID_IUnknown), channel_(channel) {
    channel_->AddRef();
    for (int i = 0; i < 3; ++i) {
      ViewSlot& slot = slots_[i];
      slot.connection = this;
      slot.buffer = i + 1;
      // A view that cannot be registered leaves its slot at 0 and the other buffers are still
      // tried.
      if (!msgbuffers::registerView(&onView, slot.buffer, &slot.view, intptr_t(&slot), VEK_VIEW_ADDITIONAL)) {
        slot.view = 0;
        continue;
      }
      msgbuffers::setViewFilter(slot.view, 2, "All");  // information too
    }
  }
  void DataReceived(const void*, uint32_t) override {}
  // Can run a second time from the destructor: the views are set to 0 and the channel to null, so
  // nothing is given up twice.
  void Disconnected(HRESULT) override {
    for (ViewSlot& slot : slots_) {
      if (slot.view) msgbuffers::unregisterView(slot.view);
      slot.view = 0;
    }
    if (channel_) std::exchange(channel_, nullptr)->Release();
  }

 private:
  ~BridgeConnection() override { Disconnected(0); }

  /// Reads every message that arrived for the view; each goes out as one packet while the
  /// client is there.
  static void onView(uint32_t view, intptr_t userData) {
    auto* slot = reinterpret_cast<ViewSlot*>(userData);
    if (!slot || slot->view != view) return;
    BridgeConnection* self = slot->connection;
    // Keeps the connection, and the slot inside it, until the loop is done.
    self->AddRef();
    int16_t category = 0, code = 0;
    const char *text = nullptr, *thread = nullptr, *client = nullptr, *from = nullptr;
    double time = 0;
    // Reading goes on until nothing is left: only the read that finds no message clears the view's
    // pending flag, and while it is set no new callback is posted.
    while (msgbuffers::readViewMessage(view, false, &category, &text, &thread, &client, &from, &time, &code,
                                       VEK_VIEW_TIME_AS_DATE, "VEKVMsgGetNextMsg")) {
      if (!self->channel_) continue;
      auto wide = [](const char* t) { return cp::ansiToWide(t ? t : ""); };
      const std::string packet = bridgePacket(slot->buffer, time, category, code, wide(text).c_str(),
                                              wide(thread).c_str(), wide(client).c_str(), wide(from).c_str());
      self->channel_->Send(packet.data(), uint32_t(packet.size()));
    }
    self->Release();
  }

  nsVEKlibNP::IServClient* channel_;
  ViewSlot slots_[3];
};

class BridgeServer final : public component::ComObject<nsVEKlibNP::IServer> {
 public:
  BridgeServer() : ComObject(IID_IUnknown) {}
  nsVEKlibNP::ISSConnection* NewClient(nsVEKlibNP::IServClient* client) override {
    return new BridgeConnection(client);
  }
};

nsVEKlibNP::INamedPipeServer* g_listener = nullptr;  // used by the starting thread only

}  // namespace

// The packet is the 8 bytes of the time, three words and four counted texts. With all texts empty
// that is 8 + 6 + 4 * 2 = 22 bytes; the text "Hi" adds 4.
std::string bridgePacket(int buffer, double time, int16_t category, int16_t code, const char16_t* text,
                         const char16_t* threadName, const char16_t* clientTitle, const char16_t* fromTitle) {
  std::string out;
  char stamp[8];
  std::memcpy(stamp, &time, 8);
  out.append(stamp, 8);
  // The buffer number sits in the upper half of the low byte: buffer 3 is sent as 0x30.
  putWord(out, uint16_t(buffer << 4));
  putWord(out, uint16_t(category));
  putWord(out, uint16_t(code));
  putText(out, text);
  putText(out, threadName);
  putText(out, clientTitle);
  putText(out, fromTitle);
  return out;
}

int32_t startMessageBridge() {
  if (g_listener) return 1;
  auto* server = new BridgeServer();
  g_listener = createNamedPipeListener(u"VEKmsgServiceBridge", 0, server);
  server->Release();  // the listener holds it
  return g_listener ? 1 : 0;
}

int32_t stopMessageBridge() {
  if (!g_listener) return 0;
  // The pointer is cleared before the release, so a later start makes a new listener.
  std::exchange(g_listener, nullptr)->Release();
  return 1;
}

}  // namespace vek::loops
