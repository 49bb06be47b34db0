// The variant wrapper: typed access with conversions and their messages, assignment through
// references, BLOB values, type names and date objects.
#include "components/variant_wrapper.h"

#include <cstring>
#include <map>

#include "msgsystem/error_texts.h"
#include "msgsystem/msg_put.h"
#include "time/automation_dates.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"

namespace vek::component {
namespace {

// A wrapper holds one VARIANT, either owned or only referred to, and owner_ decides whether it is
// released. Typed getters go through convertFor, which converts into a temporary and throws
// OleException on failure. Setters build a plain VARIANT and give it to set, which replaces the
// held value or, when that is a VT_BYREF, calls assignThroughReference; this in turn reads the
// source with the getters. BLOBs take their own copy and clear paths, with buffers from the task
// allocator.
const std::map<VARTYPE, const char*>& typeNames() {
  static const std::map<VARTYPE, const char*> names = {
      {VT_EMPTY, "Empty"},
      {VT_NULL, "Null"},
      {VT_I2, "Short integer"},
      {VT_I4, "Long integer"},
      {VT_R4, "Single float"},
      {VT_R8, "Double float"},
      {VT_CY, "Currency"},
      {VT_DATE, "Date"},
      {VT_BSTR, "String"},
      {VT_DISPATCH, "Automation object"},
      {VT_ERROR, "Error"},
      {VT_BOOL, "Boolean"},
      {VT_VARIANT, "Variant"},
      {VT_UNKNOWN, "Unknown object"},
      {VT_DECIMAL, "Decimal"},
      {VT_I1, "Signed byte"},
      {VT_UI1, "Unsigned byte"},
      {VT_UI2, "Unsigned short integer"},
      {VT_UI4, "Unsigned long integer"},
      {VT_I8, "64-bit integer"},
      {VT_UI8, "Unsigned 64-bit integer"},
      {VT_BLOB, "Binary object"},
  };
  return names;
}

// Only the top bit reaches putText; the low four bits steer convertFor and are dropped here.
void putError(const std::string& text, uint32_t attributes) {
  vek::msgsystem::putText(text.c_str(), attributes & 0x80000000u);
}

// The caller owns the result and must clear it and then delete it, as the destructor and Attach
// do.
VARIANT* newEmpty() {
  auto* v = new VARIANT;
  variantInit(v);
  return v;
}

}  // namespace

std::string typeName(VARTYPE type) {
  const auto& names = typeNames();
  // The mask removes VT_BYREF (0x4000) and VT_ARRAY (0x2000): 0x6008, a reference to a string
  // array, is looked up as 8 and becomes "String()".
  const auto found = names.find(VARTYPE(type & 0x9FFF));
  std::string name = found == names.end() ? "" : found->second;
  if (type & VT_ARRAY) name += "()";
  return name;
}

std::string oleErrorText(HRESULT code) { return cp::wideToAnsi(msgsystem::oleErrorText(uint32_t(code))); }

void clearWithBlobs(VARIANT* value) {
  if (value->vt == VT_BLOB) {
    taskFree(value->blob.pBlobData);
    // Resetting to empty keeps a second clear from freeing the buffer again.
    variantInit(value);
  } else if (value->vt != (VT_BYREF | VT_BLOB)) {
    variantClear(value);
  }
}

HRESULT copyWithBlobs(VARIANT* destination, const VARIANT* source) {
  // Must come first, as the next step would free the very buffer to be copied.
  if (destination == source) return VEK_S_OK;
  // An old BLOB is given up before the source is examined, so a later error leaves such a
  // destination empty.
  if (destination->vt == VT_BLOB) {
    taskFree(destination->blob.pBlobData);
    variantInit(destination);
  }
  if ((source->vt & VT_TYPEMASK) == VT_BLOB && (source->vt & VT_ARRAY)) return VEK_CO_E_NOT_SUPPORTED;
  // Other types go to variantCopyInd; only a BLOB or a reference to one continues below.
  if ((source->vt & ~VT_BYREF) != VT_BLOB) return variantCopyInd(destination, source);
  const BLOB* blob = (source->vt & VT_BYREF) ? source->pblobVal : &source->blob;
  if (!blob) return VEK_E_INVALIDARG;
  // An empty BLOB still gets one byte, so a null pointer here can only mean that memory ran out.
  auto* bytes = static_cast<uint8_t*>(taskAlloc(blob->cbSize ? blob->cbSize : 1));
  if (!bytes) return VEK_E_OUTOFMEMORY;
  if (blob->cbSize) std::memcpy(bytes, blob->pBlobData, blob->cbSize);
  // Cleared only once the new buffer exists, so a failed allocation does not cost the destination
  // its non-BLOB value.
  variantClear(destination);
  destination->vt = VT_BLOB;
  destination->blob.cbSize = blob->cbSize;
  destination->blob.pBlobData = bytes;
  return VEK_S_OK;
}

OleTime oleTimeFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  OleTime result;
  // Starts as invalid, so each early return below reports a bad date.
  result.status = 1;
  // Without this range check the casts would wrap: year 67560 would pass as 2024.
  auto field = [](int32_t v) { return v >= 0 && v <= 0xFFFF; };
  if (!field(year) || !field(month) || !field(day) || !field(hour) || !field(minute) || !field(second)) return result;
  SYSTEMTIME t{};
  t.wYear = uint16_t(year), t.wMonth = uint16_t(month), t.wDay = uint16_t(day);
  t.wHour = uint16_t(hour), t.wMinute = uint16_t(minute), t.wSecond = uint16_t(second);
  if (!tsa::systemTimeToVariantTime(t, &result.date)) return result;
  SYSTEMTIME back{};
  if (!tsa::variantTimeToSystemTime(result.date, &back)) return result;
  // The date is split again and compared. If the conversion rolls 30 February over into March, the
  // months differ and the status stays 1.
  if (back.wYear == t.wYear && back.wMonth == t.wMonth && back.wDay == t.wDay && back.wHour == t.wHour &&
      back.wMinute == t.wMinute && back.wSecond == t.wSecond)
    result.status = 0;
  return result;
}

