// What the task converter's tests share: a load session in this process over a module folder
// and a scripted controller 1:2 (version 2.8-1-21, kind 1), the converter's record kept after
// its compile, and the session's error reports with their context lines.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "catalogue.h"
#include "job.h"
#include "task_conv.h"
#include "tests/session_fixture.h"
#include "vekload/request_client.h"

namespace vek::load::testing {

/// One report of the session: the context line in force, the text and its attribute.
struct Report {
  std::string line;
  std::string text;
  uint32_t attribute;
  std::string file;  ///< the file shown with the report
};

/// An error handler that keeps every report with the context line set before it.
class RecordingHandler : public COutputHandler {
 public:
  explicit RecordingHandler(std::vector<Report>& reports) : reports_(reports) {}
  void SetFile(const std::string& name, CJobProfile*) override { file_ = name; }
  void SetLine(const std::string& text) override { line_ = text; }
  void PutError(const std::string& text, uint32_t attribute) override {
    reports_.push_back({line_, text, attribute, file_});
  }
  void PutInfo(const std::string&) override {}

 private:
  std::vector<Report>& reports_;
  std::string line_;
  std::string file_;
};

/// What a compile left: the task record without its header, the export list, the debug lines and
/// the job's switches after the compile.
struct Compiled {
  TaskImageRecord image;
  std::string debugLines;
  bool load = false;
  bool ran = false;
};

inline Compiled& lastCompiled() {
  static Compiled kept;
  return kept;
}

/// The task converter with its record kept after phase 1.
class KeptTaskConv : public CTaskConv {
 public:
  using CTaskConv::CTaskConv;
  /// Called before the requirement check of phase 2 with the compiled record.
  static std::function<void(TaskImageRecord&)>& beforeCheck() {
    static std::function<void(TaskImageRecord&)> hook;
    return hook;
  }
  /// Called after the declaration sections were read, while the symbol tables hold them.
  static std::function<void(CTaskConv&)>& afterDeclarations() {
    static std::function<void(CTaskConv&)> hook;
    return hook;
  }
  void ReadDeclarations() override {
    CTaskConv::ReadDeclarations();
    if (afterDeclarations()) afterDeclarations()(*this);
  }
  bool RunPhase(int n) override {
    if (n == 2 && beforeCheck()) beforeCheck()(image());
    const bool result = CTaskConv::RunPhase(n);
    if (n == 1) {
      Compiled& kept = lastCompiled();
      TaskImageRecord& from = image();
      kept.image.pla = from.pla, kept.image.ela = from.ela, kept.image.taskNumber = from.taskNumber;
      kept.image.declaredPla = from.declaredPla, kept.image.declaredEla = from.declaredEla;
      kept.image.library = from.library, kept.image.fastCycle = from.fastCycle, kept.image.cycle = from.cycle;
      kept.image.priority = from.priority, kept.image.rcln = from.rcln, kept.image.zeroAreaSize = from.zeroAreaSize;
      kept.image.codeSize = from.codeSize, kept.image.image = from.image, kept.image.flags = from.flags;
      kept.image.blockCount = from.blockCount, kept.image.error = from.error;
      kept.image.checksumOffset = from.checksumOffset;
      kept.image.localTable = from.localTable, kept.image.localTableLength = from.localTableLength;
      kept.image.localTypes = from.localTypes, kept.image.apac = from.apac, kept.image.apacCount = from.apacCount;
      kept.image.libraryChecksum = from.libraryChecksum;
      kept.image.libraryChecksumOffset = from.libraryChecksumOffset;
      kept.debugLines = LinePositionText();
      kept.load = profile() && profile()->flag(CJobProfile::Load);
      kept.ran = true;
    }
    return result;
  }
};

inline std::unique_ptr<CConv> keptTaskConverter(const std::string&, const std::string& path, CClientContext*) {
  return std::make_unique<KeptTaskConv>(path);
}

class TaskSession : public ModuleFolder {
 protected:
  using Answer = ScriptedRequestClient::Answer;
  void SetUp() override {
    ModuleFolder::SetUp();
    writeFile(inModule("exists.mod"), "Mod1\r\n1 2\r\n");
    handlers[25] = [](const auto&) {
      const std::string ident = "SIMC 28    ";
      return Answer{0, 0, {ident.begin(), ident.end()}};
    };
    handlers[7] = [this](const auto&) { return Answer{0, 0, {kind}}; };
    handlers[200] = [this](const auto&) {
      if (major == 0) return Answer{0x20, 13, {}};  // a controller whose version cannot be read
      return Answer{0, 0, {2, 0, major, 2, 0, minor, 2, 0, 1, 2, 0, 21}};
    };
    handlers[22] = [](const auto&) { return Answer{0, 0, {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}}; };
    session.quiet();
    // The reports go to the recording handler (with their context lines), not to a window.
    session->put_ShowErrorMessages(-1);
    session->SetVirtualContextHandle(context_);
    session->SetPhaseChecks(true);
    session->SetRequestClient(&client);
    session->AttachErrorHandler(new RecordingHandler(reports));
    saved_ = SetConverterCreator(ConverterRow::TaskSource, &keptTaskConverter);
    lastCompiled() = Compiled();
    KeptTaskConv::beforeCheck() = nullptr;
    KeptTaskConv::afterDeclarations() = nullptr;
  }
  void TearDown() override {
    SetConverterCreator(ConverterRow::TaskSource, saved_);
    session->SetRequestClient(nullptr);
    ModuleFolder::TearDown();
  }

