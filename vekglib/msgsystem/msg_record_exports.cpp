// The exports of message records: plain accessors of a record's fields.
#include "msgsystem/msg_record.h"
#include "vekglib/messages.h"

using namespace vek::msgsystem;

// Plain accessors: they neither lock nor count; the caller holds a reference to the record.
VEK_API const char* VEKmsgGetMsgText(uint32_t msg) { return msg ? msgRecord(msg)->text.c_str() : ""; }

VEK_API void VEKmsgSetMsgText(uint32_t msg, const char* text) {
  if (msg) msgRecord(msg)->text.assign(text);
}

VEK_API int32_t VEKmsgGetMsgCat(uint32_t msg) { return msg ? int32_t(msgRecord(msg)->category()) : 0; }

// The same function under a second name, so it too reports a category changed by VEKmsgSetMsgCat.
VEK_API int32_t VEKmsgGetMsgOriginCat(uint32_t msg) __attribute__((alias("VEKmsgGetMsgCat")));

VEK_API void VEKmsgSetMsgCat(uint32_t msg, int32_t category) {
  if (!msg) return;
  MsgRecord* m = msgRecord(msg);
  // Only the category bits are replaced. The new value is masked as well, so that it cannot spill
  // into other attributes such as the buffer bits.
  m->attributes = (m->attributes & ~uint32_t(MsgAttrCategory)) | (uint32_t(category) & MsgAttrCategory);
}

// The pointer leads into the record's own string and must not be used after the record is
// released.
VEK_API const char* VEKmsgGetMsgThrName(uint32_t msg) { return msg ? msgRecord(msg)->threadName.c_str() : ""; }
VEK_API const char* VEKmsgGetMsgThrProcName(uint32_t msg) { return msg ? msgRecord(msg)->clientTitle.c_str() : ""; }
VEK_API const char* VEKmsgGetMsgProcName(uint32_t msg) { return msg ? msgRecord(msg)->fromTitle.c_str() : ""; }
// Widened without its sign: a stored -1 comes out as 65535.
VEK_API int32_t VEKmsgGetMsgCode(uint32_t msg) { return msg ? int32_t(uint16_t(msgRecord(msg)->code)) : 0; }
VEK_API uint32_t VEKmsgGetMsgAttrs(uint32_t msg) { return msg ? msgRecord(msg)->attributes : 0; }
VEK_API uint32_t VEKmsgGetMsgPromptAttrs(uint32_t msg) { return msg ? msgRecord(msg)->promptAttributes : 0; }

// True is -1, so callers should test for non-zero and not for 1.
VEK_API int32_t VEKmsgCatIsWorseOrEqual(int16_t a, int16_t b) { return categoryIsWorseOrEqual(a, b) ? -1 : 0; }
