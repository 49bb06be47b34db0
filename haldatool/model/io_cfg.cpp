// The I/O configuration category: counts by model, function parameters by position, connection
// tests, and the category's section, synchronisation and printout.
#include "haldamodel/io_cfg.h"

#include <initializer_list>

#include "haldamodel/model_access.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"
#include "haldamodel/synch_cfg.h"
#include "vekglib/messages.h"

namespace vek::halda {

namespace {

/// Catalogue parameter 340.
constexpr int kParamModel = 340;
/// The highest catalogue number a position walk may reach: the function parameters end there.
constexpr int kLastWalkParam = 23;
/// The job's rights level while the category adds its parameters.
constexpr int16_t kSynchRights = 1;

/// The catalogue parameter of a walk, asserting when the walk strays past the function parameters.
std::shared_ptr<TesParam> walkParam(int number) {
  // Positions counted on from a kind's first number can run beyond the function parameters, so the
  // walks of the connection tests pass through here. `GetAi` and its siblings, and the counter
  // input in `IsConnectedToAnyDi`, ask the catalogue directly and are not checked.
  if (number > kLastWalkParam)
    VEKmsgAssert(("IoCfg: a connection test reads catalogue parameter " + std::to_string(number)).c_str(), 0);
  return TheModel().GetParam(number);
}

// A parameter that is absent, not a number or outside 16 bits reads as 0, the value `IsAiUsed`
// takes for an unused input. A caller that must tell "absent" from "unused" cannot use this.
int16_t valueOf(const std::shared_ptr<TesParam>& p) {
  if (!p) return 0;
  return toInteger(p->Value).value_or(int16_t(0));
}

/// A universal output's value standing for a digital-output function.
bool uoMatchesDo(int position, int16_t v, int16_t c) {
  // Position 2 has its own table: values 1 and 6 answer code 4, value 3 answers code 7, and value
  // 6 also answers code 2. One output can therefore match two codes.
  if (position == 2) return (c == 4 && (v == 1 || v == 6)) || (c == 7 && v == 3) || (c == 2 && v == 6);
  // At the other positions value 1 answers code 5 and value 2 answers code 6; the limit on `c`
  // keeps further values from matching.
  return (c == 5 || c == 6) && c == v + 4;
}

/// A universal output's value standing for an analogue-output function.
bool uoMatchesAo(int position, int16_t v, int16_t c) {
  // Position 2 again differs: values 2 and 4 both answer code 4, and no other code matches there.
  if (position == 2) return c == 4 && (v == 2 || v == 4);
  // Elsewhere the code is the value less 2, so value 3 answers code 1.
  return c == v - 2;
}

}  // namespace

bool ModelIsOneOf(int32_t model, std::initializer_list<int32_t> codes) {
  for (int32_t c : codes)
    if (c == model) return true;
  return false;
}

// The rest of the category takes its loops, group rows and live metrics from this table, so a
// wrong count shows up in all of them. The braces fill `IoCounts` by position, in the order of the
// column heads. Model 6203, for example, gives one AI, one DI, one UI, two AO and three DO. No row
// has more than one universal input or one counter input.
IoCounts IoCfg::CountsOf(int32_t m) {
  //                      AI DI CI UI AO DO UO
  if (ModelIsOneOf(m, {6801, 6802, 6811, 6812, 6821, 6822})) return {2, 3, 1, 0, 0, 8, 0};
  if (ModelIsOneOf(m, {6803, 6804, 6813, 6814, 6823, 6824})) return {2, 3, 1, 0, 2, 5, 0};
  if (ModelIsOneOf(m, {6201, 6204})) return {1, 1, 0, 1, 0, 5, 0};
  if (ModelIsOneOf(m, {6202, 6205})) return {1, 1, 0, 0, 0, 5, 0};
  if (m == 6203) return {1, 1, 0, 1, 2, 3, 0};
  if (ModelIsOneOf(m, {6301, 6302, 6303, 6308})) return {1, 2, 0, 1, 0, 1, 2};
  if (ModelIsOneOf(m, {6304, 6306, 6309})) return {1, 2, 0, 1, 0, 4, 2};
  if (ModelIsOneOf(m, {6305, 6307, 6310, 6311})) return {1, 2, 0, 1, 0, 5, 0};
  // These are the rows without a universal input and with two analogue inputs below the 6800
  // models; 6331 stands outside the range and is named separately.
  if ((m >= 6312 && m <= 6317) || m == 6331) return {2, 2, 0, 0, 0, 0, 3};
  if (ModelIsOneOf(m, {6321, 6322, 6323, 6330})) return {1, 2, 0, 1, 0, 0, 3};
  // Any model not matched above gets the counts of 6301. That includes 0, which `CurrentModel`
  // returns when the model parameter is absent, so callers never see an all-zero set.
  return {1, 2, 0, 1, 0, 1, 2};
}

bool IoCfg::HasDoNcNo(int32_t model) { return ModelIsOneOf(model, {6201, 6202, 6204, 6205}); }

// Read from the catalogue at each call and not kept, so a changed model takes effect with the next
// count, list build or printout.
int16_t IoCfg::CurrentModel() { return ParamAsInt(kParamModel); }

// The label is fetched once here and later heads the printout in `PrintCfg`, so this must run
// before printing.
void IoCfg::Init(int16_t image) {
  label_ = Texts().GetText(kTextLabel);
  image_ = image;
}

int16_t IoCfg::GetAiCount() { return CountsOf(CurrentModel()).ai; }
int16_t IoCfg::GetDiCount() { return CountsOf(CurrentModel()).di; }
int16_t IoCfg::GetCiCount() { return CountsOf(CurrentModel()).ci; }
int16_t IoCfg::GetUiCount() { return CountsOf(CurrentModel()).ui; }
int16_t IoCfg::GetAoCount() { return CountsOf(CurrentModel()).ao; }
int16_t IoCfg::GetDoCount() { return CountsOf(CurrentModel()).dout; }
int16_t IoCfg::GetUoCount() { return CountsOf(CurrentModel()).uo; }

// The index is zero-based and not compared with the model's count; an index too large simply names
// a later catalogue number. The caller keeps it in range and must expect a null pointer.
std::shared_ptr<TesParam> IoCfg::GetAi(int16_t index) { return TheModel().GetParam(kFirstAi + index); }
std::shared_ptr<TesParam> IoCfg::GetDi(int16_t index) { return TheModel().GetParam(kFirstDi + index); }
std::shared_ptr<TesParam> IoCfg::GetCi(int16_t index) { return TheModel().GetParam(kFirstCi + index); }
std::shared_ptr<TesParam> IoCfg::GetUi(int16_t index) { return TheModel().GetParam(kFirstUi + index); }
std::shared_ptr<TesParam> IoCfg::GetAo(int16_t index) { return TheModel().GetParam(kFirstAo + index); }
std::shared_ptr<TesParam> IoCfg::GetDo(int16_t index) { return TheModel().GetParam(kFirstDo + index); }
std::shared_ptr<TesParam> IoCfg::GetUo(int16_t index) { return TheModel().GetParam(kFirstUo + index); }

bool IoCfg::IsConnectedToAnyAi(int16_t cfgCode) {
  const IoCounts n = CountsOf(CurrentModel());
  // Analogue and universal inputs are walked separately, each from its own first catalogue number;
  // the first match ends the search.
  for (int p = 0; p < n.ai; ++p)
    if (valueOf(walkParam(kFirstAi + p)) == cfgCode) return true;
  for (int p = 0; p < n.ui; ++p)
    if (valueOf(walkParam(kFirstUi + p)) == cfgCode) return true;
  return false;
}

bool IoCfg::IsConnectedToAnyDi(int16_t cfgCode) {
  const IoCounts n = CountsOf(CurrentModel());
  for (int p = 0; p < n.di + n.ui; ++p)
    if (valueOf(walkParam(kFirstDi + p)) == cfgCode) return true;
  // The counter input has its own catalogue number and is tested only on models that have one.
  // Since the table never counts more than one, the first number is enough.
  return n.ci > 0 && valueOf(TheModel().GetParam(kFirstCi)) == cfgCode;
}

namespace {

/// An output walk: the kind's parameters from `first`, then the universal outputs, `walk` of each.
template <class UoMatch>
bool outputConnected(int first, int walk, int16_t cfgCode, UoMatch uoMatches) {
  for (int p = 0; p < walk; ++p)
    if (valueOf(walkParam(first + p)) == cfgCode) return true;
  // The position goes to the matcher along with the value because position 2 follows another
  // table. On model 6312 the digital walk is 0 + 3 = 3 long, so positions 0, 1 and 2 are tried.
  for (int p = 0; p < walk; ++p)
    if (uoMatches(p, valueOf(walkParam(IoCfg::kFirstUo + p)), cfgCode)) return true;
  return false;
}

}  // namespace

bool IoCfg::IsConnectedToAnyDo(int16_t cfgCode) {
  const IoCounts n = CountsOf(CurrentModel());
  return outputConnected(kFirstDo, n.dout + n.uo, cfgCode, uoMatchesDo);
}

bool IoCfg::IsConnectedToAnyAo(int16_t cfgCode) {
  const IoCounts n = CountsOf(CurrentModel());
  return outputConnected(kFirstAo, n.ao + n.uo, cfgCode, uoMatchesAo);
}

bool IoCfg::IsConnectedToAi(int16_t cfgCode, int16_t aiIndex) {
  const IoCounts n = CountsOf(CurrentModel());
  // An index out of range answers false before the catalogue is read, so it cannot hit a parameter
  // of another kind.
  if (aiIndex < 0 || aiIndex >= n.ai + n.ui) return false;
  return valueOf(GetAi(aiIndex)) == cfgCode;
}

bool IoCfg::IsAiUsed(int16_t aiIndex) {
  const IoCounts n = CountsOf(CurrentModel());
  if (aiIndex < 0 || aiIndex >= n.ai + n.ui) return false;
  // Zero means no function is assigned; an absent parameter counts as unused too, because
  // `valueOf` turns it into 0.
  return valueOf(GetAi(aiIndex)) != 0;
}

// ---- clear, section

void IoCfg::ClearConfig(bool) {
  // The range is fixed and does not depend on the model, so parameters the current model does not
  // show are cleared as well. The method's own argument is ignored; each parameter is told `true`.
  for (int n = 0; n <= 22; ++n)
    if (auto p = TheModel().GetParam(n)) p->ClearConfig(true);
}

const std::vector<int>& IoCfg::SectionParams() {
  // Built at the first call and kept for the life of the program, so the returned reference stays
  // valid. The list holds 19 + 7 = 26 numbers, and their order is the order in which keys are
  // written to the section.
  static const std::vector<int> numbers = [] {
    std::vector<int> v;
    for (int n = 0; n <= 18; ++n) v.push_back(n);
    for (int n : {30, 50, 51, 52, 53, 490, 491}) v.push_back(n);
    return v;
  }();
  return numbers;
}

namespace {

// Looked up anew for each read or save, since the catalogue may lack some of the numbers; those
// are left out instead of being passed on as null.
TesSub::ParamList sectionParams() {
  TesSub::ParamList params;
  for (int n : IoCfg::SectionParams())
    if (auto p = TheModel().GetParam(n)) params.push_back(p);
  return params;
}

}  // namespace

// A document without this section leaves the parameters as they are, while a section without one
// of the keys sets that parameter to its default. The category has no child objects, hence the
// empty list.
void IoCfg::ReadConfig(VEKINTPHANDLE hIntp) { TesSub::ReadOwnSection(hIntp, kSection, sectionParams(), {}); }

void IoCfg::SaveConfig(VEKINTPHANDLE hIntp) { TesSub::SaveOwnSection(hIntp, kSection, sectionParams(), {}); }

// ---- synchronisation

namespace {

/// Catalogue numbers of the positions 0 to `count` - 1 of a kind.
std::vector<int> positions(int first, int count) {
  // A count of 0 gives an empty list, which is how kinds the model lacks drop out of the job.
  std::vector<int> numbers;
  for (int p = 0; p < count; ++p) numbers.push_back(first + p);
  return numbers;
}

/// The NC/NO selection of each digital input, then of each universal input.
std::vector<int> diNcNoParams(const IoCounts& n) {
  std::vector<int> numbers;
  // Digital inputs take consecutive numbers, the universal input a single fixed one. Model 6301
  // with two DI and one UI gives `kFirstDiNcNo`, `kFirstDiNcNo` + 1 and `kUiNcNo`.
  for (int i = 0; i < n.di + n.ui; ++i) numbers.push_back(i < n.di ? IoCfg::kFirstDiNcNo + i : IoCfg::kUiNcNo);
  return numbers;
}

std::vector<int> doNcNoParams() {
  if (!IoCfg::HasDoNcNo(IoCfg::CurrentModel())) return {};
  return {IoCfg::kDo4NcNo, IoCfg::kDo5NcNo};
}

/// Adds the parameters at the category's rights level, then puts the job's level back.
void synchNumbers(SynchCfgMgr& mgr, const std::vector<int>& numbers) {
  // The setter returns the level in force before. A return added between here and the second call
  // would leave level 1 for whatever joins the job next.
  const int16_t before = mgr.SetReqAccessRights(kSynchRights);
  for (int n : numbers)
    if (auto param = TheModel().GetParam(n)) param->SynchCfg(mgr, {});
  mgr.SetReqAccessRights(before);
}

}  // namespace

// Each kind has its own method so that the property list can run the job for a single group, while
// `SynchCfg` chains them all.
void IoCfg::SynchAi(SynchCfgMgr& mgr) { synchNumbers(mgr, positions(kFirstAi, GetAiCount())); }
void IoCfg::SynchDi(SynchCfgMgr& mgr) { synchNumbers(mgr, positions(kFirstDi, GetDiCount())); }
void IoCfg::SynchCi(SynchCfgMgr& mgr) { synchNumbers(mgr, positions(kFirstCi, GetCiCount())); }
void IoCfg::SynchUi(SynchCfgMgr& mgr) { synchNumbers(mgr, positions(kFirstUi, GetUiCount())); }
void IoCfg::SynchDiNcNo(SynchCfgMgr& mgr) { synchNumbers(mgr, diNcNoParams(CountsOf(CurrentModel()))); }
void IoCfg::SynchDoNcNo(SynchCfgMgr& mgr) { synchNumbers(mgr, doNcNoParams()); }
void IoCfg::SynchAo(SynchCfgMgr& mgr) { synchNumbers(mgr, positions(kFirstAo, GetAoCount())); }
void IoCfg::SynchDo(SynchCfgMgr& mgr) { synchNumbers(mgr, positions(kFirstDo, GetDoCount())); }
void IoCfg::SynchUo(SynchCfgMgr& mgr) { synchNumbers(mgr, positions(kFirstUo, GetUoCount())); }

// Parameters join the job in this order. The filter is not used: the model alone decides what
// takes part.
void IoCfg::SynchCfg(SynchCfgMgr& mgr, const std::string&) {
  SynchAi(mgr);
  SynchDi(mgr);
  SynchCi(mgr);
  SynchUi(mgr);
  SynchDiNcNo(mgr);
  SynchDoNcNo(mgr);
  SynchAo(mgr);
  SynchDo(mgr);
  SynchUo(mgr);
}

// ---- printout

namespace {

void printNumbers(PrintGroup& grp, int heading, const std::vector<int>& numbers) {
  // The subgroup is added before the numbers are walked, so a kind without positions still adds
  // its heading.
  std::shared_ptr<PrintGroup> sub = grp.AddGroup(Texts().GetText(heading));
  for (int n : numbers)
    if (auto param = TheModel().GetParam(n)) param->PrintCfg(*sub, {});
}

}  // namespace

void IoCfg::PrintAi(PrintGroup& grp) { printNumbers(grp, kTextAi, positions(kFirstAi, GetAiCount())); }
void IoCfg::PrintDi(PrintGroup& grp) { printNumbers(grp, kTextDi, positions(kFirstDi, GetDiCount())); }
// The counter input is headed like the digital inputs, in whose group the property list also shows
// it.
void IoCfg::PrintCi(PrintGroup& grp) { printNumbers(grp, kTextDi, positions(kFirstCi, GetCiCount())); }
void IoCfg::PrintUi(PrintGroup& grp) { printNumbers(grp, kTextUi, positions(kFirstUi, GetUiCount())); }
void IoCfg::PrintDiNcNo(PrintGroup& grp) { printNumbers(grp, kTextDiNcNo, diNcNoParams(CountsOf(CurrentModel()))); }
void IoCfg::PrintDoNcNo(PrintGroup& grp) { printNumbers(grp, kTextDoNcNo, doNcNoParams()); }
void IoCfg::PrintAo(PrintGroup& grp) { printNumbers(grp, kTextAo, positions(kFirstAo, GetAoCount())); }
void IoCfg::PrintDo(PrintGroup& grp) { printNumbers(grp, kTextDo, positions(kFirstDo, GetDoCount())); }
void IoCfg::PrintUo(PrintGroup& grp) { printNumbers(grp, kTextUo, positions(kFirstUo, GetUoCount())); }

void IoCfg::PrintCfg(PrintGroup& grp, const std::string&) {
  // The groups below hang under one group with the label from `Init`, not directly under the
  // caller's group.
  std::shared_ptr<PrintGroup> group = grp.AddGroup(label_);
  PrintAi(*group);
  PrintDi(*group);
  PrintCi(*group);
  PrintUi(*group);
  PrintDiNcNo(*group);
  PrintDoNcNo(*group);
  PrintAo(*group);
  PrintDo(*group);
  PrintUo(*group);
}

}  // namespace vek::halda
