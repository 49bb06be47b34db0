// The project name database: for every project folder a client registered, its controllers and
// per controller its tasks, data packages and text, built lazily from the project's files. It lives
// in the machine-wide shared heap (registered block 240), one project object per canonical folder,
// shared by every process that loads the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "vekglib/shared_objects.h"
#include "veknam/containers.h"

namespace vek::nam {

/// A task number or DPac number the files gave none for.
constexpr int16_t kTaskNumberUnset = -1;
constexpr uint16_t kDPacNumberUnset = 0xFFFF;
/// An I/O count not read or resolved yet.
constexpr int32_t kNoOfIOUnset = -123;
/// The ControllerProperties I/O count when the file gives none.
constexpr int32_t kNoOfIONotGiven = -51;
/// The model cache's mark of a count that the controller folder's "VEKflex.dir" gives.
constexpr int32_t kNoOfIOFromVEKflex = -120;

/// DPac kinds.
enum DPacKind : uint8_t { kKindUnknown = 0, kKindVPac = 1, kKindQPac = 2, kKindBPac = 3, kKindDPac = 6 };

/// Variable type codes: 0 other letter, 1 L, 2 X, 3 I, 4 R, 5 string ("$", texts only).
enum VarType : int32_t { kTypeOther = 0, kTypeL = 1, kTypeX = 2, kTypeI = 3, kTypeR = 4, kTypeString = 5 };
/// The type code of a declaration's type letter (either case); 0 for any other.
int32_t TypeOfLetter(const char* letter);

/// Cells per page of a VPac or QPac.
constexpr int32_t kCellsPerPage = 60;
/// The cell of element n of an array of `type` whose element 0 is at `base`: a 16-bit or real
/// element that would cross out of the page of element 0 moves down to its type's boundary.
int32_t ElementCell(int32_t type, int32_t base, int32_t n);

/// A declared variable: an entry of the machine-wide pool, lent to one variable table at a time.
struct CNameVariable {
  SharedObjectHeader header;
  SharedString name;
  int32_t type;
  int32_t cell;
};
static_assert(sizeof(CNameVariable) == 116);

/// The variables of one task, DPac or text, by cell and by name, read from its file on first use.
/// Its entries come from the pool; the least recently used table gives them back when the pool is
/// exhausted, and is read again on its next use.
struct CNameVarTable {
  SharedObjectHeader header;
  LruLink link;               ///< in the use-order ring while it holds pool entries
  SharedOffsetVector byCell;  ///< CNameVariable offsets, slot = cell
  SharedNameMap byName;       ///< CNameVariable offsets (0: a BPac field name that occurs twice)
  SharedNameMap records;      ///< BPac: record name -> first cell of the record
  uint32_t owner;             ///< the task, DPac or text
  uint8_t ownerKind;          ///< VarOwnerKind
  uint8_t held;               ///< 1 while it holds its entries (in the ring, or a library DPac's)
  uint8_t readOnce;
  uint8_t unused;
  /// The pool limit + 1 at which the file declared more variables than the whole pool holds (0:
  /// none): the table stays empty without reading its file again until the file changes.
  int32_t unservedAt;
};
static_assert(sizeof(CNameVarTable) == 284);

enum VarOwnerKind : uint8_t { kOwnerTask = 1, kOwnerDPac = 2, kOwnerText = 3 };

/// What a look-up found, copied out of the table so that a later eviction cannot change it.
struct VarInfo {
  std::string name;
  int32_t type = 0;
  int32_t cell = 0;
};

/// DPac properties: p1 record count (BPac) or size, p2 block size (BPac) or -1, p3 the number of
/// names in the variables-by-name map (also for VPacs, QPacs and DPacs).
struct DPacProps {
  uint16_t number = 0xFFFF;
  int16_t p1 = -1, p2 = -1, p3 = -1;
};

struct CNameTask {
  SharedObjectHeader header;
  SharedString fileName;  ///< "Pump1.tse"
  SharedString path;      ///< translated
  uint32_t controller;
  int16_t number;          ///< kTaskNumberUnset until read
  uint8_t numberFromList;  ///< 1: the load list gave the number
  uint8_t unused;
  uint32_t variables;  ///< variable table, 0 until read
  int32_t orphan;
  int32_t lastKick;
  int32_t watchers;  ///< watches of all clients on its file

