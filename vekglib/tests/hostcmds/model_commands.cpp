// Test-host commands on controller models and product descriptions. Names are given in hex, so
// that they may hold blanks and tabs.
#include <string>

#include "testkit/host_commands.h"
#include "vekglib/codepages.h"
#include "vekglib/models.h"

using vek::testkit::fromHex;

namespace {

std::string text(const std::string& hex) {
  const std::vector<unsigned char> bytes = fromHex(hex);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// modelname2number <hex name>
VEK_HOST_COMMAND("modelname2number") { return std::to_string(VEKlibModelNameToNumber(text(args.at(0)).c_str())); }

// modelname2numbers <hex name>: "<result> <model> <sub-model>"
VEK_HOST_COMMAND("modelname2numbers") {
  int32_t model = -7, sub = -7;
  const int32_t result = VEKlibModelNameToNumbers(vek::cp::ansiToWide(text(args.at(0))).c_str(), &model, &sub);
  return std::to_string(result) + " " + std::to_string(model) + " " + std::to_string(sub);
}

// modelnumber2name <hex text>
VEK_HOST_COMMAND("modelnumber2name") { return VEKlibModelNumberToName(text(args.at(0)).c_str()); }

// modelnumbers2name <model> <sub-model>: "<result> [<name>]"
VEK_HOST_COMMAND("modelnumbers2name") {
  BSTR name = nullptr;
  const int32_t result = VEKlibModelNumbersToNameBSTR(std::stoi(args.at(0)), std::stoi(args.at(1)), &name);
  const std::string reply = std::to_string(result) + " [" + vek::cp::wideToAnsi(vek::bstrView(name)) + "]";
  vek::bstrFree(name);
  return reply;
}

// productdescription <key>
VEK_HOST_COMMAND("productdescription") { return VEKlibProductToVersionDescription(args.at(0).c_str()); }
