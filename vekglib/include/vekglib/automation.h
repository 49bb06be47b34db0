// Automation values for script and form callers: variant wrappers, date objects and automation
// arrays, all reached through handles. A handle comes from an export whose name ends in New and
// goes back to the matching Delete.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

// ---- variant wrappers ----

/// A new wrapper holding an empty value; null when memory runs out.
VEK_API void* OleVariantNew();
/// Deletes any wrapper or typed array; null is ignored.
VEK_API void OleVariantDelete(void* variant);
/// A block of `count` (low 16 bits) empty wrappers.
VEK_API void* OleVariantNewArray(int32_t count);
/// The wrapper at `index` (low 16 bits) of a block; null after an assertion when the index lies
/// beyond the block.
VEK_API void* OleVariantGetElement(void* block, int32_t index);
/// Destroys every element of a block (of wrappers or parameter records) and the block.
VEK_API void OleVariantDeleteArray(void* block);

/// Setters; each returns the wrapper. A wrapper that refers to a variable writes that variable.
VEK_API void* OleVariantSetShort(void* variant, int32_t value);
/// Any non-zero value is stored as true (-1).
VEK_API void* OleVariantSetBool(void* variant, int32_t value);
VEK_API void* OleVariantSetLong(void* variant, int32_t value);
VEK_API void* OleVariantSetFloat(void* variant, float value);
VEK_API void* OleVariantSetDouble(void* variant, double value);
VEK_API void* OleVariantSetDate(void* variant, double value);
VEK_API void* OleVariantSetString(void* variant, const char* value);
/// The wrapper becomes a copy of `other` (usually an array).
VEK_API void* OleVariantSetArray(void* variant, void* other);

/// Getters: the value converted; 0 (the empty text) after a message when it does not convert.
/// GetBool answers 1 for true.
VEK_API int32_t OleVariantGetBool(void* variant);
VEK_API int32_t OleVariantGetShort(void* variant);
VEK_API int32_t OleVariantGetLong(void* variant);
VEK_API float OleVariantGetFloat(void* variant);
VEK_API double OleVariantGetDouble(void* variant);
VEK_API double OleVariantGetDate(void* variant);
/// In the calling thread's narrow result slot.
VEK_API const char* OleVariantGetString(void* variant);
VEK_API int32_t OleVariantGetDataType(void* variant);
/// Converts the value in place; a failure is reported. Always -1.
VEK_API int32_t OleVariantChangeDataType(void* variant, int32_t type);
/// The argument unchanged: form callers learn the address of a variable passed by reference.
VEK_API intptr_t OleVariantGetArray(intptr_t value);
VEK_API intptr_t VEKGetPointer(intptr_t value);

// ---- date objects ----

VEK_API void* OleTimeNewFromDATE(double date);
/// Seconds since 1980-01-01 00:00.
VEK_API void* OleTimeNewFromTidSA(uint32_t tsa);
/// Invalid unless the fields make a date of the years 100 to 9999 (30 February does not).
VEK_API void* OleTimeNewFromFormat(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                   int32_t second);
VEK_API void OleTimeDelete(void* time);
/// A field, or -1 for an invalid object.
VEK_API int32_t OleTimeGetYear(void* time);
VEK_API int32_t OleTimeGetMonth(void* time);
VEK_API int32_t OleTimeGetDay(void* time);
VEK_API int32_t OleTimeGetHour(void* time);
VEK_API int32_t OleTimeGetMinute(void* time);
VEK_API int32_t OleTimeGetSecond(void* time);
/// The stored date, also of an invalid object.
VEK_API double OleTimeGetDATE(void* time);
VEK_API uint32_t OleTimeGetTidSA(void* time);

/// The English text of a result code, in the calling thread's narrow result slot.
VEK_API const char* VEKlibGetOleError(int32_t code);

// ---- typed arrays: one dimension from index 0 ----

#define VEK_OLE_TYPED_ARRAY(Prefix, Element)                                 \
  VEK_API void* Prefix##New();                                               \
  VEK_API void Prefix##Delete(void* array);                                  \
  VEK_API int32_t Prefix##GetSize(void* array);                              \
  VEK_API int32_t Prefix##GetUpperBound(void* array);                        \
  VEK_API void Prefix##SetSize(void* array, int32_t count);                  \
  VEK_API Element Prefix##GetAt(void* array, int32_t index);                 \
  VEK_API void Prefix##SetAt(void* array, int32_t index, Element value);     \
  VEK_API void Prefix##SetAtGrow(void* array, int32_t index, Element value); \
  VEK_API int32_t Prefix##Add(void* array, Element value);

/// Elements in a 32-bit argument, stored as 16 bits.
VEK_OLE_TYPED_ARRAY(OleShortArray, int32_t)
VEK_OLE_TYPED_ARRAY(OleLongArray, int32_t)
VEK_OLE_TYPED_ARRAY(OleFloatArray, float)
VEK_OLE_TYPED_ARRAY(OleDoubleArray, double)
/// The low 16 bits are stored; read back without sign, so -1 reads as 65 535.
VEK_OLE_TYPED_ARRAY(OleBoolArray, int32_t)
#undef VEK_OLE_TYPED_ARRAY

// ---- arrays of variants ----

VEK_API void* OleVariantArrayNew();
VEK_API void OleVariantArrayDelete(void* array);
VEK_API int32_t OleVariantArrayGetSize(void* array);
VEK_API int32_t OleVariantArrayGetUpperBound(void* array);
/// The resize's result code when the array existed, else 1 for a new array (0 when it could not
/// be made).
VEK_API intptr_t OleVariantArraySetSize(void* array, int32_t count);
/// Must not be used: reports so and answers 0.
VEK_API int32_t OleVariantArrayGetAt(void* array, int32_t index);
/// Makes `variant` refer to element `index`, valid until the array is resized or deleted; 1, or 0
/// after a message when the index lies outside the array.
VEK_API int32_t OleVariantArrayGetAtByRef(void* array, int32_t index, void* variant);
/// Stores a copy of the wrapper's value; the result code (0 while there is no array).
VEK_API int32_t OleVariantArraySetAt(void* array, int32_t index, void* variant);
VEK_API int32_t OleVariantArraySetAtGrow(void* array, int32_t index, void* variant);
/// The new element count.
VEK_API int32_t OleVariantArrayAdd(void* array, void* variant);

// ---- parameter records ----

/// A block of `count` (low 16 bits) records: name empty, value 1, three empty values.
VEK_API void* OleParamDataNewArray(int32_t count);
/// Sets record `index`: its name (ANSI), value and copies of three wrappers (each may be null).
VEK_API void OleParamDataSetElement(void* block, int32_t index, const char* name, int32_t value, void* first,
                                    void* second, void* third);
VEK_API void OleParamDataDeleteArray(void* block);
