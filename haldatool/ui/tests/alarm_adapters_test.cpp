// The model's alarm set as the alarm view lists it: its groups, their points, and each point's
// class read from the catalogue.
#include <gtest/gtest.h>

#include <map>

#include "haldamodel/alarms.h"
#include "haldamodel/model_access.h"
#include "haldamodel/tes_param.h"
#include "haldaui/model_adapters.h"

using namespace vek::halda;

namespace {

// Stands in for the parameter store by registering itself as the global model access. The
// destructor resets that to null, not to an earlier owner, so keep one instance alive at a time
// and create it before anything reads a parameter.
class Catalogue : public ModelAccess {
 public:
  Catalogue() { SetModelAccess(this); }
  ~Catalogue() override { SetModelAccess(nullptr); }
  std::shared_ptr<TesParam> GetParam(int number) override {
    // The lookup inserts a null entry for an unknown number and the next line fills it, so callers
    // never get null and the same number yields the same object each time.
    auto& p = params[number];
    if (!p) p = std::make_shared<TesParam>();
    return p;
  }
  std::map<int, std::shared_ptr<TesParam>> params;
};

TEST(AlarmAdapters, TheSetsGroupsAndPointsComeThroughInOrder) {
  Catalogue catalogue;
  auto set = std::make_shared<AlarmSet>();
  set->Init();
  auto first = std::make_shared<AlarmGroup>();
  first->Init("Room", 300);
  auto second = std::make_shared<AlarmGroup>();
  second->Init("Unit", 300);
  for (int16_t n : {3, 4}) {
    auto alarm = std::make_shared<Alarm>();
    alarm->Init(n);
    first->AddAlarm(alarm);
  }
  auto lone = std::make_shared<Alarm>();
  lone->Init(0);
  second->AddAlarm(lone);
  set->AddAlarmGrp(first);
  set->AddAlarmGrp(second);
  // The class sits at kFirstClassParam plus the alarm number. Alarm 4 therefore reads 2, while
  // alarm 3 has no value set and reads 0.
  catalogue.GetParam(Alarm::kFirstClassParam + 4)->Value = Variant(int16_t(2));

  const auto groups = ViewModel::AlarmGroupsOf(set);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->GetLabel(), "Room");
  EXPECT_EQ(groups[1]->GetLabel(), "Unit");
  const auto points = groups[0]->GetAlarms();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0]->GetLabel(), first->GetAlarm(3)->Label);
  EXPECT_EQ(points[1]->GetClass(), 2);
  EXPECT_EQ(points[0]->GetClass(), 0);
  EXPECT_EQ(groups[1]->GetAlarms().size(), 1u);
  EXPECT_TRUE(ViewModel::AlarmGroupsOf(std::make_shared<AlarmGroup>()).empty());
}

}  // namespace
