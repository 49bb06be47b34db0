// The exports of variant wrappers, blocks of wrappers and date objects.
#include <new>

#include "components/handle_blocks.h"
#include "components/variant_wrapper.h"
#include "components/variants.h"
#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "time/automation_dates.h"
#include "vekglib/automation.h"
#include "vekglib/messages.h"

using vek::component::CVekVariant;
using vek::component::OleException;
using vek::component::OleTime;

namespace {

// Exported calls take opaque handles, cast them to wrappers or date objects and forward the work.
// Setters pass through setWith, which hands the same handle back, and value getters through
// getWith, which turns a thrown conversion failure into a zero value. Date objects carry a status
// that timeField checks before it splits the date into calendar fields. What an export creates
// belongs to the caller and goes back to the delete export of its own kind: single wrapper, block
// or date.
constexpr uint32_t kUserLocale = VEK_LOCALE_USER_DEFAULT;

CVekVariant* wrapper(void* handle) { return static_cast<CVekVariant*>(handle); }

// The result is the handle passed in, whether or not the value could be set, so callers cannot
// read success from it. Both exception types end here, which keeps them from crossing the export
// boundary.
template <class F>
void* setWith(void* handle, F set) {
  if (!handle) return handle;
  try {
    set(*wrapper(handle));
  } catch (const OleException&) {
  } catch (const std::bad_alloc&) {
  }
  return handle;
}

// A getter whose failure, reported by the wrapper, answers 0 after `message` (when given).
template <class T, class F>
T getWith(void* handle, F get, const char* message) {
  // A null handle is reported as an assertion and then answered like a failed conversion, with
  // T().
  if (!handle) {
    vek::rt::internalAssert("Input error in 'OleVariantGet'. The variant is null!");
    return T();
  }
  try {
    return get(*wrapper(handle));
  } catch (const OleException&) {
    // convertFor may already have put its own message before it threw; this one follows it.
    // Running out of memory gives no message here.
    if (message) vek::msgsystem::putText(message, 0);
  } catch (const std::bad_alloc&) {
  }
  // Value initialisation makes this 0 for numbers and an empty string for text.
  return T();
}

constexpr const char kNotNumeric[] = "OleVariantGetDouble: Cannot convert value to numeric";

OleTime* timeOf(void* handle) { return static_cast<OleTime*>(handle); }

// A field of an object's date, -1 when it is invalid or does not split.
int32_t timeField(void* handle, uint16_t SYSTEMTIME::*field) {
  const OleTime* t = timeOf(handle);
  // Fields are unsigned 16-bit numbers, so -1 cannot be mistaken for a real one.
  if (!t || t->status != 0) return -1;
  SYSTEMTIME parts{};
  if (!vek::tsa::variantTimeToSystemTime(t->date, &parts)) return -1;
  return parts.*field;
}

// Null when memory runs out; timeField then answers -1 for that handle.
void* newTime(double date, int32_t status) {
  auto* t = new (std::nothrow) OleTime;
  if (t) t->date = date, t->status = status;
  return t;
}

}  // namespace

VEK_API void* OleVariantNew() { return new (std::nothrow) CVekVariant(); }
// The virtual destructor of the root class reaches ~CVekVariant, which also releases an owned
// value. Null is allowed.
VEK_API void OleVariantDelete(void* variant) { delete static_cast<vek::component::CObjectVC6*>(variant); }

// The count is passed as 16 bits, so it must stay within 0 to 65535; 65537 would ask for 1.
VEK_API void* OleVariantNewArray(int32_t count) { return vek::component::newBlock<CVekVariant>(uint16_t(count)); }

VEK_API void* OleVariantGetElement(void* block, int32_t index) {
  return vek::component::blockElement<CVekVariant>(block, uint16_t(index), "OleVariantGetElement");
}

VEK_API void OleVariantDeleteArray(void* block) { vek::component::deleteBlock(block); }

// Only the low 16 bits are stored: 40000 becomes -25536.
VEK_API void* OleVariantSetShort(void* variant, int32_t value) {
  return setWith(variant, [&](CVekVariant& v) { v.SetShort(int16_t(value), kUserLocale, 0); });
}
VEK_API void* OleVariantSetBool(void* variant, int32_t value) {
  return setWith(variant, [&](CVekVariant& v) { v.SetBool(value != 0, kUserLocale, 0); });
}
VEK_API void* OleVariantSetLong(void* variant, int32_t value) {
  return setWith(variant, [&](CVekVariant& v) { v.SetLong(value, kUserLocale, 0); });
}
VEK_API void* OleVariantSetFloat(void* variant, float value) {
  return setWith(variant, [&](CVekVariant& v) { v.SetFloat(value, kUserLocale, 0); });
}
VEK_API void* OleVariantSetDouble(void* variant, double value) {
  return setWith(variant, [&](CVekVariant& v) { v.SetDouble(value, kUserLocale, 0); });
}
VEK_API void* OleVariantSetDate(void* variant, double value) {
  return setWith(variant, [&](CVekVariant& v) { v.SetDate(value, kUserLocale, 0); });
}
VEK_API void* OleVariantSetString(void* variant, const char* value) {
  return setWith(variant, [&](CVekVariant& v) { v.SetString(value, kUserLocale, 0); });
}
// Copies a value of whatever type `other` holds, not just arrays. If `variant` refers to outside
// storage, the copy is written there. A null `other` leaves the value as it was.
VEK_API void* OleVariantSetArray(void* variant, void* other) {
  if (!other) return variant;
  return setWith(variant, [&](CVekVariant& v) { v.Assign(*wrapper(other), 1); });
}

