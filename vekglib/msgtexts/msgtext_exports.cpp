// The exports of the message texts: texts by code for a client or the current one, placeholder
// replacement and the languages of a message file; results in result slot 1.
#include "msgsystem/msg_system.h"
#include "msgtexts/msg_text.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"

using namespace vek;

namespace {

// A null text counts as empty, because neither std::u16string nor the conversion may be handed a
// null pointer here. Both overloads share one name so that the narrow and the wide exports can
// treat their arguments alike.
std::u16string wide(const char* text) { return text ? cp::ansiToWide(text) : std::u16string(); }
std::u16string wide(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

VEK_API const char16_t* VEKmsgTaskGetClientMsgW(uint32_t client, const char16_t* basePath, uint32_t code,
                                                uint32_t flags, int32_t* resultKind) {
  vek::rt::syncThread();
  return rt::setResultW(1, rt::clientMessageOf(client, wide(basePath), code, flags, resultKind));
}

VEK_API const char* VEKmsgTaskGetClientMsg(uint32_t client, const char* basePath, uint32_t code, uint32_t flags,
                                           int32_t* resultKind) {
  vek::rt::syncThread();
  // The lookup itself runs in UTF-16: the base path is widened on the way in, and the text found
  // is converted to the ANSI code page just before it goes into the slot.
  return rt::setResultA(1, cp::wideToAnsi(rt::clientMessageOf(client, wide(basePath), code, flags, resultKind)));
}

VEK_API const char* _VEKmsgTaskGetClientMsgOld(uint32_t client, const char* basePath, uint32_t code, uint32_t flags,
                                               int32_t* resultKind) {
  // Keeps the low 16 bits of the code, so 0x1001F asks for 0x1F, which is message 31.
  return VEKmsgTaskGetClientMsg(client, basePath, code & 0xFFFF, flags, resultKind);
}

VEK_API const char16_t* VEKmsgGetClientMsgW(const char16_t* basePath, uint32_t code, uint32_t flags,
                                            int32_t* resultKind) {
  vek::rt::syncThread();
  // The client is determined anew for each call. Where there is none, the lookup is meant to fall
  // back to the user's language, which client 0 stands for.
  return VEKmsgTaskGetClientMsgW(msgsystem::currentClientOrNone(), basePath, code, flags, resultKind);
}

VEK_API const char* VEKmsgGetClientMsg(const char* basePath, uint32_t code, uint32_t flags, int32_t* resultKind) {
  vek::rt::syncThread();
  return VEKmsgTaskGetClientMsg(msgsystem::currentClientOrNone(), basePath, code, flags, resultKind);
}

VEK_API const char* _VEKmsgGetClientMsgOld(const char* basePath, uint32_t code, uint32_t flags, int32_t* resultKind) {
  return VEKmsgGetClientMsg(basePath, code & 0xFFFF, flags, resultKind);
}

VEK_API const char* VEKmsgBakeString(const char* text, const char* placeholder, const char* value) {
  vek::rt::syncThread();
  // The result is built in a string of its own before slot 1 is written. `text` is passed on
  // without a copy and may point into that very slot, as when one baked text is baked again with
  // the next placeholder. A null placeholder becomes an empty one, which leaves the text
  // unchanged.
  const std::string baked = rt::bakeText(text ? text : "", {{placeholder ? placeholder : "", value ? value : ""}});
  return rt::setResultA(1, baked);
}

VEK_API const char16_t* VEKmsgBakeStringW(const char16_t* text, const char16_t* placeholder, const char16_t* value) {
  vek::rt::syncThread();
  const std::u16string baked = rt::bakeText(wide(text), {{wide(placeholder), wide(value)}});
  return rt::setResultW(1, baked);
}

VEK_API int32_t VEKmsgGetAllLangFilesLCID(const char* basePath, int32_t* lcids, int32_t* count) {
  vek::rt::syncThread();
  // `*count` goes in as the room in `lcids` and comes back as the number found, which can be
  // larger than that room.
  return rt::installedLanguages(wide(basePath), lcids, count);
}

VEK_API int32_t VEKmsgGetAllLangFilesLCIDW(const char16_t* basePath, int32_t* lcids, int32_t* count) {
  vek::rt::syncThread();
  return rt::installedLanguages(wide(basePath), lcids, count);
}
