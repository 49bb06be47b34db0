// The HTTP server on 127.0.0.1: requests from a client thread over a real socket while the test
// thread's loop serves them; file mode over a folder of fixtures, and host mode.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "loops/http/http_request.h"
#include "loops/http/http_server.h"
#include "loops/tests/loops_test_support.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/socket.h"
#include "platform/system_info.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/codepages.h"
#include "vekglib/http.h"
#include "vekglib/loops.h"

using namespace vek::loops;
using vek::loops::testing::pumpFor;
using vek::loops::testing::pumpUntil;
namespace platform = vek::platform;

namespace {

// Takes the place of a host program's handler: it keeps what the latest hit asked for and answers
// with fixed text. It has no lock, since hits arrive in the thread that pumps, which is also the
// thread that checks the fields.
struct Handler : VEKlib::IVEKlibHTTPHitHandler {
  virtual ~Handler() = default;
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return VEK_E_NOINTERFACE;
  }
  // The counts are constants because the object belongs to the fixture or to a test's stack;
  // releasing it must not destroy it.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  int hits = 0;
  std::u16string reply = u"raw bytes\n";
  std::string method, url, host;
  HRESULT Hit(VEKlib::IVEKlibHTTPHit* hit) override {
    ++hits;
    // The one variable is used for several calls in turn, so each string is freed before the next
    // call overwrites the pointer.
    BSTR text = nullptr;
    hit->Method(&text);
    method = vek::cp::utf16ToUtf8(vek::bstrView(text));
    vek::bstrFree(text);
    hit->Url(&text);
    url = vek::cp::utf16ToUtf8(vek::bstrView(text));
    vek::bstrFree(text);
    // Asked for in capitals although the tests send "Host", so this also checks that case does not
    // matter in header names. Without the header, host keeps its earlier value.
    if (hit->Header(u"HOST", &text) == VEK_S_OK) {
      host = vek::cp::utf16ToUtf8(vek::bstrView(text));
      vek::bstrFree(text);
    }
    EXPECT_EQ(hit->Header(u"X-Missing", &text), VEK_E_FAIL);
    // What is written here is the whole answer in host mode; no status line or headers are put
    // before it.
    hit->Write(reply.c_str());
    return VEK_S_OK;
  }
};

/// Sends `request` from another thread and pumps this thread until the whole answer came.
std::string ask(uint16_t port, const std::string& request) {
  // The client needs a thread of its own: the server is served by this thread's loop, and a
  // blocking receive here would keep it from ever answering. Failures come back as text, so they
  // show up in the caller's comparison.
  auto answer = std::async(std::launch::async, [&] {
    platform::TcpSocket s;
    if (platform::TcpSocket::create(s)) return std::string("no socket");
    if (s.connect({platform::kLoopback, port}, 5000)) return std::string("no connection");
    size_t sent = 0;
    s.send(request, sent);
    std::string got;
    char buffer[4096];
    // One receive may bring only part of the answer, so parts are collected until the server
    // closes the connection (n is 0) or a receive fails or waits longer than 5 s.
    for (int i = 0; i < 1000; ++i) {
      size_t n = 0;
      if (s.receive(buffer, sizeof buffer, n, 5000) || n == 0) break;
      got.append(buffer, n);
    }
    return got;
  });
  // A wait of zero seconds only asks whether the client is done, so pumping goes on between the
  // checks. If the 10 s run out, get() still waits for the client thread to finish.
  pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
  return answer.get();
}