// ---- the wrapper ----

CVekVariant::CVekVariant() : variant_(newEmpty()), owner_(1) {}

// The default constructor runs first, so the setter finds an owned, empty value. Once it has
// completed, a throw from the setter still runs the destructor.
CVekVariant::CVekVariant(int16_t value) : CVekVariant() { SetShort(value, 0, 0); }
CVekVariant::CVekVariant(int32_t value) : CVekVariant() { SetLong(value, 0, 0); }
CVekVariant::CVekVariant(float value) : CVekVariant() { SetFloat(value, 0, 0); }
CVekVariant::CVekVariant(double value) : CVekVariant() { SetDouble(value, 0, 0); }

CVekVariant::CVekVariant(const char* text) : CVekVariant() { SetString(text, 0, 0); }

CVekVariant::CVekVariant(const char16_t* text) : CVekVariant() {
  variant_->vt = VT_BSTR;
  variant_->bstrVal = text ? bstrAlloc(text) : nullptr;
}

// The copy owns its value even when `other` only refers to one, because copyWithBlobs follows the
// reference.
CVekVariant::CVekVariant(const CVekVariant& other) : CVekVariant() { copyWithBlobs(variant_, other.variant_); }

// Unlike the copy constructor, this keeps an existing reference and writes through it.
CVekVariant& CVekVariant::operator=(const CVekVariant& other) {
  Assign(other, 1);
  return *this;
}

CVekVariant::~CVekVariant() {
  if (owner_) {
    clearWithBlobs(variant_);
    delete variant_;
  }
}

