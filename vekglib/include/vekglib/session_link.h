// The session link between a tool and the communication server: two one-way rings of records in
// the shared heap, the connection objects that tie them to a thread's main loop, the record
// encoding, the interfaces of both ends and the exports that open a link. The rings themselves
// and the tool's end are the library's own (comclient/session_rings.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/native_handle.h"
#include "vekglib/bstr.h"
#include "vekglib/com.h"
#include "vekglib/comclient.h"
#include "vekglib/components.h"
#include "vekglib/export.h"
#include "vekglib/loops.h"

/// One direction of a link (shared heap). Indices are byte positions in the ring, modulo 32768;
/// the ring is empty when the read index equals the commit index and one byte always stays free.
struct CPipeBuffer {
  uint32_t commit;    ///< end of the records that readers may take
  uint32_t read;      ///< start of the next record to take
  uint32_t reserve;   ///< end of the space claimed by writers
  uint32_t ring;      ///< shared heap offset of the ring, 32768 bytes
  uint8_t signalled;  ///< the reader has been woken and has not yet started draining
  uint8_t pending;    ///< records were written with the wake-up deferred
  uint8_t unused[2];
};
static_assert(offsetof(CPipeBuffer, read) == 4);
static_assert(offsetof(CPipeBuffer, reserve) == 8);
static_assert(offsetof(CPipeBuffer, ring) == 12);
static_assert(offsetof(CPipeBuffer, signalled) == 16);
static_assert(offsetof(CPipeBuffer, pending) == 17);
static_assert(sizeof(CPipeBuffer) == 20);

namespace vek::platform {
class NamedEvent;
}

namespace vek::link {

constexpr uint32_t kRingSize = 0x8000;
constexpr uint32_t kRingMask = kRingSize - 1;
/// The receivers' record buffer; senders keep every record at or below kSendLimit.
constexpr uint32_t kRecordCapacity = 1024;
constexpr uint32_t kSendLimit = 1020;
/// Attributes of the link's log lines.
constexpr uint32_t kLogAttributes = 0x40000022;

/// The shared record that holds a link's two buffers and tells who holds it. The tool makes it;
/// the server claims it at the handshake; the last end to let go frees the rings and the record.
struct PipeLinkBlock {
  uint32_t type;       ///< kPipeLinkType while the record lives
  uint32_t ends;       ///< kToolEnd | kServerEnd: the ends that still hold the link
  uint32_t toolPid;    ///< the process that made the link
  uint32_t serverPid;  ///< the process that claimed it, 0 until the handshake
  uint64_t toolStart;  ///< start times, so that a reused process id is not taken for its owner
  uint64_t serverStart;
  CPipeBuffer toTool;    ///< the tool's incoming buffer
  CPipeBuffer toServer;  ///< the tool's outgoing buffer
};
static_assert(offsetof(PipeLinkBlock, toolStart) == 16);
static_assert(offsetof(PipeLinkBlock, toTool) == 32);
static_assert(offsetof(PipeLinkBlock, toServer) == 52);
static_assert(sizeof(PipeLinkBlock) == 72);

constexpr uint32_t kPipeLinkType = 0x4B4E4C53;  // "SLNK"
constexpr uint32_t kToolEnd = 1;
constexpr uint32_t kServerEnd = 2;

// ---- what the server's end checks ----

/// The check of a server before it takes a link: the record lies in the heap with its type, the
/// two offsets are its buffers, each ring lies in the heap, the process `pid` made it and still
/// runs, and no server has claimed it. Claims it for the calling process when all hold.
VEK_CXX_API PipeLinkBlock* claimPipeLink(uint32_t toolIncoming, uint32_t toolOutgoing, uint32_t pid);
/// Whether the process holding the other end of `end` still holds it.
VEK_CXX_API bool peerHolds(const PipeLinkBlock& link, uint32_t end);
/// Whether `thread` names a live message thread in the shared heap.
VEK_CXX_API bool isMessageThread(uint32_t thread);

// ---- the connection objects ----

/// The pair of buffers of one end, tied to the calling thread's main loop: the incoming event
/// drains the incoming buffer into OnRecord.
class VEK_CXX_API CPipeConnection : public IhCallback {
 public:
  CPipeConnection(PipeLinkBlock* link, CPipeBuffer* incoming, CPipeBuffer* outgoing, uint32_t end);
  CPipeConnection(const CPipeConnection&) = delete;
  CPipeConnection& operator=(const CPipeConnection&) = delete;

