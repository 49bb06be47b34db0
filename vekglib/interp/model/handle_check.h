// What the exports of the interpretation family share: the checks of the handles they are given
// and handing a handle they made to the caller.
#pragma once

#include <string>

#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/intp_model.h"
#include "vekglib/messages.h"
#include "vekglib/object.h"
#include "vekglib/tls.h"

namespace vek::intp {

/// The handle of kind H behind `item` (after VEKSyncThread). A null item is reported as the
/// assertion `nullText`, any other object with VEKmsgPut (attributes 32) as `invalidText`.
template <class H>
H* checkedHandle(CObject* item, const std::string& nullText, const std::string& invalidText) {
  vek::rt::syncThread();
  if (!item) {
    rt::internalAssert(nullText);
    return nullptr;
  }
  auto* handle = dynamic_cast<H*>(item);
  if (!handle) vek::msgsystem::putText(invalidText.c_str(), 32);
  return handle;
}

/// The same with the texts "Input error in <function>. The interpretation handle is NULL!" and
/// "... is an invalid pointer!".
template <class H>
H* checkedHandle(CObject* item, const char* function) {
  const std::string start = std::string("Input error in ") + function + ". The interpretation handle is ";
  return checkedHandle<H>(item, start + "NULL!", start + "an invalid pointer!");
}

/// A text argument of a W form as 8-bit text for the narrow form it calls ("" for null).
inline std::string narrow(const char16_t* text) { return text ? toNarrow(text) : std::string(); }
/// The narrowed argument as the narrow form takes it: null where the wide argument was null.
inline const char* orNull(const char16_t* given, const std::string& narrowed) {
  return given ? narrowed.c_str() : nullptr;
}

/// Gives the caller the handle that was made, or deletes it when the caller has no place for it.
template <class Out, class Handle>
void handOut(Out* out, Handle* handle) {
  if (out) {
    *out = handle;
  } else {
    delete handle;
  }
}

/// The body of a reading export: `read(&made)` makes the handle, which the caller gets in every
/// case (after VEKSyncThread); -1 when it read without error, else 0.
template <class Handle, class Out, class Read>
int32_t readAndHandOut(Out* out, Read read) {
  vek::rt::syncThread();
  Handle* made = nullptr;
  const bool ok = read(&made);
  handOut(out, made);
  return ok ? VEK_TRUE : VEK_FALSE;
}

}  // namespace vek::intp
