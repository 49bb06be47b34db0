// The program HaldaTool as its own process: its help, one window per document, and the end in
// order on SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testkit/child_lines.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/loops.h"
#include "vekglib/sysinfo.h"

using vek::platform::ChildProcess;

namespace {

/// The test's own folder (the isolation's root), else the temporary folder.
std::string testFolder() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return root ? std::string(root) : ::testing::TempDir();
}

/// The demo document in a folder of the test's own.
std::string demoCopy() {
  const std::string folder = testFolder() + "/docs";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/Office.rtc";
  std::ifstream in(VEK_HALDA_DEMO_DOCUMENT, std::ios::binary);
  std::ofstream(path, std::ios::binary) << in.rdbuf();
  return path;
}

ChildProcess startTool(const std::vector<std::string>& args, bool pipe = false) {
  ChildProcess::Options options;
  options.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}, {"VEK_COMSERVER_IDLE", "1"}};
  options.pipeStdout = pipe;
  std::vector<std::string> argv{HALDATOOL_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child;
  EXPECT_FALSE(ChildProcess::start(argv, options, child));
  return child;
}

/// Waits until a main window of that caption is in this user's window directory (15 s at most).
bool windowShown(const std::string& caption) {
  for (int i = 0; i < 300; ++i) {
    if (vek::toolcommon::GenSub1::ActivateWindow(vek::toolcommon::fromAnsi(caption), u"VEKtoolMainWindow")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string captionOf(const std::string& document) {
  const std::filesystem::path p(document);
  return "Halda tool - " + p.stem().string() + " (" + p.parent_path().string() + ")";
}

TEST(HaldaToolProgram, HelpTellsTheCommandLine) {
  ChildProcess child = startTool({"--help"}, true);
  std::string out;
  EXPECT_TRUE(vek::testkit::readChildToEnd(child, out, 10000));
  int code = -1;
  ASSERT_TRUE(child.wait(10000, code));
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("Usage: HaldaTool"), std::string::npos) << out;
  EXPECT_NE(out.find("/Model=<code>"), std::string::npos);
}

TEST(HaldaToolProgram, ASecondInstanceOnTheShownDocumentEndsAndSIGTERMEndsTheFirstInOrder) {
  const std::string document = demoCopy();
  ChildProcess first = startTool({document});
  ASSERT_TRUE(windowShown(captionOf(document)));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{document}, std::vector<std::string>{document, "ReadOnly=Yes"}}) {
    ChildProcess second = startTool(args);
    int code = -1;
    ASSERT_TRUE(second.wait(15000, code)) << args.size();
    EXPECT_EQ(code, 0);
  }
  first.kill(SIGTERM);
  int code = -1;
  ASSERT_TRUE(first.wait(15000, code));
  EXPECT_EQ(code, 0);
  // The window is gone from the directory.
  EXPECT_FALSE(
      vek::toolcommon::GenSub1::ActivateWindow(vek::toolcommon::fromAnsi(captionOf(document)), u"VEKtoolMainWindow"));
}

std::vector<intptr_t> requests;

intptr_t windowRequest(uint32_t, uintptr_t, intptr_t operation) {
  requests.push_back(operation);
  return 0;
}

TEST(HaldaToolProgram, ASecondInstanceBringsTheWindowOfItsDocumentForwardThroughTheWindowDirectory) {
  const std::string document = demoCopy();
  const std::filesystem::path p(document);
  const std::string shown = p.stem().string() + " (" + p.parent_path().string() + ")";
  struct Case {
    const char* caption;  // of the window that shows the document
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"Halda tool - ", {document}},
      {"Halda tool - ", {document, "ReadOnly=Yes"}},
      {"Halda tool - (", {document}},
  };
  uint32_t helpWindow = 0, message = 0;
  ASSERT_TRUE(VEKlibCallbackForNewMsg(&helpWindow, &message, windowRequest));
  for (const Case& c : cases) {
    const std::string caption = c.caption + shown + (c.caption[std::strlen(c.caption) - 1] == '(' ? ")" : "");
    SCOPED_TRACE(caption + " / " + std::to_string(c.args.size()));
    // This process stands in for the first HaldaTool: its window is in the directory.
    const uint32_t entry = vek::windows::enter(caption, "VEKtoolMainWindow", true, helpWindow, message, 1);
    ASSERT_NE(entry, 0u);
    requests.clear();
    ChildProcess second = startTool(c.args);
    int code = -1;
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
      VEKlibDoMsgQueue();
      ended = second.wait(10, code);
    }
    for (int i = 0; i < 100 && requests.size() < 2; ++i) {
      VEKlibDoMsgQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    vek::windows::remove(entry);
    if (!ended) {
      second.kill(SIGTERM);
      second.wait(15000, code);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(code, 0);
    // Brought forward, then shown normal; the second one opened no window of its own.
    EXPECT_EQ(requests, (std::vector<intptr_t>{intptr_t(vek::windows::kActivate), intptr_t(vek::windows::kRestore)}));
  }
  VEKlibUnRegCallbackForMsg(message);
}

/// The program's "Temp:" folder, where it makes the temporary project of a document.
std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

TEST(HaldaToolProgram, AStopSignalClosesTheUnmodifiedDocumentAndRemovesItsTemporaryProject) {
  // The temporary project takes the document's name: a name of the test's own namespace keeps
  // it apart from the projects of other programs in the same folder.
  const char* ns = std::getenv("VEK_NAMESPACE");
  const std::string name = "Office-" + std::string(ns ? ns : "test");
  const std::string document = testFolder() + "/docs/" + name + ".rtc";
  std::filesystem::rename(demoCopy(), document);
  const std::filesystem::path project = std::filesystem::path(temporaryFolder()) / name;
  // The second run finds the project's name free again.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ChildProcess tool = startTool({document});
    ASSERT_TRUE(windowShown(captionOf(document)));
    EXPECT_TRUE(std::filesystem::is_directory(project / "module01"));
    tool.kill(signal);
    int code = -1;
    ASSERT_TRUE(tool.wait(15000, code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(std::filesystem::exists(project));
    EXPECT_TRUE(std::filesystem::exists(document));
  }
  // What a failed run leaves ("<name>", "<name>_1", ...) goes with the test.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temporaryFolder(), ec))
    if (entry.path().filename().string().rfind(name, 0) == 0) std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace
