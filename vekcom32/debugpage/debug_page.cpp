// The server's debug page: its HTML from a snapshot, and its listener thread.
#include "debugpage/debug_page.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include "debugpage/version_text.h"
#include "platform/system_info.h"
#include "routing/router.h"
#include "vekglib/bstr.h"
#include "vekglib/codepages.h"
#include "vekglib/components.h"
#include "vekglib/http.h"
#include "vekglib/loops.h"
#include "vekglib/tls.h"

namespace vek::server {

// Builds the debug page from a snapshot of the router and serves it over HTTP. DebugPageServer
// starts a thread whose main loop carries the listener; a hit reaches PageHandler, which calls the
// snapshot function, passes the result to debugPageHtml and writes headers and page as one
// response. The constructor waits for the thread to report ready, and the destructor signals
// stopEvent_ and joins. Text taken from the snapshot goes through htmlEscaped before it enters the
// markup.
std::string htmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the & of a reference just written is not escaped again: "a<b"
  // becomes "a&lt;b".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

const char* publicChannelType(int32_t kind) {
  switch (kind) {
    case 0: return "Serial";
    case 1:
    case 2: return "TCP/IP";
    case 3: return "Modem";
    case 4: return "Modem group";
    default: return "None";
  }
}

std::string pageCharset(uint32_t codePage) {
  switch (codePage) {
    case 932: return "Shift_JIS";
    case 936: return "iso-ir-58";
    case 949: return "ISO-2022-KR";
    case 950: return "big5";
    case 1252: return "iso-8859-1";
    case 1255: return "ISO-8859-8";
    default: return "windows-" + std::to_string(codePage);
  }
}

namespace {

const char* stateCell(int32_t state) {
  static const char* const names[] = {"<TD>idle",        "<TD>pending", "<TD>incomming",
                                      "<TD>established", "<TD>waiting", "<TD>error"};
  // The range check comes before the index, so an unknown state shows a dash instead of reading
  // past the six names.
  return state >= 0 && state <= 5 ? names[state] : "<TD>-";
}

// Words come out in the order of the table, not of the bits, and bits without a word follow as one
// decimal number. 0x0121 gives "RI DCD 1"; a mask of 0 gives an empty cell.
std::string eventMaskText(uint32_t mask) {
  struct Bit {
    uint32_t bit;
    const char* word;
  };
  static const Bit bits[] = {
      {0x0080, "Err "}, {0x0100, "RI "}, {0x0020, "DCD "}, {0x0002, "FlagChar "}, {0x0004, "TxEmpty "}};
  std::string out;
  for (const Bit& b : bits) {
    if (mask & b.bit) {
      out += b.word;
      // Clearing the named bit leaves in mask just what the table has no word for.
      mask &= ~b.bit;
    }
  }
  if (mask) out += std::to_string(mask);
  return out;
}

void groupSection(std::string& page, const ModemGroupView& g) {
  page += htmlEscaped(g.name);
  page += "<br>Max/Current In: " + std::to_string(g.maxIn) + "/" + std::to_string(g.noIn);
  page += "<br>Max/Current Out: " + std::to_string(g.maxOut) + "/" + std::to_string(g.noOut);
  page += "<br><br><table border=1>";
  page +=
      "<COLGROUP><COL align=left><COL align=left><COL align=left><COL align=left><COL align=left>"
      "<COL align=left><COL align=right><COL align=right><COL align=right><COL align=left><COL align=left>"
      "<COL align=left>";
  page +=
      "<THEAD><TR><TH>Name<TH>Port<TH>Open<TH>Device<TH>State<TH>TelNo<TH>Count<TH>CallCount<TH>QueueCount"
      "<TH>EventWaitMask<TH>EventChar<TH>Attributes\n";
  // The cells of a row must keep the order and number of the twelve headings above; cells and rows
  // are left unclosed, which HTML allows.
  for (size_t i = 0; i < g.modems.size(); ++i) {
    const ModemView& m = g.modems[i];
    page += "\n<TBODY style=\"background: ";
    page += (i % 2 == 0) ? "lightgrey\">" : "white\">";
    page += "<TR><TH>" + htmlEscaped(m.name) + "<TD>" + htmlEscaped(m.port);
    page += m.open ? "<TD>Open" : "<TD>Closed";
    page += "<TD>-";
    page += stateCell(m.state);
    // An incoming call shows a dash in place of a telephone number.
    page += m.incoming ? "<TD>-" : "<TD>" + htmlEscaped(m.telNo);
    page +=
        "<TD>" + std::to_string(m.count) + "<TD>" + std::to_string(m.callCount) + "<TD>" + std::to_string(m.queueCount);
    page += "<TD>" + eventMaskText(m.eventMask) + "<TD>" + std::to_string(m.eventChar) + "<TD>" +
            htmlEscaped(m.attributes) + "\n";
  }
  page += "\n</table><br>\n";
}

}  // namespace

std::string debugPageHtml(const DebugSnapshot& s, const std::string& charset) {
  std::string page = "<html><head><meta http-equiv=\"Content-Type\" ";
  page += "content=\"text/html; charset=" + htmlEscaped(charset) + "\">\n";
  page += "<title>VEKcom Debug Information</title></head>\n";
  page += "<body link=\"#0000FF\" vlink=\"#800080\">";
  // The computer name is cut before it is escaped, so the cut cannot fall inside a character
  // reference.
  page += "<h2>" + htmlEscaped(s.computer.substr(0, 260)) + " VEKcom " + htmlEscaped(s.version) + "</h2><br>";
  page += "<h3>Channels (only modem-groups for now)</h3><br>";
  for (const ModemGroupView& g : s.groups) groupSection(page, g);
  page += "<br><br><h3>Running Mappings</h3>";
  page += "<br><br><table border=1>";
  page += "<COLGROUP><COL align=left><COL align=left><COL align=left><COL align=left>";
  page += "<THEAD><TR><TH>VEKcom Port<TH>ChannelType<TH>Key<TH>Current Connection<TH>Attributes\n";
  for (size_t i = 0; i < s.lines.size(); ++i) {
    const LineView& l = s.lines[i];
    page += "\n<TBODY style=\"background: ";
    page += (i % 2 == 0) ? "lightgrey\">" : "white\">";
    // The line's number stands for it: no address of the server's memory leaves the process.
    page += "<TR><TD>" + std::to_string(l.line) + "<TD>" + publicChannelType(l.kind) + "<TD>" + htmlEscaped(l.key) +
            "<TD>" + htmlEscaped(l.connection) + "<TD>" + htmlEscaped(l.attributes) + "\n";
  }
  page += "</table>\n";
  page += "\n</body></html>";
  return page;
}

bool routerSnapshot(CRouter& router, DebugSnapshot& out) {
  RouterView view;
  // When the router does not deliver in time, out is left untouched and the hit is answered with
  // 503.
  if (!router.takeView(view, kDebugSnapshotTimeoutMs)) return false;
  out.computer = platform::computerName();
  out.version = GetVersionText("");
  out.groups = std::move(view.groups);
  out.lines = std::move(view.lines);
  return true;
}

uint16_t debugPagePort() {
  const char* text = std::getenv("VEK_DEBUG_PAGE_PORT");
  if (!text || !*text) return kDebugPagePort;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The number must fill the whole text: "8080x", "0" and "70000" all fall back to the default
  // port. A number too large for long comes back from strtol as its limit and fails the range
  // check too.
  if (*end || v < 1 || v > 65535) return kDebugPagePort;
  return uint16_t(v);
}

namespace {

/// The page's hit handler: never deleted by its last Release, it lives as long as its listener.
class PageHandler final : public vek::component::ComObject<vek::component::Held, VEKlib::IVEKlibHTTPHitHandler> {
 public:
  explicit PageHandler(const DebugPageServer::Snapshot& snapshot) : ComObject(IID_IUnknown), snapshot_(snapshot) {}
  HRESULT Hit(VEKlib::IVEKlibHTTPHit* hit) override {
    DebugSnapshot s;
    std::string response;
    // An empty snapshot function is answered like one that timed out. The call may hold this
    // thread for as long as the function waits.
    if (!snapshot_ || !snapshot_(s)) {
      response = "HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/plain\r\n\r\nThe server is busy.\n";
    } else {
      // Read once, so that the HTTP header and the page's meta element name the same character
      // set.
      const unsigned page = vek::cp::ansiCodePage();
      response = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=" + pageCharset(page) + "\r\n\r\n" +
                 debugPageHtml(s, pageCharset(page));
    }
    // The text is assembled in the ANSI code page and widened here as a whole, status line and
    // headers included.
    hit->Write(vek::cp::ansiToWide(response).c_str());
    return 0;
  }