// The old value is released before `value` is taken, so never pass the VARIANT this wrapper owns.
// An attached one must outlive its use here, since it is neither cleared nor deleted.
void CVekVariant::Attach(VARIANT* value) {
  if (owner_) {
    clearWithBlobs(variant_);
    delete variant_;
  }
  variant_ = value ? value : newEmpty();
  owner_ = value ? 0 : 1;
}

std::string CVekVariant::TypeName() const { return typeName(type()); }

namespace {

// The value as `target`, by value (a BSTR in it belongs to the caller); null when no conversion is
// needed and `direct` points to the value itself.
struct Converted {
  VARIANT value;
  Converted() { variantInit(&value); }
  // Releases a BSTR made by the conversion, also when an exception leaves the getter.
  ~Converted() { variantClear(&value); }
  // A copy would share the BSTR and free it twice.
  Converted(const Converted&) = delete;
  Converted& operator=(const Converted&) = delete;
};

}  // namespace

// Fills `out` with the value as `target`, or throws after the getter's message.
static void convertFor(const CVekVariant& self, VARTYPE target, const char* name, uint32_t locale, uint32_t attributes,
                       VARIANT& out) {
  const VARIANT* v = self.value();
  // The wanted type, or a reference to it, needs no conversion; variantCopyInd fetches the value
  // behind a reference.
  if (v->vt == target || v->vt == (target | VT_BYREF)) {
    const HRESULT hr = variantCopyInd(&out, v);
    if (hr < 0) throw OleException{hr};
    return;
  }
  // Low four bits of 2 ask for an exact type: the getter throws here without any message.
  if ((attributes & 0xF) == 2) throw OleException{VEK_DISP_E_TYPEMISMATCH};
  const HRESULT hr = variantChangeTypeEx(&out, v, locale, 0, target);
  if (hr >= 0) return;
  putError(std::string("Can not get ") + name + " from data type " + self.TypeName() + " because: " + oleErrorText(hr),
           attributes);
  throw OleException{hr};
}

namespace {

// The value as `target` (its message and exception as convertFor gives them), read from `field`.
template <class T>
T convertedAs(const CVekVariant& self, VARTYPE target, const char* name, uint32_t locale, uint32_t attributes,
              T VARIANT::*field) {
  Converted c;
  convertFor(self, target, name, locale, attributes, c.value);
  // The field is read before `c` is cleared. That suits plain numbers; a BSTR read this way would
  // already be freed, so GetStringW copies its text first.
  return c.value.*field;
}

// A value of `type` held in `field`.
template <class T>
VARIANT valueOf(VARTYPE type, T VARIANT::*field, T value) {
  VARIANT v{};
  v.vt = type;
  v.*field = value;
  return v;
}

}  // namespace

int16_t CVekVariant::GetShort(uint32_t locale, uint32_t attributes) const {
  return convertedAs(*this, VT_I2, "Short", locale, attributes, &VARIANT::iVal);
}

int32_t CVekVariant::GetLong(uint32_t locale, uint32_t attributes) const {
  return convertedAs(*this, VT_I4, "Long", locale, attributes, &VARIANT::lVal);
}

float CVekVariant::GetFloat(uint32_t locale, uint32_t attributes) const {
  return convertedAs(*this, VT_R4, "Float", locale, attributes, &VARIANT::fltVal);
}

double CVekVariant::GetDouble(uint32_t locale, uint32_t attributes) const {
  return convertedAs(*this, VT_R8, "Double", locale, attributes, &VARIANT::dblVal);
}

CY CVekVariant::GetCurrency(uint32_t locale, uint32_t attributes) const {
  return convertedAs(*this, VT_CY, "Currency", locale, attributes, &VARIANT::cyVal);
}

DATE CVekVariant::GetDate(uint32_t locale, uint32_t attributes) const {
  return convertedAs(*this, VT_DATE, "Date", locale, attributes, &VARIANT::date);
}

