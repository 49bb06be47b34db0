// HaldaTool driven by the shared editor module: the start opens the command line's document,
// closing it gives a new one, and the module's save reaches the document file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "haldacore/halda_cui_tool.h"
#include "model_fakes.h"

namespace halda_test {
namespace {

namespace fs = std::filesystem;
namespace ed = vek::toolcommon::editor;

class HaldaCui : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool and the fakes belong to the fixture, so TearDown takes this registration back while
    // they still exist.
    SetModelServices({&tool, &messages, &names, nullptr});
    dir = fs::path(::testing::TempDir()) / ("halda_cui_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    path = (dir / "started.rtc").string();
    // Only Ela is given, and its 12 differs from the 30 of a new document, so a later 12 must come
    // from this file. The unnamed stream closes at the end of the statement, so the text is on
    // disk before the editor opens it.
    std::ofstream(path, std::ios::binary) << "[General]\r\nType = \"HaldaTool\"\r\nEla = \"12\"\r\n";
  }
  void TearDown() override {
    fs::remove_all(dir);
    SetModelServices({});
  }
  TesTool tool;
  FakeMessages messages;
  FakeNames names;
  fs::path dir;
  std::string path;
};

TEST_F(HaldaCui, TheStartOpensTheCommandLinesDocumentAndCloseMakesANewOne) {
  HaldaCuiTool cui(tool, "/Path=\"" + path + "\"");
  ed::HeadlessView view;
  ed::Editor editor(cui, view);
  editor.FormLoad();
  EXPECT_EQ(editor.ToolTitle, u"Halda tool");
  EXPECT_EQ(editor.FilePattern, u"*.rtc");
  EXPECT_EQ(editor.DocumentKind, u"File");
  EXPECT_EQ(editor.DomainKind, vek::toolcommon::fromAnsi(tool.GetText(802)));
  EXPECT_FALSE(editor.DomainKind.empty());
  // FormLoad already gave the titles checked above; the document and its lock are checked only
  // after this second step.
  editor.StartUp();
  EXPECT_EQ(editor.DocumentPath, vek::toolcommon::fromAnsi(path));
  EXPECT_FALSE(editor.ReadOnly);
  EXPECT_TRUE(cui.Sub().HoldsDocumentLock());
  EXPECT_EQ(tool.GetParam(344)->GetValAsStr(0), "12");
  EXPECT_TRUE(messages.shown.empty());

  // The editor's save reaches the file through event 7.
  EXPECT_TRUE(editor.SaveConfiguration());
  std::ifstream in(path, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  // The starting file had no Note section, so finding one shows that the file was rewritten.
  EXPECT_NE(text.find("[Note]"), std::string::npos);

  editor.CloseConfiguration();
  EXPECT_EQ(editor.DocumentPath, u"...");
  EXPECT_FALSE(cui.Sub().HoldsDocumentLock());
  // Back from the file's 12 to the address of a new document.
  EXPECT_EQ(tool.GetParam(344)->GetValAsStr(0), "30");
}

}  // namespace
}  // namespace halda_test
