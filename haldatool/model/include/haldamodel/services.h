// What the model asks of the rest of HaldaTool: numbered texts and the number of decimals, the
// message box, name resolution and the function manager. The application installs its own at
// start-up; tests install fakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::halda {

/// Numbered texts of "Prod:\Texts\Halda Tool" and the display settings.
class ToolTexts {
 public:
  virtual ~ToolTexts() = default;
  virtual std::string GetText(int number) = 0;
  /// Decimals of the display form of reals (default 2).
  virtual int16_t GetNoOfDecimals() = 0;
  /// `text` with each tag of `pairs` (tag, value, tag, value ...) replaced in order by its value:
  /// exact substrings, replacements not scanned again for the same tag; an odd count changes
  /// nothing.
  virtual std::string ReplaceTags(const std::string& text, const std::vector<std::string>& pairs);
};

/// The plain message box of the tool.
class MessageShower {
 public:
  virtual ~MessageShower() = default;
  virtual void ShowMessage(const std::string& text) = 0;
};

/// Where a controller variable lies.
struct VarAddress {
  int16_t pla = 0, ela = 0, segment = 0;
  int32_t cell = 0;
  int16_t dataType = 0, dataClass = 0;
};

/// The module project's name resolution: a variable name without module to its address.
class NameResolver {
 public:
  virtual ~NameResolver() = default;
  virtual bool NameToAddr(const std::string& name, VarAddress& out) = 0;
};

/// Whether a function code is in use with the present I/O configuration.
class FunctionManager {
 public:
  virtual ~FunctionManager() = default;
  virtual bool IsFuncActive(int16_t functionCode) = 0;
};

struct ModelServices {
  ToolTexts* texts = nullptr;
  MessageShower* messages = nullptr;
  NameResolver* names = nullptr;
  FunctionManager* functions = nullptr;
};

/// Installs the services; the caller keeps them alive while the model is used. A service left
/// null gets its stand-in: empty texts with 2 decimals, messages through the message system as a
/// plain box, no name resolved, every function in use.
void SetModelServices(const ModelServices& services);

ToolTexts& Texts();
MessageShower& Messages();
NameResolver& Names();
FunctionManager& Functions();

/// Text `number` with its placeholders replaced.
std::string TextWith(int number, const std::vector<std::string>& pairs);

}  // namespace vek::halda