// A stored VARIANT_TRUE is -1, so it is mapped to 1 for the caller. A failed conversion gives 0,
// the same as false.
VEK_API int32_t OleVariantGetBool(void* variant) {
  return getWith<int32_t>(
      variant, [](CVekVariant& v) { return v.GetBool(kUserLocale, 0) ? 1 : 0; }, nullptr);
}
VEK_API int32_t OleVariantGetShort(void* variant) {
  return getWith<int32_t>(
      variant, [](CVekVariant& v) { return int32_t(v.GetShort(kUserLocale, 0)); }, nullptr);
}
VEK_API int32_t OleVariantGetLong(void* variant) {
  return getWith<int32_t>(
      variant, [](CVekVariant& v) { return v.GetLong(kUserLocale, 0); }, nullptr);
}
VEK_API float OleVariantGetFloat(void* variant) {
  return getWith<float>(
      variant, [](CVekVariant& v) { return v.GetFloat(kUserLocale, 0); }, kNotNumeric);
}
VEK_API double OleVariantGetDouble(void* variant) {
  return getWith<double>(
      variant, [](CVekVariant& v) { return v.GetDouble(kUserLocale, 0); }, kNotNumeric);
}
VEK_API double OleVariantGetDate(void* variant) {
  return getWith<double>(
      variant, [](CVekVariant& v) { return v.GetDate(kUserLocale, 0); }, nullptr);
}

VEK_API const char* OleVariantGetString(void* variant) {
  const std::string text = getWith<std::string>(
      variant, [](CVekVariant& v) { return v.GetString(kUserLocale, 0); },
      "Input error in 'OleVariantGetString'. Conversion error; Returning empty string!");
  // `text` ends with this call, so the pointer handed out has to come from setResultA.
  return vek::rt::setResultA(1, text);
}

// The type comes with its flag bits: a reference to a long gives 0x4003. 0 stands for both a null
// handle and an empty value.
VEK_API int32_t OleVariantGetDataType(void* variant) { return variant ? wrapper(variant)->type() : 0; }

// Answers -1 in every case; a failed conversion shows only in the message that ChangeType puts.
VEK_API int32_t OleVariantChangeDataType(void* variant, int32_t type) {
  if (variant) wrapper(variant)->ChangeType(VARTYPE(type), kUserLocale, 0);
  return -1;
}

VEK_API intptr_t OleVariantGetArray(intptr_t value) { return value; }
VEK_API intptr_t VEKGetPointer(intptr_t value) { return value; }

VEK_API void* OleTimeNewFromDATE(double date) { return newTime(date, 0); }
VEK_API void* OleTimeNewFromTidSA(uint32_t tsa) { return newTime(vek::component::dateOfTsa(tsa), 0); }

// Fields that make no real date still give an object, with status 1, and its field getters answer
// -1.
VEK_API void* OleTimeNewFromFormat(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                   int32_t second) {
  const OleTime t = vek::component::oleTimeFromFields(year, month, day, hour, minute, second);
  return newTime(t.date, t.status);
}

VEK_API void OleTimeDelete(void* time) { delete timeOf(time); }
VEK_API int32_t OleTimeGetYear(void* time) { return timeField(time, &SYSTEMTIME::wYear); }
VEK_API int32_t OleTimeGetMonth(void* time) { return timeField(time, &SYSTEMTIME::wMonth); }
VEK_API int32_t OleTimeGetDay(void* time) { return timeField(time, &SYSTEMTIME::wDay); }
VEK_API int32_t OleTimeGetHour(void* time) { return timeField(time, &SYSTEMTIME::wHour); }
VEK_API int32_t OleTimeGetMinute(void* time) { return timeField(time, &SYSTEMTIME::wMinute); }
VEK_API int32_t OleTimeGetSecond(void* time) { return timeField(time, &SYSTEMTIME::wSecond); }
// The status is not looked at, so an invalid object gives the number it holds. Null gives 0, which
// is also a possible date.
VEK_API double OleTimeGetDATE(void* time) { return time ? timeOf(time)->date : 0; }
VEK_API uint32_t OleTimeGetTidSA(void* time) { return time ? vek::component::tsaOfDate(timeOf(time)->date) : 0; }

VEK_API const char* VEKlibGetOleError(int32_t code) {
  return vek::rt::setResultA(1, vek::component::oleErrorText(code));
}
