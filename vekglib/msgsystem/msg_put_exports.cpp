// The exports of putting messages and of assertions.
#include "msgsystem/msg_assert.h"
#include "msgsystem/msg_put.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"

using namespace vek;
using namespace vek::rt;
using namespace vek::msgsystem;

namespace {

// A null text becomes an empty string. The result is a temporary, so callers take its c_str() only
// inside the call expression that uses it.
std::string ansi(const char16_t* text) { return cp::wideToAnsi(text ? text : u""); }

}  // namespace

VEK_API int32_t VEKmsgPut(const char* text, uint32_t attributes) { return putText(text, attributes); }

VEK_API int32_t VEKmsgPutW(const char16_t* text, uint32_t attributes) { return putTextW(text, attributes); }

VEK_API int32_t VEKmsgPutWithPrompt(const char* text, uint32_t attributes, const char* prompt,
                                    uint32_t promptAttributes) {
  return putTextWithPrompt(text, attributes, prompt, promptAttributes);
}

VEK_API int32_t VEKmsgPutWithPromptEx(const char* text, uint32_t attributes, const char* prompt,
                                      uint32_t promptAttributes, uint32_t ownerWindow) {
  // The thread's slots are brought up to date before the put, because putMessage builds the record
  // in the calling thread's current message thread. putText, putTextW and putTextWithPrompt do
  // this step themselves.
  vek::rt::syncThread();
  return putMessage(text, attributes, prompt, promptAttributes, ownerWindow);
}

VEK_API int32_t VEKmsgPutWithPromptExW(const char16_t* text, uint32_t attributes, const char16_t* prompt,
                                       uint32_t promptAttributes, uint32_t ownerWindow) {
  // Both converted strings live until the end of this full expression, so their pointers stay
  // valid for the whole put.
  return VEKmsgPutWithPromptEx(ansi(text).c_str(), attributes, ansi(prompt).c_str(), promptAttributes, ownerWindow);
}

VEK_API int32_t VEKmsgTaskPut(uint32_t client, const char* text, uint32_t attributes) {
  vek::rt::syncThread();
  return taskPut(client, text, attributes, "", kMbTaskModal);
}

VEK_API int32_t VEKmsgTaskPutW(uint32_t client, const char16_t* text, uint32_t attributes) {
  return VEKmsgTaskPut(client, ansi(text).c_str(), attributes);
}

VEK_API int32_t VEKmsgTaskPutWithPrompt(uint32_t client, const char* text, uint32_t attributes, const char* prompt,
                                        uint32_t promptAttributes) {
  vek::rt::syncThread();
  return taskPut(client, text, attributes, prompt, promptAttributes);
}

// The last parameter, the owner window, is accepted and ignored, since taskPut takes none.
VEK_API int32_t VEKmsgTaskPutWithPromptEx(uint32_t client, const char* text, uint32_t attributes, const char* prompt,
                                          uint32_t promptAttributes, uint32_t) {
  vek::rt::syncThread();
  return taskPut(client, text, attributes, prompt, promptAttributes);
}

VEK_API int32_t VEKmsgTaskPutWithPromptExW(uint32_t client, const char16_t* text, uint32_t attributes,
                                           const char16_t* prompt, uint32_t promptAttributes, uint32_t unused) {
  return VEKmsgTaskPutWithPromptEx(client, ansi(text).c_str(), attributes, ansi(prompt).c_str(), promptAttributes,
                                   unused);
}

// The first parameter is ignored too: the message goes through the caller's current message
// thread, with owner window 0.
VEK_API int32_t VEKmsgPutAny(uint32_t, const char* text, uint32_t attributes, const char* prompt,
                             uint32_t promptAttributes) {
  vek::rt::syncThread();
  return putMessage(text, attributes, prompt, promptAttributes, 0);
}

VEK_API int32_t VEKmsgPutError(uint32_t, const char* text) {
  vek::rt::syncThread();
  // The attribute word is the bare category, so no routing bits are set.
  return putMessage(text, kCatError, "", kMbTaskModal, 0);
}

VEK_API int32_t VEKmsgPutCritError(uint32_t, const char* text) {
  vek::rt::syncThread();
  return putMessage(text, kCatCritical, "", kMbTaskModal, 0);
}

VEK_API int32_t VEKmsgPutMsg(uint32_t msg) {
  vek::rt::syncThread();
  // Checked before any heap access: offset 0 names no record, a call from inside the message
  // system must not enter it again, and without the heap there is nothing to read.
  if (!msg || insideMessageSystem() || !heapInUse()) return 0;
  return guarded(0, [&] {
    // This reference keeps the message thread alive until routing is done. The record is the
    // caller's, so `own` stays false and a buffer must copy it.
    SharedRef thread = currentThread();
    return thread ? routeMessage(msgThread(thread.offset()), msgRecord(msg)) : 0;
  });
}

VEK_API void VEKmsgAssert(const char* text, uint32_t attributes) { assertMessage(text, attributes); }

VEK_API void VEKmsgAssertW(const char16_t* text, uint32_t attributes) {
  // Unlike ansi(), null is passed on as null, so assertMessage sees the same as from VEKmsgAssert.
  assertMessage(text ? cp::wideToAnsi(text).c_str() : nullptr, attributes);
}

VEK_API int32_t VEKmsgSetNoUIAbortOnVEKMSGASSERT(int32_t flag) {
  setAssertionsEndProcess(flag != 0);
  // Returns the new setting reduced to true or false, not the previous one: a flag of 5 gives
  // VEK_TRUE.
  return flag != 0 ? VEK_TRUE : VEK_FALSE;
}
