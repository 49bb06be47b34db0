// Parameters as rows of a property list.
#include "haldamodel/param_items.h"

#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"

namespace vek::halda {

namespace {

constexpr int kTextDefaultEntry = 262;

/// The parameter bound to a row that takes values back: none for an empty row, a read-only row
/// or a group row.
std::shared_ptr<TesParam> editableParam(PropItem* row) {
  if (!row || row->Kind() == kItemReadOnly || row->Kind() == kItemGroup) return nullptr;
  return row->TagAs<TesParam>();
}

}  // namespace

namespace VerMgr {

// Every row gets an empty key, so the tag is the only link back to the parameter. A parameter that
// does not apply is left out when onlyApplicable is set; otherwise it appears as a disabled row.
void AddParamItem(PropItems& list, const std::shared_ptr<TesParam>& param, bool onlyApplicable) {
  if (!param) return;
  const bool applicable = param->IsApplicable();
  if (onlyApplicable && !applicable) return;
  PropItem* row = nullptr;
  // The logical type decides the row kind. A missing type also makes the cast null, so such a
  // parameter becomes a text row. Only text rows carry a unit.
  if (auto* enumeration = dynamic_cast<EnumIf*>(param->GetLogType())) {
    row = list.Add(0, {}, param->GetLabel(0), kItemChoice);
    FillEnumItem(*row, *enumeration, param->GetDefValAsStr(kFmtDisplay));
    row->SetValue(param->GetValAsStr(kFmtDisplay));
  } else {
    row = list.Add(0, {}, param->GetLabel(0), kItemText);
    row->SetValue(param->AddUnit(param->GetValAsStr(kFmtDisplay)));
  }
  row->SetDescription(param->GetDescr());
  row->SetTag(param);
  row->SetEnabled(applicable);
}

// The default entry must stay last, because IsDefaultEntry recognises it by that position alone.
void FillEnumItem(PropItem& row, EnumIf& enumeration, const std::string& defText) {
  PropItems& entries = row.Entries();
  const int16_t count = enumeration.GetIdCount();
  for (int16_t i = 0; i < count; ++i) {
    const std::string id = ordinaryText(enumeration.GetIdByIndex(i), Separator::Point);
    // An id of "-" marks an unused position and is skipped, so an entry's position in the row can
    // differ from its index in the enumeration.
    if (id != "-") entries.Add(0, id, id, kItemEntry);
  }
  const std::string entry = "(" + TextWith(kTextDefaultEntry, {"@Val", defText}) + ")";
  entries.Add(0, entry, entry, kItemEntry);
}

}  // namespace VerMgr

namespace CfgCatCls {

// Has to run before ValidateItem and ApplyItem: the bracketed default entry is no id of the
// enumeration, so it is first swapped for the real default text. An emptied text row is treated
// the same way.
void ResetItemToDefault(PropItem* row) {
  const std::shared_ptr<TesParam> param = editableParam(row);
  if (!param) return;
  const bool emptied = row->Kind() == kItemText && row->Value().empty();
  const bool defaultChosen = row->Kind() == kItemChoice && IsDefaultEntry(row);
  if (emptied || defaultChosen) row->SetValue(param->GetDefValAsStr(kFmtDisplay));
}

// A row without an editable parameter counts as valid, so callers need no test of their own. A
// refused value moves the focus back to its row.
bool ValidateItem(PropItem* row) {
  const std::shared_ptr<TesParam> param = editableParam(row);
  if (!param) return true;
  if (param->IsValid(row->Value())) return true;
  row->MakeCurrent();
  return false;
}

void ShowParamValue(PropItem* row) {
  if (const std::shared_ptr<TesParam> param = editableParam(row))
    row->SetValue(param->AddUnit(param->GetValAsStr(kFmtDisplay)));
}

void ApplyItem(PropItem* row) {
  if (const std::shared_ptr<TesParam> param = editableParam(row))
    param->SetValAsStr(param->RemoveUnit(row->Value()), kFmtDisplay);
}

void FillEnumItem(PropItem& row, EnumIf& enumeration, const std::string& defText) {
  VerMgr::FillEnumItem(row, enumeration, defText);
}

// Entries count from 1, so Count() is the index of the last one. A row without a last entry is not
// on its default.
bool IsDefaultEntry(PropItem* row) {
  if (!row) return false;
  PropItems& entries = row->Entries();
  const PropItem* last = entries.Item(entries.Count());
  return last && row->Value() == last->Caption();
}

// Here the default entry is translated on the fly and the row keeps its text. True means that the
// row was a choice bound to a parameter; it does not report whether the text could be converted.
bool ApplyChoice(const std::string&, PropCtrl*, PropItem* row) {
  if (!row || row->Kind() != kItemChoice) return false;
  const std::shared_ptr<TesParam> param = row->TagAs<TesParam>();
  if (!param) return false;
  const std::string text = IsDefaultEntry(row) ? param->GetDefValAsStr(kFmtDisplay) : row->Value();
  param->SetValAsStr(param->RemoveUnit(text), kFmtDisplay);
  return true;
}

void LoadFormatTexts() { TesParamCls::LoadFormatTexts(); }

}  // namespace CfgCatCls

}  // namespace vek::halda