  void OnSignalled() override;
  void OnAbandoned() override;
  void NewIndex(int32_t oldIndex, int32_t newIndex) override;
  /// One received record.
  virtual void OnRecord(const uint8_t* data, uint32_t length) = 0;
  virtual uint32_t AddRef();
  virtual uint32_t Release();

  /// Whether both events are open and the incoming one is registered with the main loop.
  bool usable() const { return index_ >= 0; }
  /// Writes one record; 0 bytes writes nothing and only wakes a reader that was left unwoken.
  /// With `wait` a full ring is waited on, pumping messages, while the other end holds the link.
  bool Send(const void* data, uint32_t length, bool wait, bool defer);
  /// Delivers every complete record to OnRecord.
  void Drain();
  uint32_t Peek(uint8_t code, void* out, uint32_t capacity) const;

  PipeLinkBlock* link() const { return link_; }
  CPipeBuffer* incoming() const { return in_; }
  CPipeBuffer* outgoing() const { return out_; }

 protected:
  ~CPipeConnection() override;
  /// The end this object holds (kToolEnd or kServerEnd).
  uint32_t end() const { return end_; }
  /// Lets go of the link record; `peerGone` when the other end's process has ended.
  void releaseLink(bool peerGone);
  void unregister();

 private:
  void wake(CPipeBuffer& buffer, platform::NamedEvent& event);

  PipeLinkBlock* link_;
  CPipeBuffer* in_;
  CPipeBuffer* out_;
  uint32_t end_;
  std::unique_ptr<platform::NamedEvent> inEvent_;
  std::unique_ptr<platform::NamedEvent> outEvent_;
  IVEKMainLoopHelper* loop_ = nullptr;
  int32_t index_ = -1;
  std::atomic<int32_t> refs_{1};
};

/// The server's end of a link, its connection to one client; watches the client's process.
class VEK_CXX_API CClientPipeConnection : public CPipeConnection {
 public:
  CClientPipeConnection(PipeLinkBlock* link, uint32_t clientPid);
  /// The client's process has ended.
  virtual void ClientDied() = 0;
  bool supervising() const { return supervise_.index >= 0; }

 protected:
  ~CClientPipeConnection() override;

 private:
  struct CProcessSupervise : IhCallback {
    CClientPipeConnection* owner = nullptr;
    IVEKMainLoopHelper* loop = nullptr;
    int32_t index = -1;
    platform::UniqueHandle process;
    void OnSignalled() override;
    void OnAbandoned() override { OnSignalled(); }
    void NewIndex(int32_t oldIndex, int32_t newIndex) override;
    void stop();
  };
  CProcessSupervise supervise_;
  bool clientGone_ = false;  ///< the client's process has ended without letting go
};

// ---- record encoding ----

/// Builds one record in a fixed buffer: integers little-endian, texts UTF-16.
class RecordWriter {
 public:
  explicit RecordWriter(uint16_t code, uint32_t limit = kSendLimit) : limit_(limit) { u16(code); }
  RecordWriter& u8(uint8_t v) { return raw(&v, 1); }
  RecordWriter& u16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return raw(b, 2);
  }
  RecordWriter& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  /// A tag: a 32-bit handle and its second word.
  RecordWriter& tag(uint32_t handle, uint32_t second = 0) { return u32(handle).u32(second); }
  /// A count byte and that many units; with `terminator` the count includes a closing 0.
  RecordWriter& counted(std::u16string_view text, bool terminator) {
    size_t n = text.size() + (terminator ? 1 : 0);
    if (n > 255) n = 255;
    u8(uint8_t(n));
    return units(text, n, terminator);
  }
  /// The units of `text` and a closing 0.
  RecordWriter& text(std::u16string_view text) { return units(text, text.size() + 1, true); }
  bool overflowed() const { return overflow_; }
  const uint8_t* data() const { return buffer_; }
  uint32_t size() const { return size_; }

