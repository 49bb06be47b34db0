// The HTTP/1.0 server: a listening socket and its connections waited on together through one
// wait slot of the creating thread's main loop; each connection reads one request, answers it
// from the host's handler or from the root folder, and closes.
#include "loops/http/http_server.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/catalogue_texts.h"
#include "loops/http/http_request.h"
#include "loops/mainloop/main_loop.h"
#include "msgsystem/msg_put.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/local_time.h"
#include "platform/message_socket.h"
#include "platform/message_timer.h"
#include "platform/socket.h"
#include "platform/system_info.h"
#include "vekglib/codepages.h"
#include "vekglib/components.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"

namespace vek::loops {
namespace {

using platform::socket_event::Accept;
using platform::socket_event::Close;
using platform::socket_event::Read;
using platform::socket_event::Write;

// Runs an HTTP server inside the host's main loop. CHttpSvrDoc puts its listening socket, a sweep
// timer and the accepted connections into one poll, and OnSignalled hands each ready key to
// acceptWaiting, sweep or serve. serve feeds received bytes to the connection's reader; a complete
// request goes through process and mapUrl to the host's handler, a file, a folder listing or an
// error status, and send writes the answer until drop ends the connection. Restart switches file
// mode off, so SetRootFolder has to follow it.
constexpr size_t kChunk = 16384;

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An OLE date counts days from 30 December 1899, and 25569 is the count at the start of 1970.
// Splitting as local time and joining as UTC adds the zone offset first. Local noon on 2 January
// 1970 is 129600 seconds, so 1.5 + 25569 = 25570.5.
double oleDateOf(int64_t seconds) {
  const int64_t local = platform::joinUtcTime(platform::splitTime(seconds, true));
  return double(local) / 86400.0 + 25569.0;
}

std::string contentTypeOf(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".htm", "text/html"},      {".html", "text/html"},  {".txt", "text/plain"},  {".css", "text/css"},
      {".js", "text/javascript"}, {".xml", "text/xml"},    {".gif", "image/gif"},   {".png", "image/png"},
      {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"}, {".ico", "image/x-icon"}};
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name. The empty result makes sendFile leave
  // out the Content-type header.
  if (dot == path.npos || (slash != path.npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  const auto it = types.find(ext);
  return it == types.end() ? std::string() : it->second;
}

// Shared by sendFile, which refuses such names, and folderListing, which leaves them out.
bool isHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

/// Removes "." and "..": false when ".." would climb above the first component.
bool normalise(const std::string& url, std::vector<std::string>& parts) {
  // Collects the components in order, so "/a/./b/../c" gives "a" and "c", and "/../x" fails at
  // once because nothing is left to remove.
  size_t i = 0;
  while (i <= url.size()) {
    // The backslash separates too, so "..\" is recognised as a parent step and does not pass as
    // part of a name.
    size_t j = url.find_first_of("/\\", i);
    if (j == url.npos) j = url.size();
    const std::string part = url.substr(i, j - i);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  return true;
}

class CHttpSvrDoc;

// One request as the host's handler sees it. It is reference counted because the connection and
// the listener's kept_ list both hold it, and it can outlive the connection.
class CRequest final : public component::ComObject<VEKlib::IVEKlibHTTPHit> {
 public:
  CRequest() : ComObject(VEKlib::IID_IVEKlibHTTPHit) {}
  HttpRequestData data;
  std::string clientAddress;
  std::string translatedPath, pathInfo, translatedPathInfo;
  int kind = 0;  // 0 file, 2 or 4 program, 8 host
  int64_t time = 0;
  bool gone = false;
  // Collects what the handler writes; program copies it to the connection when Hit returns.
  std::string output;

  HRESULT TranslatedPathInfo(BSTR* out) override { return give(translatedPathInfo, out); }
  HRESULT PathInfo(BSTR* out) override { return give(pathInfo, out); }
  HRESULT ClientAddress(BSTR* out) override { return give(clientAddress, out); }
  HRESULT Method(BSTR* out) override { return give(data.method, out); }
  HRESULT Url(BSTR* out) override { return give(data.url, out); }
  HRESULT Version(BSTR* out) override { return give(data.version, out); }
  HRESULT RequestTime(double* out) override {
    if (!out) return VEK_E_POINTER;
    *out = oleDateOf(time);
    return VEK_S_OK;
  }
  HRESULT Header(const char16_t* name, BSTR* out) override {
    if (!name || !out) return VEK_E_POINTER;
    std::string key = cp::wideToAnsi(name);
    // HttpRequestData stores header names in lower case, so the asked name is lowered to make the
    // lookup ignore case.
    for (char& c : key) c = char((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    const std::string* value = data.header(key);
    // A missing header fails, which lets the handler tell it from a header with an empty value.
    if (!value) return VEK_E_FAIL;
    return give(*value, out);
  }
  HRESULT Write(const char16_t* text) override {
    if (text) output += cp::wideToAnsi(text);
    return VEK_S_OK;
  }

 private:
  // Shared by the text getters: checks the output pointer first, then allocates a new string for
  // this call.
  static HRESULT give(const std::string& text, BSTR* out) {
    if (!out) return VEK_E_POINTER;
    *out = bstrAlloc(cp::ansiToWide(text));
    return VEK_S_OK;
  }
};

using Clock = std::chrono::steady_clock;

// The state of one accepted socket. Until answered is set it collects input in reader; from then
// on pending and file hold what is still to be sent.
struct Connection {
  platform::TcpSocket socket;
  Clock::time_point lastProgress = Clock::now();
  HttpRequestReader reader;
  CRequest* request = nullptr;
  std::string pending;  // bytes waiting to be sent
  platform::File file;  // being streamed after `pending`
  bool answered = false;
  // Gives back the connection's own reference. The request lives on if keep has taken another for
  // kept_.
  ~Connection() {
    if (request) {
      request->gone = !answered;
      request->Release();
    }
  }
};

// The listener object: it owns the listening socket, the connections and a reference to each
// recent request. Its work is done in main loop callbacks that do not wait for a socket.
class CHttpSvrDoc final : public component::ComObject<VEKlib::IVEKlibHTTPListen>, public IhCallback {
 public:
  CHttpSvrDoc(uint16_t port, VEKlib::IVEKlibHTTPHitHandler* handler, bool quiet, std::string name)
      : ComObject(VEKlib::IID_IVEKlibHTTPListen),
        port_(port),
        handler_(handler),
        quiet_(quiet),
        name_(std::move(name)) {
    platform::startSockets();
    // create returns an error code, so the negated test means success. Without a timer the server
    // still runs, but idle connections are not swept.
    if (!platform::MessageTimer::create(sweepTimer_)) poll_.add(sweepTimer_.handle(), kSweepKey);
    loop_ = vek::loops::getMainLoopInterface();
    // One wait slot stands for the whole poll, so the number of connections does not use up slots
    // in the main loop.
    if (loop_ && poll_.isOpen())
      waitIndex_ = loop_->AddWaitSlot({poll_.handle(), platform::SignalKind::Level}, this, 0);
  }

  HRESULT SetRootFolder(const char16_t* root) override {
    root_ = root ? cp::utf16ToUtf8(root) : std::string();
    // Brings the path to forward slashes without a trailing one, so "/srv/www//" becomes
    // "/srv/www"; a lone "/" is kept. A null or empty root turns file mode off.
    for (char& c : root_)
      if (c == '\\') c = '/';
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    fileMode_ = !root_.empty();
    return VEK_S_OK;
  }
  HRESULT Restart() override {
    hits_ = 0;
    serverName_ = "VEKlib";
    // root_ itself stays, but without file mode it is not used, so requests go to the handler
    // until SetRootFolder is called again.
    fileMode_ = false;
    listing_ = true;
    Stop();
    return listen() ? VEK_S_OK : VEK_E_FAIL;
  }
  HRESULT Stop() override {
    if (listener_.isOpen()) {
      // Taken out of the poll while the event handle still exists. Accepted connections stay and
      // are served to their end.
      poll_.remove(listener_.eventHandle());
      listener_.close();
    }
    return VEK_S_OK;
  }
  HRESULT SetName(const char* name) override {
    name_ = name ? name : "";
    return VEK_S_OK;
  }

  // Tells a failure to create the socket from a failure to bind or listen, which
  // createHttpListener reports with different status values.
  bool madeSocket() const { return madeSocket_; }
  bool listening() const { return listener_.isOpen(); }
  uint16_t port() const { return boundPort_; }

  void OnSignalled() override {
    std::vector<uint64_t> keys;
    // The zero timeout keeps the main loop from blocking here. The keys are a snapshot, so a
    // connection dropped while an earlier key is handled can still appear in it; serve finds no
    // entry and returns.
    poll_.wait(0, keys);
    for (const uint64_t key : keys) {
      if (key == 0)
        acceptWaiting();
      else if (key == kSweepKey)
        sweep();
      else
        serve(key);
    }
  }
  void OnAbandoned() override {}
  // The slot can move within the main loop, and the destructor must remove the current one.
  void NewIndex(int32_t, int32_t newIndex) override { waitIndex_ = newIndex; }

 private:
  ~CHttpSvrDoc() override {
    // The wait slot goes first, so that the loop no longer holds a pointer to this object.
    // Connections and kept requests then give back their references before endSockets balances the
    // startSockets of the constructor.
    if (loop_ && waitIndex_ >= 0) loop_->RemoveWaitSlot(waitIndex_);
    Stop();
    connections_.clear();
    for (CRequest* r : kept_) r->Release();
    platform::endSockets();
  }

  bool listen() {
    madeSocket_ = !platform::TcpSocket::create(listener_);
    if (!madeSocket_) {
      if (!quiet_) vek::msgsystem::putText("Cannot start HTTP server.", 0);
      return false;
    }
    // Listens on the loopback address, reachable from this machine alone, unless VEK_HTTP_ADDRESS
    // gives another.
    platform::Ipv4Endpoint local{platform::kLoopback, port_};
    const std::string address = platform::environmentVariable("VEK_HTTP_ADDRESS");
    if (!address.empty()) platform::parseIpv4(address, local.address);
    // Each later step runs only if the ones before it succeeded, so ec holds the first failure and
    // picks the message below.
    std::error_code ec = listener_.bind(local);
    // A queue long enough for a burst of connections while the loop is busy elsewhere.
    if (!ec) ec = listener_.listen(64);
    if (!ec) ec = listener_.selectEvents(Accept);
    if (!ec) ec = poll_.add(listener_.eventHandle(), 0);
    if (ec) {
      // Closing makes listening() false, from which createHttpListener derives its status.
      listener_.close();
      if (!quiet_) {
        const char* text = ec.value() == platform::socket_error::AddressInUse
                               ? "Port @port is already in use!\n\nMake sure there are no other applications or "
                                 "instances running that are already using this port."
                               : "Can't listen on port @port!\n\nMake sure the TCP/IP transport is set up correctly "
                                 "and that no other applications are already listening on that port.";
        vek::msgsystem::putText(files::bakeString(text, {{"@port", std::to_string(port_)}}).c_str(), 0);
      }
      return false;
    }
    platform::Ipv4Endpoint bound;
    // Asks the socket for its port because port_ may be 0, in which case the system chooses one.
    listener_.localEndpoint(bound);
    boundPort_ = bound.port;
    startTime_ = nowSeconds();
    return true;
  }

  void acceptWaiting() {
    platform::NetworkEvents events;
    // The fetched events are not examined; the loop below accepts until accept reports an error,
    // which includes an empty queue.
    listener_.enumerateEvents(events);
    for (;;) {
      auto c = std::make_unique<Connection>();
      if (listener_.accept(c->socket)) return;
      // At the limit the request that has waited longest gives way; with every connection
      // being answered the new one is refused, closed as it goes.
      if (connections_.size() >= limits_.maxConnections && !dropLongestWaiting()) continue;
      // On a failure here or at the next registration, continue destroys the unique_ptr and with
      // it the connection, before it enters the map.
      if (c->socket.selectEvents(Read | Write | Close)) continue;
      // Numbers start at 1, because 0 is the listener's key, and are not reused, so an old key
      // cannot reach a newer connection.
      const uint64_t key = ++lastKey_;
      if (poll_.add(c->socket.eventHandle(), key)) continue;
      connections_[key] = std::move(c);
      // The timer runs only while there are connections: the first one starts it, and sweep stops
      // it when the map is empty.
      if (connections_.size() == 1 && sweepTimer_.isOpen()) sweepTimer_.start(1000);
    }
  }

  bool dropLongestWaiting() {
    auto oldest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      // Connections already being answered are spared. Among the others the oldest lastProgress
      // loses, and on a tie the lower key, which was accepted earlier.
      if (it->second->answered) continue;
      if (oldest == connections_.end() || it->second->lastProgress < oldest->second->lastProgress) oldest = it;
    }
    if (oldest == connections_.end()) return false;
    drop(oldest->first);
    return true;
  }

  /// Closes the connections that made no progress within the idle limit.
  void sweep() {
    sweepTimer_.consume();
    const auto limit = Clock::now() - std::chrono::seconds(limits_.idleSeconds);
    // The keys are gathered first because drop erases from the map that the loop walks through.
    std::vector<uint64_t> idle;
    for (const auto& [key, c] : connections_)
      if (c->lastProgress < limit) idle.push_back(key);
    for (const uint64_t key : idle) drop(key);
    if (connections_.empty()) sweepTimer_.stop();
  }

  void drop(uint64_t key) {
    const auto it = connections_.find(key);
    if (it == connections_.end()) return;
    // Must come before erase, which destroys the socket and its event handle. References to the
    // connection are invalid afterwards, so callers return or use just the key.
    poll_.remove(it->second->socket.eventHandle());
    connections_.erase(it);
  }

  void serve(uint64_t key) {
    const auto it = connections_.find(key);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    platform::NetworkEvents events;
    c.socket.enumerateEvents(events);
    if (!c.answered) {
      char buffer[4096];
      // Reads until the socket has nothing more, since one signal can stand for more than one
      // buffer of 4096 bytes.
      for (;;) {
        size_t got = 0;
        const std::error_code ec = c.socket.receive(buffer, sizeof buffer, got, 0);
        // WouldBlock and TimedOut both mean that no more bytes are there now; the reader keeps its
        // partial request for the next signal.
        if (ec && ec.value() == platform::socket_error::WouldBlock) break;
        if (ec && ec.value() == platform::socket_error::TimedOut) break;
        if (ec || got == 0) return drop(key);  // the peer went before its request was complete
        c.lastProgress = Clock::now();
        const HttpRequestReader::State state = c.reader.feed(std::string_view(buffer, got));
        if (state == HttpRequestReader::State::TooLarge) {
          // An oversized request skips process, so neither the handler nor kept_ gets it.
          c.request = newRequest(c);
          c.pending = status("400 Bad Request");
          c.answered = true;
          break;
        }
        if (state == HttpRequestReader::State::Complete) {
          c.request = newRequest(c);
          process(c);
          // From here on input is no longer read, and dropLongestWaiting passes this connection
          // over.
          c.answered = true;
          break;
        }
      }
    } else if ((events.events & Close) && c.pending.empty() && !c.file.isOpen()) {
      return drop(key);
    }
    // The answer starts in the same call that completed the request, without waiting for a Write
    // event; what the socket does not take is sent on later signals.
    if (c.answered && !send(c)) drop(key);
  }

  /// Sends what the socket takes; false when everything went (or the peer did) and the
  /// connection ends.
  bool send(Connection& c) {
    for (;;) {
      // The file is read when pending has run empty, so the headers go first and at most one chunk
      // is in memory. A file of 40000 bytes goes out as 16384, 16384 and 7232 bytes.
      if (c.pending.empty() && c.file.isOpen()) {
        std::string chunk(kChunk, '\0');
        size_t got = 0;
        // A read error ends the file just as its end does; the connection then closes after what
        // has been sent.
        if (c.file.read(chunk.data(), chunk.size(), got) || got == 0) c.file.close();
        chunk.resize(got);
        c.pending = std::move(chunk);
      }
      if (c.pending.empty()) {
        c.socket.shutdown(true, true);
        return false;
      }
      size_t sent = 0;
      const std::error_code ec = c.socket.send(c.pending, sent);
      // Removes just the part the socket took; the rest stays at the front for the next round.
      c.pending.erase(0, sent);
      if (sent) c.lastProgress = Clock::now();
      // A full socket returns true and waits for the next signal; another error returns false, and
      // serve drops the connection.
      if (ec) return ec.value() == platform::socket_error::WouldBlock;
      if (c.request) c.request->output.clear();
    }
  }

  CRequest* newRequest(Connection& c) {
    auto* r = new CRequest();
    // Copies the parsed data, so the request does not depend on the connection's reader.
    r->data = c.reader.request();
    r->time = nowSeconds();
    platform::Ipv4Endpoint peer;
    if (!c.socket.peerEndpoint(peer)) r->clientAddress = platform::formatIpv4(peer.address);
    return r;
  }

  // Builds the status line, the Date header, the given headers and the closing empty line, so a
  // body can be appended directly.
  static std::string status(const std::string& text,
                            const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    std::string out = "HTTP/1.0 " + text + "\r\nDate: " + formatHttpDate(nowSeconds()) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    return out + "\r\n";
  }

  void keep(CRequest* r) {
    // A second reference beside the connection's, given back when the request leaves the list or
    // the listener ends.
    r->AddRef();
    kept_.push_back(r);
    // Checked after adding, so the oldest request leaves once the list is longer than
    // kMaxKeptRequests.
    if (kept_.size() > kMaxKeptRequests) {
      kept_.front()->Release();
      kept_.pop_front();
    }
    ++hits_;
  }

  void process(Connection& c) {
    CRequest& r = *c.request;
    const std::string& method = r.data.method;
    // A query marks a program call; mapUrlToRoot refines this kind by the file's extension.
    if (r.data.hasQuery) r.kind = 4;
    // The URL is already decoded, so "%0D%0A" is caught here as the two bytes it stands for,
    // before it can reach a path or a Location header.
    if (hasControlCharacters(r.data.url)) {
      c.pending = status("400 Bad Request");
    } else if ((method == "GET" && r.data.body.empty()) || method == "HEAD") {
      // Without a root folder the handler answers everything, so the kind is set to host before
      // mapping.
      if (!fileMode_) r.kind = 8;
      // True means that mapUrl has already stored a redirect or an error in pending; otherwise the
      // kind decides who answers.
      if (!mapUrl(c)) {
        if (r.kind != 0)
          program(c);
        else
          sendFile(c, method == "HEAD");
      }
    } else if (method == "POST" && !r.data.body.empty()) {
      r.kind = 8;
      if (!mapUrl(c)) program(c);
    } else {
      c.pending = status("501 Not Implemented");
    }
    keep(c.request);
  }

  void program(Connection& c) {
    CRequest& r = *c.request;
    // Files recognised as programs are not run: kinds 2 and 4 get 501, and just kind 8 reaches the
    // handler.
    if (r.kind != 8) {
      c.pending = status("501 Not Implemented");
      return;
    }
    r.data.body.clear();
    r.output.clear();
    if (handler_) handler_->Hit(&r);
    // No status line is added, so the handler has to write the complete response. It is copied as
    // Hit returns, so text written later is not part of it.
    c.pending = r.output;
  }

  /// Maps the URL to a file below the root: true when that answered the request already.
  bool mapUrl(Connection& c) {
    CRequest& r = *c.request;
    const UrlMapping m = mapUrlToRoot(root_, fileMode_, r.data.url, r.kind);
    // The mapping may change the kind: a POST to an existing ".dll" file arrives as 8 and leaves
    // as 4, which program answers with 501.
    r.kind = m.kind;
    r.translatedPath = m.translatedPath;
    r.pathInfo = m.pathInfo;
    r.translatedPathInfo = m.translatedPathInfo;
    // Tested before the status because mapUrlToRoot sets both for a redirect, and the bare status
    // would lack the Location header.
    if (!m.redirect.empty()) {
      // The added "?" gives the client's next request an empty query, which process takes as a
      // program call.
      c.pending = status("302 Redirection", {{"Location", location(c, m.redirect) + (m.redirectToProgram ? "?" : "")}});
      return true;
    }
    if (!m.status.empty()) {
      c.pending = status(m.status);
      return true;
    }
    return false;
  }

  /// "http://" + the request's Host header (else the connection's local address and the port,
  /// left out for 80) + the path.
  std::string location(Connection& c, const std::string& path) {
    std::string host;
    if (const std::string* given = c.request->data.header("host")) host = *given;
    // One character outside the accepted set rejects the whole Host value, and the address the
    // client connected to is used in its place.
    bool clean = !host.empty();
    for (const char ch : host)
      if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == ':' || ch == '[' ||
            ch == ']'))
        clean = false;
    if (!clean) {
      platform::Ipv4Endpoint local;
      c.socket.localEndpoint(local);
      host = platform::formatIpv4(local.address);
      if (boundPort_ != 80) host += ":" + std::to_string(boundPort_);
    }
    std::string escaped;
    for (const char ch : path) escaped += ch == ' ' ? std::string("%20") : std::string(1, ch);
    return "http://" + host + escaped;
  }

  void sendFile(Connection& c, bool headOnly) {
    CRequest& r = *c.request;
    const std::string& path = r.translatedPath;
    const size_t slash = path.rfind('/');
    // Looks at the last component of the path, after links have been resolved.
    if (isHidden(path.substr(slash + 1)) && path.size() > 1) {
      c.pending = status("403 Forbidden");
      return;
    }
    platform::PathInfo what;
    platform::pathInfo(path, what);
    if (what.kind == platform::FileKind::Directory) {
      if (!listing_) {
        c.pending = status("403 Forbidden");
        return;
      }
      c.pending = status("200 OK", {{"Content-type", "text/html"}});
      // A HEAD request gets the same headers without the listing.
      if (!headOnly) c.pending += listingOf(r);
      return;
    }
    platform::File file;
    if (platform::File::open(path, {}, file)) {
      c.pending = status("503 Service Unavailable");
      return;
    }
    if (const std::string* since = r.data.header("if-modified-since")) {
      int64_t date = 0;
      // A date that cannot be parsed is ignored and the file is sent in full. A file changed
      // exactly at the given second counts as unmodified.
      if (parseHttpDate(*since, date) && what.modifySeconds <= date) {
        c.pending = status("304 Not Modified");
        return;
      }
    }
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string type = contentTypeOf(path);
    if (!type.empty()) headers.emplace_back("Content-type", type);
    // Taken from the file's size before it is read, so HEAD and GET report the same length.
    headers.emplace_back("Content-length", std::to_string(what.size));
    headers.emplace_back("Last-Modified", formatHttpDate(what.modifySeconds));
    c.pending = status("200 OK", headers);
    // Moving the file hands it to send, which streams it after the headers. For HEAD it is closed
    // on return.
    if (!headOnly) c.file = std::move(file);
  }

  std::string listingOf(CRequest& r) { return folderListing(serverName_, r.data.url, r.translatedPath); }

  uint16_t port_;
  uint16_t boundPort_ = 0;
  // A plain pointer with no reference taken here, so the handler must stay valid for as long as
  // requests can arrive.
  VEKlib::IVEKlibHTTPHitHandler* handler_;
  bool quiet_;
  std::string name_;
  std::string root_;
  std::string serverName_ = "VEKlib";
  bool fileMode_ = false;
  bool listing_ = true;
  bool madeSocket_ = false;
  int64_t startTime_ = 0;
  uint32_t hits_ = 0;
  IVEKMainLoopHelper* loop_ = nullptr;
  // Negative means that no slot is held, and the destructor then removes none.
  int32_t waitIndex_ = -1;
  static constexpr uint64_t kSweepKey = UINT64_MAX;
  // Read once when the listener is made; later changes to the environment do not affect it.
  HttpLimits limits_ = httpLimits();
  platform::MessageTimer sweepTimer_;
  platform::EventPoll poll_;
  platform::TcpSocket listener_;
  uint64_t lastKey_ = 0;
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;
  // The newest requests are at the back, each holding one reference taken in keep.
  std::deque<CRequest*> kept_;
};

}  // namespace

HttpLimits httpLimits() {
  // Accepts a whole decimal number from 1 to high and otherwise returns the default: "0", "60s"
  // and, for the connection limit, "100001" are all refused. A number too large for strtol becomes
  // the largest long and fails the same test.
  auto limit = [](const char* name, long fallback, long high) {
    const std::string text = platform::environmentVariable(name);
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return (*end || v < 1 || v > high) ? fallback : v;
  };
  HttpLimits l;
  l.maxConnections = size_t(limit("VEK_HTTP_MAX_CONNECTIONS", long(l.maxConnections), 100000));
  l.idleSeconds = int(limit("VEK_HTTP_IDLE_TIMEOUT", l.idleSeconds, 86400));
  return l;
}

// Maps a decoded URL to a path below root without touching a connection. An empty status and
// redirect mean that the caller goes on to answer by kind; otherwise the answer is settled here.
UrlMapping mapUrlToRoot(const std::string& root, bool fileMode, const std::string& url, int kind) {
  UrlMapping m;
  m.kind = kind;
  std::vector<std::string> parts;
  std::string realRoot;
  if (!fileMode || platform::realPath(root, realRoot) || !normalise(url, parts)) {
    // Kind 8 returns without a status, so the host's handler still gets URLs that match no folder.
    if (kind != 8) m.status = "400 Bad Request";
    return m;
  }
  std::string info;
  auto join = [&](size_t n) {
    std::string path = realRoot;
    for (size_t i = 0; i < n; ++i) path += "/" + parts[i];
    return path;
  };
  size_t n = parts.size();
  // Strips components from the end until the path exists and collects them as path info. With
  // "run.exe" a file, "/run.exe/x/y" leaves n at 1 and info at "/x/y".
  while (n > 0 && !platform::pathExists(join(n))) {
    info = "/" + parts[n - 1] + info;
    --n;
  }
  std::string real;
  // Both paths are resolved before comparing. The slash test after the prefix keeps "/srv/www2"
  // from passing as part of "/srv/www".
  if (platform::realPath(join(n), real) ||
      !(real == realRoot || (real.size() > realRoot.size() && real.compare(0, realRoot.size(), realRoot) == 0 &&
                             real[realRoot.size()] == '/'))) {
    // A symbolic link that leads out of the root.
    if (kind != 8) m.status = "400 Bad Request";
    return m;
  }
  platform::PathInfo what;
  platform::pathInfo(real, what);
  // Path info makes sense only behind a file; left over after a folder, it means that the named
  // entry does not exist.
  if (!info.empty() && (n == 0 || what.kind == platform::FileKind::Directory)) {
    m.status = "404 Not Found";
    return m;
  }
  m.translatedPath = real;
  m.pathInfo = info;
  if (!info.empty()) m.translatedPathInfo = realRoot + info;
  // With the root "/srv/www" and the folder "/srv/www/docs" this is "/docs", and the redirect
  // becomes "/docs/default.html"; for the root itself it is empty.
  const std::string below = real.substr(realRoot.size());
  if (what.kind == platform::FileKind::Directory) {
    // The order is the priority: the first name that exists as a regular file wins, so pages come
    // before programs.
    for (const char* name : {"default.html", "default.htm", "index.html", "index.htm", "default.exe", "default.bat"}) {
      if (platform::fileKind(real + "/" + name) != platform::FileKind::File) continue;
      m.redirectToProgram =
          std::string(name).find(".exe") != std::string::npos || std::string(name).find(".bat") != std::string::npos;
      m.redirect = below + "/" + name;
      m.status = "302 Redirection";
      return m;
    }
    return m;
  }
  // A plain file request, kind 0, skips this. For the rest the extension decides: "/page.html?x=1"
  // arrives as 4 and gets 400, while a POST to the same page keeps kind 8 and goes to the handler.
  if (kind != 0) {
    const size_t dot = real.rfind('.');
    std::string ext = dot == real.npos ? std::string() : real.substr(dot + 1);
    for (char& ch : ext) ch = char((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch);
    if (ext == "bat" || ext == "exe")
      m.kind = 2;
    else if (ext == "dll")
      m.kind = 4;
    else if (kind != 8)
      m.status = "400 Bad Request";
  }
  return m;
}

namespace {

// The name is inserted without escaping, so callers pass literals.
std::string icon(const char* picture) {
  return std::string("<img src=/SvrAdmin/") + picture + " align=bottom alt=      border=0 width=16 height=16>";
}

}  // namespace

std::string folderListing(const std::string& serverName, const std::string& requestUrl, const std::string& folder) {
  std::string url = requestUrl;
  // The names are appended directly to this, so "/docs" must become "/docs/" for the link to read
  // "/docs/a.txt".
  if (url.empty() || url.back() != '/') url += '/';
  const bool atRoot = url == "/";
  std::string out = "<html><h1>http://" + htmlEscape(serverName) + htmlEscape(url) + "</h1><p>\n";
  if (atRoot)
    out +=
        "The URL specified is a folder that does not contain a default document or application. The following "
        "is a listing of what documents and subfolders it does have; please select one:<p>\n";
  out += "<pre> Last Modified       Size " + icon("Blank.gif") + "Name\n<hr>\n";
  std::vector<std::string> names;
  platform::listDirectory(folder, names);
  int lines = 0;
  for (const std::string& name : names) {
    if (isHidden(name)) continue;
    platform::PathInfo what;
    // An entry whose details cannot be read, for instance because it has just been deleted, is
    // left out.
    if (platform::pathInfo(folder + "/" + name, what)) continue;
    const platform::CalendarTime t = platform::splitTime(what.modifySeconds, true);
    char when[32], size[32];
    std::snprintf(when, sizeof when, "%02d/%02d/%02d %02d:%02d", t.month, t.day, t.year % 100, t.hour, t.minute);
    // Sizes are cut to whole kilobytes: 1023 bytes show as below 1K, 1536 as 1K and 2048 as 2K.
    // Testing for more than 4 GB first keeps the quotient within int.
    if (what.kind == platform::FileKind::Directory)
      std::snprintf(size, sizeof size, "  Folder");
    else if (what.size > 0xFFFFFFFFull)
      std::snprintf(size, sizeof size, "   &gt; 4GB");
    else if (what.size > 1023)
      std::snprintf(size, sizeof size, "%7dK", int(what.size / 1024));
    else
      std::snprintf(size, sizeof size, "    &lt; 1K");
    // Spaces are encoded for the URL first; htmlEscape is applied afterwards, for the attribute
    // that holds the link.
    std::string link;
    for (const char ch : url + name) {
      if (ch == ' ')
        link += "%20";
      else
        link += ch;
    }
    char line[128];
    std::snprintf(line, sizeof line, " %-15s %s ", when, size);
    out += line;
    out += "<a href=\"" + htmlEscape(link) + "\">" +
           icon(what.kind == platform::FileKind::Directory ? "Folder.gif" : "File.gif") + htmlEscape(name) + "</a>\n";
    ++lines;
  }
  // Counts the entries shown, so a folder with nothing but hidden names is reported as empty.
  if (lines == 0) out += "<strong>empty</strong>\n";
  out += "</pre>\n";
  if (!atRoot) out += "<hr><h3><a href=.>" + icon("Prev.gif") + " Parent Folder</a></h3>\n";
  out += "<hr><em>Do your part to beautify the web! Turn <strong>off</strong> link underlining!</em>\n\r\n";
  return out;
}

uint16_t httpListenerPort(VEKlib::IVEKlibHTTPListen* listener) {
  // The cast is unchecked, so the listener must come from createHttpListener. Null gives 0, as
  // does a listener that has not yet been bound.
  return listener ? static_cast<CHttpSvrDoc*>(listener)->port() : 0;
}

}  // namespace vek::loops

namespace vek::loops {

VEKlib::IVEKlibHTTPListen* createHttpListener(uint16_t port, VEKlib::IVEKlibHTTPHitHandler* handler, uint32_t flags,
                                              uint32_t* status, const char16_t* name) {
  // Status is optional. It becomes 3 when no listener is returned and 2 when one is returned that
  // is not listening.
  if (status) *status = 0;
  if (!handler) {
    if (status) *status = 3;
    return nullptr;
  }
  auto* listener =
      new CHttpSvrDoc(port, handler, (flags & VEK_HTTP_QUIET) != 0, name ? vek::cp::utf16ToUtf8(name) : std::string());
  // The result is not used, because the two tests below need to know which step failed.
  listener->Restart();
  // With VEK_HTTP_QUIET the listener is returned even without a socket and status stays 0, so the
  // caller does not learn of the failure from it.
  if (!listener->madeSocket() && !(flags & VEK_HTTP_QUIET)) {
    listener->Release();
    if (status) *status = 3;
    return nullptr;
  }
  // With the port already in use the caller still gets the object and can call Restart once the
  // port is free.
  if (status && !listener->listening() && !(flags & VEK_HTTP_QUIET)) *status = 2;
  return listener;
}

}  // namespace vek::loops
