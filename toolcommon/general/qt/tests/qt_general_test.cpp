// The Qt part of the general procedures under the offscreen platform: the line printer on a PDF
// read back as text, the folder dialog, placing forms, the about box and text controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../tests/test_folders.h"
#include "platform/process.h"
#include "testkit/isolation.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "vekglib/qt/about_box.h"
#include "vekglib/qt/qt_pictures.h"
#include "vekglib/registry.h"

using namespace vek::toolcommon;
namespace fs = std::filesystem;

namespace {

// Runs the Qt procedures against real widgets and a real PDF without a display. The tests share
// one QApplication, made at the first call of app() after the offscreen platform is chosen, since
// Qt reads that setting while the application is built; argc and argv are static because Qt goes
// on using them. The printer test fills pages from the limits that BeginDoc measured and finds its
// rows again in extracted text. The form tests compare frame positions in pixels with the owner's
// place in twips.
QApplication& app() {
  static int argc = 1;
  static char name[] = "toolcommon_general_qt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* made = new QApplication(argc, argv);
    vek::qt::installDesktop();
    return made;
  }();
  return *a;
}

using tests::folder;

/// The pages of a PDF as `pdftotext -layout` reads them, each as its lines with the blanks at
/// their ends taken off.
std::vector<std::vector<std::string>> pdfPages(const std::string& pdf) {
  const std::string text = pdf + ".txt";
  vek::platform::ChildProcess reader;
  // start gives a false value on success. The text goes to a file beside the PDF, and is read only
  // after the wait below has seen the program end.
  EXPECT_FALSE(vek::platform::ChildProcess::start({VEK_PDFTOTEXT, "-layout", pdf, text}, {}, reader));
  int exitCode = -1;
  EXPECT_TRUE(reader.wait(60000, exitCode));
  EXPECT_EQ(exitCode, 0);
  std::vector<std::vector<std::string>> pages(1);
  std::istringstream in(vek::testkit::readFile(text));
  std::string line;
  while (std::getline(in, line)) {
    // A form feed stands in front of the next page's first line. "a", "\fb", "\f" becomes a page
    // of "a" and an empty line, a page of "b" and an empty line, and a last page of one empty
    // line, which is removed below.
    for (size_t page; (page = line.find('\f')) != std::string::npos;) {
      pages.back().push_back(line.substr(0, page));
      pages.emplace_back();
      line = line.substr(page + 1);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    pages.back().push_back(line);
  }
  // pdftotext ends the last page with a form feed too.
  while (!pages.empty() && pages.back().size() <= 1 && (pages.back().empty() || pages.back()[0].empty()))
    pages.pop_back();
  return pages;
}

/// The page (from 0) whose text holds `fragment`, -1 when none does.
int pageOf(const std::vector<std::vector<std::string>>& pages, const std::string& fragment) {
  // Gives the first page that matches, so a fragment has to be unique among the rows printed.
  for (size_t p = 0; p < pages.size(); ++p) {
    for (const std::string& line : pages[p]) {
      if (line.find(fragment) != std::string::npos) return int(p);
    }
  }
  return -1;
}

std::string lineWith(const std::vector<std::vector<std::string>>& pages, const std::string& fragment) {
  for (const auto& page : pages) {
    for (const std::string& line : page) {
      if (line.find(fragment) != std::string::npos) return line;
    }
  }
  // A miss gives an empty line, in which a check that something is absent would pass; the tests
  // therefore also look for something that must be there.
  return {};
}

// Widens char by char, which is right for ASCII only.
std::u16string u(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(QtLinePrinter, PdfPagesHoldTheirLinesAndWrappedValues) {
  if (std::string(VEK_PDFTOTEXT).empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  app();
  const std::string pdf = folder("print") + "/list.pdf";
  QPrinter qprinter(QPrinter::HighResolution);
  qprinter.setOutputFormat(QPrinter::PdfFormat);
  qprinter.setOutputFileName(QString::fromStdString(pdf));
  // Declared after qprinter and so destroyed before it, as the reference it holds requires.
  QtPrinter printer(qprinter);
  Printing printing(printer);
  printing.SetFont(u"DejaVu Sans Mono", 10);
  printing.BeginDoc();
  // Both limits exist only after BeginDoc. The rows below are derived from them, so the test does
  // not depend on the paper or the font's exact size.
  const int lines = printing.linesPerPage();
  const int width = printing.charsPerValueLine();
  ASSERT_GT(lines, 10);
  ASSERT_GT(width, 30);
  // Lines per page: the printable height over the height of "0", less 4.
  EXPECT_EQ(lines, int(std::nearbyint(printer.printableHeight() / printer.textHeight(u"0") - 4)));

  // Page 1: its empty first line, then lines counted 3 to lines + 1: the last one overflows and is
  // still printed on it.
  for (int i = 1; i <= lines - 1; ++i) printing.PrintHeadingLine(u("Row" + std::to_string(i)), u"v");
  // The longest value that stays whole: PrintWrapped cuts only above width - 2.
  printing.PrintHeadingLine(u"Full", std::u16string(size_t(width - 2), u'x'));
  // Two characters too long and without a break character. For a width of 60 the first piece has
  // 19 characters and the remaining 41 fit on the next line.
  printing.PrintHeadingLine(u"Cut", std::u16string(size_t(width), u'y'));
  // The "=" lies inside the range searched for a break: for a width of 60 it is character 31,
  // between 20 and 58, so the first piece is 30 letters and the sign.
  const std::string broken = std::string(size_t(width / 2), 'a') + "=" + std::string(size_t(width), 'z');
  printing.PrintHeadingLine(u"Broken", u(broken));
  // A block of 3 lines that fits exactly stays; one line more moves to the next page.
  const int left = lines - printing.lineCount();
  // Fills up until lineCount is lines - 3, where NeedLines(3) just reaches the limit without
  // passing it.
  for (int i = 0; i < left - 3; ++i) printing.PrintWrapped(u"filler", Printing::kHeadingX, width);
  printing.NeedLines(3);
  for (int i = 1; i <= 3; ++i) printing.PrintHeadingLine(u("Fits" + std::to_string(i)), u"b");
  // Asks for one line more than the page has left, whatever the count is now, so the page must
  // turn before the next heading.
  printing.NeedLines(printing.linesPerPage() - printing.lineCount() + 1);
  printing.PrintHeadingLine(u"Moved", u"c");
  // A value ending in CR LF prints one more, empty, line.
  printing.PrintHeadingLine(u"Tail", u"last\r\n");
  printing.PrintHeadingLine(u"After", u"d");
  printing.PrintHeadingLine(u"Close", u"e");
  // The PDF is complete only once the painter has ended, so this comes before pdfPages reads it.
  printing.EndDoc();

  const auto pages = pdfPages(pdf);
  ASSERT_GE(pages.size(), 3u);
  // The blank after the number keeps "Row1 " from matching Row10; it comes from the gap between
  // heading and value column.
  EXPECT_EQ(pageOf(pages, "Row1 "), 0);
  EXPECT_EQ(pageOf(pages, "Row" + std::to_string(lines - 1) + " "), 0);
  EXPECT_EQ(pageOf(pages, "Full"), 1);

  const std::string full = lineWith(pages, "Full");
  EXPECT_NE(full.find(std::string(size_t(width - 2), 'x')), std::string::npos) << full;
  EXPECT_EQ(full.find(" _"), std::string::npos);

  // Without a break character: pieces of (width div 3) - 1 characters, each ending " _".
  const size_t piece = size_t(width / 3 - 1);
  const std::string cut = lineWith(pages, "Cut");
  EXPECT_NE(cut.find(std::string(piece, 'y') + " _"), std::string::npos) << cut;
  // One letter more than the piece must not occur, which shows that the cut is exact and not
  // merely early enough.
  EXPECT_EQ(cut.find(std::string(piece + 1, 'y')), std::string::npos) << cut;

  // A blank within the range ends its piece with " _".
  const std::string alpha = lineWith(pages, "Broken");
  EXPECT_NE(alpha.find(std::string(size_t(width / 2), 'a') + "= _"), std::string::npos) << alpha;

  EXPECT_EQ(pageOf(pages, "Fits1"), pageOf(pages, "Fits3"));
  EXPECT_EQ(pageOf(pages, "Moved"), pageOf(pages, "Fits3") + 1);

  const auto& last = pages[size_t(pageOf(pages, "Tail"))];
  size_t tail = 0, after = 0, close = 0;
  for (size_t i = 0; i < last.size(); ++i) {
    if (last[i].find("Tail") != std::string::npos) tail = i;
    if (last[i].find("After") != std::string::npos) after = i;
    if (last[i].find("Close") != std::string::npos) close = i;
  }
  // Two plain rows lie one line apart; this is the measure for the two lines between Tail and
  // After, where the empty line sits.
  EXPECT_EQ(close - after, 1u);
  EXPECT_EQ(after - tail, 2u);
  EXPECT_EQ(last[tail + 1], "");
}

TEST(QtGeneral, FolderDialogShowsFoldersOfTheShareMapOnly) {
  app();
  const std::string share = folder("share");
  fs::create_directories(share + "/Plants");
  // The mapping has to be written before the dialog is built, because BrowseForFolder reads the
  // shares while it sets the dialog up.
  ASSERT_TRUE(VEKlibSetRegistryStringA("HKEY_LOCAL_MACHINE\\Software\\Norrvik\\ShareMap\\srv\\data\\", share.c_str()));
  // The checks on the dialog sit inside the callback, so without this flag they could be skipped
  // unnoticed.
  bool looked = false;
  const std::u16string chosen = GenSub1::BrowseForFolder(nullptr, [&](QFileDialog& dialog) {
    looked = true;
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(dialog.testOption(QFileDialog::ReadOnly));
    // Both sides are made canonical, so a symbolic link in the path of the test folder does not
    // matter.
    EXPECT_EQ(fs::canonical(dialog.directory().absolutePath().toStdString()), fs::canonical(share));
    EXPECT_EQ(dialog.sidebarUrls().size(), 1);
    for (QToolButton* button : dialog.findChildren<QToolButton*>(QStringLiteral("newFolderButton")))
      EXPECT_FALSE(button->isVisible() && button->isEnabled());
    // Stands in for the user: the dialog is not shown, a folder is selected and the result is
    // answered directly.
    dialog.selectFile(QString::fromStdString(share + "/Plants"));
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(looked);
  EXPECT_EQ(fs::canonical(std::string(chosen.begin(), chosen.end())), fs::canonical(share + "/Plants"));
  // A cancelled dialog gives an empty text whatever folder it stands on.
  EXPECT_EQ(GenSub1::BrowseForFolder(nullptr, [](QFileDialog&) { return int(QDialog::Rejected); }), u"");
}

TEST(QtGeneral, FormsAreShownBelowAndNearTheirOwner) {
  app();
  QWidget owner;
  owner.setGeometry(100, 80, 400, 300);
  owner.show();
  // Read after show, so that the owner's frame is included as it is when the form is placed.
  const FormRect o = VEKlibDLL::formRect(&owner);

  QWidget form;
  form.resize(200, 150);
  GenSub1::ShowFormBelow(&owner, &form, true);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.parentWidget(), &owner);
  EXPECT_TRUE(form.isWindow());
  // For an owner whose frame starts at 100, 80 pixels: 1200 + 1050 = 2250 twips is row 150, and
  // 1500 + 200 = 1700 twips is column 113.
  EXPECT_EQ(form.frameGeometry().top(), (o.top + 1050) / kTwipsPerPixel);
  EXPECT_EQ(form.frameGeometry().left(), (o.left + 200) / kTwipsPerPixel);

  // A visible form is not placed again, only kept on the screen.
  form.move(120, 90);
  GenSub1::ShowFormBelow(&owner, &form, false);
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(120, 90));

  QDialog dialog;
  dialog.resize(160, 120);
  QPoint shownAt;
  // Fires inside the event loop of exec, when the dialog is already on the screen; accept then
  // ends exec, which would otherwise wait for a user.
  QTimer::singleShot(0, &dialog, [&] {
    shownAt = dialog.frameGeometry().topLeft();
    dialog.accept();
  });
  EXPECT_EQ(GenSub1::ShowModalNear(&owner, &dialog), int(QDialog::Accepted));
  EXPECT_EQ(shownAt, QPoint((o.left + 200) / kTwipsPerPixel, (o.top + 400) / kTwipsPerPixel));
  EXPECT_EQ(dialog.parentWidget(), &owner);
  // No cursor is left over, so the hourglass set during placing was taken off again.
  EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST(QtGeneral, PlaceFormPutsAHiddenFormBelowItsOwnerAndLeavesAShownOne) {
  app();
  QWidget owner;
  owner.setGeometry(60, 50, 400, 300);
  owner.show();
  const FormRect o = VEKlibDLL::formRect(&owner);
  QWidget form;
  form.resize(200, 150);
  GenSub1::PlaceForm(&owner, &form, true);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.parentWidget(), &owner);
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint((o.left + 200) / kTwipsPerPixel, (o.top + 1050) / kTwipsPerPixel));
  form.move(130, 95);
  GenSub1::PlaceForm(&owner, &form, false);
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(130, 95));
  QWidget free;
  free.resize(100, 80);
  // Not owned: the form is placed by its owner's position all the same, but gets no parent.
  GenSub1::PlaceForm(&owner, &free, false);
  EXPECT_EQ(free.parentWidget(), nullptr);
  EXPECT_EQ(free.frameGeometry().top(), (o.top + 1050) / kTwipsPerPixel);
}

TEST(QtGeneral, FormNearTheScreensEdgeStaysOnIt) {
  app();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget owner;
  // Leaves only 50 x 40 pixels to the screen's corner, so a form of 300 x 200 placed below the
  // owner would run off and has to be pulled back.
  owner.setGeometry(screen.width() - 50, screen.height() - 40, 40, 30);
  owner.show();
  QWidget form;
  form.resize(300, 200);
  GenSub1::ShowFormBelow(&owner, &form, false);
  EXPECT_TRUE(screen.contains(form.frameGeometry())) << form.frameGeometry().x() << "," << form.frameGeometry().y();

  QWidget maximised;
  maximised.resize(100, 100);
  maximised.move(7, 9);
  // Set before the form is shown, so ShowFormBelow finds it filling the screen and leaves out the
  // placing.
  maximised.setWindowState(Qt::WindowMaximized);
  GenSub1::ShowFormBelow(&owner, &maximised, false);
  EXPECT_TRUE(maximised.isVisible());
  EXPECT_TRUE(maximised.isMaximized());
}

TEST(QtGeneral, TextControlsAndQtStrings) {
  app();
  QLineEdit line;
  line.setText(QStringLiteral("channel"));
  GenSub1::SelectAllText(&line);
  EXPECT_EQ(line.selectedText(), QStringLiteral("channel"));
  EXPECT_TRUE(GenSub1::HasSelText(&line));
  QPushButton button;
  // A button is no text control: the call must simply return.
  GenSub1::SelectAllText(&button);
  EXPECT_FALSE(GenSub1::HasSelText(&button));

  // Starts with a text so that the empty result proves the wrapper writes on a miss too.
  QString extension = QStringLiteral("stale");
  EXPECT_FALSE(VEKlibDLL::GetExtension(QStringLiteral("C:\\Plant\\Größe"), extension));
  EXPECT_TRUE(extension.isEmpty());
  EXPECT_EQ(VEKlibDLL::GetFilePart(QStringLiteral("C:\\Plant\\Größe.ini")), QStringLiteral("Größe.ini"));
  EXPECT_EQ(toolText(qtText(u"Größe")), u"Größe");
}

TEST(QtGeneral, AboutBoxOpens) {
  app();
  QWidget form;
  EXPECT_TRUE(GenSub1::ShowAboutBoxNoIcon(&form, u"About ChannelTool", 0, u"Revision: 1.5-1-01"));
  // The call above has returned while the box is still open, so it does not wait for the user.
  ASSERT_NE(vek::qt::openAboutBox(), nullptr);
  // Closed before form, its parent window, goes out of scope; the events are then processed so
  // that the closing is finished within this test.
  vek::qt::openAboutBox()->close();
  QApplication::processEvents();
}

TEST(QtGeneral, WaitPointerWhileAProgramStarts) {
  app();
  GenSub1::installWaitPointer();
  GenSub1::showWaitPointer(true);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  GenSub1::showWaitPointer(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Takes the Qt function out again, so that later tests in the same process do not change the
  // cursor through it.
  GenSub1::setWaitPointer({});
}

}  // namespace