// If the answer has no line end, find gives npos and substr returns all of it, so a text such as
// "no connection" stays readable in a failed check.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class HttpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::startSockets();
    const char* testRoot = std::getenv("VEK_TEST_ROOT");
    // Everything below a folder of the test's own machine (or the temporary folder).
    const std::string base =
        std::string(testRoot && *testRoot ? testRoot : ::testing::TempDir().c_str()) + "/http-server-test";
    // The results of making folders are not looked at, and the same names are used before each
    // test of the fixture.
    platform::makeDirectory(base);
    root = base + "/http-root";
    platform::makeDirectory(root);
    platform::makeDirectory(root + "/with index");
    writeFile(root + "/with index/index.htm", "<p>index</p>");
    platform::makeDirectory(root + "/hidden only");
    // The folder's only file begins with a dot, which the listing leaves out, so the folder counts
    // as empty there.
    writeFile(root + "/hidden only/.secret", "x");
    writeFile(root + "/page.htm", "<p>page</p>");
    writeFile(root + "/a b.txt", "blank");
    writeFile(root + "/<b>.txt", "markup");
    // This folder lies beside the root, not in it. The file really exists, so a refusal cannot be
    // mistaken for a file that was not found.
    platform::makeDirectory(root + "/../outside");
    writeFile(root + "/../outside/secret.txt", "secret");
    // Port 0 lets the system choose a free port, which is then read back from the listener. status
    // starts at 99, so a 0 later shows that the call wrote it.
    listener = VEKlibCreateHTTPListner(0, &handler, 0, &status, u"test");
    ASSERT_TRUE(listener);
    port = httpListenerPort(listener);
  }
  void TearDown() override {
    // The listener goes before the sockets are ended. It can be null, because TearDown also runs
    // after a failed assertion in SetUp.
    if (listener) listener->Release();
    platform::endSockets();
  }
  // Until a root folder is set, GET requests go to the handler; afterwards they are answered from
  // the folder.
  void fileMode() { listener->SetRootFolder(vek::cp::utf8ToUtf16(root).c_str()); }

  // The listener gets a pointer to this member, and TearDown releases the listener before the
  // fixture's members are destroyed.
  Handler handler;
  std::string root;
  uint32_t status = 99;
  VEKlib::IVEKlibHTTPListen* listener = nullptr;
  uint16_t port = 0;
};

}  // namespace

TEST_F(HttpServer, HostModeSendsTheHandlersBytesAsTheyAre) {
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ask(port, "GET /debug?x=1 HTTP/1.0\r\nHost: here\r\n\r\n"), "raw bytes\n");
  EXPECT_EQ(handler.method, "GET");
  // The handler's url ends before the question mark: "/debug?x=1" arrives as "/debug".
  EXPECT_EQ(handler.url, "/debug");
  EXPECT_EQ(handler.host, "here");
  // Without a version the request still ends with an empty line.
  EXPECT_EQ(ask(port, "GET /x\r\n\r\n"), "raw bytes\n");
  EXPECT_EQ(statusLine(ask(port, "PUT /x HTTP/1.0\r\n\r\n")), "HTTP/1.0 501 Not Implemented");
  // Two hits for three requests: the PUT was answered with 501 without asking the handler.
  EXPECT_EQ(handler.hits, 2);
}

TEST_F(HttpServer, FolderWithADefaultDocumentRedirectsThroughTheHostHeader) {
  fileMode();
  // The folder is named without a closing slash. The answer points to the index file, with the
  // host and port of the Host header and the blank still written as %20.
  const std::string answer = ask(port, "GET /with%20index HTTP/1.0\r\nHost: example.test:8080\r\n\r\n");
  EXPECT_EQ(statusLine(answer), "HTTP/1.0 302 Redirection");
  EXPECT_NE(answer.find("\r\nLocation: http://example.test:8080/with%20index/index.htm\r\n"), std::string::npos)
      << answer;
  EXPECT_NE(answer.find("\r\nDate: "), std::string::npos);
  // Without a Host header the connection's own address and port stand in.
  const std::string bare = ask(port, "GET /with%20index HTTP/1.0\r\n\r\n");
  EXPECT_NE(bare.find("Location: http://127.0.0.1:" + std::to_string(port) + "/with%20index/index.htm"),
            std::string::npos)
      << bare;
  // A host with quotes or angle brackets must not be copied into the answer, so its text may
  // appear neither in the Location header nor in the body.
  const std::string hostile = ask(port, "GET /with%20index HTTP/1.0\r\nHost: evil\"<x>\r\n\r\n");
  EXPECT_EQ(hostile.find("evil"), std::string::npos);
}

