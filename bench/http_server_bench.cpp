// Small GETs per second from 8 parallel clients: the HTTP server in host mode, beside a plain
// loopback server that reads the request and writes the same reply on a blocking socket.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "loops/http/http_server.h"
#include "platform/socket.h"
#include "ratio_reporter.h"
#include "vekglib/http.h"
#include "vekglib/loops.h"

namespace platform = vek::platform;

namespace {

constexpr const char* kRequest = "GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
constexpr const char16_t* kReply = u"HTTP/1.0 200 OK\r\nContent-type: text/plain\r\n\r\nrunning\r\n";

struct Reply : VEKlib::IVEKlibHTTPHitHandler {
  virtual ~Reply() = default;
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return VEK_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT Hit(VEKlib::IVEKlibHTTPHit* hit) override { return hit->Write(kReply); }
};

/// One GET: connect, send, read until the server closes. False when it failed.
bool get(uint16_t port) {
  platform::TcpSocket s;
  if (platform::TcpSocket::create(s) || s.connect({platform::kLoopback, port}, 5000)) return false;
  size_t sent = 0;
  if (s.send(kRequest, sent)) return false;
  char buffer[512];
  size_t total = 0;
  for (int i = 0; i < 100; ++i) {
    size_t got = 0;
    if (s.receive(buffer, sizeof buffer, got, 5000) || got == 0) break;
    total += got;
  }
  return total > 0;
}

/// A server thread: the library's listener in that thread's loop, or the plain loop.
class Server {
 public:
  explicit Server(bool plain) : plain_(plain) {
    thread_ = std::thread([this] { plain_ ? runPlain() : runLibrary(); });
    while (port_.load() == 0) std::this_thread::yield();
  }
  ~Server() {
    stop_ = true;
    get(port_);  // wakes the server
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  void runLibrary() {
    Reply reply;
    VEKlib::IVEKlibHTTPListen* listener = VEKlibCreateHTTPListner(0, &reply, 0, nullptr, u"bench");
    port_ = vek::loops::httpListenerPort(listener);
    while (!stop_) VEKlibIdleMsgQueue();
    listener->Release();
  }
  void runPlain() {
    platform::TcpSocket listener;
    platform::TcpSocket::create(listener);
    listener.bind({platform::kLoopback, 0});
    listener.listen(64);
    platform::Ipv4Endpoint local;
    listener.localEndpoint(local);
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-type: text/plain\r\n\r\nrunning\r\n";
    port_ = local.port;
    while (!stop_) {
      platform::TcpSocket c;
      if (listener.accept(c)) continue;
      std::string request;
      char buffer[512];
      while (request.find("\r\n\r\n") == std::string::npos) {
        size_t got = 0;
        if (c.receive(buffer, sizeof buffer, got, 5000) || got == 0) break;
        request.append(buffer, got);
      }
      size_t sent = 0;
      c.send(reply, sent);
      c.shutdown(true, true);
    }
  }
  bool plain_;
  std::atomic<bool> stop_{false};
  std::atomic<uint16_t> port_{0};
  std::thread thread_;
};

Server* g_server = nullptr;

void runGets(benchmark::State& state, bool plain) {
  if (state.thread_index() == 0) {
    platform::startSockets();
    g_server = new Server(plain);
  }
  // Google Benchmark starts the timing after every thread has reached this point.
  for (auto _ : state)
    if (!get(g_server->port())) state.SkipWithError("GET failed");
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete g_server;
    g_server = nullptr;
  }
}

void HttpServerSmallGet(benchmark::State& state) { runGets(state, false); }
void PlainLoopbackEcho(benchmark::State& state) { runGets(state, true); }

}  // namespace

BENCHMARK(HttpServerSmallGet)->Threads(8)->UseRealTime();
BENCHMARK(PlainLoopbackEcho)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(
      argc, argv, {{"HttpServerSmallGet/real_time/threads:8", "PlainLoopbackEcho/real_time/threads:8"}});
}
