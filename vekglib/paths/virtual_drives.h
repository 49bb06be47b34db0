// Virtual drives and domains: contexts with their domain drives, the translation of symbolic
// drives into real paths and back, and the process domain.
#pragma once

#include <atomic>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>

namespace vek::paths {

enum : int32_t {
  kDomainNone = 0,
  kDomainProject = 1,
  kDomainModule = 2,
  kDomainComputer = 3,
  kDomainGateway = 4,
  kDomainArea = 5,
};

/// Translation flags.
enum : uint32_t {
  kTransKeepRelative = 1,   ///< a relative path gets no default drive of the domain
  kTransNoDriveLetter = 2,  ///< a root-relative path gets no drive letter of the domain folder
  kTransKeepUnc = 4,        ///< a UNC path is not replaced by a mapped drive letter
  kTransConnectUnc = 8,     ///< a UNC share without a letter is connected to a free one
};

/// Longest path a translation gives, and longest path it takes.
constexpr size_t kMaxTranslatedPath = 260;
constexpr size_t kMaxPathToTranslate = 520;

/// A context: the drives of one domain on top of the process-wide drives.
class CVirtClientCx {
 public:
  explicit CVirtClientCx(int32_t kind = kDomainNone);
  virtual ~CVirtClientCx() = default;
  CVirtClientCx(const CVirtClientCx&) = delete;
  CVirtClientCx& operator=(const CVirtClientCx&) = delete;

  /// The drive loop on `path` in place: 0, or 1 when the result would grow past 260 characters
  /// (or never stops growing); `path` is then empty.
  virtual int Translate(std::u16string& path);
  /// Re-reads the domain's settings.
  virtual void Refresh() {}

  int32_t kind() const { return kind_; }
  const std::optional<std::u16string>& folder() const { return folder_; }
  uint32_t flags() const { return flags_.load(std::memory_order_relaxed); }
  /// The flags of the translation under way (several threads may translate in one context).
  void setFlags(uint32_t flags) { flags_.store(flags, std::memory_order_relaxed); }

  /// Makes the context the domain of `folder`: kind 1 adds Proj:, ModProj: and CompProj:, kinds 1
  /// to 5 add Prod: as the default context translates it now.
  void SetDomain(int32_t kind, std::u16string folder);
  /// Adds a domain drive (one trailing colon of the name is dropped); a name the context already
  /// has is reported and not added.
  bool AddDrive(std::u16string_view name, std::u16string_view value);
  void RemoveDrive(std::u16string_view name);
  /// The value of a domain drive, compared without case; null when the context has none.
  const std::u16string* FindDrive(std::u16string_view name) const;

 protected:
  int32_t kind_;

 private:
  struct Drive {
    std::u16string name;
    std::u16string value;
  };
  bool Lookup(std::u16string_view name, std::u16string& value);

  std::optional<std::u16string> folder_;
  std::atomic<uint32_t> flags_{0};
  std::forward_list<Drive> drives_;  // newest first
};

/// The context of a module, computer, gateway or area folder, with the kind's own drives.
class CModCompCx : public CVirtClientCx {
 public:
  CModCompCx(int32_t kind, const std::u16string& folder);
  int Translate(std::u16string& path) override;
  void Refresh() override;

 private:
  void AddKindDrives(const std::u16string& folder);
};

/// The context that serves calls without one: kind 0, no folder, no drives.
CVirtClientCx& defaultContext();
/// The process domain, or null.
CVirtClientCx* processDomain();

/// Translates `path` in `context` (null: the default context) with `flags`; `error` is set to 1
/// when the result would exceed 260 characters, and the result is then empty.
std::u16string TransContextVirtDrive(CVirtClientCx* context, std::u16string_view path, uint32_t flags, int32_t& error);
/// The same in the process domain.
std::u16string TransVirtDrive(std::u16string_view path, uint32_t flags, int32_t& error);
/// The two for the library's own callers of ANSI paths: the thread is brought up to date first,
/// as an export does, and no result slot is touched, so a caller's slot text stays valid.
std::string TransContextVirtDriveA(CVirtClientCx* context, std::string_view path, uint32_t flags, int32_t& error);
std::string TransVirtDriveA(std::string_view path, uint32_t flags, int32_t& error);
/// The virtual-drive form of a real path.
std::u16string UnTransContextVirtDrive(CVirtClientCx* context, std::u16string_view path);
/// A short text naming the domain.
std::u16string ContextDescription(CVirtClientCx* context);

/// Makes a context for `folder`; null when the folder translates to neither a drive path, a UNC
/// path nor a POSIX absolute path.
CVirtClientCx* CreateContext(int32_t kind, std::u16string_view folder);
/// Deletes a context made by CreateContext (never the default context).
void ReleaseContext(CVirtClientCx* context);
/// Releases the process domain, then makes a new one; false when none was made.
bool SetProcessDomain(int32_t kind, std::u16string_view folder);
bool RefreshProcessDomain();
bool ReleaseProcessDomain();

/// The project folder of the real folder `dir`: the nearest folder above it that holds
/// Modules.Vek or Modules.Dir, else its parent. Null and unusable folders are reported and give
/// an empty result.
std::u16string ProjectOfFolder(const char16_t* dir);

/// The value of a process-wide drive (no domain drive, no alias); nothing when it yields none.
std::optional<std::u16string> GlobalDrive(std::u16string_view name);

}  // namespace vek::paths