  /// The number, read from the head's "Ln" while unset ("Proc" is 255); -1 when none.
  int32_t Number();
  bool FindVariable(const char* name, VarInfo& out);
  bool VariableAtCell(int32_t cell, VarInfo& out);
  int32_t CellSlotCount();
  /// Element n of an array: the declared element, or one computed from element 0.
  bool FindElement(const char* name, int32_t n, VarInfo& out);
  /// Gives the table's entries back to the pool; it is read again on next use.
  void ReleaseVariables();
};
static_assert(sizeof(CNameTask) == 192);

struct CNameDPac {
  SharedObjectHeader header;
  SharedString name;  ///< "Setp.dpe"
  SharedString path;
  uint32_t controller;  ///< 0 for a library DPac
  uint16_t number;      ///< kDPacNumberUnset until read
  uint8_t numberFromList;
  uint8_t kind;         ///< DPacKind
  int16_t size;         ///< pages of a VPac or QPac, block size of a BPac; -1 unset
  uint8_t moduleScope;  ///< "/MS" in the load list
  uint8_t library;      ///< read from "SLib:", shared by the controllers that name it
  int32_t count;        ///< records of a BPac
  uint32_t variables;
  uint32_t records;
  int32_t orphan;
  int32_t lastKick;
  int32_t watchers;

  /// The number, read from the head while unset (also kind and size); 0xFFFF when none.
  uint16_t Number();
  bool FindVariable(const char* name, VarInfo& out);
  /// BPac: slot cell mod block size; VPac or QPac of several pages: slot cell mod 60.
  bool VariableAtCell(int32_t cell, VarInfo& out);
  int32_t CellSlotCount();
  /// BPac: the n-th (from 0) field of the ruler in cell order.
  bool NthField(int32_t n, VarInfo& out);
  bool FindElement(const char* name, int32_t n, VarInfo& out);
  /// BPac: the first cell of the record of that name, -1 when none.
  int32_t RecordCell(const char* name);
  DPacProps Props();
  void ReleaseVariables();
};
static_assert(sizeof(CNameDPac) == 204);

struct CNameText {
  SharedObjectHeader header;
  SharedString fileName;  ///< "Texts.txe"
  SharedString path;
  uint32_t controller;
  uint32_t variables;
  int32_t orphan;
  int32_t lastKick;
  int32_t watchers;

  bool FindVariable(const char* name, VarInfo& out);
  /// The text variable of that cell (texts are named by cell as their segment).
  bool VariableAtCell(int32_t cell, VarInfo& out);
  int32_t CellSlotCount();
  void ReleaseVariables();
};
static_assert(sizeof(CNameText) == 188);

// Tasks, DPacs and texts keep their path at one place, so that a file of any kind gives it.
static_assert(offsetof(CNameTask, path) == offsetof(CNameDPac, path));
static_assert(offsetof(CNameTask, path) == offsetof(CNameText, path));

/// The watchable "exists.mod" of a controller; its AddRef and Release act on the controller.
struct CNameExistsHolder {
  SharedObjectHeader header;
  SharedString file;
  int32_t orphan;
  int32_t lastKick;
};
static_assert(sizeof(CNameExistsHolder) == 116);

struct CNameController {
  SharedObjectHeader header;
  SharedString name;
  SharedString title;
  SharedString model;
  uint16_t pla;
  uint16_t ela;
  uint32_t nextSameAddress;  ///< the next register entry with this address, 0 = none
  CNameExistsHolder existsHolder;
  SharedString loadListPath;
  uint32_t project;
  int32_t orphan;
  int32_t lastKick;
  int32_t loaded;
  int32_t ioFromProperties;  ///< kNoOfIOUnset: not read
  int32_t ioResolved;        ///< kNoOfIOUnset: not resolved
  SharedString userAreaTitle;
  SharedOffsetVector tasksByNumber;
  SharedNameMap tasksByName;
  SharedOffsetVector dpacsByNumber;
  SharedNameMap dpacsByName;
  uint32_t text;
  SharedNameMap allFiles;
  SharedNameMap moduleScope;

  /// Reads the controller folder's files unless that is done.
  void EnsureLoaded();
  /// Forgets the contents: read again on next use.
  void Unload();
  CNameTask* FindTask(const char* fileName);
  CNameDPac* FindDPac(const char* name);
  /// Without a name the text; with one, the text only when its file name is that name.
  CNameText* FindText(const char* name);
  CNameTask* TaskByNumber(int32_t number);
  CNameDPac* DPacByNumber(int32_t number);
  /// Slots of the number vectors (built when empty).
  int32_t TaskCount();
  int32_t DPacCount();
  /// The path of a file of the controller, null when it has none of that name.
  const char* FilePath(const char* fileName);
  int32_t NoOfIO();
  /// The title ControllerProperties gives, or the undefined marker.
  const char* UserAreaTitle();
  /// A bare name in the module-scope DPacs (map order): the first hit with its DPac's number and
  /// kind; with n >= 0 element n of an array.
  bool FindInModuleScope(const char* name, int32_t n, VarInfo& out, uint16_t& segment, uint8_t& kind);
};
static_assert(sizeof(CNameController) == 932);
static_assert(offsetof(CNameController, existsHolder) == 236);

struct CNameProject {
  SharedObjectHeader header;
  SharedString canonicalFolder;  ///< the key in the projects map
  SharedString registerPath;     ///< "modules.dir" in the folder: the watched file
  SharedAddressMap byAddress;    ///< (PLA << 16) | (ELA << 8)
  SharedNameMap byName;
  int32_t readState;             ///< 0 read, 1 read again
  uint16_t sameAddressPosition;  ///< walk over controllers of one address
  uint16_t unused;
  int32_t clientUseCount;
  int32_t orphan;
  int32_t lastKick;

