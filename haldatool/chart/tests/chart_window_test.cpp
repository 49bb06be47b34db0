// The chart window's export, manager, dialogs, browser, legend keys and layout.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "chart_fixture.h"
#include "haldachart/rtc_dialogs.h"

namespace vek::halda::chart {
namespace {

using testing::ChartFixture;
namespace fs = std::filesystem;

// The widget is found by its Qt object name. findChild gives null for an unknown name, so a legend
// renamed in the window breaks the tests that call this.
QTreeWidget& legend(FormRealTimeChart& chart) { return *chart.findChild<QTreeWidget*>("LegendList"); }

// Binary mode keeps each CR LF pair as written, which the export test counts. A file that cannot
// be opened reads as an empty string.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Runs `fill` on the modal dialog as soon as it shows.
template <class Dialog>
void whenShown(std::function<void(Dialog&)> fill) {
  // The zero timer fires only when an event loop turns, which is the modal dialog's own loop. So
  // whenShown has to be called before the blocking call that opens the dialog. The lambda holds a
  // copy of `fill`, because this function has returned by the time it runs. If no such dialog
  // shows, `fill` never runs and the checks inside it are skipped.
  QTimer::singleShot(0, [fill] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The cast picks out the wanted dialog type, and the visibility test passes over one that
      // exists but is hidden.
      if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible()) {
        fill(*d);
        return;
      }
    }
  });
}

void click(QWidget& dialog, const char* name) { dialog.findChild<QPushButton*>(name)->click(); }

TEST(ChartExport, WritesTabSeparatedAnsiRowsOldestFirst) {
  ChartFixture f;
  const fs::path dir = testing::TempDir();
  // The label holds the single byte B0, and the same byte is expected in the exported header.
  auto first = f.Signal("Room temp\xB0", 21.5);  // ANSI: the degree sign
  ASSERT_TRUE(f.chart->AddSignal(first, 0));
  f.Ticks(720);
  // Added after 720 ticks, this curve has values for the last 5 rows only, so its column must be
  // empty in the 720 rows before them.
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("Setpoint", 22.0), 1));
  f.Ticks(5);
  // An unrelated file of the same name in another case stays untouched.
  std::ofstream(dir / "values.TXT") << "keep";
  // The blanks around the path must be dropped and the missing extension added, giving Values.txt.
  // It differs from values.TXT in case alone, so the test needs a file system that tells the two
  // apart.
  f.host.chosen = "  " + (dir / "Values").string() + "  ";
  f.chart->ExportChart();
  ASSERT_TRUE(fs::exists(dir / "Values.txt"));
  EXPECT_EQ(readAll(dir / "values.TXT"), "keep");
  EXPECT_EQ(f.host.filters.at(0), "Text files (*.txt);;All files (*.*)");
  const std::string text = readAll(dir / "Values.txt");
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "Time\tRoom temp\xB0\tSetpoint");
  size_t lines = 0;
  // Stepping by 2 moves past the pair just found. The header and the 720 + 5 ticks each end in CR
  // LF, the last row included, which makes 726.
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 1u + 725u);
  // The first LF belongs to the first CR LF, so the header contains no bare LF.
  EXPECT_EQ(text.find('\n', 0), text.find("\r\n") + 1);
  // The chart was running before the export and must be running after it, with no wait cursor left
  // behind.
  EXPECT_FALSE(f.chart->Paused());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Python's csv reads it back as Windows-1252 with a TAB delimiter.
  const fs::path script = dir / "check.py";
  // The doubled backslashes leave the escapes for Python to interpret. Opening with newline=''
  // hands the line ends to the csv reader untouched. Rows 0 to 719 must have an empty third field
  // and rows 720 to 724 must read 22, without decimals.
  std::ofstream(script) << "import csv,sys\n"
                           "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',newline=''),delimiter='\\t'))\n"
                           "assert rows[0]==['Time','Room temp\\u00b0','Setpoint'],rows[0]\n"
                           "body=rows[1:]\n"
                           "assert len(body)==725,len(body)\n"
                           "assert all(r[2]=='' and r[1]=='21.5' for r in body[:720])\n"
                           "assert all(r[2]=='22' for r in body[720:])\n";
  // The single quotes keep a path with blanks in one argument. A failed assert makes Python exit
  // with a nonzero status, which the check on std::system catches.
  const std::string command = "python3 '" + script.string() + "' '" + (dir / "Values.txt").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  fs::remove_all(dir);
}

