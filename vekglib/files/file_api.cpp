// The file family of the C interface: thin checks, then the file objects.
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "files/file_messages.h"
#include "files/file_start.h"
#include "files/text_files.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/file_api.h"
#include "vekglib/text.h"
#include "vekglib/tls.h"
#include "vekglib/vekfile.h"

using namespace vek::files;

namespace {

// Largest size VEKfileReadStringToBuffer takes without raising its assertion.
constexpr int32_t kMaxStringToBuffer = 32766;

// Common guard of the handle exports: a null handle raises an assertion that names the export,
// which then returns its failure value. It must come first in each condition, as the && chains
// rely on it before they dereference the handle.
bool checkHandle(VEKFILE handle, const char* function) {
  if (handle) return true;
  vek::rt::internalAssert(vek::rt::inputErrorText(function, "The file handle is NULL!"));
  return false;
}

// Open with the access `access` (read or write), or with read/write access.
bool openWith(VEKFILE handle, uint32_t access) {
  // The mask leaves only the access part of the open mode. A handle opened for read and write
  // therefore answers yes to both VEKfileIsOpenRead and VEKfileIsOpenWrite.
  const uint32_t mode = handle->GetOpenMode() & kModeAccessMask;
  return handle->IsOpen() && (mode == access || mode == kModeReadWrite);
}

// Null becomes an empty string, so callers that must keep null apart test the original pointer
// again.
std::string narrow(const char16_t* text) { return text ? vek::cp::wideToAnsi(text) : std::string(); }

// Bytes a read of `size` can place: no more than the file still holds, so a huge size asks for
// no huge buffer.
uint32_t readableSize(VEKFILE handle, int32_t size) {
  // Also keeps a negative size from turning into a huge unsigned one.
  if (size <= 0) return 0;
  uint64_t length = 0, position = 0;
  // Origin 1 with offset 0 only asks for the current position. Devices and pipes are left out and
  // keep the size asked for, as does a file whose position cannot be had.
  if (handle->IsOpen() && !handle->IsDeviceOrPipe() && handle->Seek(0, 1, &position)) {
    length = handle->GetLength();
    // With length 100, position 90 and size 50 the answer is 10. A position beyond the end gives 0
    // instead of wrapping round.
    const uint64_t rest = length > position ? length - position : 0;
    return uint32_t(rest < uint64_t(size) ? rest : uint64_t(size));
  }
  return uint32_t(size);
}

// Common body of the narrow and wide text opens; the exports differ only in the flags they add and
// in converting their arguments. The handle is stored even when opening fails, so the caller must
// pass it to VEKfileClose in either case.
int32_t openText(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  vek::rt::syncThread();
  int32_t codePage = newNarrowCodePage(flags);
  bool utf16 = false;
  // `codePage` and `utf16` are passed by address; `utf16` is read back to mark the UTF-16 case in
  // the caller's error value.
  CVEKfileBase* file = OpenTextFileAutoCode(flags, path, &codePage, &utf16, errorOut, displayName);
  if (utf16) markErrorOut(errorOut, kErrUtf16File);
  if (!handle) {
    vek::rt::internalAssert(vek::rt::inputErrorText("VEKfileOpen", "The pointer to the file handle is NULL!"));
    // Nobody could ever close this object, so it is closed and deleted here.
    file->Close();
    delete file;
    return VEK_FALSE;
  }
  *handle = file;
  return file->IsOpen() ? VEK_TRUE : VEK_FALSE;
}

int32_t openWrite(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  vek::rt::syncThread();
  // The object type follows kFileUtf16 and is fixed before opening. As in openText, the object
  // goes to the caller even if the open fails.
  CVEKfileBase* file = (flags & kFileUtf16) ? static_cast<CVEKfileBase*>(new CVEKfileWide(0))
                                            : static_cast<CVEKfileBase*>(new CVEKfileNarrow(newNarrowCodePage(flags)));
  // Checked before OpenForWrite, so a call without a place for the handle never touches the file
  // on disk.
  if (!handle) {
    vek::rt::internalAssert(vek::rt::inputErrorText("VEKfileOpenWrite", "The pointer to the file handle is NULL!"));
    delete file;
    return VEK_FALSE;
  }
  *handle = file;
  file->OpenForWrite(path, flags, errorOut, displayName);
  return file->IsOpen() ? VEK_TRUE : VEK_FALSE;
}

// Reads whole lines of at most `size` bytes with tabs expanded, halving the block until they fit.
int32_t readFittingLines(VEKFILE handle, char* buffer, int32_t size, uint32_t flags, uint32_t* errorOut) {
  uint64_t start = 0;
  // The start is remembered because every retry has to read the same lines again.
  handle->Seek(0, 1, &start);
  // Leaves a quarter of the buffer for tabs that grow when expanded: size 1000 first tries 750
  // bytes, while size 20000 would give 15000 and is capped at 8190.
  uint32_t m = uint32_t(size - size / 4);
  if (m > 8190) m = 8190;
  std::vector<char> work;
  for (;;) {
    // The extra room is for the rest of the last line, as a block may run past `m` to reach its
    // line end.
    work.assign(size_t(m) + 8195, '\0');
    const uint32_t got = handle->ReadLinesToFit(work.data(), m, flags, errorOut);
    std::string text(work.data(), got);
    if (text.find('\t') != std::string::npos) text = vek::expandTabs(text);
    if (text.size() <= uint32_t(size)) {
      // Copies the terminating zero too, so the caller's buffer needs `size` + 1 bytes.
      std::memcpy(buffer, text.c_str(), text.size() + 1);
      return int32_t(text.size());
    }
    // Goes back before the smaller attempt; otherwise the lines just read would be lost to the
    // caller.
    handle->Seek(int64_t(start), 0);
    m /= 2;
    if (m == 0) {
      // The next line is longer than the buffer: say so rather than answer the end of the file.
      putFileMessage(vek::rt::inputErrorText("VEKfileReadStringToBuffer", "The file '" + handle->GetFilePath() +
                                                                              "' has a line longer than " +
                                                                              std::to_string(size) + " characters."),
                     flags);
      setErrorOut(errorOut, kCauseGeneric | kErrReadWrite);
      buffer[0] = '\0';
      return 0;
    }
  }
}

}  // namespace

