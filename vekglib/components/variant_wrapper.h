// The variant wrapper: one automation value, owned or referred to, with typed getters and setters
// that convert and report as script callers expect.
#pragma once

#include <cstdint>
#include <string>

#include "components/variants.h"

namespace vek::component {

/// What a failed conversion throws after its message: the result code.
struct OleException {
  HRESULT code;
};

/// The root of the wrapper classes.
class CObjectVC6 {
 public:
  virtual const void* GetRuntimeClass() const { return nullptr; }
  virtual ~CObjectVC6() = default;
  virtual void Serialize(void*) {}
};

class CVekVariant : public CObjectVC6 {
 public:
  CVekVariant();
  explicit CVekVariant(int16_t value);
  explicit CVekVariant(int32_t value);
  explicit CVekVariant(float value);
  explicit CVekVariant(double value);
  /// A text of the ANSI code page; null gives a null BSTR.
  explicit CVekVariant(const char* text);
  explicit CVekVariant(const char16_t* text);
  CVekVariant(const CVekVariant& other);
  CVekVariant& operator=(const CVekVariant& other);
  ~CVekVariant() override;

  virtual const char* RuntimeClassName() const { return "CVekVariant"; }

  /// Releases an owned value; then refers to `value` without owning it, or owns a new empty one
  /// when `value` is null.
  void Attach(VARIANT* value);

  // Getters: the value as the type, converted when it has another. `attributes` low four bits 2:
  // fail at once without a message when the type differs. Failures throw OleException.
  int16_t GetShort(uint32_t locale, uint32_t attributes) const;
  int32_t GetLong(uint32_t locale, uint32_t attributes) const;
  float GetFloat(uint32_t locale, uint32_t attributes) const;
  double GetDouble(uint32_t locale, uint32_t attributes) const;
  CY GetCurrency(uint32_t locale, uint32_t attributes) const;
  DATE GetDate(uint32_t locale, uint32_t attributes) const;
  std::string GetString(uint32_t locale, uint32_t attributes) const;
  std::u16string GetStringW(uint32_t locale, uint32_t attributes) const;
  bool GetBool(uint32_t locale, uint32_t attributes) const;
  /// The object of a VT_DISPATCH value (or a reference to one); flag 0x80 adds a reference.
  IUnknown* GetDispatch(uint32_t flags) const;

  // Setters: replace the value, or write through a reference into the referenced storage.
  bool SetShort(int16_t value, uint32_t locale, uint32_t attributes);
  bool SetLong(int32_t value, uint32_t locale, uint32_t attributes);
  bool SetFloat(float value, uint32_t locale, uint32_t attributes);
  bool SetDouble(double value, uint32_t locale, uint32_t attributes);
  bool SetDate(DATE value, uint32_t locale, uint32_t attributes);
  bool SetString(const char* value, uint32_t locale, uint32_t attributes);
  bool SetBool(bool value, uint32_t locale, uint32_t attributes);

  /// Converts the value in place; false after the message when it cannot.
  bool ChangeType(VARTYPE type, uint32_t locale, uint32_t attributes);
  /// Flag 1: a copy of `source`; else `source` converted to this value's type. Through a
  /// reference the referenced storage receives it.
  bool Assign(const CVekVariant& source, uint32_t flags);
  /// The name of the value's type in messages.
  std::string TypeName() const;

  VARIANT* value() const { return variant_; }
  VARTYPE type() const { return variant_ ? variant_->vt : VARTYPE(VT_EMPTY); }

 private:
  bool assignThroughReference(const CVekVariant& source);
  template <class T>
  T get(VARTYPE type, const char* name, uint32_t locale, uint32_t attributes) const;
  bool set(const VARIANT& value);

  VARIANT* variant_ = nullptr;
  uint32_t owner_ = 0;
};

/// The name of a type in messages: "Double float", "String", ...; "()" after it for arrays;
/// "" for a type without a name.
std::string typeName(VARTYPE type);

/// Copy with BLOBs: as variantCopyInd, with VT_BLOB values copied into a buffer of their own.
HRESULT copyWithBlobs(VARIANT* destination, const VARIANT* source);
/// Clear with BLOBs: a BLOB frees its buffer; a reference to one is left alone.
void clearWithBlobs(VARIANT* value);

/// The English text of a result code.
std::string oleErrorText(HRESULT code);

/// A date object of the OleTime exports.
struct OleTime {
  DATE date = 0;
  int32_t status = 0;  ///< 0 valid, 1 invalid
};
/// A date object of six calendar fields; invalid unless they make that very date.
OleTime oleTimeFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
/// The date of seconds since 1980-01-01.
inline DATE dateOfTsa(uint32_t tsa) { return double(tsa) / 86400.0 + 29221.0; }
inline uint32_t tsaOfDate(DATE date) { return uint32_t(int64_t((date - 29221.0) * 86400.0 + 0.1)); }

}  // namespace vek::component
