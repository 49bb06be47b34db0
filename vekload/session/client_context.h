// The session context: the state of one DoJobs run that every converter, image loader and the
// compiler reach through their thread's context slot.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "global_output_files.h"
#include "handlers.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_error.h"
#include "vekglib/virtual_drives.h"
#include "vekload/request_client.h"

namespace vek::nam {
class VEKnameClient;
}

namespace vek::load {

class CJobProfile;
class CLoadSite;
class ControllerFacts;

/// The number of phases of DoJobs (0 to 19) and of those that carry a weight (0 to 18).
constexpr int kPhaseCount = 20;
constexpr int kWeightedPhases = 19;

/// Case-insensitive order of names (file parts, data-file names).
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

/// A compound variable of the project as the name service gives it, with the moves of its
/// address when one of its index digits goes from 0 to 1 (one step per index position).
struct CompoundVariableAddress {
  int16_t pla = 0, ela = 0, segment = 0, cell = 0;
  /// The type index (0 to 5) and the size in bytes of one value (0, 1, 2, 3 or 4).
  int32_t type = 0, size = 0;
  std::vector<int16_t> plaSteps, elaSteps, segmentSteps, cellSteps;
};

/// The error sink the context hands to every reader of the interpretation library: reports go to
/// the calling thread's session, a reader's position to its current line.
class CIntpErrorHandler : public IIntpError {
 public:
  /// Ignored with bit 31 or 0x20 of `flags`; with 0x02 the session's PutInfo, else its
  /// PutError (text, 0). Returns 1.
  int Report(const char* text, uint32_t flags) override;
  void ReportPosition(const char* text) override { SetLine(std::string(text ? text : "")); }
  void SetLine(const std::string& text);
};

class CClientContext : public CInfoHandlerChain, public CErrorHandlerChain {
 public:
  CClientContext();
  CClientContext(const CClientContext&) = delete;
  CClientContext& operator=(const CClientContext&) = delete;
  ~CClientContext() override;

  /// The session context of the calling thread, null outside DoJobs.
  static CClientContext* GetThreadContextSlot();
  /// Puts `context` (may be null) into the calling thread's slot, as BeginSession does.
  static void SetThreadContextSlot(CClientContext* context);

  // The handler chain. The context's own overrides: SetFile and SetLine keep the headers of the
  // global output files.
  void SetFile(const std::string& name, CJobProfile* profile) override;
  void SetLine(const std::string& text) override;
  /// Like SetFile for a name that is a display name already; the current file stays.
  void SetDisplayFile(const std::string& displayName, CJobProfile* profile);
  using CErrorHandlerChain::Hide;
  using CErrorHandlerChain::Show;
  /// Attaches `handler` as error handler; the context deletes it (and the one before).
  void AttachErrorHandler(IErrorHandler* handler);
  /// Attaches an information handler; `owned` is deleted by the context when replaced or at its end.
  void AttachInfoHandler(IInfoHandler* handler, COutputHandler* owned);

  /// A task on a controller did not stop (the session's answer); the session's Cancel (named
  /// apart from the session interface's Cancel method, whose result is an HRESULT).
  virtual void ReportStillRunning(int pla, int ela, int n) = 0;
  virtual void CancelSession() = 0;
  /// Every job's phase n in order, each followed by the flush of its messages (the phase
  /// checks' repetition of phase 6); the number of jobs. A context without jobs has none.
  virtual void RunJobsPhase(int n);
  virtual int JobCount() const { return 0; }

  /// The loaders' view of this context: their session, the phase checks' and the code files'
  /// site, with the controller facts and books of the run.
  CLoadSite& loadSite() { return *site_; }
  ControllerFacts& facts();
  /// The way to the controllers: the communication client's request API, or the client a test
  /// or a host set (null: the request API again). The caller keeps `client` alive.
  RequestClient& requestClient() { return client_ ? *client_ : vekcom_; }
  void SetRequestClient(RequestClient* client) { client_ = client; }

  /// The path without its virtual context's translation; a path of the module folder loses
  /// "Mod:" and its separator ("Mod:\Heat.dpe" is "Heat.dpe").
  std::string DisplayName(const std::string& path) const;
  /// "reg:x" becomes the registered path of x, or "Mod:x" when none is registered; any other
  /// path stays. True.
  bool ResolveRegisterPath(std::string& path) const;
  /// The load number of a registered file: its switch "Ln" (decimal or 0x-hexadecimal, 0 to 255),
  /// only when `path` is the path registered for its file part.
  bool GetRegisteredLn(const std::string& path, int& number) const;

