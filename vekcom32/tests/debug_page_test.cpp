// The server's debug page: its HTML from a snapshot, the router's snapshot of its lines, and
// the page over HTTP on 127.0.0.1 as curl fetches it, checked with xmllint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "debugpage/debug_page.h"
#include "platform/socket.h"
#include "routing/router.h"
#include "routing/settings_model.h"
#include "server_test_support.h"
#include "testkit/isolation.h"
#include "vekglib/comsynch.h"
#include "vekglib/shared_heap.h"

using namespace vek::server;
using namespace vek::server::test_support;

namespace {

/// What xmllint's HTML parser says of the page (empty when it has nothing to say).
std::string xmllintHtmlErrors(const std::string& dir, const std::string& page) {
  // Writes the page to a file in `dir`, runs xmllint on it and returns what the tool wrote to its
  // error stream. The paths stand in single quotes in the shell command, so `dir` must not contain
  // one.
  const std::string file = dir + "/page.html";
  const std::string errors = dir + "/xmllint.txt";
  // The temporary stream is closed at the end of this statement, so the whole page is on disk
  // before xmllint reads it.
  std::ofstream(file, std::ios::binary) << page;
  const std::string command = "xmllint --html --noout --nonet '" + file + "' 2>'" + errors + "'";
  // A failed run gets a text of its own, so that it cannot pass for a page without complaints.
  if (std::system(command.c_str()) != 0) return "xmllint failed";
  return fileText(errors);
}

// A snapshot with one modem group and one serial line. The computer name, the group name and a
// telephone number contain markup characters, so a place that writes them unescaped shows up in
// the page. The two modems differ in direction: one dialled out, the other answered a call.
DebugSnapshot modemSnapshot() {
  DebugSnapshot s;
  s.computer = "host<1>";
  s.version = "1.0.0.1";
  ModemGroupView g;
  g.name = "mGroup1 & <b>";
  g.maxIn = 2;
  g.noIn = 1;
  g.maxOut = 2;
  g.noOut = 0;
  ModemView dialled;
  dialled.name = "m1";
  dialled.port = "COM9";
  dialled.open = true;
  dialled.state = 3;
  dialled.telNo = "<script>alert(1)</script>";
  dialled.count = 2;
  // Three of these bits have names on the page (RI, DCD and FlagChar). The bit 0x0400 has none and
  // is expected as its decimal value 1024.
  dialled.eventMask = 0x0100 | 0x0020 | 0x0002 | 0x0400;
  ModemView answered;
  answered.name = "m2";
  answered.state = 2;
  answered.incoming = true;
  // This number belongs to an incoming call; the page must show a dash in its place, so the word
  // may not occur anywhere in it.
  answered.telNo = "hidden";
  g.modems = {dialled, answered};
  s.groups.push_back(g);
  LineView serial;
  serial.kind = 0;
  serial.key = "\\\\.\\com3";
  serial.connection = "COM3";
  serial.attributes = "9600 bps, Odd parity, One stopbit. Message t/o: 120 ms, Character t/o 100 ms.";
  s.lines.push_back(serial);
  return s;
}

TEST(DebugPage, GroupsAndLinesWithEveryTextEscaped) {
  const std::string page = debugPageHtml(modemSnapshot(), pageCharset(1252));
  // With a start position of 0, rfind can only match at the very beginning, so the result 0 means
  // that the page starts with this text.
  EXPECT_EQ(page.rfind("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
                       "<title>VEKcom Debug Information</title></head>\n",
                       0),
            0u);
  EXPECT_NE(page.find("<h2>host&lt;1&gt; VEKcom 1.0.0.1</h2><br>"), std::string::npos);
  EXPECT_NE(page.find("mGroup1 &amp; &lt;b&gt;<br>Max/Current In: 2/1<br>Max/Current Out: 2/0"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("<TD>&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("<TR><TH>m1<TD>COM9<TD>Open<TD>-<TD>established"), std::string::npos);
  // an answered call shows no number
  EXPECT_NE(page.find("<TR><TH>m2<TD><TD>Closed<TD>-<TD>incomming<TD>-<TD>0"), std::string::npos);
  EXPECT_EQ(page.find("hidden"), std::string::npos);
  EXPECT_NE(page.find("<TD>RI DCD FlagChar 1024<TD>13<TD>"), std::string::npos);
  EXPECT_NE(page.find("\n<TBODY style=\"background: lightgrey\"><TR><TD>"), std::string::npos);
  EXPECT_NE(page.find("<TD>Serial<TD>\\\\.\\com3<TD>COM3<TD>9600 bps"), std::string::npos);
  // The page must also be complete: nothing may follow the closing tags.
  EXPECT_TRUE(page.ends_with("</table>\n\n</body></html>"));
  if (!haveTool("xmllint")) GTEST_SKIP() << "no xmllint";
  vek::testkit::IsolatedMachine machine;
  EXPECT_EQ(xmllintHtmlErrors(machine.root(), page), "");
}

TEST(DebugPage, CharsetFollowsTheCodePage) {
  // These names end up in the charset of the page's Content-Type tag, so their exact spelling
  // matters to a browser. Most of them cannot be formed from the code page's number and have to be
  // looked up.
  const std::pair<uint32_t, const char*> cases[] = {{932, "Shift_JIS"},    {936, "iso-ir-58"},   {949, "ISO-2022-KR"},
                                                    {950, "big5"},         {1252, "iso-8859-1"}, {1255, "ISO-8859-8"},
                                                    {1250, "windows-1250"}};
  for (const auto& [page, name] : cases) EXPECT_EQ(pageCharset(page), name) << page;
}

// The variable is removed first, so that a value from the surrounding environment cannot decide
// the result, and again at the end, because the environment is shared by the whole process. A
// value that is not a number gives the default port 26505, as a missing one does.
TEST(DebugPage, PortSetting) {
  ::unsetenv("VEK_DEBUG_PAGE_PORT");
  EXPECT_EQ(debugPagePort(), 26505);
  ::setenv("VEK_DEBUG_PAGE_PORT", "31000", 1);
  EXPECT_EQ(debugPagePort(), 31000);
  ::setenv("VEK_DEBUG_PAGE_PORT", "x", 1);
  EXPECT_EQ(debugPagePort(), 26505);
  ::unsetenv("VEK_DEBUG_PAGE_PORT");
}

TEST(DebugPage, ServedOverHttpFromTheRoutersSnapshot) {
  if (!haveTool("curl")) GTEST_SKIP() << "no curl";
  // Paired with VEKcom32_ReleaseExistence at the end of the test, which comes after the router has
  // stopped.
  VEKcom32_AddRefExistence();
  vek::testkit::IsolatedMachine machine;
  // A serial channel whose device is missing: its route keeps a null line. A TCP/IP channel
  // with a password of its own, whose slave does not listen.
  std::vector<std::string> logged;
  // Guards `logged`, which the router's log callback fills. Both are declared before the router
  // and so outlive it and its callback.
  std::mutex logMutex;
  CRouter router(
      [&](const std::string& text) {
        std::lock_guard lock(logMutex);
        logged.push_back(text);
      },
      [](const std::string&) { return std::string("/nonexistent/vek-tty"); });
  // A distinctive text, so that finding it in the page or in the log can only mean that the
  // channel's password was written there.
  const char kPassword[] = "S3cret-of-the-line";
  const uint16_t slavePort = freePort();
  const std::string slave = "127.0.0.1:" + std::to_string(slavePort);
  const std::vector<SettingsSection> channels = {
      section("Device", {{"Name", "Lines"}, {"Port", "COM1"}}),
      section("Device", {{"Name", "Net"}, {"Type", "*TCP/IP"}, {"Password", kPassword}, {"RequirePassword", "Yes"}})};
  // PLA 1 to 5 lead to the serial channel at COM7, PLA 6 to the TCP/IP channel at the port where
  // nobody listens.
  const std::vector<SettingsSection> routes = {
      section("Routing Entry", {{"Device", "Lines"}, {"MinPLA", "1"}, {"MaxPLA", "5"}, {"Address", "COM7"}}),
      section("Routing Entry", {{"Device", "Net"}, {"MinPLA", "6"}, {"MaxPLA", "6"}, {"Address", slave}})};
  router.applySettings(serverSettings(&channels, &routes));
  // One request for each route, before the page is fetched: the page lists running mappings, and
  // these requests bring both lines into being. Both are expected to fail, each with the error of
  // its kind of line.
  for (const uint8_t pla : {1, 6}) {
    uint8_t request[3] = {pla, 2, 25}, answer[128] = {};
    // `length` goes in as the size of the answer buffer, so it has to be set again for each
    // request.
    uint16_t length = sizeof answer, com = 0, mod = 0;
    int32_t combined = 0;
    VEKcomSynch(request, 3, 1, answer, &length, &com, &mod, 0x80000000u, &combined, "");
    EXPECT_EQ(com, pla == 1 ? kComErrMissingPort : 10) << int(pla);  // 10: nobody listens
  }

  const uint16_t port = freePort();
  ASSERT_NE(port, 0);
  // The callback takes its snapshot from the router when the page is asked for. The server is
  // declared after the router and is therefore destroyed before it.
  DebugPageServer server(port, [&](DebugSnapshot& out) { return routerSnapshot(router, out); });
  // The address given to curl is built from `port`, so the server must really have that port.
  ASSERT_EQ(server.port(), port);
  const std::string body = machine.root() + "/page.html";
  const std::string command =
      "curl --silent --show-error --max-time 10 --output '" + body + "' http://127.0.0.1:" + std::to_string(port) + "/";
  // The time limit of 10 seconds keeps a server that does not answer from blocking the test. curl
  // also exits with 0 when the server answers with an HTTP error status, so it is the check of the
  // title that shows the right page came.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string page = fileText(body);
  EXPECT_NE(page.find("<title>VEKcom Debug Information</title>"), std::string::npos) << page;
  // without modem groups the channel section is its heading alone
  EXPECT_NE(page.find("<h3>Channels (only modem-groups for now)</h3><br><br><br><h3>Running Mappings</h3>"),
            std::string::npos);
  // The serial route kept a null line: its kind is None, its key and connection are empty, and its
  // description gives the reason as an error message.
  EXPECT_NE(page.find("<TD>None<TD><TD><TD>ErrMsg: "), std::string::npos) << page;
  // The TCP/IP line shows its host text alone; no password and no address of the server's memory.
  EXPECT_NE(page.find("<TD>TCP/IP<TD>" + slave + "<TD>"), std::string::npos) << page;
  EXPECT_EQ(page.find(kPassword), std::string::npos) << page;
  EXPECT_EQ(page.find("0x"), std::string::npos) << page;
  {
    std::lock_guard lock(logMutex);
    // The log is held to the same rule as the page: no line of it may contain the password.
    for (const std::string& line : logged) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
  if (haveTool("xmllint")) {
    EXPECT_EQ(xmllintHtmlErrors(machine.root(), page), "");
  }
  router.stop();
  VEKcom32_ReleaseExistence();
}

}  // namespace