std::u16string CVekVariant::GetStringW(uint32_t locale, uint32_t attributes) const {
  Converted c;
  convertFor(*this, VT_BSTR, "String", locale, attributes, c.value);
  return std::u16string(bstrView(c.value.bstrVal));
}

std::string CVekVariant::GetString(uint32_t locale, uint32_t attributes) const {
  return cp::wideToAnsi(GetStringW(locale, attributes));
}

bool CVekVariant::GetBool(uint32_t locale, uint32_t attributes) const {
  return convertedAs(*this, VT_BOOL, "Boolean", locale, attributes, &VARIANT::boolVal) != 0;
}

// Never converts: other types throw. The result may be null. With flag 0x80 the caller must
// Release a non-null object; without it the pointer is only borrowed.
IUnknown* CVekVariant::GetDispatch(uint32_t flags) const {
  IUnknown* object = nullptr;
  if (variant_->vt == VT_DISPATCH)
    object = variant_->pdispVal;
  else if (variant_->vt == (VT_BYREF | VT_DISPATCH) && variant_->ppdispVal)
    object = *variant_->ppdispVal;
  else
    throw OleException{VEK_DISP_E_TYPEMISMATCH};
  if (object && (flags & 0x80)) object->AddRef();
  return object;
}

bool CVekVariant::set(const VARIANT& value) {
  if (!(variant_->vt & VT_BYREF)) {
    // The old value goes first, then the bits of `value` are taken over, including a BSTR, which
    // the caller must not free afterwards.
    clearWithBlobs(variant_);
    *variant_ = value;
    return true;
  }
  // The temporary wrapper takes over `value` and frees its BSTR on return, after the reference has
  // received its own copy.
  CVekVariant source;
  *source.variant_ = value;
  return assignThroughReference(source);
}

// Locale and attributes are ignored by the setters. An ordinary value takes on the setter's type,
// while a reference keeps its own: SetDouble(2.0) on a reference to a long writes 2.
bool CVekVariant::SetShort(int16_t value, uint32_t, uint32_t) { return set(valueOf(VT_I2, &VARIANT::iVal, value)); }
bool CVekVariant::SetLong(int32_t value, uint32_t, uint32_t) { return set(valueOf(VT_I4, &VARIANT::lVal, value)); }
bool CVekVariant::SetFloat(float value, uint32_t, uint32_t) { return set(valueOf(VT_R4, &VARIANT::fltVal, value)); }
bool CVekVariant::SetDouble(double value, uint32_t, uint32_t) { return set(valueOf(VT_R8, &VARIANT::dblVal, value)); }
bool CVekVariant::SetDate(DATE value, uint32_t, uint32_t) { return set(valueOf(VT_DATE, &VARIANT::date, value)); }

bool CVekVariant::SetString(const char* value, uint32_t, uint32_t) {
  return set(valueOf(VT_BSTR, &VARIANT::bstrVal, value ? bstrAlloc(cp::ansiToWide(value)) : BSTR(nullptr)));
}

bool CVekVariant::SetBool(bool value, uint32_t, uint32_t) {
  // VARIANT_TRUE has all bits set (-1), so a plain 1 must not be stored.
  return set(valueOf(VT_BOOL, &VARIANT::boolVal, VARIANT_BOOL(value ? VARIANT_TRUE : VARIANT_FALSE)));
}

bool CVekVariant::ChangeType(VARTYPE target, uint32_t locale, uint32_t attributes) {
  // Source and destination are the same VARIANT. Failure is told by message and result, not by an
  // exception as in the getters.
  const HRESULT hr = variantChangeTypeEx(variant_, variant_, locale, 0, target);
  if (hr >= 0) return true;
  putError("Can not change data type from " + TypeName() + " to " + typeName(target) + " because: " + oleErrorText(hr),
           attributes);
  return false;
}