 private:
  // Refers to the server's own member, which stays valid because the destructor joins the thread
  // before members are destroyed.
  const DebugPageServer::Snapshot& snapshot_;
};

}  // namespace

DebugPageServer::DebugPageServer(uint16_t port, Snapshot snapshot) : snapshot_(std::move(snapshot)) {
  // The event must exist before the thread starts, because run() registers its handle.
  platform::LocalEvent::create(true, stopEvent_);
  thread_ = std::thread([this, port] { run(port); });
  // Waits up to 500 times 10 ms, about 5 seconds, so that port() normally has its final value when
  // the constructor returns.
  for (int i = 0; i < 500 && !ready_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

DebugPageServer::~DebugPageServer() {
  stopEvent_.set();
  if (thread_.joinable()) thread_.join();
}

void DebugPageServer::run(uint16_t port) {
  VEKSyncThread();
  // The thread's loop serves the listener until the stop event ends it; the listener goes
  // while the loop still runs.
  struct Stop final : IhCallback {
    VEKlib::IVEKlibHTTPListen* listener = nullptr;
    void OnSignalled() override {
      // The exchange clears the pointer before the release, so a second call, or the check after
      // the loop, does not release the listener again.
      if (listener) std::exchange(listener, nullptr)->Release();
      VEKlibQuitMainLoop();
    }
    // A stop event that is lost ends the loop in the same way as one that is set.
    void OnAbandoned() override { OnSignalled(); }
    void NewIndex(int32_t, int32_t) override {}
  } stop;
  // Nothing in this function sets this event, so its slot simply stays waiting beside the stop
  // slot.
  platform::LocalEvent keepAlive;
  platform::LocalEvent::create(true, keepAlive);
  struct Idle final : IhCallback {
    void OnSignalled() override {}
    void OnAbandoned() override {}
    void NewIndex(int32_t, int32_t) override {}
  } idle;
  IVEKMainLoopHelper* loop = VEKlibGetMainLoopInterface();
  loop->AddWaitSlot(VEKWaitHandle{stopEvent_.handle(), platform::SignalKind::Level}, &stop, 0);
  loop->AddWaitSlot(VEKWaitHandle{keepAlive.handle(), platform::SignalKind::Level}, &idle, 0);
  PageHandler handler(snapshot_);
  uint32_t status = 0;
  VEKlib::IVEKlibHTTPListen* listener = VEKlibCreateHTTPListner(port, &handler, VEK_HTTP_QUIET, &status, u"VEKcom");
  // Made quietly, the listener's status does not tell whether it listens; listening again
  // does, and so a port that another program holds is reported rather than claimed.
  if (listener && status == 0 && listener->Restart() == VEK_S_OK) port_ = port;
  // Stored before the loop starts, so the stop callback finds the listener it has to release.
  stop.listener = listener;
  // Set after port_, so a constructor that sees the thread ready also sees the port it ended up
  // with.
  ready_ = true;
  VEKlibCreateAndPerformMainLoop(nullptr);
  // Covers a loop that ended without the stop callback having run.
  if (stop.listener) stop.listener->Release();
}

}  // namespace vek::server
