// Parameters as rows of a property list: a text row or a choice row per parameter, and the steps
// the categories run when the user leaves, validates, undoes or picks a value in a row.
#pragma once

#include <memory>
#include <string>

#include "haldamodel/param_types.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

namespace VerMgr {

/// Appends the parameter's row: a choice row (no unit) when its logical type is an enumeration,
/// else a text row with the unit. With `onlyApplicable` an inapplicable parameter gets no row;
/// without it the row is disabled.
void AddParamItem(PropItems& list, const std::shared_ptr<TesParam>& param, bool onlyApplicable);
/// Appends an entry per identifier of the enumeration other than "-", then the default entry:
/// "(" + text 262 with "@Val" replaced by `defText` + ")".
void FillEnumItem(PropItem& row, EnumIf& enumeration, const std::string& defText);

}  // namespace VerMgr

namespace CfgCatCls {

/// A text row whose value is empty, or a choice row that shows its default entry, gets the
/// parameter's default in display form.
void ResetItemToDefault(PropItem* row);
/// True for a row with nothing bound, a read-only row and a group row; else whether the
/// parameter accepts the row's text. A refused row becomes the list's current item.
bool ValidateItem(PropItem* row);
/// The parameter's value in display form with its unit.
void ShowParamValue(PropItem* row);
/// Stores the row's text, without the unit, in the parameter.
void ApplyItem(PropItem* row);
void FillEnumItem(PropItem& row, EnumIf& enumeration, const std::string& defText);
/// The row's value is the caption of its last entry.
bool IsDefaultEntry(PropItem* row);
/// For a choice row: stores the default when it shows the default entry, else its text; true.
/// False, and nothing stored, for any other row.
bool ApplyChoice(const std::string& aspect, PropCtrl* list, PropItem* row);
/// Reads the format names of the data types (texts 330 to 335).
void LoadFormatTexts();

}  // namespace CfgCatCls

}  // namespace vek::halda
