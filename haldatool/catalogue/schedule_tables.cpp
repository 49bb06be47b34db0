// The controller set with its room controller, the time groups and the holidays, each built once
// at start-up and registered in the model collection under its key.
#include "haldacatalogue/hal_tables.h"
#include "haldamodel/controllers.h"
#include "haldamodel/holidays.h"
#include "haldamodel/schedules.h"

namespace vek::halda {

namespace {

// The same value as kTextRoom, but a different kind of number: this one goes to Init of the time
// groups and holidays, that one to GetText, so the two must stay separate constants.
constexpr int16_t kFuncTimeSchedules = 300;
constexpr int16_t kFuncTimegroup2 = 211;
constexpr int kTextRoom = 300;

}  // namespace

// Builds a set with a single controller, ROOM. Measured values, outputs and parameters are fetched
// from the tables and the tool by number and shared, not created here.
void HalTables::BuildControllers(TesTool& tool) {
  auto set = std::make_shared<ControllerSet>();
  set->Init();
  enum Table { Measurement, State, Output };
  // The same number stands for another metric in each table: kSystem has both {Measurement, 3} and
  // {State, 3}, which go to GetMetric(3) and GetStateMetric(3).
  const auto metric = [this](Table t, int n) {
    return t == Measurement ? GetMetric(n) : t == State ? GetStateMetric(n) : GetPidMetric(n);
  };
  static const struct {
    Table table;
    int n;
  } kSystem[] = {{Measurement, 2}, {State, 6},       {Measurement, 1}, {Measurement, 3},  {State, 7},
                 {State, 8},       {State, 9},       {State, 10},      {State, 3},        {State, 11},
                 {State, 12},      {Measurement, 4}, {Measurement, 5}, {Measurement, 10}, {Measurement, 6},
                 {Measurement, 7}, {Measurement, 8}};
  for (const auto& m : kSystem) set->AddSysMetric(metric(m.table, m.n));
  // Registered before the room exists; the collection and this function share one object, so the
  // controller added at the end is in the registered set too.
  tool.GetModelCollection().Add(set, "ControllerSet");

  auto room = std::make_shared<Controller>();
  room->Init("ROOM", tool.GetText(kTextRoom), 0);
  static const struct {
    Table table;
    int n;
  } kActuals[] = {{State, 5}, {State, 4}, {Measurement, 0}, {Output, 3}, {Measurement, 9}};
  for (const auto& m : kActuals) room->AddActual(metric(m.table, m.n));
  for (int n : {0, 1, 2}) room->AddOutput(GetPidMetric(n));
  // Written out one by one because the order is not ascending: 113 and 116 come last.
  for (int n : {111, 112, 488, 509, 114, 115, 120, 121, 485, 484, 517, 518, 113, 116})
    room->AddUserParam(tool.GetParam(n));
  for (int n : {410, 411}) room->AddServiceParam(tool.GetParam(n));
  set->AddController(room);
}

void HalTables::BuildTimegroups(TesTool& tool) {
  auto set = std::make_shared<TimegroupSet>();
  set->Init();
  tool.GetModelCollection().Add(set, "TimegroupSet");
  for (int16_t id = 0; id < 3; ++id) {
    auto tg = std::make_shared<Timegroup>();
    // Groups 0 and 1 get function 300, group 2 gets 211.
    tg->Init(id, id == 2 ? kFuncTimegroup2 : kFuncTimeSchedules);
    set->AddTimegroup(tg);
  }
}

void HalTables::BuildHolidays(TesTool& tool) {
  auto set = std::make_shared<HolidaySet>();
  set->Init();
  tool.GetModelCollection().Add(set, "HolidaySet");
  for (int16_t id = 0; id < HolidaySet::kMaxHolidays; ++id) {
    auto h = std::make_shared<Holiday>();
    h->Init(id, kFuncTimeSchedules);
    set->AddHoliday(h);
  }
}

}  // namespace vek::halda