TEST(ChartExport, AFailedWriteNamesTheFileAndKeepsTheOldOne) {
  ChartFixture f;
  const fs::path dir = testing::TempDir();
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("a"), 0));
  f.Ticks(3);
  const fs::path target = dir / "old.txt";
  std::ofstream(target) << "old contents";
  fs::create_directories(dir / "old.txt.new");  // the new file cannot be made
  // Pausing beforehand shows that a failed export restores the earlier state instead of simply
  // resuming the chart.
  f.chart->SetPauseMode(true);
  f.chart->ExportToFile(target.string());
  EXPECT_EQ(readAll(target), "old contents");
  ASSERT_EQ(f.host.errors.size(), 1u);
  EXPECT_NE(f.host.errors[0].find(target.string()), std::string::npos);
  EXPECT_TRUE(f.chart->Paused());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Here the folder itself does not exist. The count going from 1 to 2 shows one message for each
  // failed export.
  f.chart->ExportToFile((dir / "missing" / "x.txt").string());
  EXPECT_EQ(f.host.errors.size(), 2u);
  fs::remove_all(dir);
}

TEST(ChartExport, AskExportFileKeepsTheNameAsChosen) {
  ChartFixture f;
  struct Case {
    std::optional<std::string> chosen;
    bool ok;
    std::string path;
  };
  // The cases in turn: a name without an extension gets .txt, blanks are trimmed while a capital
  // .TXT counts as an extension, another extension stays, and no choice returns false with the
  // path left empty.
  const Case cases[] = {{"/tmp/Plant/Room", true, "/tmp/Plant/Room.txt"},
                        {" /tmp/Plant/DATA.TXT ", true, "/tmp/Plant/DATA.TXT"},
                        {"/tmp/Plant/data.csv", true, "/tmp/Plant/data.csv"},
                        {std::nullopt, false, ""}};
  for (const auto& c : cases) {
    f.host.chosen = c.chosen;
    std::string path;
    EXPECT_EQ(RealTimeChart::AskExportFile(f.chart.get(), path), c.ok);
    EXPECT_EQ(path, c.path);
  }
}

// Stands in for the chart's owner. It counts the calls and, on close, takes the chart out of the
// manager's list; browsing adds no curve, so a test adds its own.
struct Client : RTCClient {
  void OnRTCClose(FormRealTimeChart* rtc) override {
    ++closes;
    TesRTCMgr::RemoveChart(rtc);
  }
  void OnRTCBrowse(FormRealTimeChart*) override { ++browses; }
  int closes = 0, browses = 0;
};

TEST(ChartManager, ClosesEveryChartAndForgetsAClosedOne) {
  // Qt needs its application object before any widget is made, and this test creates its charts
  // without the fixture.
  testing::app();
  testing::ScriptedHost host;
  SetChartHost(&host);
  Client client;
  FormRealTimeChart* a = TesRTCMgr::NewChart();
  FormRealTimeChart* b = TesRTCMgr::NewChart();
  FormRealTimeChart* c = TesRTCMgr::NewChart();
  for (auto* chart : {a, b, c}) chart->OpenChart(&client, nullptr);
  ASSERT_EQ(TesRTCMgr::Charts().size(), 3u);
  auto signal = std::make_shared<testing::ScriptedSignal>("s");
  ASSERT_TRUE(b->AddSignal(signal, 0));
  // The id is taken while the chart is open, since the checks after the close must not go through
  // `b`.
  const uintptr_t id = b->ChartId();
  // Calling the timer callback directly gives exactly one sample without waiting for a real timer.
  RealTimeChart::OnChartTimer(id, 0, 0, nullptr);
  EXPECT_EQ(signal->reads, 1);
  // The close box.
  b->close();
  EXPECT_EQ(client.closes, 1);
  EXPECT_EQ(TesRTCMgr::Charts().size(), 2u);
  EXPECT_EQ(FormRealTimeChart::FromId(id), nullptr);
  // Its late timer callback does nothing.
  RealTimeChart::OnChartTimer(id, 0, 0, nullptr);
  EXPECT_EQ(signal->reads, 1);
  // One close came from `b` and two come from `a` and `c`, so the total of 3 also shows that `b`
  // is not closed twice.
  TesRTCMgr::CloseAllCharts();
  EXPECT_TRUE(TesRTCMgr::Charts().empty());
  EXPECT_EQ(client.closes, 3);
  // Objects given to deleteLater wait for an event loop, and none runs here. Delivering the
  // deletions now lets them finish while the host and the client still exist.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  SetChartHost(nullptr);
}

