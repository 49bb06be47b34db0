// The converters of a load session: the base every converter derives from, its phase entry, the
// base of the converters of compiled images, the module-file converter, and the factory that
// chooses a converter by the file's extension.
//
// A converter lives from phase 0 to phase 19 of one DoJobs: CJob::Phase(0) creates it with
// CreateConverter and attaches it; every phase runs the common entry CConv::Phase, which
// announces the file and, unless the converter is skipped, runs its RunPhase; after phase 19 the
// job deletes it. A concrete converter overrides RunPhase for its work, and Cancel, AddProgress
// where its Part says so; it reaches the session only through `context()` (the same object as
// CClientContext::GetThreadContextSlot()).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vekglib/intp_api.h"

namespace vek::load {

class CJob;
class CJobProfile;
class CClientContext;

/// The base of all converters.
class CConv {
 public:
  /// `fileName`: the full path of the file (the factory passes the name after its virtual drive
  /// was translated; a module-file converter keeps the name as given).
  explicit CConv(std::string fileName);
  CConv(const CConv&) = delete;
  CConv& operator=(const CConv&) = delete;

  // Virtual operations, in slot order.
  /// The converter's own work in phase n. Does nothing; callers ignore the result.
  virtual bool RunPhase(int n);
  /// Stops further work on this file: sets `skipped`, so the phase entry runs no RunPhase.
  virtual void Cancel();
  /// No work here; a module-file converter passes it to its children.
  virtual void Signal();
  /// Adds this file's share of phase n to the session's Progress.
  virtual void AddProgress(int n, float share);
  /// Releases the profile's reference.
  virtual ~CConv();
  /// The module-relative display name of the file (the context's DisplayName of it).
  virtual std::string DisplayName() const;

  /// Keeps the job, the profile (one reference taken) and the context.
  void Attach(CJob* job, CJobProfile* profile, CClientContext* context);
  /// The common phase entry: phase 0 clears `skipped`; the context's SetFile; in phase 1 the
  /// context's StartListFile; RunPhase unless skipped; in phase 1 CloseListFile.
  void Phase(int n);

  CJob* job() const { return job_; }
  CJobProfile* profile() const { return profile_; }
  CClientContext* context() const { return context_; }
  const std::string& fileName() const { return fileName_; }
  bool skipped() const { return skipped_; }
  void setSkipped(bool skipped) { skipped_ = skipped; }

 protected:
  CJob* job_ = nullptr;
  CJobProfile* profile_ = nullptr;  // one reference held once attached
  CClientContext* context_ = nullptr;
  std::string fileName_;
  bool skipped_ = false;
};

/// The base of the converters of compiled images (code files, data packages, texts): it adds
/// nothing of its own.
class CBinConv : public CConv {
 public:
  using CConv::CConv;
};

/// The converter of a load-module list (".mdl"): one child converter per entry of the list that
/// has a converter, each with the entry's switch string.
class CMDLConv : public CConv {
 public:
  /// Reads the list's sections in order: an entry without extension gets its section's default
  /// (".tse" Task, ".dpe" DPac, ".txe" Text, none in any other section), then CreateConverter;
  /// an entry without converter is dropped with its switches.
  CMDLConv(std::string fileName, VEKINTPHANDLE list);
  ~CMDLConv() override;

  /// Phase 0 first gives every child a profile of its own (a copy of this one's switches with
  /// the entry's switches applied) and attaches it; then, in every phase, each child in order
  /// runs the phase entry's steps, adds its progress (the phase's weight divided by the number of
  /// children), and the messages are flushed and the window messages served; the walk stops as
  /// soon as the session is cancelled. True when it is.
  bool RunPhase(int n) override;
  /// Sets its own `skipped`, then cancels every child in order.
  void Cancel() override;
  void Signal() override;
  /// Nothing: the children add their own progress inside RunPhase.
  void AddProgress(int n, float share) override;

  const std::vector<std::unique_ptr<CConv>>& children() const { return children_; }
  const std::vector<std::string>& childSwitches() const { return switches_; }

 private:
  std::vector<std::unique_ptr<CConv>> children_;
  std::vector<std::string> switches_;  // beside children_
};

/// The rows of the factory's table.
enum class ConverterRow {
  CodeFile,             ///< ".tsc", ".dpc"
  TaskSource,           ///< any other ".ts*"
  BlockDataPackage,     ///< ".dpe" whose first section is "BPac"
  VariableDataPackage,  ///< any other ".dpe"
  Text,                 ///< ".txe"
  ModuleFile,           ///< ".mdl": CMDLConv
  None,                 ///< anything else, or no extension: the job does nothing
};

/// The row of a file by its extension (case-insensitive); a ".dpe" file is opened (through the
/// calling thread's session context's virtual context) to see its first section.
ConverterRow ConverterRowOf(const std::string& fileName);

/// Makes one row's converter. `fileName` is the name as the job or the list gave it, `path` the
/// same translated through the session's virtual context; the creator opens only `path`. Null when
/// the file cannot be converted.
using ConverterCreator = std::unique_ptr<CConv> (*)(const std::string& fileName, const std::string& path,
                                                    CClientContext* context);

/// Sets the creator of one row and returns the one before: a row whose converter is not built
/// yet has none, and its files get no converter. Tests put recording converters here; a
/// converter's own code sets its row in the factory's table (converter.cpp, kRows) when it lands.
ConverterCreator SetConverterCreator(ConverterRow row, ConverterCreator creator);
ConverterCreator GetConverterCreator(ConverterRow row);

/// The converter for a file by its extension, made by its row's creator; null when none
/// converts it (the factory itself reports nothing).
std::unique_ptr<CConv> CreateConverter(const std::string& fileName);

/// The ModuleFile row: reads the translated list (readers' messages through the context) and
/// builds a CMDLConv with the name as given; null when the list cannot be read, when it is
/// already being read further up (a list naming itself, directly or through another), or when
/// lists nest deeper than kMaxListDepth (both reported).
std::unique_ptr<CConv> CreateModuleFileConverter(const std::string& fileName, const std::string& path,
                                                 CClientContext* context);
constexpr int kMaxListDepth = 16;

}  // namespace vek::load