  /// An address keyword expression ("VarAddrL(x)", "ProjTaskLn(Mod1.Heat)", "ModulePLA(Mod1)")
  /// looked up in the project's name database: true with `value` when the keyword is known and
  /// the lookup raised no error; the name service's errors are reported, each followed by a space
  /// and the name looked up. False without a name-service client or without "(".
  bool ResolveAddressKeyword(const std::string& expression, int16_t& value);
  /// The address of a project variable and, for every position of `indexPositions` (where `name`
  /// holds the digit "0"), how it moves when that digit is "1". False, and the errors reported
  /// with the name, when the name service does not know the variable.
  bool ResolveCompoundVariable(std::string name, const std::vector<int32_t>& indexPositions,
                               CompoundVariableAddress& out);
  /// The same for a variable of the default module: "." + name; PLA and ELA are left 0.
  bool ResolveDottedName(const std::string& name, const std::vector<int32_t>& indexPositions,
                         CompoundVariableAddress& out);

  /// Phase 1 around every file: the current file, and its list file.
  void StartListFile(const std::string& sourceName, CJobProfile* profile);
  /// The list file of a source (".dpe" ".dpl", ".txe" ".txl", ".tse" ".tsl") in the module
  /// folder, in the OEM code page; none for another source, with SupressListfiles, or when the
  /// job's ListFile switch is clear.
  void OpenListFile(const std::string& sourceName, CJobProfile* profile);
  /// One line (ended by CR LF) of the open list file; nothing when none is open.
  void WriteListText(const std::string& text);
  void WriteListLine(const std::string& text) { WriteListText(text); }
  void CloseListFile();

  /// A controller-language data file, read once per cache lifetime; false when it cannot be read.
  bool OpenDataFileCached(const std::string& name, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status);
  void ClearDataFileCache();

  /// The library messages collected since the last flush: information to PutInfo, errors,
  /// warnings and critical errors to PutError with their category.
  void FlushMessages();

  /// The start and the end of one DoJobs run.
  void BeginSession();
  void EndSession();

  /// The module folder's facts: "Mod:exists.mod" (second line PLA and ELA, [Module] DebugMode,
  /// RegistersInLibrary, RegisterFiles) and the register of its files. Part of BeginSession.
  void ReadModuleFolder();

  /// Makes `context` the one DoJobs translates through (null: the process's current one): vx
  /// becomes its 32-bit key, which the property reads back.
  void SetVirtualContextHandle(VEKVirtContext context);
  /// The context vx names: the process's current one for 0, the handle given for its key; for
  /// any other value the current one too, reported as a warning.
  VEKVirtContext ResolveVirtualContext();

  /// The default weights of phases 0 to 18 (4 for phases 1, 11, 12, 13, 1 for the others),
  /// which BeginSession divides by their sum.
  static std::array<float, kWeightedPhases> DefaultPhaseWeights();

  IIntpError* intpErrorHandler() { return &intpError_; }
  GlobalOutputFiles& globalFiles() { return files_; }
  const std::string& registerListPath() const { return registerListPath_; }
  /// The registered path of a file part, "" when none.
  std::string registeredPath(const std::string& filePart) const;
  size_t registerSize() const { return register_.size(); }
  uint32_t messageThread() const { return messageThread_; }

  // ---- what the interface exposes, the converters and loaders read and the books keep
  int32_t vx = 0;  ///< the host's virtual context (32 bits), 0: the process's current one
  /// The context handle a host in this process gave (SetVirtualContextHandle); vx names it.
  VEKVirtContext vxHandle = nullptr;
  std::array<float, kWeightedPhases> PhaseWeights{};
  float CurrentPhaseWeight = 0;
  float Progress = 0;
  std::map<int, float> DPacLoadWeights, TaskLoadWeights;
  float TextLoadWeight = 0;
  bool Suppress = false;  ///< the host's SupressListfiles
  void* Allocator = nullptr;
  bool Cancelled = false;
  bool VisibleWindow = true;
  std::string CurrentFile;
  nam::VEKnameClient* NameClient = nullptr;
  VEKVirtContext VirtualContext = nullptr;
  int32_t Route = 0;
  bool DebugMode = false;
  bool CleanLoad = false;
  uint8_t ModulePla = 0, ModuleEla = 0;

 protected:
  void deleteHandlers();

 private:
  struct RegisterEntry {
    std::string path;
    VEKINTPHANDLE switches = nullptr;
  };
  void clearRegister();
  void readMarkerFile(const std::string& marker);
  void readRegisterList();
  void newMessageThread();

  GlobalOutputFiles files_;
  VekcomRequestClient vekcom_;
  RequestClient* client_ = nullptr;
  std::unique_ptr<CLoadSite> site_;
  COutputHandler* ownedInfo_ = nullptr;
  uint32_t messageThread_ = 0;
  std::string registerListPath_ = "Mod:Load.mdl";
  VEKFILE listFile_ = nullptr;  // the per-file list file, none while closed
  std::map<std::string, VEKINTPHANDLE, NoCaseLess> dataFiles_;
  // Display names already made in this run, with the context they were made in: every phase
  // step announces its file, and a translation back reads the folders.
  mutable std::unordered_map<std::string, std::string> displayNames_;
  mutable VEKVirtContext displayContext_ = nullptr;
  std::map<std::string, RegisterEntry, NoCaseLess> register_;
  CIntpErrorHandler intpError_;
};

}  // namespace vek::load