TEST(ChartToolbar, AddAsksTheClientAndRemoveAllAsksFirst) {
  ChartFixture f;
  Client client;
  f.chart->OpenChart(&client, nullptr);
  f.chart->Button("ADD")->trigger();
  EXPECT_EQ(client.browses, 1);
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("a"), 0));
  // Curves added by the browser show in the toolbar after the ADD click.
  f.chart->UpdateToolbar();
  // The same action is triggered twice: with No the curve must stay, with Yes the list is emptied.
  f.host.yes = false;
  f.chart->Button("REMOVE_ALL")->trigger();
  ASSERT_EQ(f.host.questions.size(), 1u);
  EXPECT_EQ(f.host.questions.back(), "Remove all curves?");
  EXPECT_EQ(f.chart->Curves().size(), 1u);
  f.host.yes = true;
  f.chart->Button("REMOVE_ALL")->trigger();
  EXPECT_TRUE(f.chart->Curves().empty());
  EXPECT_FALSE(f.chart->Button("EXPORT")->isEnabled());
  f.chart->Button("PAUSE")->trigger();
  EXPECT_TRUE(f.chart->Paused());
  f.chart->close();
  EXPECT_EQ(client.closes, 1);
}

TEST(ChartLegend, DeleteAsksWithTheCurveAndRemovesOnYes) {
  ChartFixture f;
  f.chart->show();
  QTreeWidget& list = legend(*f.chart);
  // With an empty legend there is nothing to delete, so no question may be asked.
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_TRUE(f.host.questions.empty());
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("a"), 0));
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("b"), 0));
  // The key acts on the current item, here the curve added first.
  list.setCurrentItem(list.topLevelItem(0));
  QTest::keyClick(&list, Qt::Key_Delete);
  ASSERT_EQ(f.host.questions.size(), 1u);
  EXPECT_EQ(f.host.questions[0], "Remove the curve a?");
  ASSERT_EQ(f.chart->Curves().size(), 1u);
  EXPECT_EQ(f.chart->Curves()[0]->Signal->Label(), "b");
}