  CNameController* FindControllerByName(const char* name);
  /// None when PLA or ELA is above 255.
  CNameController* FindControllerByAddress(uint32_t pla, uint32_t ela);
  /// Drops every controller; the register is read again on next use.
  void Invalidate();
};
static_assert(sizeof(CNameProject) == 340);

/// A change delivered to a client and not yet read: the controller, the object's file name
/// (empty for a controller), the address and the task or DPac number (0xFFFF for a text or a
/// controller).
struct CNameChangeItem {
  std::string controller;
  std::string object;
  uint16_t pla = 0;
  uint16_t ela = 0;
  uint16_t number = 0xFFFF;
};

class CNameWatch;

/// A client of the name service in this process; it belongs to the thread that registered it.
class VEKnameClient {
 public:
  /// Bit 31 of `flags` suppresses the prompts of the messages the client's calls cause; at
  /// registration bit 1 asks for notification by routine call and bit 2 for object changes.
  explicit VEKnameClient(uint32_t flags = 0, uintptr_t target = 0);
  /// Destroys the client's watches and pending items, and releases its project.
  ~VEKnameClient();
  VEKnameClient(const VEKnameClient&) = delete;
  VEKnameClient& operator=(const VEKnameClient&) = delete;

  /// Attaches to the project of `folder` (built by the first client of its canonical folder in
  /// any process): -1, or 0 when its register cannot be read (the client is then without one).
  int32_t SetProject(const char* folder);
  void ReleaseProject();
  CNameProject* Project() const;
  /// The folder as translated for this client.
  const std::string& Folder() const { return folder_; }
  uint32_t Flags() const { return flags_; }
  uint32_t ThreadId() const { return threadId_; }
  uintptr_t Target() const { return target_; }

  /// The default controller by name or by its folder inside the project: -1 when found, else 0
  /// and none.
  int32_t SetDefaultController(const char* nameOrFolder);
  const std::string& DefaultController() const { return defaultController_; }

  /// Delivers a change: kind 1 always, others with registration bit 2; by routine call in the
  /// creating thread (bit 1) or as the "VEKname" message to the target window.
  void Notify(int32_t kind, CNameChangeItem* item);
  /// Takes a delivered item out of the pending list; false when it is not there.
  bool TakeItem(CNameChangeItem* item);
  size_t PendingCount() const { return pending_.size(); }

  /// The client's file-watch registration and its watches by watched shared object.
  uint32_t fileWatchClient = 0;
  std::unordered_map<uint32_t, CNameWatch*> watches;

 private:
  std::string folder_;
  uint32_t flags_;
  uint32_t threadId_;
  uintptr_t target_;
  std::string defaultController_;
  std::list<CNameChangeItem*> pending_;
  uint32_t project_ = 0;
  uint32_t record_ = 0;  ///< this client's attachment record in the heap
};

/// The thread's current client, whose folder and flags loading uses; set by every entry point.
VEKnameClient* CurrentClient();
void SetCurrentClient(VEKnameClient* client);
/// The thread's current no-prompt bit, set from the flags of every entry point.
bool CurrentNoPrompt();
void SetCurrentNoPrompt(bool noPrompt);

/// The database root of the machine, attaching this process first; null without a shared heap.
struct CNameRoot;
CNameRoot* NameRoot();
/// Number of projects in the database.
int32_t ProjectCount();
/// The project of a canonical folder, null when none is attached.
CNameProject* FindProject(const char* folder);
/// Number of library DPacs shared by the controllers.
int32_t LibraryDPacCount();
/// Detaches this process from the database (when the library is unloaded); the last process
/// destroys the root. Projects whose clients' processes have ended are released first.
void DetachProcess();
/// The variable pool: its limit (one entry per KB of shared heap), the entries made so far and
/// those free. Setting the limit is for tests of eviction.
int32_t VariablePoolLimit();
void SetVariablePoolLimit(int32_t limit);
int32_t VariablePoolCreated();
int32_t VariablePoolFree();
/// How often this process reported a pool exhausted with no table to release (once until the
/// limit is set again).
int32_t VariablePoolExhaustedReports();
/// Number of tables in the use-order ring.
int32_t VariableTablesHeld();
/// How often this process opened a variable table's file, and how often it released a table to
/// make room for another.
int32_t VariableTableReads();
int32_t VariableTablesEvicted();

/// Releases the attachments of clients whose process has ended (also when it was killed); a
/// project without clients goes.
void SweepEndedClients();

}  // namespace vek::nam