 private:
  RecordWriter& units(std::u16string_view text, size_t n, bool terminator) {
    for (size_t i = 0; i < n; ++i) u16(terminator && i + 1 == n ? 0 : text[i]);
    return *this;
  }
  RecordWriter& raw(const uint8_t* b, uint32_t n) {
    if (size_ + n > limit_) {
      overflow_ = true;
      return *this;
    }
    std::memcpy(buffer_ + size_, b, n);
    size_ += n;
    return *this;
  }
  uint8_t buffer_[kSendLimit] = {};
  uint32_t size_ = 0;
  uint32_t limit_;
  bool overflow_ = false;
};

/// Reads the fields of one received record; a field past the end reads as 0 and marks the
/// record short.
class RecordReader {
 public:
  RecordReader(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}
  uint8_t u8() {
    if (at_ + 1 > length_) return fail(), 0;
    return data_[at_++];
  }
  uint16_t u16() {
    const uint16_t lo = u8();
    return uint16_t(lo | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (uint32_t(u16()) << 16);
  }
  /// A tag's handle; its second word goes to `second` when given.
  uint32_t tag(uint32_t* second = nullptr) {
    const uint32_t handle = u32();
    const uint32_t w = u32();
    if (second) *second = w;
    return handle;
  }
  /// A count byte and that many units; a closing 0 among them ends the text.
  std::u16string counted() {
    const uint8_t n = u8();
    return units(n);
  }
  /// The units up to the first 0 or the record's end.
  std::u16string text() { return units((length_ - at_) / 2); }
  bool shortRecord() const { return short_; }
  uint32_t remaining() const { return length_ - at_; }

 private:
  std::u16string units(uint32_t n) {
    std::u16string s;
    bool ended = false;
    for (uint32_t i = 0; i < n; ++i) {
      const char16_t c = char16_t(u16());
      if (short_) break;
      if (c == 0) ended = true;
      if (!ended) s += c;
    }
    return s;
  }
  void fail() { short_ = true; }
  const uint8_t* data_;
  uint32_t length_;
  uint32_t at_ = 0;
  bool short_ = false;
};

/// Record codes of the link.
enum RecordCode : uint16_t {
  kEndSession = 0,
  kReportFlag = 1,
  kReportFlagText = 2,
  kSetMsgAttrib = 3,
  kEchoRequest = 4,
  kEchoCallback = 5,
  kGetAllChannels = 6,
  kChannel = 7,
  kCreatePort = 8,
  kCreatePortAck = 9,
  kCallStatusChange = 10,
  kAddRefPort = 11,
  kReleasePort = 12,
  kAddDynamicRoute = 13,
  kRemoveDynamicRoute = 14,
  kGetChannelOfController = 15,
  kChannelOfController = 16,
  kHello = 17,
  kCall = 18,
  kBreak = 19,
  kActivate = 20,
  kDeactivate = 21,
  kNewConnection = 22,
  kGetAllConnectedPorts = 23,
  kPortEnum = 24,
  kGetStaticRoute = 25,
  kStaticRoute = 26,
};

/// Route entries per record of AddDynamicRoute and RemoveDynamicRoute.
constexpr uint32_t kRoutesPerRecord = 505;

}  // namespace vek::link

// ---- interfaces of the tool end ----

/// {68E6F5BF-B0D6-4787-B2B4-DF337854AC0D}
constexpr GUID IID_IVEKscanAPI = {0x68E6F5BF, 0xB0D6, 0x4787, {0xB2, 0xB4, 0xDF, 0x33, 0x78, 0x54, 0xAC, 0x0D}};

