// The exports of the message buffers' views and of the message-service bridge: arguments mapped,
// wide texts in the result slots.
#include "msgbuffers/buffer_views.h"
#include "msgbuffers/message_bridge.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/named_pipes.h"
#include "vekglib/vmsg.h"

namespace msgbuf = vek::msgbuffers;

namespace {

// The wide forms: the texts in the result slots W1-W4, the time always as a date.
int32_t readMessageW(uint32_t view, bool fromStart, int16_t* category, const char16_t** text,
                     const char16_t** threadName, const char16_t** clientTitle, const char16_t** fromTitle,
                     double* time, int16_t* code, const char* function) {
  // The reader fills these locals and not the caller's pointers, so a caller may pass null for the
  // texts and the time it doesn't want. A text left null here becomes an empty string below.
  const char *t = nullptr, *th = nullptr, *c = nullptr, *f = nullptr;
  double date = 0;
  // The time-as-date flag and the type of `date` belong together: the reader takes the time
  // through an untyped pointer, and the flag tells it that a double stands there.
  const int32_t got =
      msgbuf::readViewMessage(view, fromStart, category, &t, &th, &c, &f, &date, code, VEK_VIEW_TIME_AS_DATE, function);
  const char* narrow[4] = {t, th, c, f};
  const char16_t** wide[4] = {text, threadName, clientTitle, fromTitle};
  // The loop index gives the slot: text in 1, thread name in 2, client title in 3, from-title in
  // 4. The four results of one call thus don't overwrite one another. A null output pointer skips
  // both the conversion and its slot.
  for (int i = 0; i < 4; ++i)
    if (wide[i]) *wide[i] = vek::rt::setResultW(i + 1, vek::cp::ansiToWide(narrow[i] ? narrow[i] : ""));
  // When nothing was read the time is 0.0, whatever the reader left in `date`.
  if (time) *time = got ? date : 0.0;
  return got;
}

// The title is set even when the walk has ended: `found` is then still empty and the caller gets
// "" with the answer 0, not a stale pointer.
int32_t clientTitleA(uint32_t view, bool fromStart, const char** title, const char* function) {
  std::string found;
  const int32_t got = msgbuf::nextClient(view, fromStart, found, function);
  if (title) *title = vek::rt::setResultA(1, found);
  return got;
}

// Same walk as the narrow form, so narrow and wide calls on one view can be mixed and share its
// position.
int32_t clientTitleW(uint32_t view, bool fromStart, const char16_t** title, const char* function) {
  std::string found;
  const int32_t got = msgbuf::nextClient(view, fromStart, found, function);
  if (title) *title = vek::rt::setResultW(1, vek::cp::ansiToWide(found.c_str()));
  return got;
}

}  // namespace

VEK_API int32_t VEKVMsgRegViewW(VEKVMsgCallback callback, int32_t buffer, uint32_t* view, intptr_t userData,
                                uint32_t flags, int32_t, const char16_t*) {
  return msgbuf::registerView(callback, buffer, view, userData, flags);
}

// This form has no user data to hand over, so it passes 0 and marks the view as one whose callback
// takes no arguments.
VEK_API int32_t VEKVMsgRegView(VEKVMsgCallback callback, int32_t buffer, uint32_t* view, uint32_t flags, int32_t,
                               int32_t) {
  // A view that isn't additional becomes exclusive: flags of 0 turn into exclusive plus
  // no-arguments, while the additional flag stays as it is and gains just no-arguments.
  const uint32_t f = ((flags & VEK_VIEW_ADDITIONAL) ? flags : flags | VEK_VIEW_EXCLUSIVE) | VEK_VIEW_NO_ARGUMENTS;
  return msgbuf::registerView(callback, buffer, view, 0, f);
}

VEK_API int32_t VEKVMsgUnRegView(uint32_t view, int32_t, int32_t, int32_t) { return msgbuf::unregisterView(view); }

VEK_API int32_t VEKVMsgUnRegViewW(uint32_t view, int32_t, int32_t, int32_t) { return msgbuf::unregisterView(view); }

