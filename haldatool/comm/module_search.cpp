// The search for the controllers on the current communication port.
#include "haldacomm/module_search.h"

#include "haldacomm/model_codes.h"
#include "haldacomm/module_cls.h"
#include "haldamodel/param_types.h"
#include "haldamodel/services.h"
#include "toolcommon/wrappers.h"

namespace vek::halda {

namespace {

// Finds controllers by polling addresses and lists those that answer and tell their model. Search
// tries four fixed addresses first and sweeps the whole range only when none of them gives a row.
// Probe and AskAddress do the polling and both end in AddModule, which fills Rows and calls OnRow.
std::string text(int number) { return Texts().GetText(number); }

}  // namespace

void ModuleSearch::label(const std::string& t) {
  if (OnLabel) OnLabel(t);
}

void ModuleSearch::pump() {
  if (Pump) Pump();
}

void ModuleSearch::Search() {
  stop_ = false;
  Rows.clear();
  // The first hit skips the remaining tries. The comma operator lets pump run between them without
  // changing the result.
  const bool found =
      Probe(254, 30) || (pump(), Probe(254, 254)) || (pump(), AskAddress(255, 31)) || (pump(), AskAddress(255, 30));
  if (!found) {
    pump();
    // Covers 255 times 254, or 64770, addresses. A hit does not end the sweep, so several
    // controllers can be listed.
    for (int ela = 1; ela <= 255; ++ela) {
      for (int pla = 1; pla <= 254; ++pla) {
        Probe(int16_t(pla), int16_t(ela));
        pump();
        if (stop_) {
          label(text(645));
          return;
        }
      }
    }
  }
  label(text(645));
}

bool ModuleSearch::Probe(int16_t pla, int16_t ela) {
  label(Texts().ReplaceTags(text(644), {"@PLA", std::to_string(pla), "@ELA", std::to_string(ela)}));
  if (!ModuleCls::Poll(pla, ela)) return false;
  return AddModule(pla, ela);
}

bool ModuleSearch::AskAddress(int16_t pla, int16_t ela) {
  label(Texts().ReplaceTags(text(644), {"@PLA", std::to_string(pla), "@ELA", std::to_string(ela)}));
  if (!ModuleCls::Poll(pla, ela)) return false;
  // The polled address is not the one to list: the controller's own PLA and ELA are read from
  // system cells 0 and 1.
  int16_t ownEla = 0, ownPla = 0;
  if (!ModuleCls::ReadSystemByte(pla, ela, 1, ownEla) || !ModuleCls::ReadSystemByte(pla, ela, 0, ownPla)) return false;
  return AddModule(ownPla, ownEla);
}

bool ModuleSearch::AddModule(int16_t pla, int16_t ela) {
  int16_t model = 0;
  if (!ModuleCls::ReadModel(pla, ela, model)) return false;
  Row row{pla, ela,
          toolcommon::toAnsi(toolcommon::VEKlibDLL::ModelNumberToName(toolcommon::fromAnsi(std::to_string(model)))),
          "-"};
  int16_t software = 0;
  // Only a special model with the required software is named by its hardware id and shown with a
  // version; others keep the name from the model number and "-".
  if (ModuleCls::IsSpecialModel(model) && ModuleCls::ReadSoftware(pla, ela, software, 0x80000000u) &&
      software == ReqTesSw) {
    int16_t hardware = 0;
    if (!ModuleCls::ReadHardware(pla, ela, hardware)) hardware = 0;
    row.model = ModelName(hardware);
    std::string version;
    if (ModuleCls::GetVersionText(pla, ela, version)) row.version = version;
  }
  Rows.push_back(row);
  if (OnRow) OnRow(Rows.back());
  return true;
}

std::string ModuleSearch::ModelName(int16_t hardwareId) {
  const std::vector<std::string> names = SplitAtBackslash(text(205));
  // Ids and names are matched by position, so text 205 has to follow the order of kAll. Without a
  // match the number itself is shown.
  for (size_t i = 0; i < ModelCodes::kAll.size() && i < names.size(); ++i)
    if (ModelCodes::kAll[i] == hardwareId) return names[i];
  return std::to_string(hardwareId);
}

}  // namespace vek::halda
