// The services the model asks for, and their stand-ins until the application installs its own.
#include "haldamodel/services.h"

#include "vekglib/messages.h"

namespace vek::halda {

namespace {

class NoTexts final : public ToolTexts {
 public:
  std::string GetText(int) override { return {}; }
  int16_t GetNoOfDecimals() override { return 2; }
};

class SystemMessages final : public MessageShower {
 public:
  void ShowMessage(const std::string& text) override { VEKmsgPut(text.c_str(), 0); }
};

class NoNames final : public NameResolver {
 public:
  // Finding no address makes TesParam::Resolve fail, so OpenParam returns false and no parameter
  // gets a type until a resolver is installed.
  bool NameToAddr(const std::string&, VarAddress&) override { return false; }
};

class AllFunctions final : public FunctionManager {
 public:
  bool IsFuncActive(int16_t) override { return true; }
};

NoTexts g_noTexts;
SystemMessages g_systemMessages;
NoNames g_noNames;
AllFunctions g_allFunctions;
ModelServices g_services;

}  // namespace

// The pairs alternate tag and value, and a list of odd length leaves the text unchanged. Later
// pairs also search what earlier ones inserted: "@A" with {"@A", "@B", "@B", "x"} gives "x".
std::string ToolTexts::ReplaceTags(const std::string& text, const std::vector<std::string>& pairs) {
  std::string result = text;
  if (pairs.size() % 2 != 0) return result;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const std::string& tag = pairs[i];
    const std::string& value = pairs[i + 1];
    if (tag.empty()) continue;
    size_t at = 0;
    while ((at = result.find(tag, at)) != std::string::npos) {
      result.replace(at, tag.size(), value);
      // Going on behind the inserted value keeps a value that contains its own tag from being
      // replaced for ever.
      at += value.size();
    }
  }
  return result;
}

void SetModelServices(const ModelServices& services) { g_services = services; }

ToolTexts& Texts() { return g_services.texts ? *g_services.texts : g_noTexts; }
MessageShower& Messages() { return g_services.messages ? *g_services.messages : g_systemMessages; }
NameResolver& Names() { return g_services.names ? *g_services.names : g_noNames; }
FunctionManager& Functions() { return g_services.functions ? *g_services.functions : g_allFunctions; }

std::string TextWith(int number, const std::vector<std::string>& pairs) {
  return Texts().ReplaceTags(Texts().GetText(number), pairs);
}

}  // namespace vek::halda
