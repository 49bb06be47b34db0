// The chart browser's tree over the model the tables built: the controllers of the controller
// set, and the configured inputs and outputs standing for the tables' and the I/O set's metrics.
#include "haldacatalogue/signal_model.h"
#include "haldamodel/controllers.h"
#include "haldamodel/io_cfg.h"
#include "haldamodel/io_set.h"
#include "tables_fixture.h"

namespace halda_test {
namespace {

struct RecordingTree : SignalTreeIf {
  void AddItem(const std::string& text, int16_t, int16_t level, const std::string& kind,
               std::shared_ptr<ModelObject> object) override {
    items.push_back(std::to_string(level) + " " + kind + " " + text);
    objects.push_back(std::move(object));
  }
  /// The object of the first item of that text, or null.
  std::shared_ptr<ModelObject> objectOf(const std::string& item) const {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == item) return objects[i];
    return nullptr;
  }
  std::vector<std::string> items;
  std::vector<std::shared_ptr<ModelObject>> objects;
};

class SignalTree : public TablesTest {
 protected:
  SignalTree() { realModel = true; }
  void SetUp() override {
    TablesTest::SetUp();
    CommandServices services = tool.GetCommandServices();
    services.signalModel = &model;
    tool.SetCommandServices(services);
  }
  void TearDown() override {
    tool.SetCommandServices({});
    TablesTest::TearDown();
  }
  std::string item(int n) { return "3 SIGNAL " + p(n)->GetLabel(0) + " - " + p(n)->GetValAsStr(1); }
  ToolSignalModel model{tool, tables};
};

TEST_F(SignalTree, ConfiguredInputsAndOutputsStandForTheirMetrics) {
  document(ModelC(4), V(1, 4));
  auto io = std::dynamic_pointer_cast<IoSet>(tool.GetIoSet());
  ASSERT_TRUE(io);
  // The first analogue input measures metric 2; the second digital input and the first digital
  // output are in use; the rest stay unused.
  for (int n = 0; n <= 22; ++n) p(n)->Value = Variant(int16_t(0));
  p(IoCfg::kFirstAi)->Value = Variant(int16_t(3));
  p(IoCfg::kFirstDi + 1)->Value = Variant(int16_t(1));
  p(IoCfg::kFirstDo)->Value = Variant(int16_t(1));

  RecordingTree tree;
  tool.BuildSignalTree(tree);
  ASSERT_GE(tree.items.size(), 2u);
  EXPECT_EQ(tree.items[0], "0 FOLDER T283");
  EXPECT_EQ(tree.items[1], "1 FOLDER T282");
  EXPECT_EQ(tree.objectOf(item(IoCfg::kFirstAi)), tables.GetMetric(2));
  EXPECT_EQ(tree.objectOf(item(IoCfg::kFirstDi + 1)), io->GetMetric("DI2"));
  EXPECT_EQ(tree.objectOf(item(IoCfg::kFirstDo)), io->GetMetric("DO1"));
  int signals = 0;
  for (const std::string& i : tree.items)
    if (i.rfind("3 SIGNAL ", 0) == 0 && i.find(" - ") != std::string::npos) ++signals;
  EXPECT_EQ(signals, 3);
  EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
}

TEST_F(SignalTree, ApplicableControllersCarryTheirMetrics) {
  document(ModelC(4), V(1, 4));
  const auto set = std::dynamic_pointer_cast<ControllerSet>(tool.GetControllerSet());
  ASSERT_TRUE(set);
  ASSERT_GT(set->GetControllers().Count(), 0u);
  RecordingTree tree;
  tool.BuildSignalTree(tree);
  for (const auto& entry : set->GetControllers()) {
    const auto& c = entry.item;
    const std::shared_ptr<ModelObject> object = tree.objectOf("2 FOLDER " + c->Label);
    if (!c->IsApplicable()) {
      EXPECT_EQ(object, nullptr) << c->Label;
      continue;
    }
    EXPECT_EQ(object, c) << c->Label;
  }
  // The controller set's own applicable metrics come first, right under the controllers' folder.
  for (const auto& m : set->GetMetrics())
    if (m->IsApplicable()) {
      EXPECT_EQ(tree.objectOf("2 SIGNAL " + m->GetLabel()), m) << m->GetLabel();
    }
}

}  // namespace
}  // namespace halda_test