/// What a tool asks of the server over its link; each request answers true when it was written.
struct IVEKscanAPI : IUnknown {
  virtual bool EndSession() = 0;
  /// Adds a reference to `thread` (when not 0) for the server.
  virtual bool SetMsgAttrib(uint32_t thread) = 0;
  virtual bool Echo(uint32_t word1, uint32_t word2) = 0;
  /// Returns once every Channel callback of the answer has been delivered.
  virtual bool GetAllChannels() = 0;
  virtual bool CreatePort(uint32_t channel, uint32_t channelWord2, uint32_t request1, uint32_t request2, uint8_t pla,
                          uint8_t ela, const char16_t* text1, const char16_t* text2, const char16_t* text3) = 0;
  virtual bool AddRefPort(uint32_t port) = 0;
  virtual bool ReleasePort(uint32_t port) = 0;
  /// `entries`: 16-bit controller addresses, PLA in the low byte.
  virtual bool AddDynamicRoute(uint32_t port, uint32_t count, const uint16_t* entries) = 0;
  virtual bool RemoveDynamicRoute(uint32_t port, uint32_t count, const uint16_t* entries) = 0;
  virtual bool GetChannelOfController(uint8_t pla, uint8_t ela) = 0;
  virtual bool Call(uint32_t channel, uint32_t channelWord2, uint32_t request1, uint32_t request2, uint8_t pla,
                    uint8_t ela, const char16_t* number, const char16_t* password, const char16_t* station) = 0;
  virtual bool Break(uint8_t pla, uint8_t ela, uint32_t modem) = 0;
  virtual bool Activate() = 0;
  virtual bool Deactivate() = 0;
  /// While held, requests are written without waking the server; the count after the change.
  virtual int32_t Hold() = 0;
  virtual int32_t Unhold() = 0;
  /// Returns once every PortEnum callback of the answer has been delivered.
  virtual bool GetAllConnectedPorts(uint8_t kind) = 0;
  virtual bool GetStaticRoute(uint8_t pla, uint8_t ela) = 0;

 protected:
  ~IVEKscanAPI() = default;
};

/// What the server tells a tool; implemented by the tool and given to the connect call.
struct IVEKscanCallbacks : IUnknown {
  virtual void ReportFlag(bool flag) = 0;
  virtual void ReportFlagText(bool flag, const char16_t* text) = 0;
  virtual void Echo(uint32_t word1, uint32_t word2) = 0;
  virtual void Channel(uint32_t channel, uint32_t channelWord2, uint8_t publicType, const char16_t* name,
                       const char16_t* attributes) = 0;
  virtual void CreatePortAck(uint32_t request1, uint32_t request2, uint32_t port, uint8_t success,
                             const char16_t* text) = 0;
  virtual void NewConnection(uint32_t modem, uint8_t pla, uint8_t ela, uint8_t detail, const char16_t* text) = 0;
  virtual void CallStatusChange(uint32_t modem, uint8_t detail, uint8_t pla, uint8_t ela, const char16_t* text) = 0;
  virtual void ChannelOfController(uint8_t pla, uint8_t ela, uint32_t channel, uint32_t channelWord2) = 0;
  virtual void PortEnum(uint32_t port, uint32_t channel, uint32_t channelWord2, uint8_t pla, uint8_t ela,
                        const char16_t* portText) = 0;
  virtual void StaticRoute(uint8_t pla, uint8_t ela, uint8_t publicType, uint32_t channel, uint32_t channelWord2,
                           const char16_t* address, uint32_t port, const char16_t* portText) = 0;

 protected:
  ~IVEKscanCallbacks() = default;
};