// What `time` must point to depends on `flags`: a double with VEK_VIEW_TIME_AS_DATE, and an
// int32_t with flags of 0.
VEK_API int32_t VEKVMsgGetNextMsg(uint32_t view, int16_t* category, const char** text, const char** threadName,
                                  const char** clientTitle, const char** fromTitle, void* time, int16_t* code,
                                  uint32_t flags, int32_t, int32_t) {
  return msgbuf::readViewMessage(view, false, category, text, threadName, clientTitle, fromTitle, time, code, flags,
                                 "VEKVMsgGetNextMsg");
}

// Differs from the next-message call by `true` alone, which sends the view back to the oldest
// message its buffer still holds.
VEK_API int32_t VEKVMsgGetFirstMsg(uint32_t view, int16_t* category, const char** text, const char** threadName,
                                   const char** clientTitle, const char** fromTitle, void* time, int16_t* code,
                                   uint32_t flags, int32_t, int32_t) {
  return msgbuf::readViewMessage(view, true, category, text, threadName, clientTitle, fromTitle, time, code, flags,
                                 "VEKVMsgGetFirstMsg");
}

// The caller's flags are ignored, since the wide form has a fixed time format. Input errors name
// the function without its W.
VEK_API int32_t VEKVMsgGetNextMsgW(uint32_t view, int16_t* category, const char16_t** text, const char16_t** threadName,
                                   const char16_t** clientTitle, const char16_t** fromTitle, double* time,
                                   int16_t* code, uint32_t, int32_t, int32_t) {
  return readMessageW(view, false, category, text, threadName, clientTitle, fromTitle, time, code, "VEKVMsgGetNextMsg");
}

VEK_API int32_t VEKVMsgGetFirstMsgW(uint32_t view, int16_t* category, const char16_t** text,
                                    const char16_t** threadName, const char16_t** clientTitle,
                                    const char16_t** fromTitle, double* time, int16_t* code, uint32_t, int32_t,
                                    int32_t) {
  return readMessageW(view, true, category, text, threadName, clientTitle, fromTitle, time, code, "VEKVMsgGetFirstMsg");
}

VEK_API int32_t VEKVMsgSetViewW(uint32_t view, int32_t category, const char16_t* filter, int32_t, int32_t, int32_t) {
  // The converted filter is a temporary that lives until the end of this statement, so its pointer
  // is good for the duration of the call. A null filter stays null and doesn't become an empty
  // text.
  return msgbuf::setViewFilter(view, category, filter ? vek::cp::wideToAnsi(filter).c_str() : nullptr);
}

VEK_API int32_t VEKVMsgSetView(uint32_t view, int32_t category, const char* filter, int32_t, int32_t, int32_t) {
  return msgbuf::setViewFilter(view, category, filter);
}

// Restarts the view's walk over the clients; the next-client calls go on from there.
VEK_API int32_t VEKVMsgGetFirstClient(uint32_t view, const char** title, int32_t, int32_t, int32_t) {
  return clientTitleA(view, true, title, "VEKVMsgGetFirstClient");
}

VEK_API int32_t VEKVMsgGetFirstClientW(uint32_t view, const char16_t** title, int32_t, int32_t, int32_t) {
  return clientTitleW(view, true, title, "VEKVMsgGetFirstClient");
}

VEK_API int32_t VEKVMsgGetNextClient(uint32_t view, const char** title, int32_t, int32_t, int32_t) {
  return clientTitleA(view, false, title, "VEKVMsgGetNextClient");
}

VEK_API int32_t VEKVMsgGetNextClientW(uint32_t view, const char16_t** title, int32_t, int32_t, int32_t) {
  return clientTitleW(view, false, title, "VEKVMsgGetNextClient");
}

VEK_API int32_t VEKVMsgRefreshIniSettings(uint32_t view) { return msgbuf::refreshViewSettings(view); }

VEK_API int32_t VEKVMsgClearBuffer(int32_t buffer) { return msgbuf::clearBuffer(buffer); }

// `viewed` must have room for four values, indexed by category: errors, warnings, information,
// critical errors. Asking can create the current thread's buffer.
VEK_API int32_t VEKmsgGetViewedCategories(int32_t* viewed, int32_t) { return msgbuf::viewedCategories(viewed); }

VEK_API int32_t VEKserviceStartVEKmsgBridge(void) { return vek::loops::startMessageBridge(); }

VEK_API int32_t VEKserviceStopVEKmsgBridge(void) { return vek::loops::stopMessageBridge(); }
