// What the database's files share inside the library: the root record, the attachment records
// of processes and clients, and the makers of the shared objects.
#pragma once

#include <cstdint>
#include <string>

#include "veknam/name_db.h"

namespace vek::nam {

/// A process or a client attached to the database: swept when its process has ended.
struct CNameAttachment {
  SharedObjectHeader header;
  uint32_t pid;
  uint32_t unused;
  uint64_t startTime;
  uint32_t project;  ///< 0 for a process
  uint32_t unused2;
};
static_assert(sizeof(CNameAttachment) == 72);

struct CNameRoot {
  SharedObjectHeader header;
  SharedNameMap projects;      ///< canonical folder -> CNameProject
  SharedNameMap libraryDPacs;  ///< file name -> CNameDPac of "SLib:"
  uint32_t placeholderTask;    ///< the stale mark in the number vectors
  uint32_t placeholderDPac;
  uint32_t pool;  ///< the variable-entry pool, 0 until built
  uint32_t lru;   ///< the use-order ring of variable tables
  int32_t poolLimit;
  int32_t createdCount;
  SharedOffsetList clients;    ///< CNameAttachment of every attached client
  SharedOffsetList processes;  ///< CNameAttachment of every attached process
};
static_assert(sizeof(CNameRoot) == 368);

/// The root while this process is attached (null otherwise), without taking the attach lock:
/// for the destroy routines, which run inside attach and detach.
CNameRoot* AttachedRoot();

void registerDatabaseRoutines();
void registerVariableRoutines();

/// The variable pool and use-order ring of a new root, and their end with the root.
void constructPool(CNameRoot& r);
void destroyPool(CNameRoot& r);
/// Releases a variable table (0: none), its entries back to the pool.
void DestroyVarTable(uint32_t table);
/// Registers the client with the file-watch service ("VEKname client of project <folder> in
/// thread <id>").
void RegisterFileWatchClient(VEKnameClient& client, const std::string& folder);
/// Makes the current client watch the project's register and every loaded controller.
void EnsureWatches(CNameProject& project);
/// Drops every controller of the project (under its lock) and watches it again.
void InvalidateProject(CNameProject& project);
/// Invalidates every project of the database through a temporary client of each.
void InvalidateAllProjects();
/// Makes the current client watch the controller's exists.mod and load list.
void WatchLoadedController(CNameController& controller);
/// Tells every process that the file of a dropped object changed, so that every watch on it
/// destroys itself.
void AnnounceOrphan(const char* path);
/// How often a kicked watch of this process applied a change to its (not dropped) shared object.
int32_t WatchReloadCount();
/// Destroys every watch of the client and its file-watch registration.
void DestroyWatches(VEKnameClient& client);
/// Makes the current client watch the file a variable table was read from.
void WatchVariableFile(uint8_t ownerKind, SharedObjectHeader* object);

CNameTask* newTask(const std::string& fileName, const std::string& path, uint32_t controller);
CNameDPac* newDPac(const std::string& name, const std::string& path, uint32_t controller);
CNameText* newText(const std::string& fileName, const std::string& path, uint32_t controller);
CNameController* newController(const char* name, uint16_t pla, uint16_t ela, const char* title, const char* model,
                               uint32_t project);

/// Reads the register of `project` from `folder` (read state 0, or 1 when it cannot be read).
void ReadRegister(CNameProject& project, const std::string& folder, uint32_t flags);
/// Releases every controller of a project; read state 1.
void ReleaseControllers(CNameProject& project);

/// The bit of the flags that suppresses prompts.
constexpr uint32_t kNoPrompt = 0x80000000u;
/// Flags of the readers: 0x18 and the current client's no-prompt bit.
uint32_t readerFlags();
/// The current client's folder with a trailing backslash ("" without a client).
std::string clientFolder();

/// Copies of the library's per-thread result texts.
std::string dirSlash(const std::string& dir);
/// Whether `options` holds `option`, ignoring case.
bool hasOption(const char* options, const char* option);
/// The smallest prime above n.
uint32_t primeAbove(uint32_t n);

}  // namespace vek::nam
