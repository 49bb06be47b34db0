// Which parameters and metrics a configuration has, by controller model and version, and the
// menu states that follow the model.
#include <optional>
#include <utility>
#include <vector>

#include "haldacatalogue/hal_tables.h"
#include "model_rules.h"

namespace vek::halda {

namespace {

using rules::Case;
using rules::ModelB;

/// Parameter numbers, ranges written as pairs.
struct Numbers {
  // Both ends belong to the span, so a single number is written twice, as in {15, 15}.
  std::vector<std::pair<int, int>> spans;
  Numbers(std::initializer_list<std::pair<int, int>> s) : spans(s) {}
};

using Rule = bool (*)(const Case&);

// One rule for a group of parameters. SetSupport applies the rows from top to bottom, so a number
// entered in two rows would keep the result of the later one; a number in no row is left
// untouched.
struct SupportRow {
  Numbers numbers;
  Rule supported;
};

// Narrower than between(ModelB(12), ModelB(22)), which other rows use: the models after ModelB(17)
// and before ModelB(22) are left out.
bool b12to17or22(const Case& c) { return c.between(ModelB(12), ModelB(17)) || c.is({ModelB(22)}); }

// Built on the first call and kept. The lambdas capture nothing, which is what lets them convert
// to the plain function pointer Rule; whatever a rule needs has to come in through Case.
const std::vector<SupportRow>& supportRows() {
  static const std::vector<SupportRow> rows = {
      {{{15, 15},
        {30, 30},
        {52, 52},
        {62, 62},
        {65, 67},
        {71, 73},
        {250, 255},
        {341, 342},
        {345, 345},
        {347, 347},
        {375, 380},
        {455, 455},
        {457, 460},
        {463, 463},
        {466, 468},
        {550, 694},
        {704, 712}},
       [](const Case& c) { return c.seriesC(); }},
      {{{256, 257}, {493, 494}}, [](const Case& c) { return c.seriesA() || c.seriesB(); }},
      {{{16, 17}, {63, 63}}, [](const Case& c) { return c.seriesB(); }},
      {{{92, 93}, {100, 105}, {113, 115}, {454, 454}}, [](const Case& c) { return c.seriesB() || c.seriesC(); }},
      {{{5, 5}, {53, 53}},
       [](const Case& c) {
         // The A models are listed singly, so ModelA(2) has neither 5 nor 53.
         return c.is({rules::ModelA(1), rules::ModelA(3), rules::ModelA(4)}) || c.seriesB();
       }},
      {{{451, 452}},
       [](const Case& c) {
         return c.is({rules::ModelA(1), rules::ModelA(3), rules::ModelA(4)}) || c.seriesB() || c.seriesC();
       }},
      {{{497, 505}, {507, 508}}, [](const Case& c) { return c.is({ModelB(15)}); }},
      {{{68, 70}, {464, 465}, {472, 473}}, [](const Case& c) { return (c.from(2) && b12to17or22(c)) || c.seriesC(); }},
      {{{74, 76}}, [](const Case& c) { return c.from(4) && b12to17or22(c); }},
      {{{18, 18}}, [](const Case& c) { return c.from(2) && c.between(ModelB(12), ModelB(22)); }},
      {{{515, 516}}, [](const Case& c) { return c.from(4) && c.between(ModelB(12), ModelB(22)); }},
      {{{94, 94}, {246, 246}, {523, 523}}, [](const Case& c) { return c.from(4) && c.seriesB(); }},
      {{{475, 476}},
       [](const Case& c) {
         // ModelB(1) and ModelB(4) have these from 1.2, the rest of series B from 1.4. At 1.3 the
         // level is 13: from(2) holds, from(4) does not.
         return (c.from(4) && c.seriesB()) || (c.from(2) && c.is({ModelB(1), ModelB(4)}));
       }},
      {{{227, 227}},
       [](const Case& c) {
         // ModelB(14) comes one minor version ahead of the range it also belongs to.
         return (c.from(3) && c.is({ModelB(14)})) || (c.from(4) && c.between(ModelB(12), ModelB(22)));
       }},
      {{{245, 245}}, [](const Case& c) { return c.from(1); }},
      {{{469, 469}}, [](const Case& c) { return c.from(1) && (c.seriesB() || c.seriesC()); }},
      {{{111, 112}, {116, 116}}, [](const Case& c) { return c.from(0) && (c.seriesB() || c.seriesC()); }},
      {{{470, 470}}, [](const Case& c) { return c.from(2) && (c.between(ModelB(12), ModelB(15)) || c.seriesC()); }},
      {{{471, 471}},
       [](const Case& c) {
         // Two stages: at 1.2 only ModelB(12) to ModelB(15) and series C, from 1.4 on all of
         // series B and C.
         return (c.from(2) && (c.between(ModelB(12), ModelB(15)) || c.seriesC())) ||
                (c.from(4) && (c.seriesB() || c.seriesC()));
       }},
      {{{479, 483}, {495, 496}}, [](const Case& c) { return c.from(3) && c.is({ModelB(14)}); }},
      {{{120, 121}, {484, 485}, {488, 492}}, [](const Case& c) { return c.from(0) && c.seriesA(); }},
      {{{509, 509}}, [](const Case& c) { return c.from(1) && c.seriesA(); }},
      {{{486, 486}},
       [](const Case& c) {
         return (c.from(4) && c.is({ModelB(4), ModelB(6), ModelB(9)})) || (c.from(0) && c.seriesA());
       }},
      {{{487, 487}},
       [](const Case& c) {
         return c.from(0) && c.is({rules::ModelA(1), rules::ModelA(2)});
       }},
      {{{517, 518}}, [](const Case& c) { return c.from(4) && c.between(ModelB(1), ModelB(20)); }},
      {{{510, 514}},
       [](const Case& c) {
         return (c.from(2) && c.seriesA()) || (c.from(4) && (c.between(ModelB(8), ModelB(10)) || b12to17or22(c)));
       }},
      {{{519, 520}},
       [](const Case& c) { return (c.from(2) && c.seriesA()) || (c.from(4) && (c.seriesA() || c.seriesB())); }},
      {{{506, 506}},
       [](const Case& c) { return c.is({ModelB(15)}) || (c.between(ModelB(16), ModelB(20)) && c.numberTest(4, 0)); }},
      {{{474, 474}, {477, 478}}, [](const Case& c) { return c.is({ModelB(13)}) && c.numberTest(3, 2); }},
  };
  return rows;
}

/// The model a document is made for: parameter 340's current value.
int32_t currentModel(TesTool& tool) {
  // The value may hold no number; the model is then 0 and goes through the same rules as any other
  // code. A fraction is cut off by the cast.
  const std::optional<double> v = tool.GetParam(340)->Value.number();
  return v ? int32_t(*v) : 0;
}

}  // namespace

// Works from the model and version as they are at the call, so it has to run again after either
// changes. It sets support flags first, then the policies that depend on parameter 479, then the
// menus.
void HalTables::SetSupport(TesTool& tool) {
  const Case c{currentModel(tool), version()};
  // The first entry tells whether the tables are built; the lines below dereference their entries
  // without a further test.
  if (!metrics_[0]) BuildMetrics(tool);

  for (const SupportRow& row : supportRows()) {
    // The flag is written when false as well, so a parameter supported under the previous model is
    // switched off again.
    const bool flag = row.supported(c);
    for (const auto& [lo, hi] : row.numbers.spans)
      for (int n = lo; n <= hi; ++n) tool.GetParam(n)->SetSupported(flag);
  }

  const bool bOrC = c.seriesB() || c.seriesC();
  stateMetrics_[7]->SetSupported(bOrC);
  metrics_[9]->SetSupported(bOrC);
  // Exactly one of state metrics 9 and 10 is supported at a time: 9 up to 1.1, 10 from 1.2 on.
  stateMetrics_[9]->SetSupported(c.below(2));
  stateMetrics_[10]->SetSupported(c.from(2));
  // The same condition as the row of parameters 479 to 483, so these two metrics come and go with
  // them.
  const bool damper = c.from(3) && c.is({ModelB(14)});
  metrics_[6]->SetSupported(damper);
  metrics_[10]->SetSupported(damper);

  const std::shared_ptr<TesParam> table = tool.GetParam(479);
  // The two policies overlap at 6: with parameter 479 at 5 only the second holds, at 6 both, at 7
  // only the first. Each policy object is shared by everything it is set on.
  const auto from6 = HalTool::NewStdPolicy(table, kOpGreaterOrEqual, Variant(int16_t(6)));
  for (int n : {6, 10}) metrics_[size_t(n)]->SetApplicPolicy(from6);
  const auto below7 = HalTool::NewStdPolicy(table, kOpLess, Variant(int16_t(7)));
  for (int n : {410, 411, 111, 112, 113, 114, 115, 116}) tool.GetParam(n)->SetApplicPolicy(below7);
  for (int n : {3, 9}) metrics_[size_t(n)]->SetApplicPolicy(below7);
  for (int n : {5, 9, 10}) stateMetrics_[size_t(n)]->SetApplicPolicy(below7);
  pidMetrics_[3]->SetApplicPolicy(below7);

  // The host may leave a callback unset, and calling an empty std::function throws, hence the
  // tests.
  if (host_.EnableMenuItem) {
    host_.EnableMenuItem("TOOLS", "RELOAD_MODULE", c.seriesC());
    host_.EnableMenuItem("TOOLS", "SET_MOD_DATE_TIME", c.seriesC());
  }
  if (host_.ShowMenuItem) {
    // A host without IsVEKMode counts as not being in that mode, so the four items are shown.
    const bool shown = !(host_.IsVEKMode && host_.IsVEKMode());
    host_.ShowMenuItem("TOOLS", "COM_SETTINGS", shown);
    host_.ShowMenuItem("TOOLS", "CHANGE_ADDR", shown);
    host_.ShowMenuItem("FILE", "OPEN", shown);
    host_.ShowMenuItem("FILE", "NEW", shown);
  }
}

}  // namespace vek::halda