TEST_F(HttpServer, FilesAreSentWithTheirHeadersAndEscapesDecode) {
  fileMode();
  const std::string page = ask(port, "GET /page.htm HTTP/1.0\r\n\r\n");
  EXPECT_EQ(statusLine(page), "HTTP/1.0 200 OK");
  EXPECT_NE(page.find("Content-type: text/html\r\n"), std::string::npos);
  // 11 is the length of "<p>page</p>": 3 + 4 + 4 bytes. The same number cuts the body off the end
  // of the answer below.
  EXPECT_NE(page.find("Content-length: 11\r\n"), std::string::npos);
  EXPECT_NE(page.find("Last-Modified: "), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 11), "<p>page</p>");
  const std::string blank = ask(port, "GET /a%20b.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(blank.substr(blank.size() - 5), "blank");
  // The coded slash is decoded before the path is looked up, so it separates folder and file like
  // a plain one.
  const std::string slash = ask(port, "GET /with%20index%2Findex.htm HTTP/1.0\r\n\r\n");
  EXPECT_EQ(slash.substr(slash.size() - 12), "<p>index</p>");
  // HEAD gets the status of the GET but no body, hence no markup anywhere in the answer.
  const std::string head = ask(port, "HEAD /page.htm HTTP/1.0\r\n\r\n");
  EXPECT_EQ(statusLine(head), "HTTP/1.0 200 OK");
  EXPECT_EQ(head.find("<p>"), std::string::npos);
  EXPECT_EQ(statusLine(ask(port, "GET /nothing/here HTTP/1.0\r\n\r\n")), "HTTP/1.0 404 Not Found");
}

