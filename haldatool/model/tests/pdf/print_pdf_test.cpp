// The configuration printout on a PDF file, read back with `pdftotext -layout`: the headings and
// settings in their order and the outline's indents.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "haldamodel/print_cfg.h"
#include "model_fakes.h"
#include "platform/process.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/qt_general.h"
#include "vekglib/message_box.h"

namespace {

using namespace vek::halda;

// Prints a small tree of groups and items through a QPrinter into a PDF, has pdftotext turn the
// PDF back into text, and compares the order and the left indents of the lines. PrintCfgMgr holds
// the tree and prints it through the QtPrinter adapter; pdfLines then supplies the lines that the
// checks filter and measure. app() has to run before the QPrinter is built, because Qt's printing
// and font classes need a living application object.
QApplication& app() {
  // QApplication keeps references to argc and argv for as long as it lives, so both are static
  // like the object itself.
  static int argc = 1;
  static char name[] = "haldamodel_print_pdf_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    // The platform plugin is picked while QApplication is constructed, so the variable must be set
    // before that; "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *a;
}

/// The text lines of the PDF, blanks at their ends taken off, empty lines left out.
std::vector<std::string> pdfLines(const std::string& pdf) {
  const std::string text = pdf + ".txt";
  vek::platform::ChildProcess reader;
  // A start that succeeds gives a value that tests false.
  EXPECT_FALSE(vek::platform::ChildProcess::start({VEK_PDFTOTEXT, "-layout", pdf, text}, {}, reader));
  // Starting at -1 keeps a wait that sets nothing from passing as an exit with 0.
  int exitCode = -1;
  EXPECT_TRUE(reader.wait(-1, exitCode));
  EXPECT_EQ(exitCode, 0);
  std::vector<std::string> lines;
  std::istringstream in(vek::testkit::readFile(text));
  // pdftotext ends a page with a form feed. After the last page it stands alone, is stripped to
  // nothing and dropped, so lines.back() is a line of real text.
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// With -layout the position on the page becomes leading blanks, so this count stands for the
// indent.
size_t indentOf(const std::string& line) { return line.find_first_not_of(' '); }

class PrintPdfTest : public halda_test::ModelTest {};

TEST_F(PrintPdfTest, HeadingsAndSettingsStandInTheirOutline) {
  if (std::string(VEK_PDFTOTEXT).empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  app();
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::string dir = std::string(root ? root : "/tmp") + "/print_pdf";
  std::filesystem::create_directories(dir);
  const std::string pdf = dir + "/configuration.pdf";
  QPrinter qprinter(QPrinter::HighResolution);
  qprinter.setOutputFormat(QPrinter::PdfFormat);
  qprinter.setOutputFileName(QString::fromStdString(pdf));
  vek::toolcommon::QtPrinter printer(qprinter);

  // Answers yes to the question PrintCfg asks before it prints.
  vek::testkit::ScriptedMessageBox box(vek::kIdYes);
  PrintCfgMgr mgr;
  mgr.Init(0);
  mgr.Printer = &printer;
  mgr.DocumentName = "Office.rtc";
  auto category = mgr.GetRootGroup()->AddGroup("CategoryOne");
  auto group = category->AddGroup("GroupOne");
  group->AddItem("SettingOne", "21.5 C");
  group->AddItem("SettingTwo", "Auto");
  mgr.GetRootGroup()->AddGroup("CategoryTwo")->AddItem("SettingThree", "7");
  ASSERT_TRUE(mgr.PrintCfg());

  const std::vector<std::string> lines = pdfLines(pdf);
  std::vector<std::string> outline;
  for (const std::string& line : lines)
    if (line.find("Category") != std::string::npos || line.find("Group") != std::string::npos ||
        line.find("Setting") != std::string::npos)
      outline.push_back(line);
  // Two categories, one group and three settings make six; a mismatch shows the whole page text.
  ASSERT_EQ(outline.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_NE(outline[0].find("CategoryOne"), std::string::npos);
  EXPECT_NE(outline[1].find("GroupOne"), std::string::npos);
  EXPECT_NE(outline[2].find("SettingOne: 21.5 C"), std::string::npos);
  EXPECT_NE(outline[3].find("SettingTwo: Auto"), std::string::npos);
  EXPECT_NE(outline[4].find("CategoryTwo"), std::string::npos);
  EXPECT_NE(outline[5].find("SettingThree: 7"), std::string::npos);
  // A category at the margin, its groups further in, their settings further still.
  EXPECT_LT(indentOf(outline[0]), indentOf(outline[1]));
  EXPECT_LT(indentOf(outline[1]), indentOf(outline[2]));
  EXPECT_EQ(indentOf(outline[2]), indentOf(outline[3]));
  EXPECT_EQ(indentOf(outline[0]), indentOf(outline[4]));
  // SettingThree hangs directly under CategoryTwo: the depth decides the indent, not the kind of
  // entry.
  EXPECT_EQ(indentOf(outline[1]), indentOf(outline[5]));
  // The header block before the outline and the closing line after it.
  EXPECT_NE(lines.front().find("text 802"), std::string::npos);
  EXPECT_NE(lines.back().find("text 813"), std::string::npos);
}

}  // namespace