VEK_API int32_t VEKfileOpen(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                            const char* displayName) {
  return openText(path, handle, flags, errorOut, displayName);
}

VEK_API int32_t VEKfileOpenW(const char16_t* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                             const char16_t* displayName) {
  // Named strings keep the converted texts alive during the call. The original pointers decide
  // whether null is passed on, so a missing path is not confused with an empty one.
  const std::string p = narrow(path), d = narrow(displayName);
  return openText(path ? p.c_str() : nullptr, handle, flags, errorOut, displayName ? d.c_str() : nullptr);
}

VEK_API int32_t VEKfileOpenReadOnly(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                    const char* displayName) {
  // The access is chosen by adding a flag to the caller's own flags; the rest is the same path as
  // VEKfileOpen.
  return openText(path, handle, flags | kFileReadOnly, errorOut, displayName);
}

VEK_API int32_t VEKfileOpenReadOnlyW(const char16_t* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                     const char16_t* displayName) {
  // Goes through VEKfileOpenW, so the conversion of path and display name stays in one place.
  return VEKfileOpenW(path, handle, flags | kFileReadOnly, errorOut, displayName);
}

VEK_API int32_t VEKfileOpenReadLock(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                    const char* displayName) {
  return openText(path, handle, flags | kFileReadLock, errorOut, displayName);
}

VEK_API int32_t VEKfileOpenReadLockW(const char16_t* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                     const char16_t* displayName) {
  return VEKfileOpenW(path, handle, flags | kFileReadLock, errorOut, displayName);
}

VEK_API int32_t VEKfileOpenWrite(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                 const char* displayName) {
  return openWrite(path, handle, flags, errorOut, displayName);
}

VEK_API int32_t VEKfileOpenWriteW(const char16_t* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                  const char16_t* displayName) {
  const std::string p = narrow(path), d = narrow(displayName);
  return openWrite(path ? p.c_str() : nullptr, handle, flags, errorOut, displayName ? d.c_str() : nullptr);
}

VEK_API void VEKfileClose(VEKFILE* handle) {
  vek::rt::syncThread();
  // Both the handle variable and its content are checked. After a close the variable is null, so
  // closing the same variable twice ends in this assertion and not in a second delete.
  if (!handle || !*handle) {
    vek::rt::internalAssert(
        "Input error in 'VEKfileClose'. The file handle is NULL, i.e. the file is probably never opened OR already "
        "closed once!");
    return;
  }
  (*handle)->Close();
  // The object is deleted here, so other copies of the handle are invalid from now on; only the
  // caller's variable is reset.
  delete *handle;
  *handle = nullptr;
}