TEST(ChartOptions, OnlyWhatChangedMoves) {
  ChartFixture f;
  f.chart->SetLeftScale(-5, 40);
  f.chart->SetRightScale(-5, 105);
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("a"), 0));
  // Narrows only the time axis. CanZoomOut then tells whether the options dialog went Home: true
  // means the zoom survived, false means it was reset.
  auto zoom = [&] {
    AxesState z = f.chart->Plot().axes;
    z.time.max -= 0.001;
    f.chart->Plot().ZoomTo(z);
  };
  // Nothing changed: no Home, so the zoom stays.
  zoom();
  whenShown<FormRTCOptions>([](FormRTCOptions& d) { click(d, "OKButton"); });
  f.chart->ShowOptions();
  EXPECT_TRUE(f.chart->Plot().CanZoomOut());
  // Only the right maximum: Home, then the right axis alone.
  whenShown<FormRTCOptions>([](FormRTCOptions& d) {
    d.findChild<QLineEdit*>("RightMaxText")->setText("120");
    click(d, "OKButton");
  });
  f.chart->ShowOptions();
  EXPECT_FALSE(f.chart->Plot().CanZoomOut());
  EXPECT_EQ(f.chart->RightMax(), 120);
  // The right axis takes the new maximum and keeps its minimum, while the left axis stays at -5 to
  // 40.
  EXPECT_EQ(f.chart->Plot().axes.right, (AxisRange{-5, 120}));
  EXPECT_EQ(f.chart->Plot().axes.left, (AxisRange{-5, 40}));
  // A left minimum that is no number keeps its value; Cancel changes nothing.
  whenShown<FormRTCOptions>([](FormRTCOptions& d) {
    d.findChild<QLineEdit*>("LeftMinText")->setText("abc");
    d.findChild<QComboBox*>("IntervalCombo")->setCurrentIndex(0);
    click(d, "OKButton");
  });
  f.chart->ShowOptions();
  EXPECT_EQ(f.chart->LeftMin(), -5);
  // The first interval is 60 seconds, and the span is kept in days. The valid interval is applied
  // although the left minimum in the same dialog was rejected.
  EXPECT_NEAR(f.chart->Span(), 60 / kSecondsPerDay, 1e-12);
  EXPECT_EQ(f.chart->findChild<QComboBox*>("IntervalCombo")->currentIndex(), 0);
  // Escape rejects the dialog, so the typed 99 is dropped and the maximum stays 40.
  whenShown<FormRTCOptions>([](FormRTCOptions& d) {
    d.findChild<QLineEdit*>("LeftMaxText")->setText("99");
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  f.chart->ShowOptions();
  EXPECT_EQ(f.chart->LeftMax(), 40);
}

TEST(ChartProperties, TheOtherSideMovesTheCurve) {
  ChartFixture f;
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("a"), 0));
  QTreeWidget& list = legend(*f.chart);
  list.setCurrentItem(list.topLevelItem(0));
  // Axis 0 must show as the left option. After OK the curve reports axis 1 and the legend's second
  // column follows.
  whenShown<FormRTCProps>([](FormRTCProps& d) {
    EXPECT_TRUE(d.findChild<QRadioButton*>("LeftOption")->isChecked());
    d.findChild<QRadioButton*>("RightOption")->setChecked(true);
    click(d, "OKButton");
  });
  f.chart->ShowCurveProperties();
  EXPECT_EQ(f.chart->Plot().Find("a")->Axis(), 1);
  EXPECT_EQ(list.topLevelItem(0)->text(1), "Right");
}

// One folder with five variables, one more than the chart accepts, and a controller node without
// children. GetText echoes its number, so the window title shows which text was asked for.
struct Tree : SignalTreeSource {
  std::vector<SignalNode> BuildSignalTree() override {
    SignalNode folder{SignalNode::Kind::Folder, "Live values", "", "", {}};
    // The unit is written as two literals because a hex escape takes in every hex digit after it,
    // and C is one.
    for (int i = 1; i <= 5; ++i)
      folder.children.push_back({SignalNode::Kind::Variable,
                                 "AI" + std::to_string(i) + " Room temperature",
                                 "QLive.AI" + std::to_string(i),
                                 "\xB0"
                                 "C",
                                 {}});
    SignalNode controller{SignalNode::Kind::Controller, "Controller", "", "", {}};
    return {folder, controller};
  }
  std::string GetText(int number) override { return "text " + std::to_string(number); }
};

