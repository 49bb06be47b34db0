// The facts about controllers that a load run asks for once (operating-system version, system
// kind byte) and the books of the run: images compiled for the module controller, counters of
// compiled, failed and loaded images, and the small caches of the image loaders.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "catalogue.h"
#include "vekload/request_client.h"

namespace vek::load {

/// What the controller facts need of their session: its state, its questions and the module
/// controller's address text.
class FactsSession {
 public:
  virtual ~FactsSession() = default;
  virtual bool Cancelled() const = 0;
  virtual void Cancel() = 0;
  virtual uint8_t ModulePla() const = 0;
  virtual uint8_t ModuleEla() const = 0;
  virtual uint32_t Route() const = 0;
  virtual bool VisibleWindow() const = 0;
  /// The text of catalogue message n.
  virtual std::string Message(uint32_t n) = 0;
  virtual void PutError(const std::string& text, uint32_t attribute) = 0;
  virtual int AskUser(const std::string& text, const std::string& caption, uint32_t type) = 0;
  /// The file part of the module folder ("Mod:"), the address text of the module controller.
  virtual std::string ModuleAddressText() = 0;
};

/// Versions compared by major, minor, release and build in turn.
int CompareVersions(const VersionValue& a, const VersionValue& b);

/// Asks controller PLA:ELA for its version and kind with one request block: identification
/// (25), then for versions from 2.6 the kind (7/241/48), then the four version cells (200) for
/// kind 1 and above or the build cell (7/241/41) for kind 0. On failure the version is 0.0.0.0
/// and `status` the first error word shifted left by 8 combined with the second.
bool QueryControllerVersion(RequestClient& client, uint32_t route, uint8_t pla, uint8_t ela, const char* addressText,
                            int32_t* status, int* kind, VersionValue* version);

class ControllerFacts {
 public:
  ControllerFacts(FactsSession& session, RequestClient& client) : session_(session), client_(client) {}

  /// Empties the books and caches at the start of a run; the kind cache stays.
  void StartSession();

  // ---- the image books
  void RegisterCompiledText(bool ok, bool load, int size, uint8_t pla, uint8_t ela);
  void RegisterCompiledDPac(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number);
  void RegisterCompiledTask(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number);
  int RegisterLoadedText(bool ok, uint8_t pla, uint8_t ela);
  void RegisterLoadedDPac(bool ok, int pages, uint8_t pla, uint8_t ela);
  void RegisterLoadedTask(bool ok, int pages, uint8_t pla, uint8_t ela);
  bool IsDPacCompiled(uint8_t pla, uint8_t ela, uint8_t number) const;
  bool IsTaskCompiled(uint8_t pla, uint8_t ela, uint8_t number) const;
  bool IsNumberChecked(uint8_t pla, uint8_t ela, uint8_t n) const;
  void MarkNumberChecked(uint8_t pla, uint8_t ela, uint8_t n);
  /// The module controller's flag of the pair (false when new); else a scratch flag that is
  /// false at every call.
  bool& VerifiedFlag(uint8_t pla, uint8_t ela, uint32_t first, uint32_t second);
  void CancelIfModule(uint8_t pla, uint8_t ela);
  /// With a visible window asks Retry or Cancel (message 1012) and returns on Retry; cancels the
  /// session on Cancel or without a window.
  void AskRetryModule(uint8_t pla, uint8_t ela);

  // ---- controller facts
  VersionValue QueryVersion(uint8_t pla, uint8_t ela);
  int KindByte(uint8_t pla, uint8_t ela);
  int DPacLoadSize(uint8_t pla, uint8_t ela, int pages);
  int TaskLoadSize(uint8_t pla, uint8_t ela, int pages);

  // ---- the counters and maps of the run
  int moduleTextSize = 0, compiledSize = 0, compiledImages = 0, compileFailures = 0;
  int loadedSegments = 0, loadedImages = 0, loadFailures = 0;
  bool foreignTargets = false;
  /// Number to image size in pages, module controller only.
  std::map<int, int> compiledDPacs, compiledTasks;

 private:
  bool isModule(uint8_t pla, uint8_t ela) const { return pla == session_.ModulePla() && ela == session_.ModuleEla(); }
  /// Counts a compiled or failed image; true when it is to be loaded.
  bool countCompiled(bool ok, bool load, int size);
  void registerCompiled(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number,
                        std::map<int, int>& compiled, uint32_t duplicate);
  void registerLoaded(bool ok, int size, uint8_t pla, uint8_t ela);

  FactsSession& session_;
  RequestClient& client_;
  std::map<std::pair<int, int>, VersionValue> versions_;
  std::map<std::pair<int, int>, int16_t> kinds_;
  std::bitset<256> checked_;
  /// Keyed (second, first): ordered by the second word, then the first.
  std::map<std::pair<uint32_t, uint32_t>, bool> verified_;
  bool scratch_ = false;
};

}  // namespace vek::load