VEK_API int32_t VEKfileIsOpen(VEKFILE handle) {
  vek::rt::syncThread();
  return checkHandle(handle, "VEKfileIsOpen") && handle->IsOpen() ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileIsOpenRead(VEKFILE handle) {
  vek::rt::syncThread();
  return checkHandle(handle, "VEKfileIsOpenRead") && openWith(handle, kModeRead) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileIsOpenWrite(VEKFILE handle) {
  vek::rt::syncThread();
  return checkHandle(handle, "VEKfileIsOpenWrite") && openWith(handle, kModeWrite) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileIsDevice(VEKFILE handle) {
  vek::rt::syncThread();
  // Whether it is a device is only asked of an open file; a closed one answers VEK_FALSE.
  return checkHandle(handle, "VEKfileIsDevice") && handle->IsOpen() && handle->IsDeviceOrPipe() ? VEK_TRUE : VEK_FALSE;
}

VEK_API void VEKfileSetAttributes(VEKFILE handle, uint32_t flags) {
  vek::rt::syncThread();
  // Replaces nothing in the file itself; the flags go to the file object through SetMode.
  if (checkHandle(handle, "VEKfileSetAttributes")) handle->SetMode(flags);
}

VEK_API const char* VEKfileGetFileName(VEKFILE handle) {
  vek::rt::syncThread();
  return checkHandle(handle, "VEKfileGetFileName") ? handle->GetFilePath().c_str() : nullptr;
}

VEK_API uint32_t VEKfileGetFileLength(VEKFILE handle) {
  vek::rt::syncThread();
  return checkHandle(handle, "VEKfileGetFileLength") ? uint32_t(handle->GetLength()) : 0;
}

VEK_API int32_t VEKfileSetFileLength(VEKFILE handle, uint32_t length) {
  vek::rt::syncThread();
  return checkHandle(handle, "VEKfileSetFileLength") && handle->SetLength(length) ? VEK_TRUE : VEK_FALSE;
}

VEK_API uint32_t VEKfileSeek(VEKFILE handle, int32_t offset, int32_t origin) {
  vek::rt::syncThread();
  uint64_t position = 0;
  // Failure is 0xFFFFFFFF, because 0 is a valid position: the start of the file.
  if (!checkHandle(handle, "VEKfileSeek") || !handle->Seek(offset, origin, &position)) return 0xFFFFFFFFu;
  return uint32_t(position);
}

VEK_API int32_t VEKfileFlush(VEKFILE handle) {
  vek::rt::syncThread();
  return checkHandle(handle, "VEKfileFlush") && handle->Flush() ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileLockRange(VEKFILE handle, uint32_t position, uint32_t count) {
  vek::rt::syncThread();
  return checkHandle(handle, "VEKfileLockRange") && handle->LockRange(position, count) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileUnlockRange(VEKFILE handle, uint32_t position, uint32_t count) {
  vek::rt::syncThread();
  return checkHandle(handle, "VEKfileUnlockRange") && handle->UnlockRange(position, count) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileLockRange64(VEKFILE handle, const uint64_t* position, const uint64_t* count) {
  vek::rt::syncThread();
  // The 64-bit values come by pointer. A null pointer gives VEK_FALSE without an assertion, unlike
  // a null handle.
  if (!checkHandle(handle, "VEKfileLockRange64") || !position || !count) return VEK_FALSE;
  return handle->LockRange(*position, *count) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileUnlockRange64(VEKFILE handle, const uint64_t* position, const uint64_t* count) {
  vek::rt::syncThread();
  if (!checkHandle(handle, "VEKfileUnlockRange64") || !position || !count) return VEK_FALSE;
  return handle->UnlockRange(*position, *count) ? VEK_TRUE : VEK_FALSE;
}

VEK_API uint32_t VEKfileReadBuffer(VEKFILE handle, void* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) {
  vek::rt::syncThread();
  // A return of 0 can also come from the read itself, so callers need `errorOut` to tell the cases
  // apart.
  if (!checkHandle(handle, "VEKfileReadBuffer")) return 0;
  return handle->ReadBuffer(buffer, count, flags, errorOut);
}

VEK_API int32_t VEKfileWriteBuffer(VEKFILE handle, const void* buffer, uint32_t count, uint32_t flags,
                                   uint32_t* errorOut) {
  vek::rt::syncThread();
  if (!checkHandle(handle, "VEKfileWriteBuffer")) return VEK_FALSE;
  return handle->WriteBuffer(buffer, count, flags, errorOut) ? VEK_TRUE : VEK_FALSE;
}

namespace {

// The text form of VEKfileReadString: `size` bytes of the file, or with whole lines (0x800000) a
// block completed to its line end with tabs expanded.
template <class C>
std::basic_string<C> readText(VEKFILE handle, int32_t size, uint32_t flags, uint32_t* errorOut) {
  // The buffers below are sized from this clipped count, so a caller may pass a very large size to
  // read the rest of a file.
  const uint32_t n = readableSize(handle, size);
  std::vector<C> buffer;
  uint32_t got = 0;
  if (flags & kFileWholeLines) {
    // Completing the last line can take the block past `n`, hence the extra room.
    buffer.resize(size_t(n) + 8195);
    // Chosen at compile time, since each character type has its own read method and the other
    // branch would not compile for this buffer.
    if constexpr (std::is_same_v<C, char>) {
      got = handle->ReadLinesToFit(buffer.data(), n, flags, errorOut);
    } else {
      got = handle->ReadWideLinesToFit(buffer.data(), n, flags, errorOut);
    }
  } else {
    buffer.resize(size_t(n) + 1);
    if constexpr (std::is_same_v<C, char>) {
      got = handle->ReadNarrow(buffer.data(), n, flags, errorOut);
    } else {
      got = handle->ReadWide(buffer.data(), n, flags, errorOut);
    }
  }
  // Built from the count and not up to a terminator, so zero characters in the file do not cut the
  // text short.
  std::basic_string<C> result(buffer.data(), got);
  // Expansion comes after the read, so the result may be longer than the size asked for.
  if ((flags & kFileWholeLines) && result.find(C('\t')) != result.npos)
    result = vek::expandTabs(std::basic_string_view<C>(result));
  return result;
}

}  // namespace

VEK_API int32_t VEKfileReadString(VEKFILE handle, const char** text, int32_t size, uint32_t flags, uint32_t* errorOut) {
  vek::rt::syncThread();
  // Cleared before the handle check, so no old error value survives in the caller's variable, even
  // when the handle is null.
  setErrorOut(errorOut, 0);
  if (!checkHandle(handle, "VEKfileReadString")) return 0;
  const std::string result = readText<char>(handle, size, flags, errorOut);
  // The text is kept in the library's result slot 2, so the caller does not own the pointer. The
  // slot is filled even when `text` is null, and the length is returned either way.
  const char* slot = vek::rt::setResultA(2, result);
  if (text) *text = slot;
  return int32_t(result.size());
}

VEK_API int32_t VEKfileReadStringBSTR(VEKFILE handle, BSTR* text, int32_t size, uint32_t flags, uint32_t* errorOut) {
  vek::rt::syncThread();
  setErrorOut(errorOut, 0);
  if (!checkHandle(handle, "VEKfileReadStringBSTR")) return 0;
  const std::u16string result = readText<char16_t>(handle, size, flags, errorOut);
  if (text) {
    // The old string is freed before the new one is stored, so `*text` must be initialised by the
    // caller; a random pointer would be passed to bstrFree.
    vek::bstrFree(*text);
    *text = vek::bstrAlloc(result);
  }
  return int32_t(result.size());
}

VEK_API int32_t VEKfileReadStringToBuffer(VEKFILE handle, char* buffer, int32_t size, uint32_t flags,
                                          uint32_t* errorOut) {
  vek::rt::syncThread();
  setErrorOut(errorOut, 0);
  if (size > kMaxStringToBuffer)
    vek::rt::internalAssert("Input Error in 'VEKfileReadStringToBuffer'. Cannot read strings larger than 32 KBytes.");
  if (!checkHandle(handle, "VEKfileReadStringToBuffer")) return 0;
  if (!buffer) {
    vek::rt::internalAssert(vek::rt::inputErrorText("VEKfileReadStringToBuffer", "The buffer is NULL!"));
    return 0;
  }
  // Must come before the conversion to unsigned below, where -1 would become the largest count.
  if (size < 0) size = 0;
  // Without whole lines the bytes go straight into the caller's buffer with no tab expansion; only
  // whole lines need the retry loop.
  if (!(flags & kFileWholeLines)) return int32_t(handle->ReadNarrow(buffer, uint32_t(size), flags, errorOut));
  return readFittingLines(handle, buffer, size, flags, errorOut);
}

VEK_API int32_t VEKfileWriteString(VEKFILE handle, const char* text, uint32_t flags, uint32_t* errorOut) {
  vek::rt::syncThread();
  if (!checkHandle(handle, "VEKfileWriteString")) return VEK_FALSE;
  return handle->WriteNarrow(text, flags, errorOut) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileWriteStringW(VEKFILE handle, const char16_t* text, uint32_t flags, uint32_t* errorOut) {
  vek::rt::syncThread();
  if (!checkHandle(handle, "VEKfileWriteStringW")) return VEK_FALSE;
  return handle->WriteWide(text, flags, errorOut) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileBackup(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  vek::rt::syncThread();
  // This and the following path exports need no handle: they call static functions of CVEKfileBase
  // and turn the bool into VEK_TRUE or VEK_FALSE.
  return CVEKfileBase::Backup(path, flags, errorOut, displayName) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileCopy(const char* source, const char* destination, uint32_t flags, uint32_t* errorOut,
                            const char* displayName) {
  vek::rt::syncThread();
  return CVEKfileBase::Copy(source, destination, flags, errorOut, displayName) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileRename(const char* source, const char* destination, uint32_t flags, uint32_t* errorOut,
                              const char* displayName) {
  vek::rt::syncThread();
  return CVEKfileBase::Rename(source, destination, flags, errorOut, displayName) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileRemove(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  vek::rt::syncThread();
  return CVEKfileBase::Remove(path, flags, errorOut, displayName) ? VEK_TRUE : VEK_FALSE;
}

// The last parameter has no name and is ignored.
VEK_API int32_t VEKfileCreateDirectory(const char* path, uint32_t flags, uint32_t* errorOut, void*) {
  vek::rt::syncThread();
  return CVEKfileBase::CreateDirectory(path, flags, errorOut) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileFileExists(const char* path) {
  vek::rt::syncThread();
  return CVEKfileBase::FileExists(path) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileFileExistsW(const char16_t* path) {
  vek::rt::syncThread();
  // Needed because narrow() would turn null into an empty path; null is answered here without
  // asking the file system.
  if (!path) return VEK_FALSE;
  return CVEKfileBase::FileExists(narrow(path).c_str()) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileNameIsDevice(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  vek::rt::syncThread();
  return CVEKfileBase::NameIsDevice(path, flags, errorOut, displayName) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKfileStartApplicationW(const char16_t* file, const char16_t* parameters, const char16_t* folder,
                                         intptr_t* result, uint32_t showFlags, uint32_t* errorOut,
                                         const char16_t* displayName) {
  vek::rt::syncThread();
  // Null texts become empty ones, so StartApplication gets a valid string for each.
  return StartApplication(file ? file : u"", parameters ? parameters : u"", folder ? folder : u"", result, showFlags,
                          errorOut, displayName ? displayName : u"")
             ? VEK_TRUE
             : VEK_FALSE;
}

VEK_API int32_t VEKfileStartApplication(const char* file, const char* parameters, const char* folder, intptr_t* result,
                                        uint32_t showFlags, uint32_t* errorOut, const char* displayName) {
  // Here the narrow form converts to wide and calls the wide export, the reverse of the open
  // functions, because StartApplication takes UTF-16. The four strings are named so that their
  // pointers stay valid during the call.
  const std::u16string f = vek::cp::ansiToWide(file ? file : ""), p = vek::cp::ansiToWide(parameters ? parameters : ""),
                       w = vek::cp::ansiToWide(folder ? folder : ""),
                       d = vek::cp::ansiToWide(displayName ? displayName : "");
  return VEKfileStartApplicationW(f.c_str(), p.c_str(), w.c_str(), result, showFlags, errorOut, d.c_str());
}

VEK_API int32_t VEKfileLoadLibrary(const char* path, void** module, uint32_t flags, uint32_t* errorOut,
                                   const char* displayName) {
  vek::rt::syncThread();
  return LoadLibrary(path, module, flags, errorOut, displayName) ? VEK_TRUE : VEK_FALSE;
}