/// Callbacks that take nothing and are never deleted by their last Release (an object that lives
/// as long as its link): a tool derives from it and overrides what it needs, and gives the id it
/// answers to beside IID_IUnknown, if any.
struct CScanCallbacksIgnored : vek::component::ComObject<vek::component::Held, IVEKscanCallbacks> {
  explicit CScanCallbacksIgnored(const GUID& iid = IID_IUnknown) : ComObject(iid) {}
  void ReportFlag(bool) override {}
  void ReportFlagText(bool, const char16_t*) override {}
  void Echo(uint32_t, uint32_t) override {}
  void Channel(uint32_t, uint32_t, uint8_t, const char16_t*, const char16_t*) override {}
  void CreatePortAck(uint32_t, uint32_t, uint32_t, uint8_t, const char16_t*) override {}
  void NewConnection(uint32_t, uint8_t, uint8_t, uint8_t, const char16_t*) override {}
  void CallStatusChange(uint32_t, uint8_t, uint8_t, uint8_t, const char16_t*) override {}
  void ChannelOfController(uint8_t, uint8_t, uint32_t, uint32_t) override {}
  void PortEnum(uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, const char16_t*) override {}
  void StaticRoute(uint8_t, uint8_t, uint8_t, uint32_t, uint32_t, const char16_t*, uint32_t, const char16_t*) override {
  }

 protected:
  ~CScanCallbacksIgnored() = default;
};

// ---- interfaces of the server end ----

/// What the server does for the requests of one link (slots 0 to 16 of the router's client
/// connection).
struct IVEKcom32Callbacks {
  virtual void EndSession() = 0;
  virtual void ClientDied() = 0;
  virtual void SetMsgAttrib(uint32_t thread) = 0;
  virtual void Echo(uint32_t word1, uint32_t word2) = 0;
  virtual void GetAllChannels() = 0;
  virtual void CreatePort(uint32_t channel, uint32_t channelWord2, uint32_t request1, uint32_t request2, uint8_t pla,
                          uint8_t ela, const char16_t* text1, const char16_t* text2, const char16_t* text3) = 0;
  virtual void AddRefPort(uint32_t port) = 0;
  virtual void ReleasePort(uint32_t port) = 0;
  virtual void AddDynamicRoute(uint32_t port, uint8_t pla, uint8_t ela) = 0;
  virtual void RemoveDynamicRoute(uint32_t port, uint8_t pla, uint8_t ela) = 0;
  virtual void GetChannelOfController(uint8_t pla, uint8_t ela) = 0;
  virtual void Call(uint32_t channel, uint32_t channelWord2, uint32_t request1, uint32_t request2, uint8_t pla,
                    uint8_t ela, const char16_t* number, const char16_t* password, const char16_t* station) = 0;
  virtual void Break(uint8_t pla, uint8_t ela, uint32_t modem) = 0;
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  virtual void GetAllConnectedPorts(uint8_t kind) = 0;
  virtual void GetStaticRoute(uint8_t pla, uint8_t ela) = 0;

 protected:
  ~IVEKcom32Callbacks() = default;
};

/// Server callbacks that do nothing, for servers that serve part of the requests.
struct CCom32CallbacksIgnored : IVEKcom32Callbacks {
  void EndSession() override {}
  void ClientDied() override {}
  void SetMsgAttrib(uint32_t) override {}
  void Echo(uint32_t, uint32_t) override {}
  void GetAllChannels() override {}
  void CreatePort(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, const char16_t*, const char16_t*,
                  const char16_t*) override {}
  void AddRefPort(uint32_t) override {}
  void ReleasePort(uint32_t) override {}
  void AddDynamicRoute(uint32_t, uint8_t, uint8_t) override {}
  void RemoveDynamicRoute(uint32_t, uint8_t, uint8_t) override {}
  void GetChannelOfController(uint8_t, uint8_t) override {}
  void Call(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, const char16_t*, const char16_t*,
            const char16_t*) override {}
  void Break(uint8_t, uint8_t, uint32_t) override {}
  void Activate() override {}
  void Deactivate() override {}
  void GetAllConnectedPorts(uint8_t) override {}
  void GetStaticRoute(uint8_t, uint8_t) override {}

 protected:
  ~CCom32CallbacksIgnored() = default;
};