  /// Writes `source` as "Demo.tse" of the module and runs it as one job with `switches`.
  Compiled& compile(const std::string& source, const std::string& switches = "/C") {
    writeFile(inModule("Demo.tse"), source);
    IJob* prototype = nullptr;
    EXPECT_EQ(session->CreateJobProfile(&prototype), VEK_S_OK);
    EXPECT_EQ(static_cast<CJobProfile*>(prototype)->SetSwitchText(switches), VEK_S_OK);
    session.add("Mod:Demo.tse", prototype);
    prototype->Release();
    session->DoJobs();
    return lastCompiled();
  }
  /// A task of the head lines and the code lines.
  static std::string task(const std::string& head, const std::string& code = "") {
    return "{ TASK\r\n" + head + "}\r\n{ CODE\r\n" + code + "}\r\n";
  }
  static std::string head() { return "  Ln = 3\r\n  Priority = 5\r\n  Cycle = 1s\r\n"; }

  /// A catalogue text as a pattern: each placeholder stands for any text.
  static std::regex pattern(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '@') {
        while (i + 1 < text.size() && std::isalnum(static_cast<unsigned char>(text[i + 1]))) ++i;
        out += "[^:,]*";
      } else if (std::strchr(".^$|()[]{}*+?\\", text[i])) {
        out += '\\';
        out += text[i];
      } else {
        out += text[i];
      }
    }
    return std::regex(out);
  }
  /// The error numbers reported, recognised by their texts.
  std::vector<uint32_t> errors(std::initializer_list<uint32_t> among) const {
    std::vector<uint32_t> out;
    for (const Report& r : reports) {
      if (r.attribute != 0) continue;
      for (uint32_t n : among)
        if (std::regex_match(r.text, pattern(GetCatalogueMessage(n)))) out.push_back(n);
    }
    return out;
  }
  bool reportedText(const std::string& text) const {
    for (const Report& r : reports)
      if (r.text == text) return true;
    return false;
  }
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& s : client.seen) {
      std::vector<uint8_t> r = s.request;
      if (r.size() > 20 && r[2] == 140) r.resize(5);
      out.push_back(RequestText(r));
    }
    return out;
  }

  uint8_t kind = 1, major = 2, minor = 80;
  std::vector<Report> reports;
  std::map<uint8_t, std::function<Answer(const std::vector<uint8_t>&)>> handlers;
  ScriptedRequestClient client{[this](const std::vector<uint8_t>& r) {
    const auto it = handlers.find(r.size() > 2 ? r[2] : 0);
    return it == handlers.end() ? Answer{} : it->second(r);
  }};
  Session session;

 private:
  ConverterCreator saved_ = nullptr;
};

}  // namespace vek::load::testing
