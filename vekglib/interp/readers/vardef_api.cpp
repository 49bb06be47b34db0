// The exports of variable declarations and head parameters: iteration and look-up in a section,
// and building them in memory.
#include <charconv>
#include <string>

#include "interp/model/handle_check.h"
#include "interp/readers/vekl_intp.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "vekglib/tls.h"

using namespace vek;

namespace {

// Gives callers the variable declarations and header parameters of a section, and builds such
// objects in memory. A variable getter resolves the opaque item to a section, steps or searches in
// it and passes the result to one shared routine, which fills the caller's outputs. It does so for
// a missing object too, so callers should test the returned pointer and not the outputs. The
// header parameters go through the generic pair routines instead.
enum : uint16_t { kName = 0, kValue = 1, kComment = 2, kType = 3, kCell = 4, kLength = 5 };

// A decimal attribute as a number, -1 when it is undefined or not a number.
int32_t numberOf(IIntpObjectHandle* object, uint16_t index) {
  // from_chars stops at the first character that is no digit: "12" and "12x" give 12, while "",
  // "x" and a number too large for int32_t give -1.
  if (!object || index >= object->GetSize()) return -1;
  const std::string text = object->PeekAttribute(index);
  int32_t value = -1;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  return parsed.ec == std::errc() ? value : -1;
}

void handOutVarDef(IIntpObjectHandle* object, const char* function, const char** name, const char** value,
                   const char** comment, const char** type, int32_t* cell, int32_t* length) {
  // Each text uses a slot number of its own, 2 to 5, so that one does not displace another within
  // a call.
  if (name) *name = intp::attributeText(object, kName, 2);
  if (value) *value = intp::attributeText(object, kValue, 3);
  if (comment) *comment = intp::attributeText(object, kComment, 4);
  if (type) *type = intp::attributeText(object, kType, 5);
  int32_t cellNumber = -1;
  if (object) {
    cellNumber = numberOf(object, kCell);
    // A missing object gives cell -1 quietly; an object without a usable cell number is reported
    // and gives 0. A length of -1 is passed on without a report.
    if (cellNumber < 0) {
      rt::internalAssert(std::string("Internal error in ") + function + ". Detected an undefined cell number!");
      cellNumber = 0;
    }
  }
  if (cell) *cell = cellNumber;
  if (length) *length = object ? numberOf(object, kLength) : -1;
}

}  // namespace

VEK_API VEKINTPOBJECT VEKintpGetNextVEKLVarDef(VEKINTPHANDLE item, const char** name, const char** value,
                                               const char** comment, const char** type, int32_t* cell, int32_t* length,
                                               VEKINTPPOS* position) {
  CIntpHandle2D* section = intp::sectionOf(item, "VEKintpGetNextVEKLVarDef");
  IIntpObjectHandle* object = section ? section->GetNext(position) : nullptr;
  handOutVarDef(object, "VEKintpGetNextVEKLVarDef", name, value, comment, type, cell, length);
  return object;
}

VEK_API VEKINTPOBJECT VEKintpGetVEKLVarDefByName(VEKINTPHANDLE item, const char* name, const char** value,
                                                 const char** comment, const char** type, int32_t* cell,
                                                 int32_t* length, VEKINTPPOS* position, uint32_t flags) {
  CIntpHandle2D* section = intp::sectionOf(item, "VEKintpGetVEKLVarDefByName");
  IIntpObjectHandle* object = section ? section->GetByName(name ? name : "", position) : nullptr;
  // Reported just for a real section in which the name is missing, not for an item that is no
  // section.
  if (section && !object) intp::reportMissing(*section, "definition of the variable", name, flags);
  handOutVarDef(object, "VEKintpGetVEKLVarDefByName", nullptr, value, comment, type, cell, length);
  return object;
}

VEK_API int32_t VEKintpGetVEKLVarDefSize(VEKINTPHANDLE item) {
  CIntpHandle2D* section = intp::sectionOf(item, "VEKintpGetVEKLVarDefSize");
  // 0 stands both for an empty section and for an item that is no section.
  return section ? section->GetCount() : 0;
}

VEK_API VEKINTPOBJECT VEKintpNewVEKLVarDef(const char* name, const char* value, const char* comment, const char* type,
                                           int32_t length) {
  vek::rt::syncThread();
  auto* object = new CVEKLVarDefIntpObject();
  const char* texts[4] = {name, value, comment, type};
  // The array position is the attribute index, so the order must follow the enum. A null text
  // leaves its attribute as constructed, and no cell number is set here.
  for (uint16_t i = 0; i < 4; ++i)
    if (texts[i]) object->Set(i, texts[i]);
  // A length of 0 is stored; a negative one means none.
  if (length >= 0) object->Set(kLength, std::to_string(length).c_str());
  return object;
}

VEK_API VEKINTPHANDLE VEKintpNewVEKLIntpHandleEx(const char* name, uint32_t flags, uint32_t, const char* description,
                                                 IIntpError* sink) {
  vek::rt::syncThread();
  // The OEM code page flag is added whatever the caller passes, as readTask does for its handle;
  // the third parameter is ignored.
  return new CIntpHandle3D(name ? name : "", sink, flags | kIntpOemCodePage, description);
}

VEK_API VEKINTPHANDLE VEKintpNewVEKLIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                               const char* description) {
  return VEKintpNewVEKLIntpHandleEx(name, flags, reserved, description, nullptr);
}

// ---- head parameters

VEK_API VEKINTPOBJECT VEKintpGetNextVEKLHeadParam(VEKINTPHANDLE item, const char** name, const char** value,
                                                  VEKINTPPOS* position) {
  return intp::nextPair(item, "VEKintpGetNextVEKLHeadParam", name, value, position);
}

VEK_API VEKINTPOBJECT VEKintpGetVEKLHeadParamByName(VEKINTPHANDLE item, const char* name, const char** value,
                                                    VEKINTPPOS* position, uint32_t flags) {
  return intp::pairByName(item, "VEKintpGetVEKLHeadParamByName", "header parameter", name, value, position, flags);
}

VEK_API VEKINTPOBJECT VEKintpNewVEKLHeadParam(const char* name, const char* value) {
  vek::rt::syncThread();
  auto* param = new CVEKLHeadParamIntpObject();
  if (name) param->Set(0, name);
  if (value) param->Set(1, value);
  return param;
}
