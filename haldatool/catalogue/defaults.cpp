// The defaults a document takes from the program packages of its controller program.
#include <cmath>
#include <optional>

#include "haldacatalogue/hal_tables.h"
#include "haldamodel/services.h"

namespace vek::halda {

namespace {

constexpr const char* kInvalidDefault = "Invalid default value";

/// A number text of the packages as a 16-bit word (words above 32767 wrap as the controller
/// keeps them); none when the text is no number.
std::optional<int16_t> word(const std::string& text) {
  const std::optional<double> v = readDouble(text, Separator::Point);
  if (!v) return std::nullopt;
  const double r = roundHalfEven(*v, 0);
  if (r < -32768 || r > 65535) return std::nullopt;
  return int16_t(uint16_t(int32_t(r) & 0xFFFF));
}

}  // namespace

void HalTables::LoadDefaults(TesTool& tool) {
  DefaultSource* source = host_.defaults;
  if (source) {
    source->Open((host_.GetModuleLibrary ? host_.GetModuleLibrary() : std::string()) + "\\");
    auto fromPackages = [&](int first, int last) {
      for (int n = first; n <= last; ++n) {
        const std::shared_ptr<TesParam> p = tool.GetParam(n);
        if (p->GetName().empty() || !p->IsSupported()) continue;
        if (!p->SetDefValAsStr(source->GetDefaultValue(p->GetName(), p->GetDataClass())))
          Messages().ShowMessage(kInvalidDefault);
      }
    };
    fromPackages(0, 703);
    for (int n = 704; n <= 712; ++n) {
      const std::shared_ptr<TesParam> p = tool.GetParam(n);
      if (!p->IsSupported()) continue;
      const std::optional<int16_t> fn1 =
          word(source->GetDefaultValue("AlaList.Posts(" + std::to_string(n - 703) + ").FN1", 3));
      // Bits 2 and 3 of the alarm point's word hold its class counted downwards.
      if (!fn1 || !p->SetDefValAsStr(std::to_string(3 - (*fn1 & 12) / 4))) Messages().ShowMessage(kInvalidDefault);
    }
    fromPackages(666, 685);

    CfgVersion v;
    int16_t* fields[] = {&v.major, &v.minor, &v.branch, &v.number};
    const char* names[] = {"HaldaVerMajor", "HaldaVerMinor", "HaldaVerBranch", "HaldaRevision"};
    for (int i = 0; i < 4; ++i) *fields[i] = word(source->GetDefaultValue(names[i], 1)).value_or(0);
    if (host_.SetCfgVersion) host_.SetCfgVersion(v);
  }

  tool.GetParam(343)->DefValue = Variant(int16_t(254));
  tool.GetParam(344)->DefValue = Variant(int16_t(30));
  if (source) source->Close();
}

}  // namespace vek::halda