TEST_F(HttpServer, RequestsLeavingTheRootAreRefusedButPostsReachTheHandler) {
  fileMode();
  // The first three leave the root by plain dots, by dots after an existing folder and by
  // percent-coded dots, so the path has to be judged after decoding. The last two decode to a zero
  // byte and a line feed inside a name.
  const struct {
    const char* request;
    const char* status;
  } cases[] = {
      {"GET /../outside/secret.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /with%20index/../../outside/secret.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /%2E%2E/outside/secret.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /page%00.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /page%0A.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
  };
  for (const auto& c : cases) EXPECT_EQ(statusLine(ask(port, c.request)), c.status) << c.request;
  // A POST goes to the handler even in file mode, and its path is not looked up in the folder, so
  // the dots do no harm. The single hit also proves that none of the refused GETs got there.
  EXPECT_EQ(ask(port, "POST /../outside HTTP/1.0\r\nContent-Length: 4\r\n\r\nbody"), "raw bytes\n");
  EXPECT_EQ(handler.hits, 1);
}

TEST_F(HttpServer, SymbolicLinkOutOfTheRootIsRefused) {
  fileMode();
  // The request path below has no dots in it, so it can only be refused by finding out where the
  // link leads.
  ASSERT_FALSE(platform::makeSymbolicLink(root + "/../outside", root + "/link"));
  EXPECT_EQ(statusLine(ask(port, "GET /link/secret.txt HTTP/1.0\r\n\r\n")), "HTTP/1.0 400 Bad Request");
}

TEST_F(HttpServer, IfModifiedSinceInEachDateFormAnswersNotModified) {
  fileMode();
  // All three forms of an HTTP date must be understood. The two with the year 2094 lie after the
  // file's time, so the file counts as unchanged and 304 is sent.
  for (const char* date :
       {"Sun, 06 Nov 2094 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 2094"}) {
    const std::string answer =
        ask(port, std::string("GET /page.htm HTTP/1.0\r\nIf-Modified-Since: ") + date + "\r\n\r\n");
    // The two-digit year 94 is 1994: the file is newer.
    EXPECT_EQ(statusLine(answer),
              std::string(date).find("-94") != std::string::npos ? "HTTP/1.0 200 OK" : "HTTP/1.0 304 Not Modified")
        << date;
  }
  // Day 36 makes the date unreadable. The header is then ignored and the file is sent, just as if
  // no date had been given.
  EXPECT_EQ(statusLine(ask(port, "GET /page.htm HTTP/1.0\r\nIf-Modified-Since: Sun, 36 Nov 2094 08:49:37 GMT\r\n\r\n")),
            "HTTP/1.0 200 OK");
}

TEST_F(HttpServer, ListingsEscapeNamesAndShowEmptyFolders) {
  fileMode();
  // With the closing slash and no default document, the folder itself is listed.
  const std::string empty = ask(port, "GET /hidden%20only/ HTTP/1.0\r\n\r\n");
  EXPECT_EQ(statusLine(empty), "HTTP/1.0 200 OK");
  EXPECT_NE(empty.find("<strong>empty</strong>\n"), std::string::npos);
  EXPECT_EQ(empty.find("secret"), std::string::npos);
  EXPECT_NE(empty.find("Parent Folder"), std::string::npos);
  const std::string top = ask(port, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_NE(top.find("does not contain a default document"), std::string::npos);
  // Names are written in two ways: as text with markup characters escaped, and in links with
  // percent codes, so "a b.txt" is linked as "a%20b.txt". The raw "<b>" must not appear at all.
  EXPECT_NE(top.find("&lt;b&gt;.txt"), std::string::npos);
  EXPECT_EQ(top.find("<b>.txt"), std::string::npos);
  EXPECT_NE(top.find("/a%20b.txt"), std::string::npos);
  EXPECT_EQ(top.find("<strong>empty</strong>"), std::string::npos);
}

TEST_F(HttpServer, OversizedRequestsAreRefused) {
  // The letters alone exceed the limit by 10, so the line is too long whatever the method and
  // version add.
  EXPECT_EQ(statusLine(ask(port, "GET /" + std::string(kMaxRequestLine + 10, 'a') + " HTTP/1.0\r\n\r\n")),
            "HTTP/1.0 400 Bad Request");
  // Only the header is sent, so the refusal must rest on the announced length, without waiting for
  // a body.
  EXPECT_EQ(statusLine(ask(port, "POST / HTTP/1.0\r\nContent-Length: 999999999\r\n\r\n")), "HTTP/1.0 400 Bad Request");
  EXPECT_EQ(handler.hits, 0);
}

TEST_F(HttpServer, PortInUseIsReported) {
  uint32_t second = 0;
  // The fixture's listener already holds this port. An object is returned even so, and it has to
  // be released like a working one.
  VEKlib::IVEKlibHTTPListen* other = VEKlibCreateHTTPListner(port, &handler, VEK_HTTP_QUIET, &second, u"x");
  ASSERT_TRUE(other);
  EXPECT_EQ(second, 0u);  // quiet: nothing reported, nothing flagged
  other->Release();
  // Made only after the quiet attempt, so the single box counted below belongs to the second
  // attempt.
  vek::testkit::ScriptedMessageBox boxes;
  other = VEKlibCreateHTTPListner(port, &handler, 0, &second, u"x");
  ASSERT_TRUE(other);
  EXPECT_EQ(second, 2u);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Port " + std::to_string(port) +
                                       " is already in use!\n\nMake sure there are no other applications or "
                                       "instances running that are already using this port.");
  other->Release();
}

TEST(HttpServerLimits, HalfRequestsGiveWayToNewOnesAndTimeOut) {
  // Four connections at most; one second without progress closes a connection.
  ::setenv("VEK_HTTP_MAX_CONNECTIONS", "4", 1);
  ::setenv("VEK_HTTP_IDLE_TIMEOUT", "1", 1);
  // This test does not use the fixture, so it starts and ends the sockets itself.
  platform::startSockets();
  Handler handler;
  uint32_t status = 99;
  // The limits are read from the environment while the listener is made, which is why the
  // variables can be removed right afterwards without touching other tests.
  VEKlib::IVEKlibHTTPListen* listener = VEKlibCreateHTTPListner(0, &handler, 0, &status, u"limits");
  ::unsetenv("VEK_HTTP_MAX_CONNECTIONS");
  ::unsetenv("VEK_HTTP_IDLE_TIMEOUT");
  ASSERT_TRUE(listener);
  const uint16_t port = httpListenerPort(listener);
  // Whether the server closed a connection (without sending anything).
  auto closedByServer = [](platform::TcpSocket& s) {
    char byte = 0;
    size_t n = 0;
    // With a timeout of 0, an open connection that has nothing to read gives an error, while a
    // closed one gives no error and 0 bytes. A byte of data would make n 1 and count as not
    // closed.
    const std::error_code ec = s.receive(&byte, 1, n, 0);
    return !ec && n == 0;
  };
  // Six half requests, taken one after the other.
  std::vector<platform::TcpSocket> halves(6);
  // With room for four, the fifth connection pushes out number 0 and the sixth number 1.
  for (size_t i = 0; i < halves.size(); ++i) {
    ASSERT_FALSE(platform::TcpSocket::create(halves[i]));
    ASSERT_FALSE(halves[i].connect({platform::kLoopback, port}, 5000));
    size_t sent = 0;
    // The empty line that ends a request is left out, so the server has to go on waiting for the
    // rest.
    halves[i].send("GET / HTTP/1.0\r\n", sent);
    // Lets the server take this connection before the next one is made, so that age follows the
    // index.
    pumpFor(50);
  }
  // The two waiting longest made room for the last two; a whole request is still answered.
  EXPECT_TRUE(pumpUntil([&] { return closedByServer(halves[0]) && closedByServer(halves[1]); }, 5000));
  // Older half requests may still fill the four places, so this one may push out another of them.
  // The last check accepts that, as it only asks that numbers 2 to 5 get closed.
  EXPECT_EQ(ask(port, "GET /x HTTP/1.0\r\n\r\n"), "raw bytes\n");
  EXPECT_EQ(handler.hits, 1);
  // The rest are closed once they made no progress for the idle limit.
  EXPECT_TRUE(pumpUntil(
      [&] {
        // Asking a closed connection again gives 0 bytes each time, so the whole row can be
        // checked on every round.
        for (size_t i = 2; i < halves.size(); ++i)
          if (!closedByServer(halves[i])) return false;
        return true;
      },
      10000));
  listener->Release();
  platform::endSockets();
}

TEST(HttpServerLimits, DefaultsAndSettings) {
  ::unsetenv("VEK_HTTP_MAX_CONNECTIONS");
  ::unsetenv("VEK_HTTP_IDLE_TIMEOUT");
  // With neither variable set, the built-in values apply.
  EXPECT_EQ(httpLimits().maxConnections, kMaxHttpConnections);
  EXPECT_EQ(httpLimits().idleSeconds, kHttpIdleSeconds);
  // Zero, text that is no number, and 86401 (one more than the seconds of a day) all give the
  // default; a value out of range is not moved to the nearest limit.
  const struct {
    const char* text;
    int idle;
  } cases[] = {{"5", 5}, {"0", kHttpIdleSeconds}, {"x", kHttpIdleSeconds}, {"86401", kHttpIdleSeconds}};
  for (const auto& c : cases) {
    ::setenv("VEK_HTTP_IDLE_TIMEOUT", c.text, 1);
    EXPECT_EQ(httpLimits().idleSeconds, c.idle) << c.text;
  }
  ::unsetenv("VEK_HTTP_IDLE_TIMEOUT");
}

TEST(HttpTexts, UrlsDecodeAndDatesParse) {
  // A percent sign is decoded only when two hexadecimal digits follow: "%41%6a" becomes "Aj",
  // while "/x%4" and "/x%G1" stay as they are. A doubled percent sign gives a single one.
  const struct {
    const char* in;
    const char* out;
  } urls[] = {{"/a%20b", "/a b"}, {"/a%2Fb", "/a/b"}, {"/100%%", "/100%"}, {"/x%", "/x%"},
              {"/x%4", "/x%4"},   {"/x%G1", "/x%G1"}, {"%41%6a", "Aj"}};
  for (const auto& u : urls) EXPECT_EQ(decodeUrl(u.in), u.out) << u.in;
  int64_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT", a));
  // The month is in small letters here, and the year 94 must be read as 1994 to give the same
  // moment as the other two forms.
  ASSERT_TRUE(parseHttpDate("Sunday, 06-nov-94 08:49:37 GMT", b));
  ASSERT_TRUE(parseHttpDate("Sun Nov  6 08:49:37 1994", c));
  EXPECT_EQ(a, 784111777);
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);
  // The formatter gets nothing but the seconds since 1970, so it has to work out the weekday
  // itself.
  EXPECT_EQ(formatHttpDate(a), "Sun, 06 Nov 1994 08:49:37 GMT");
  // Each of these breaks one thing: no text, an unknown month, hour 24, day 0, a year that is too
  // early, and no date at all.
  for (const char* bad : {"", "Sun, 06 Nox 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
                          "Sun, 00 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1899 08:49:37 GMT", "garbage"})
    EXPECT_FALSE(parseHttpDate(bad, a)) << bad;
}