/// {4D67D4ED-2CEA-4214-8F38-51BB9D75B77D}
constexpr GUID IID_IVEKcomAPI = {0x4D67D4ED, 0x2CEA, 0x4214, {0x8F, 0x38, 0x51, 0xBB, 0x9D, 0x75, 0xB7, 0x7D}};

/// The server's side of one link: its replies to the tool.
struct IVEKcomAPI : IUnknown {
  /// Stores the server's callbacks and delivers the records already waiting.
  virtual void RegisterCallbacks(IVEKcom32Callbacks* callbacks) = 0;
  /// Ends the link from the server's side (its last reference).
  virtual void CloseSession() = 0;
  /// 1 scanner, 0 tool: from the hello record still waiting, 0 when none.
  virtual int32_t GetLinkKind() = 0;
  virtual bool ReportFlag(bool flag) = 0;
  virtual bool ReportFlagText(bool flag, const char16_t* text) = 0;
  virtual bool Echo(uint32_t word1, uint32_t word2) = 0;
  virtual bool Channel(uint32_t channel, uint32_t channelWord2, uint8_t publicType, const char16_t* name,
                       const char16_t* attributes) = 0;
  virtual bool CreatePortAck(uint32_t request1, uint32_t request2, uint32_t port, uint8_t success,
                             const char16_t* text) = 0;
  virtual bool NewConnection(uint32_t modem, uint8_t pla, uint8_t ela, uint8_t detail, const char16_t* text) = 0;
  virtual bool CallStatusChange(uint32_t modem, uint8_t detail, uint8_t pla, uint8_t ela, const char16_t* text) = 0;
  virtual bool ChannelOfController(uint8_t pla, uint8_t ela, uint32_t channel, uint32_t channelWord2) = 0;
  virtual bool PortEnum(uint32_t port, uint32_t channel, uint32_t channelWord2, uint8_t pla, uint8_t ela,
                        const char16_t* portText) = 0;
  virtual bool StaticRoute(uint8_t pla, uint8_t ela, uint8_t publicType, uint32_t channel, uint32_t channelWord2,
                           const char16_t* address, uint32_t port, const char16_t* portText) = 0;

 protected:
  ~IVEKcomAPI() = default;
};

// ---- exports ----

/// Opens a link as a tool (kind 0); `callbacks` must outlive it. One reference; null when the
/// server refused or could not be reached.
VEK_API IVEKscanAPI* VEKcomConnectFromTool(IVEKscanCallbacks* callbacks);
/// The same as the scanner (kind 1).
VEK_API IVEKscanAPI* VEKcomConnectFromVEKscan(IVEKscanCallbacks* callbacks);
/// The route the server gives PLA:ELA: its public type (4 none), address text and port text
/// (the BSTRs are replaced). -1 unless the type is 4; 0 also when no link could be opened.
VEK_API int32_t VEKcomGetStaticRoute(uint8_t pla, uint8_t ela, int16_t* publicType, BSTR* address, BSTR* port);

// ---- platform split and the telephony wrapper ----

/// Whether a system version word takes the 32-bit path: the NT family (top bit clear), or a
/// version of 4.80 or more with the top bit set. Every system this library runs on does.
VEK_API int32_t VEKcomUses32BitPath(uint32_t versionWord);
/// The number of telephony line devices: 0, no telephony service is present here.
VEK_API int32_t VEKtapiInitialize(void);
VEK_API void VEKtapiUnInitialize(void);
/// False with both flags 0 and an empty name: there is no device to describe.
VEK_API int32_t VEKtapiDescribeDevice(int32_t index, int32_t* dataModem, int32_t* voice, const char** name);
/// The forms kept for 16-bit callers: the window handle and wParam widened.
VEK_API int32_t VEKcomSetClockWOW(int32_t pla, int32_t ela, int32_t segment, int32_t offset, uint16_t window,
                                  uint16_t wParam, uint32_t lParam, uint32_t flags);
VEK_API int32_t VEKcomPostResultWOW(uint32_t crtb, uint16_t window, uint16_t wParam, uint32_t lParam);