bool CVekVariant::Assign(const CVekVariant& source, uint32_t flags) {
  if (&source == this) return true;
  // Tested before the flags, so a reference is written through whatever `flags` says.
  if (variant_->vt & VT_BYREF) return assignThroughReference(source);
  if (flags & 1) return copyWithBlobs(variant_, source.variant_) >= 0;
  // The present type is kept: a double 2.0 assigned to a long is stored as the long 2.
  return variantChangeTypeEx(variant_, source.variant_, VEK_LOCALE_USER_DEFAULT, 0, variant_->vt) >= 0;
}

bool CVekVariant::assignThroughReference(const CVekVariant& source) {
  VARIANT& d = *variant_;
  // The pointer members share one union, so this single test covers each case below.
  if (!d.byref) return false;
  const VARTYPE target = VARTYPE(d.vt & ~VT_BYREF);
  constexpr uint32_t kLocale = VEK_LOCALE_USER_DEFAULT;
  try {
    switch (target) {
      // The getter finishes before the store, so a failed conversion leaves the referenced number
      // unchanged. The same holds for the numeric cases below.
      case VT_I2: *d.piVal = source.GetShort(kLocale, 0); return true;
      case VT_I4: *d.plVal = source.GetLong(kLocale, 0); return true;
      case VT_R4: *d.pfltVal = source.GetFloat(kLocale, 0); return true;
      case VT_R8: *d.pdblVal = source.GetDouble(kLocale, 0); return true;
      case VT_CY: *d.pcyVal = source.GetCurrency(kLocale, 0); return true;
      case VT_DATE: *d.pdate = source.GetDate(kLocale, 0); return true;
      case VT_BOOL: *d.pboolVal = source.GetBool(kLocale, 0) ? VARIANT_TRUE : VARIANT_FALSE; return true;
      case VT_BSTR: {
        BSTR text = bstrAlloc(source.GetStringW(kLocale, 0));
        if (!text) return false;
        // The old text is freed only when the new one exists, so a failed allocation keeps it.
        bstrFree(*d.pbstrVal);
        *d.pbstrVal = text;
        return true;
      }
      case VT_DISPATCH: {
        // The added reference passes to the storage. Taking it before the Release below keeps the
        // object alive when both sides hold the same one.
        IUnknown* object = source.GetDispatch(0x80);
        if (*d.ppdispVal) (*d.ppdispVal)->Release();
        *d.ppdispVal = object;
        return true;
      }
      // The inner VARIANT takes the source's type along with its value; nothing is converted.
      case VT_VARIANT: return copyWithBlobs(d.pvarVal, source.variant_) >= 0;
      case VT_ARRAY | VT_I2:
      case VT_ARRAY | VT_I4:
      case VT_ARRAY | VT_R4:
      case VT_ARRAY | VT_R8:
      case VT_ARRAY | VT_BSTR:
      case VT_ARRAY | VT_BOOL:
      case VT_ARRAY | VT_VARIANT: {
        const VARIANT& s = *source.variant_;
        // Element types must match exactly: an array of shorts (0x2002) is refused for a reference
        // to an array of longs (0x2003).
        if ((s.vt & ~VT_BYREF) != target) {
          putError("Type mismatch. Cannot assign " + source.TypeName() + " to " + TypeName() + " reference.", 0);
          return false;
        }
        // A null source array is accepted and stores null.
        const SAFEARRAY* array = (s.vt & VT_BYREF) ? (s.pparray ? *s.pparray : nullptr) : s.parray;
        SAFEARRAY* copy = nullptr;
        if (array && safeArrayCopy(array, &copy) < 0) return false;
        // The array referred to before belongs to the referencing caller, who may still use it.
        *d.pparray = copy;
        return true;
      }
      // Types without a case, such as VT_BLOB or VT_I1, are not written.
      default: return false;
    }
  } catch (const OleException&) {
    // A failed getter has already put its message where one applies. std::bad_alloc is not caught
    // here and travels on to the caller.
    return false;
  }
}

}  // namespace vek::component