TEST(ChartBrowser, AddsFourOfFiveAndEachSignalOnce) {
  ChartFixture f;
  Tree tree;
  // The source has to be in place before BuildTree asks it for the nodes.
  SetSignalTreeSource(&tree);
  FormRTCBrowser browser(f.chart.get());
  browser.RTC = f.chart.get();
  browser.BuildTree();
  QTreeWidget& list = browser.ParamList();
  EXPECT_EQ(browser.windowTitle(), "text 890");
  QTreeWidgetItem* folder = list.topLevelItem(0);
  // A folder is no signal, so inserting it adds nothing.
  list.setCurrentItem(folder);
  browser.Insert();
  EXPECT_TRUE(f.chart->Curves().empty());
  list.setCurrentItem(folder->child(0));
  browser.Insert();
  // The second insert of the same signal must leave a single curve.
  browser.Insert();
  EXPECT_EQ(f.chart->Curves().size(), 1u);
  // AI2 to AI4 fill the chart up to four curves. AI5 is then turned away without an error or a
  // question.
  for (int i = 1; i < 5; ++i) {
    list.setCurrentItem(folder->child(i));
    browser.findChild<QPushButton*>("InsertButton")->click();
  }
  ASSERT_EQ(f.chart->Curves().size(), 4u);
  EXPECT_EQ(f.chart->Curves()[0]->Signal->Label(), "AI1 Room temperature");
  EXPECT_TRUE(f.host.errors.empty());
  EXPECT_TRUE(f.host.questions.empty());
  SetSignalTreeSource(nullptr);
}

// Answers each read with `next`, or fails while it is empty, and records the name and flags it was
// given.
struct Reader : ChartVarReader {
  bool ReadVarByName(const std::string& name, Variant& value, uint32_t inFlags) override {
    names.push_back(name);
    flags = inFlags;
    if (!next) return false;
    value = *next;
    return true;
  }
  std::optional<Variant> next;
  std::vector<std::string> names;
  uint32_t flags = 0;
};

TEST(TesRTCSignal, ReadsTheVariableWithoutAMessage) {
  Reader reader;
  SetChartVarReader(&reader);
  auto signal = TesRTCMgr::NewSignal("Fan", "QLive.Fan", "");
  double value = 7;
  reader.next = Variant(true);
  EXPECT_TRUE(signal->Sample(value));
  EXPECT_EQ(value, 1.0);
  // `value` still holds 1.0 from the read before, so 0.0 proves that false is written too.
  reader.next = Variant(false);
  EXPECT_TRUE(signal->Sample(value));
  EXPECT_EQ(value, 0.0);
  reader.next = Variant(int16_t(-12));
  EXPECT_TRUE(signal->Sample(value));
  EXPECT_EQ(value, -12.0);
  reader.next.reset();
  // None of the reads gave 7, so finding it afterwards shows that a failed sample leaves the
  // caller's value alone.
  value = 7;
  EXPECT_FALSE(signal->Sample(value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(reader.names.back(), "QLive.Fan");
  EXPECT_EQ(reader.flags, 0x80000000u);
  SetChartVarReader(nullptr);
}

TEST(ChartWindow, SpringsBackToItsLoadSizeAndShowsItsCurves) {
  ChartFixture f;
  f.chart->SetLeftScale(-5, 40);
  f.chart->SetRightScale(-5, 105);
  f.chart->OpenChart(nullptr, nullptr);
  const QSize loaded = f.chart->size();
  auto room = f.Signal("Room temperature", 21.0);
  auto setpoint = f.Signal("Setpoint", 22.0);
  auto valve = f.Signal("Heating valve", 35.0);
  ASSERT_TRUE(f.chart->AddSignal(room, 0));
  ASSERT_TRUE(f.chart->AddSignal(setpoint, 0));
  ASSERT_TRUE(f.chart->AddSignal(valve, 1));
  for (int i = 0; i < 100; ++i) {
    // The room stays between 20 and 22 and the valve between 15 and 55, so both curves fit the
    // scales set above.
    room->current = 21.0 + std::sin(i / 10.0);
    valve->current = 35.0 + 20 * std::cos(i / 15.0);
    f.chart->HandleTimerTick();
  }
  f.chart->resize(200, 150);
  // The window returns to its size through events, which have to be processed before the
  // comparison.
  QApplication::processEvents();
  EXPECT_EQ(f.chart->size(), loaded);
  // Saving an image does not create missing folders, so the folder is made first.
  QDir().mkpath(VEK_SCREENSHOT_DIR);
  EXPECT_TRUE(f.chart->grab().save(QString(VEK_SCREENSHOT_DIR) + "/real_time_chart.png"));
}

}  // namespace
}  // namespace vek::halda::chart
