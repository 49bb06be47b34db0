// A source converter's session for the tests: messages as "#n @key=value ...", list lines and
// current lines kept, address keywords from a table, a job whose switches the test sets.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vekload/dpac_image.h"

namespace vek::load::testing {

// Stands in for everything around a source converter, so a test can run one without a real
// session. The test fills public fields such as the registered number or the keyword table
// beforehand, the converter asks for them through the overrides, and whatever it reports, lists or
// registers is appended to vectors for comparison afterwards. The job class below adds the
// switches, and the free functions build a source, put it on disk and read results back as raw
// bytes.
class RecordingSourceSite : public SourceSite {
 public:
  uint8_t ModulePla() const override { return 1; }
  uint8_t ModuleEla() const override { return 2; }
  std::optional<int> GetRegisteredLn(const std::string&) override { return registeredLn; }
  // Category 2 goes to infos and all other categories to errors, so a test can expect errors to be
  // empty while progress messages still arrive. Message 30001 with @sec set to Text is kept as
  // "#30001 @sec=Text".
  void Report(const CodeFileMessage& m) override {
    std::string text = "#" + std::to_string(m.number);
    for (const auto& [key, value] : m.placeholders) text += " " + key + "=" + value;
    (m.category == 2 ? infos : errors).push_back(text);
  }
  void SetLine(const std::string& line) override { current = line; }
  // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole name comes back.
  std::string DisplayName(const std::string& file) override { return file.substr(file.rfind('/') + 1); }
  void RegisterCompiledTask(bool, bool, int, uint8_t, uint8_t, uint8_t) override {}
  void RegisterCompiledDPac(bool ok, bool load, int size, uint8_t, uint8_t, uint8_t number) override {
    registered.push_back({ok, load, size, number});
  }
  bool ForeignTargets() const override { return false; }
  std::map<int, float>& TaskLoadWeights() override { return taskWeights; }
  std::map<int, float>& DPacLoadWeights() override { return dpacWeights; }
  void AddProgress(float share) override { progress += share; }

  bool ResolveAddressKeyword(const std::string& expression, int16_t& value) override {
    const auto found = keywords.find(expression);
    if (found == keywords.end()) return false;
    value = found->second;
    return true;
  }
  void WriteListLine(const std::string& line) override { list.push_back(line); }
  // Two numbers return texts with placeholders, so that filling them in can be tested; another
  // number such as 9201 shows up in the list as "#9201".
  std::string Message(uint32_t n) override {
    if (n == 25001) return "Data package @dpac, section @type";
    if (n == 25000) return "Converted on @comp at @dt";
    return "#" + std::to_string(n);
  }
  IIntpError* IntpErrorHandler() override { return nullptr; }
  std::string ComputerName() override { return computer; }
  void RegisterCompiledText(bool ok, bool load, int size, uint8_t, uint8_t) override {
    // Texts have no load number; -1 tells their entry from a package's in the shared vector.
    registered.push_back({ok, load, size, -1});
  }
  float& TextLoadWeight() override { return textWeight; }

  struct Registration {
    bool ok, load;
    int size, number;
  };
  std::optional<int> registeredLn;
  std::map<std::string, int16_t> keywords;
  std::vector<std::string> errors, infos, list;
  std::vector<Registration> registered;
  std::string current, computer = "HOST1";
  std::map<int, float> taskWeights, dpacWeights;
  float progress = 0, textWeight = 0;
};

class TestJob : public SourceJob {
 public:
  bool Loads() const override { return load; }
  bool CodeFile() const override { return codeFile; }
  void SetSwitches(const std::string& text) override { switches.push_back(text); }
  bool load = false, codeFile = true;
  std::vector<std::string> switches;
};

inline std::string testRoot() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return root ? root : "/tmp";
}

inline std::string writeSource(const std::string& name, const std::string& text) {
  const std::string path = testRoot() + "/" + name;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned. Binary mode keeps the CR LF ends as given.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// "{ name\r\n" + lines + "}\r\n" with CR LF ends.
inline std::string section(const std::string& name, const std::vector<std::string>& lines) {
  std::string text = "{ " + name + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "}\r\n";
}

}  // namespace vek::load::testing
