// System information and small services: the family of the system, the default printer, the
// process behind a handle, keeping a rectangle on the desktop, bringing one of the system's own
// windows forward by its title, the firewall call, the heap report and the copy of large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vekglib/export.h"

/// A rectangle in pixels (or, where a flag says so, in twips: 1440 per inch).
struct VEKRECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct VARIANT;

namespace vek {

/// What the desktop looks like: filled by the window library (its screens), a plain default
/// desktop without it (one 1024 × 768 screen at 96 pixels per inch).
class VEK_CXX_API DesktopProvider {
 public:
  virtual ~DesktopProvider() = default;
  struct Monitor {
    VEKRECT bounds;
    VEKRECT workArea;
  };
  virtual std::vector<Monitor> monitors() = 0;
  /// Logical pixels per inch of the desktop.
  virtual int dpiX() = 0;
  virtual int dpiY() = 0;
};

/// Installs `provider` for the process (null: the plain default); returns the one it replaces.
VEK_CXX_API DesktopProvider* setDesktopProvider(DesktopProvider* provider);
VEK_CXX_API DesktopProvider& desktop();

/// The work area of the monitor nearest to `rect` (the one it overlaps most, else the one whose
/// centre is closest).
VEK_CXX_API VEKRECT nearestWorkArea(const VEKRECT& rect);

/// Allocates `bytes`, trying twice; when both fail it shows the box "Fatal memory allocation
/// error" and returns null.
VEK_CXX_API void* DPmalloc(size_t bytes);
/// Frees a block of DPmalloc; null is ignored.
VEK_CXX_API void DPfree(void* block);

/// Holds one automation string and its length; frees it when given a new one, when freed and
/// when destroyed. A string that cannot be allocated throws std::bad_alloc.
class VEK_CXX_API CBstrHolder {
 public:
  CBstrHolder() = default;
  CBstrHolder(const CBstrHolder&) = delete;
  CBstrHolder& operator=(const CBstrHolder&) = delete;
  ~CBstrHolder() { Free(); }

  void Assign(std::u16string_view text);
  void Replace(std::u16string_view text) {
    Free();
    Assign(text);
  }
  /// Narrow text in the calling thread's ANSI code page.
  void AssignAnsi(std::string_view text);
  void AssignEmpty() { Assign(u""); }
  /// A string value is copied; any other value is converted to a string.
  void AssignVariant(const ::VARIANT& value);
  char16_t* Get() const { return text_; }
  uint32_t length() const { return length_; }
  void Free();

 private:
  char16_t* text_ = nullptr;
  uint32_t length_ = 0;
};

/// Windows of the system entered in the machine-wide window directory, so that any process of
/// the scope finds them by title or class name and brings them forward. Their owner thread gets
/// the request as a message to its help window.
namespace windows {

/// kTypeText carries one UTF-16 unit of a text in bits 8 to 23 of the operation word: the owner
/// applies it to its window's focused control (units of one sender arrive in order).
enum Operation : uint32_t { kActivate = 1, kRestore = 2, kTypeText = 3 };

/// Enters a window owned by the calling thread; `message` on `helpWindow` reaches its owner with
/// wParam = `token` and lParam = the operation. Returns the entry's number (0 when the
/// directory is full or cannot be opened).
VEK_CXX_API uint32_t enter(const std::string& title, const std::string& className, bool visible, uint32_t helpWindow,
                           uint32_t message, uint64_t token);
/// Changes the title or the visible flag of an entry of this process.
VEK_CXX_API void update(uint32_t entry, const std::string& title, bool visible);
VEK_CXX_API void remove(uint32_t entry);
/// The class name of the first live window of that title (compared exactly); false when the
/// directory holds none.
VEK_CXX_API bool findClassName(const std::string& title, std::string& className);
/// Asks the owner of a live entry to show its window normal and bring it forward; false when the
/// entry is gone.
VEK_CXX_API bool restore(uint32_t entry);
/// The title and class name of a live entry by its number; false when it names no window.
VEK_CXX_API bool entryTitle(uint32_t entry, std::string& title, std::string& className);
/// Posts `text` to the owner of a live entry, which applies it to the window's focused control;
/// false when the entry names no window.
VEK_CXX_API bool postText(uint32_t entry, const std::u16string& text);

}  // namespace windows
}  // namespace vek

extern "C" {
VEK_API int32_t VEKlibIsNT(void);
VEK_API int32_t VEKlibIsWow64(void);
VEK_API const char* VEKlibGetCurrentPrinterName(void);
VEK_API const char* VEKlibGetCurrentPrinterDriver(void);
VEK_API const char* VEKlibGetCurrentPrinterPort(void);
/// The process id behind a process handle (a process descriptor of the platform layer, or the
/// pseudo handle of the own process, -1); 0 for a null or invalid handle.
VEK_API uint32_t VEKlibGetProcessIdFromHandle(intptr_t process);
/// Flags bit 0: the rectangle is in twips.
VEK_API void VEKlibAdjustPositionRect(VEKRECT* rect, int32_t flags, int32_t* out);
/// Flags bit 0: `name` is a class name, else a title; bit 31: no message when not found. Error
/// bits: 1 not found, 2 (restore) the window had not been visible.
VEK_API int32_t VEKlibAppActivate(const char* name, int32_t flags, int32_t* errorBits);
VEK_API int32_t VEKlibAppRestore(const char* name, int32_t flags, int32_t* errorBits);
/// Never changes the host firewall: returns -1. The README lists the ports to open.
VEK_API int32_t VEKlibAllowApplicationInICFW(const char16_t* program, const char16_t* displayName, int32_t scope);
VEK_API int32_t VEKlibAllowApplicationInICF(const char* program, const char* displayName, int32_t scope);
VEK_API void VEKGLibShowHeap(void);
VEK_API void* VEKlibBigMemCpy(void* destination, const void* source, unsigned count);
}
