// Value conversion by data type (the plain form of documents, the display form of the screen) and
// the procedures that read and write parameters and lists of model objects in document sections.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/value.h"
#include "vekglib/intp_api.h"

namespace vek::halda {

class TesParamTypeIf;

/// Data type codes of controller variables as the name service reports them.
enum : int {
  kTypeUnresolved = 0,
  kTypeLogic = 1,
  kTypeByte = 2,
  kTypeInteger = 3,
  kTypeReal = 4,
  kTypeText = 5,
};

/// Text forms: 0 the plain form of documents and exchange, 1 the display form.
enum : int { kFmtPlain = 0, kFmtDisplay = 1 };

namespace TesParamCls {

/// Reads the format names, texts 330 to 335, for the data types 0 to 5 (once, at start-up).
void LoadFormatTexts();
/// The format name of a data type; one above 5 (or below 0) gives that of data type 0.
std::string GetFormatText(int dataType);

/// The value as text. The plain form writes numbers with a point and booleans as "True" and
/// "False" in every locale; the display form rounds reals to the set number of decimals and
/// writes them with the user's decimal separator.
std::string ValToStr(const Variant& value, int fmt, TesParamTypeIf* logType);
/// The text as a value of the data type; `success` false (and an empty value, unless a logical
/// type says otherwise) when it does not convert.
Variant StrToVal(int dataType, const std::string& text, int fmt, TesParamTypeIf* logType, bool& success);

}  // namespace TesParamCls

namespace TesSub {

using ParamList = std::vector<std::shared_ptr<TesParam>>;
using StorableList = std::vector<std::shared_ptr<StorableIf>>;

/// Whether the program library "Alib:\Halda" exists.
bool ProgramLibExists();
/// The value of `key` in the section, `def` when it is missing; `found` tells which.
std::string ReadKey(VEKINTPHANDLE section, const std::string& key, const std::string& def, bool* found = nullptr);
/// Appends the line `key` = `value` (with the undefined-attribute comment); true when written.
bool SaveKey(VEKINTPHANDLE section, const std::string& key, const std::string& value);
/// Reads the parameter's key from the section (its default when the key is missing); true when
/// the key was there. Unsupported parameters are read too.
bool ReadParam(VEKINTPHANDLE section, TesParam& param);
void ReadParams(VEKINTPHANDLE section, const ParamList& params);
/// Appends the parameter's line to the section when it is supported; true when written.
bool SaveParam(VEKINTPHANDLE section, TesParam& param);
void SaveParams(VEKINTPHANDLE section, const ParamList& params);
void ReadList(VEKINTPHANDLE handle, const StorableList& objects);
void SaveList(VEKINTPHANDLE handle, const StorableList& objects);

/// The two section patterns of an object with a section of its own: reading looks the section up
/// in the document and reads nothing when it is missing; saving makes the section, fills it and
/// appends it to the document. The owner calls its children with sections of their own after it,
/// with the document, so that their sections follow.
void ReadOwnSection(VEKINTPHANDLE document, const std::string& name, const ParamList& params,
                    const StorableList& childrenInSection);
void SaveOwnSection(VEKINTPHANDLE document, const std::string& name, const ParamList& params,
                    const StorableList& childrenInSection);

}  // namespace TesSub

}  // namespace vek::halda
