// The session context as the loaders see it: their session (state, messages, questions through
// the handler chain), the phase checks' session, the controller facts' session and the code
// files' site, with the one ControllerFacts of the session object behind the books.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "controller_facts.h"
#include "vekload/code_file_image.h"
#include "vekload/dpac_image.h"
#include "vekload/phase_checks.h"

namespace vek::load {

class CClientContext;

/// The request client of a context, whichever it uses at the moment of the call.
class CContextRequestClient : public RequestClient {
 public:
  explicit CContextRequestClient(CClientContext& context) : context_(context) {}
  uint64_t NowMs() override;
  RequestOutcome Synch(const uint8_t* request, int length, uint8_t tries, uint16_t capacity, uint32_t flags,
                       const char* description) override;
  uint32_t Allocate() override;
  bool Start(uint32_t block, const uint8_t* request, int length, uint8_t tries, uint32_t flags, const char* description,
             uint32_t port) override;
  bool Poll(uint32_t block) override;
  void Idle() override;
  RequestOutcome Read(uint32_t block, uint16_t capacity) override;
  void Free(uint32_t block) override;

 private:
  CClientContext& context_;
};

class CLoadSite : public PhaseCheckSession, public FactsSession, public SourceSite {
 public:
  explicit CLoadSite(CClientContext& context);

  ControllerFacts& facts() { return facts_; }
  RequestClient& client() { return client_; }

  // ---- state
  bool Cancelled() const override;
  /// The session's Cancel: every job's converter is cancelled.
  void Cancel() override;
  uint32_t Route() const override;
  bool CleanLoad() const override;
  uint8_t ModulePla() const override;
  uint8_t ModuleEla() const override;
  bool VisibleWindow() const override;

  // ---- messages and questions
  std::string Message(uint32_t n) override;
  void PutError(const std::string& text, uint32_t attribute) override;
  void PutInfo(const std::string& text) override;
  /// Through the handler chain: the attached error handler, else the message-box provider.
  int AskUser(const std::string& text, const std::string& caption, uint32_t type) override;
  std::string ModuleAddressText() override;

  // ---- books and facts
  bool IsDPacCompiled(uint8_t pla, uint8_t ela, uint8_t number) override;
  bool IsTaskCompiled(uint8_t pla, uint8_t ela, uint8_t number) override;
  bool IsNumberChecked(uint8_t pla, uint8_t ela, uint8_t n) override;
  void MarkNumberChecked(uint8_t pla, uint8_t ela, uint8_t n) override;
  bool& VerifiedFlag(uint8_t pla, uint8_t ela, uint32_t first, uint32_t second) override;
  int KindByte(uint8_t pla, uint8_t ela) override;
  void CancelIfModule(uint8_t pla, uint8_t ela) override;
  void AskRetryModule(uint8_t pla, uint8_t ela) override;
  void ReportStillRunning(uint8_t pla, uint8_t ela, int n) override;
  void RegisterLoadedTask(bool ok, int pages, uint8_t pla, uint8_t ela) override;
  void RegisterLoadedDPac(bool ok, int pages, uint8_t pla, uint8_t ela) override;
  int RegisterLoadedText(bool ok, uint8_t pla, uint8_t ela) override;

  // ---- the phase checks' part
  std::array<float, 19>& PhaseWeights() override;
  float& Progress() override;
  float& CurrentPhaseWeight() override;
  float& TextLoadWeight() override;
  std::map<int, float>& DPacLoadWeights() override;
  std::map<int, float>& TaskLoadWeights() override;
  bool ForeignTargets() const override;
  const std::map<int, int>& CompiledDPacs() const override;
  const std::map<int, int>& CompiledTasks() const override;
  int ModuleTextSize() const override;
  int CompileFailures() const override;
  int CompiledImages() const override;
  int CompiledSize() const override;
  int JobCount() const override;
  std::string QueryVersionText(uint8_t pla, uint8_t ela) override;
  int DPacLoadSize(uint8_t pla, uint8_t ela, int pages) override;
  int TaskLoadSize(uint8_t pla, uint8_t ela, int pages) override;
  std::string ModelName(const std::string& model) override;
  void SetState(int state) override;
  void ClearDataFileCache() override;
  void SetLine(const std::string& line) override;
  void SetFile(const std::string& file) override;
  void RunJobsPhase(int n) override;

  // ---- the code files' part
  std::optional<int> GetRegisteredLn(const std::string& file) override;
  /// The catalogue text with its placeholders, through PutError with its category.
  void Report(const CodeFileMessage& message) override;
  std::string DisplayName(const std::string& file) override;
  void RegisterCompiledTask(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number) override;
  void RegisterCompiledDPac(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number) override;
  void AddProgress(float share) override;

  // ---- the source converters' part
  bool ResolveAddressKeyword(const std::string& expression, int16_t& value) override;
  void WriteListLine(const std::string& line) override;
  IIntpError* IntpErrorHandler() override;
  std::string ComputerName() override;
  void RegisterCompiledText(bool ok, bool load, int size, uint8_t pla, uint8_t ela) override;

 private:
  CClientContext& context_;
  CContextRequestClient client_;
  ControllerFacts facts_;
};

}  // namespace vek::load
