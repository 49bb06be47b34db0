// The tools' wrappers of VEKGLib's exports: each takes and gives the tools' UTF-16 texts,
// converts them to and from the code-page text of the call, and copies a text result out of the
// library's result slot at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vekglib/intp_api.h"
#include "vekglib/version.h"

namespace vek::toolcommon {

/// A form's place and size in twips, as the tools keep their forms.
struct FormRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

/// Twips per pixel of the tools' forms.
inline constexpr int32_t kTwipsPerPixel = 15;

/// UTF-16 text of the tools and the ANSI code page of the library's narrow calls.
std::string toAnsi(const std::u16string& text);
std::u16string fromAnsi(const std::string& text);

namespace Morvane {

/// A narrow text of the library (null: empty) as a tool text, its characters counted by the
/// library, so that double-byte text comes back with its count of characters.
std::u16string CStringToStr(const char* text);

}  // namespace Morvane

namespace VEKlibDLL {

/// Moves the form onto the work area of its screen; a form that lies on it already keeps its
/// place to the twip. Width and height stay.
void AdjustPositionRect(FormRect& form);
/// The file name completed with the folder when it has none of its own.
std::u16string AttachDefaultDir(const std::u16string& file, const std::u16string& folder);
/// The library call behind DLLIDRequest: the text buffer and the version record.
using IdRequestCall = std::function<int32_t(char* text, VEKlibVersionRecord* record)>;
/// The library's identity text and version record: the call gets a buffer of 255 blanks and a
/// record whose first word is 14; the text is cut at its first zero character.
bool DLLIDRequest(std::u16string& text, VEKlibVersionRecord& record, const IdRequestCall& call = {});
std::u16string ExpandTabs(const std::u16string& text);
std::u16string GetCurrentPrinterName();
std::u16string GetCurrentPrinterPort();
std::u16string GetDirPart(const std::u16string& path);
/// True and the extension with its dot, or False and an empty text when there is none.
bool GetExtension(const std::u16string& path, std::u16string& extension);
std::u16string GetFilePart(const std::u16string& path);
std::u16string RemoveExtension(const std::u16string& path);
/// The path with its virtual drive translated to a real folder; `error` gets the library's code.
std::u16string TransVirtDrive(const std::u16string& path, uint32_t flags, int32_t* error = nullptr);
bool IsDBCInString(const std::u16string& text);
/// A narrow text of the library (null: empty), its characters up to the terminating zero.
std::u16string CStrToStr(const char* text);
std::u16string ModelNumberToName(const std::u16string& number);
/// "Yes" or "No".
std::u16string BoolToString(bool value);
/// The user's language abbreviation.
std::u16string GetCurrentLanguage();
/// The serial number its float form stands for.
std::u16string FloatToSerial(float value);
/// Splits at the first ".": without one the head is the whole text and the tail empty.
void SplitAtDot(const std::u16string& text, std::u16string& head, std::u16string& tail);
/// An information message.
void ShowInfo(const std::u16string& text);

}  // namespace VEKlibDLL

namespace VEKintpDLL {

std::u16string GetProfileString(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                                const std::u16string& def);
/// The next section (null at the end) with its name and comment; the position advances.
VEKINTPHANDLE GetNextProfileSection(VEKINTPHANDLE profile, std::u16string& name, std::u16string& comment,
                                    VEKINTPPOS& position);
VEKINTPHANDLE GetProfileSectionByName(VEKINTPHANDLE profile, const std::u16string& name, std::u16string& comment,
                                      VEKINTPPOS& position, uint32_t flags);
/// The parameter, or null when missing (the value is then the default).
VEKINTPOBJECT GetProfileParamByName(VEKINTPHANDLE section, const std::u16string& name, std::u16string& value,
                                    std::u16string& comment, const std::u16string& def, VEKINTPPOS& position,
                                    uint32_t flags);
/// The text of the undefined marker, which the tools pass as the comment of a new parameter and
/// find in place of a missing name or value.
std::u16string GetUndefinedAttr();
/// The next section of a controller-language handle (null at the end) with its name.
VEKINTPHANDLE GetNextVEKLSection(VEKINTPHANDLE handle, std::u16string& name, VEKINTPPOS& position);
/// The head parameter of that name, or null when the section has none; `value` gets its value.
VEKINTPOBJECT GetVEKLHeadParamByName(VEKINTPHANDLE section, const std::u16string& name, std::u16string& value,
                                     VEKINTPPOS& position, uint32_t flags);
/// The next declaration (null at the end) with its name, initial value, comment and type letter.
VEKINTPOBJECT GetNextVEKLVarDef(VEKINTPHANDLE section, std::u16string& name, std::u16string& value,
                                std::u16string& comment, std::u16string& type, VEKINTPPOS& position);
/// True and the attribute (from 0), or False and an empty text when the object has none there.
bool GetAttributeByNum(VEKINTPOBJECT object, int32_t number, std::u16string& text);
/// The next column of a table's ruler (null at the end) with its name and type letter.
VEKINTPOBJECT GetNextBPacElement(VEKINTPHANDLE ruler, std::u16string& name, std::u16string& type, VEKINTPPOS& position);
/// The entry of that name, or null; `value` gets its value.
VEKINTPOBJECT GetCmdLineEntryByName(VEKINTPHANDLE commandLine, const std::u16string& name, std::u16string& value,
                                    VEKINTPPOS& position, uint32_t flags);
/// The next entry (null at the end).
VEKINTPOBJECT GetNextCmdLineEntry(VEKINTPHANDLE commandLine, std::u16string& name, std::u16string& value,
                                  VEKINTPPOS& position);
std::u16string WriteToString(VEKINTPHANDLE handle);
/// Attribute `number` of an object; false (and an empty text) when the object has none there.
bool GetAttributeByNum(VEKINTPOBJECT object, uint16_t number, std::u16string& text);
/// The head parameter of that name of a controller-language section; false (and an empty value)
/// when the section has none. Bit 31 of `flags` keeps the miss quiet.
bool GetVEKLHeadParamByName(VEKINTPHANDLE section, const std::u16string& name, std::u16string& value, uint32_t flags);

}  // namespace VEKintpDLL

namespace VEKintp {

/// Writes the key without testing the file first.
bool SetProfileString(const std::u16string& section, const std::u16string& key, const std::u16string& value,
                      const std::u16string& file);
/// The declaration of a variable of a controller-language handle: its value, comment and type
/// texts, its cell and its length (-1 when absent); null when there is none.
VEKINTPOBJECT GetVEKLVarDefByName(VEKINTPHANDLE handle, const std::u16string& name, std::u16string& value,
                                  std::u16string& comment, std::u16string& type, int32_t& cell, int32_t& length,
                                  VEKINTPPOS& position, uint32_t flags);

}  // namespace VEKintp

namespace VEKmsg {

/// The text of a numbered message of a message file ("Prod:\System\VEKcui") in the language of
/// the calling client; `status` gets the library's status.
std::u16string GetClientMsg(const std::u16string& file, uint32_t number, uint32_t options, int32_t* status = nullptr);

}  // namespace VEKmsg

}  // namespace vek::toolcommon
