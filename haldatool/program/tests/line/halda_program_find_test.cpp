// HaldaTool's search for controllers against VEKcom32 and the simulated Halda controller at
// 12:7: Search For Modules in the Tools menu opens the search window, whose search finds the
// controller through the collective address 255:31 and lists it under its own address with its
// model's name, and probes no other address after that.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "haldaui/com_dialogs.h"
#include "program_line_fixture.h"

using namespace vek::halda;

namespace {

using vek::halda::testing::HaldaProgramLine;
using vek::halda::testing::waitFor;

/// "PLA:ELA" of a logged request's first two bytes.
std::string addressOf(const vek::testkit::LoggedRequest& request) {
  return std::to_string(std::stoi(request.hex.substr(0, 2), nullptr, 16)) + ":" +
         std::to_string(std::stoi(request.hex.substr(3, 2), nullptr, 16));
}

/// What the search window showed once its search had ended.
struct Found {
  bool shown = false;
  std::vector<std::vector<std::string>> rows;
  std::string label;
  bool closeEnabledWhileSearching = true;
};

TEST_F(HaldaProgramLine, SearchForModulesFindsTheControllerThroughTheCollectiveAddress) {
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  const size_t before = vek::testkit::loggedRequestsIn(log).size();
  Found found;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* search = qobject_cast<FormSearchModules*>(w);
      if (!search || !search->isVisible()) continue;
      found.shown = true;
      auto* close = search->findChild<QPushButton*>(QStringLiteral("CloseButton"));
      // The search runs inside the click; while it runs the window cannot be closed.
      QTimer::singleShot(0, [&found, search, close] {
        if (search->Searching()) found.closeEnabledWhileSearching = close->isEnabled();
      });
      search->findChild<QPushButton*>(QStringLiteral("ActionButton"))->click();
      auto* list = search->findChild<QTreeWidget*>(QStringLiteral("ParamList"));
      for (int r = 0; r < list->topLevelItemCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < list->columnCount(); ++c) row.push_back(ansi(list->topLevelItem(r)->text(c)));
        found.rows.push_back(row);
      }
      found.label = ansi(search->findChild<QLabel*>(QStringLiteral("ParamListLabel"))->text());
      close->click();
    }
  });
  QAction* item = window.Item("TOOLS", "FIND_MODULES");
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  ASSERT_TRUE(found.shown);
  EXPECT_FALSE(found.closeEnabledWhileSearching);

  // One row: the controller under its own address, with its model's name and, for a model
  // that runs no Halda program, no version.
  ASSERT_EQ(found.rows.size(), 1u);
  EXPECT_EQ(found.rows[0][0], "12");
  EXPECT_EQ(found.rows[0][1], "7");
  EXPECT_EQ(found.rows[0][2], "Halda 6811");  // the name in its model file
  EXPECT_EQ(found.rows[0][3], "-");
  EXPECT_EQ(found.label, program->Tool().GetText(645));

  // The single addresses 254:30 and 254:254 stay silent and 255:31 answers its poll and the
  // reads of the address it reports; after that only the controller's own address is asked (its
  // model, segment 241 cell 36), and neither 255:30 nor any address of the scan is.
  const std::vector<vek::testkit::LoggedRequest> all = vek::testkit::loggedRequestsIn(log);
  std::vector<std::string> probed;
  size_t lastCollective = 0;
  for (size_t i = before; i < all.size(); ++i) {
    if (addressOf(all[i]) == "12:7") continue;
    const std::string seen = addressOf(all[i]) + (all[i].answered ? " answered" : " silent");
    if (probed.empty() || probed.back() != seen) probed.push_back(seen);
    lastCollective = i;
  }
  EXPECT_EQ(probed, (std::vector<std::string>{"254:30 silent", "254:254 silent", "255:31 answered"}));
  ASSERT_GT(lastCollective, before);
  EXPECT_EQ(all[lastCollective].hex, "ff 1f 07 f1 00");  // cell 0 read last: the PLA
  bool model = false;
  for (size_t i = lastCollective + 1; i < all.size(); ++i) model = model || all[i].hex == "0c 07 08 f1 24";
  EXPECT_TRUE(model);
  for (const auto& box : boxes.shown()) ADD_FAILURE() << "message box: " << box.text;
}

}  // namespace
