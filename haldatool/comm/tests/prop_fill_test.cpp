// The views' fill operations of a property list, on the list held in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "haldacomm/prop_fill.h"
#include "model_fakes.h"

namespace {

using namespace vek::halda;

// A fixed answer to whether something applies. It serves as the policy of a parameter and as the
// base of a live value, so both kinds can be switched off in the same way.
class Switch : public ApplicIf {
 public:
  explicit Switch(bool on) : on_(on) {}
  bool IsApplicable() override { return on_; }

 private:
  bool on_;
};

/// A live value as the fill sees one.
class LiveValue : public Switch {
 public:
  LiveValue(std::string label, bool applies) : Switch(applies), label_(std::move(label)) {}
  std::string GetLabel() { return label_; }
  // Differs from the label so that a fill that swapped caption and description would be noticed.
  std::string GetDescr() { return label_ + " now"; }

 private:
  std::string label_;
};

class PropFill : public halda_test::ModelTest {
 protected:
  std::shared_ptr<TesParam> param(const std::string& name, bool applies) {
    auto p = openParam(name, kTypeReal, "C");
    // The policy is set only to switch a parameter off. One that applies keeps what openParam gave
    // it, so the usual case is tested without a policy of the test's own.
    if (!applies) p->SetApplicPolicy(std::make_shared<Switch>(false));
    return p;
  }
  MemPropList list;
};

TEST_F(PropFill, LiveValuesThatApplyBecomeReadOnlyRowsInOrder) {
  // The value that does not apply stands in the middle, so leaving it out must also close the gap.
  const std::vector<std::shared_ptr<LiveValue>> vars{std::make_shared<LiveValue>("Room", true),
                                                     std::make_shared<LiveValue>("Hidden", false),
                                                     std::make_shared<LiveValue>("Supply", true)};
  PropList::AddVars(list.Items(), vars);
  ASSERT_EQ(list.Items().Count(), 2);
  for (int i : {1, 2}) {
    auto* row = list.At(i);
    // Row 1 belongs to the first value and row 2 to the third. Rows count from 1, the vector from
    // 0.
    const auto& var = vars[i == 1 ? 0 : 2];
    EXPECT_EQ(row->Kind(), kItemReadOnly);
    EXPECT_EQ(row->Key(), "");
    EXPECT_EQ(row->Caption(), var->GetLabel());
    EXPECT_EQ(row->Description(), var->GetDescr());
    // The tag is the live value itself, which is how a view gets from a row back to its value.
    EXPECT_EQ(row->Tag(), var);
  }
  PropList::AddVars(list.Items(), std::vector<std::shared_ptr<LiveValue>>{});
  // The fill appends and does not clear, so an empty list leaves the two rows standing.
  EXPECT_EQ(list.Items().Count(), 2);
}

TEST_F(PropFill, AGroupHeadsItsParametersAndKeepsThoseThatDoNotApplyDisabled) {
  auto group = std::make_shared<ParamGroup>();
  group->Name = "Temps";
  group->Label = "Temperatures";
  group->AddParam(param("Low", true));
  group->AddParam(param("High", false));
  // The returned heading is the row already in the list, not a copy, and the parameters follow it
  // in the group's order.
  PropItem* heading = PropList::AddParamGroup(list.Items(), group);
  ASSERT_EQ(list.Items().Count(), 3);
  EXPECT_EQ(heading, list.At(1));
  EXPECT_EQ(heading->Kind(), kItemGroup);
  EXPECT_EQ(heading->Key(), "Temps");
  EXPECT_EQ(heading->Caption(), "Temperatures");
  EXPECT_EQ(list.At(1)->Description(), "Temperatures");
  EXPECT_EQ(heading->Tag(), group);
  EXPECT_EQ(list.At(2)->Tag(), group->GetParams()[0]);
  EXPECT_TRUE(list.At(2)->Enabled());
  EXPECT_EQ(list.At(3)->Tag(), group->GetParams()[1]);
  // Within a group a parameter that does not apply still has its row, only disabled. Live values
  // in the same position get no row.
  EXPECT_FALSE(list.At(3)->Enabled());

  // An empty group is its heading alone.
  auto empty = std::make_shared<ParamGroup>();
  empty->Name = "None";
  PropList::AddParamGroup(list.Items(), empty);
  EXPECT_EQ(list.Items().Count(), 4);
}

TEST_F(PropFill, OnlyApplicableParametersLeaveTheOthersOut) {
  const std::vector<std::shared_ptr<TesParam>> params{param("A", false), param("B", true)};
  PropList::AddParams(list.Items(), params, true);
  ASSERT_EQ(list.Items().Count(), 1);
  EXPECT_EQ(list.At(1)->Tag(), params[1]);
  // With false both parameters are added behind the one already there: 1 + 2 = 3.
  PropList::AddParams(list.Items(), params, false);
  EXPECT_EQ(list.Items().Count(), 3);
}

}  // namespace
