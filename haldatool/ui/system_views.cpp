// The views of tabs 0, 3 and 6.
#include "haldaui/system_views.h"

#include <QInputDialog>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>

#include "haldacomm/module.h"
#include "haldacomm/prop_fill.h"
#include "haldacore/ver_mgr.h"
#include "haldamodel/containers.h"
#include "haldamodel/param_cls.h"
#include "haldaui/config_views.h"
#include "haldaui/model_adapters.h"
#include "haldaui/qt_text.h"
#include "haldaui/tes_tool_view.h"
#include "toolcommon/wrappers.h"

namespace vek::halda {

namespace {

// Fills three tab pages: a system overview with pictures, the input and output values, and the run
// objects with their modes and set points. Each view builds its rows from the tool's current
// model, then asks the chrome to refresh, and the chrome answers with a value hint that reaches
// OnUpdate and redraws the rows. Rows carry a tag, a shared pointer to the live value or object
// behind them, and later updates and edits find their target through it. Positions are in twips.
constexpr int32_t kMargin = 105;

/// Refreshes nothing: the connection alone, for a tool without a refreshable controller set.
class ConnectionOnly : public RefreshableIf {
 public:
  // With no metrics added, the chrome still connects if needed and still sends its value hint,
  // which is what redraws the overview.
  void Refresh(RefreshMgr&) override {}
};

struct StripTwips {
  int32_t width = 0, height = 0;
};

// Size of the tab strip's page area, with the height of the tab bar taken off. Both values stay 0
// when there is no strip.
StripTwips strip(TesToolView& chrome) {
  StripTwips s;
  if (QTabWidget* tabs = chrome.TabStrip()) {
    s.width = tabs->width() * toolcommon::kTwipsPerPixel;
    s.height = (tabs->height() - tabs->tabBar()->height()) * toolcommon::kTwipsPerPixel;
  }
  return s;
}

/// A picture of the product in the label; none when the file is missing or unreadable.
void showPicture(QLabel* label, const std::string& path) {
  // Cleared first, so an empty path or a failed load does not leave the previous picture standing.
  label->clear();
  if (path.empty()) return;
  const std::string host = toolcommon::toAnsi(toolcommon::VEKlibDLL::TransVirtDrive(toolcommon::fromAnsi(path), 0));
  QPixmap picture;
  // Scales to the label's present size, so the label must have been laid out before this runs.
  if (!host.empty() && picture.load(qs(host))) label->setPixmap(picture.scaled(label->size(), Qt::KeepAspectRatio));
}

PropListItem* addRow(PropListCtrl* list, const std::string& caption, const std::string& value) {
  // The cast is unchecked and relies on the list's items being PropListItem objects.
  auto* row = static_cast<PropListItem*>(list->Items().Add(0, {}, caption, kItemReadOnly));
  row->SetValue(value);
  return row;
}

void addValues(PropListCtrl* list, const std::vector<std::shared_ptr<LiveValueIf>>& values) {
  PropList::AddVars(list->Items(), values);
}

/// Every live-value row shows its variable's text.
void showValues(PropListCtrl* list) {
  // Rows count from 1. Those whose tag is not a live value, such as the plain caption rows from
  // addRow, keep their text.
  for (int32_t i = 1; i <= list->Items().Count(); ++i)
    if (PropListItem* row = list->At(i); row && row->Kind() == kItemReadOnly)
      if (auto value = row->TagAs<LiveValueIf>()) row->SetValue(value->GetValAsStr());
}

}  // namespace

// ---- SystemView

SystemView::SystemView(TesToolView& chrome, QWidget* page)
    : chrome_(chrome),
      page_(page),
      overview_(new PropListCtrl(page)),
      process_(new QLabel(page)),
      roomUnit_(new QLabel(page)) {
  overview_->setObjectName("OverviewBox");
  overview_->SetReadOnly(true);
  overview_->setRootIsDecorated(false);
  process_->setObjectName("ProcessImage");
  roomUnit_->setObjectName("RoomUnitImage");
  if (page_) {
    // Without this flag Qt would not paint the page in the palette's window colour set below.
    page_->setAutoFillBackground(true);
    QPalette p = page_->palette();
    p.setColor(QPalette::Window, Qt::white);
    page_->setPalette(p);
  }
}

// Layout comes first because FillList scales the pictures to the label sizes. The list then shows
// what is already known, even if the refresh fails to connect; a successful connection brings a
// value hint that fills it again.
void SystemView::OnShow() {
  Layout();
  FillList();
  refresh(false);
}

void SystemView::refresh(bool msgFlg) {
  // The cast gives null both for a missing controller set and for one that cannot be refreshed;
  // either way the connection alone is refreshed.
  if (auto* set = dynamic_cast<RefreshableIf*>(chrome_.Tool().GetControllerSet().get())) {
    chrome_.Refresh(*set, msgFlg);
  } else {
    ConnectionOnly none;
    chrome_.Refresh(none, msgFlg);
  }
}

void SystemView::OnUpdate(int16_t Hint, const ViewArgs&) {
  if (Hint == kHintValues || Hint == kHintConnect) FillList();
}

int32_t SystemView::OnCmd(int16_t Cmd, const ViewArgs&) {
  switch (Cmd) {
    case kViewRefresh: refresh(true); return 0;
    case kViewFocus: overview_->setFocus(); return 0;
    // Nothing can be edited here, so validation succeeds; 0 would make
    // TesToolView::ValidateActiveView report failure.
    case kViewValidate: return 1;
    case kViewLayout: Layout(); return 0;
    default: return 0;  // 4: no context menu
  }
}

void SystemView::FillList() {
  TesTool& tool = chrome_.Tool();
  overview_->Items().Clear();
  addRow(overview_, "Connection", CommMgr::GetStatusText());
  std::string model;
  // The connected model wins over the configured one. With no connection, or a connected model of
  // 0, the parameter is used, and without that the row stays blank.
  if (CommMgr::IsConnected() && CommMgr::ConnectedModel != 0) {
    model = std::to_string(CommMgr::ConnectedModel);
  } else if (const std::shared_ptr<TesParam> p = tool.GetParam(kParamModel)) {
    model = p->GetValAsStr(kFmtPlain);
  }
  if (!model.empty()) model = toolcommon::toAnsi(toolcommon::VEKlibDLL::ModelNumberToName(toolcommon::fromAnsi(model)));
  addRow(overview_, "Model", model);
  addRow(overview_, "Serial number", CommMgr::GetSerialText());
  addRow(overview_, "Controller version",
         CommMgr::IsConnected() ? VerMgr::GetVersionText(VerMgr::GetProgramVersion()) : std::string());
  addRow(overview_, "Configuration version", VerMgr::GetVersionText(VerMgr::GetVersion()));
  if (auto set = ViewModel::ControllerSetOf(tool.GetControllerSet())) {
    addValues(overview_, set->GetMetrics());
    // Writes the current value text into the metric rows just added.
    showValues(overview_);
  }
  showPicture(process_, ViewModel::ProcPicPathOf(tool.GetSysCfg().get()));
  std::string roomUnit;
  // A parameter value of 12 gives Prod:\Images\12.bmp. A missing or inapplicable parameter leaves
  // the path empty, which clears the label.
  if (const std::shared_ptr<TesParam> p = tool.GetParam(341); p && p->IsApplicable())
    roomUnit = "Prod:\\Images\\" + p->GetValAsStr(kFmtPlain) + ".bmp";
  showPicture(roomUnit_, roomUnit);
}

void SystemView::Layout() {
  // Rectangles are x, y, width and height. The process picture starts one margin right of the
  // list, at 105 + 4150 + 105 = 4360.
  PlaceTwips(overview_, {kMargin, kMargin, 4150, 3420});
  PlaceTwips(roomUnit_, {kMargin, kMargin + 3420 + kMargin, 2250, 2235});
  PlaceTwips(process_, {kMargin + 4150 + kMargin, kMargin, 7335, 5550});
}

// ---- IoView

IoView::IoView(TesToolView& chrome, QWidget* page)
    : chrome_(chrome), inputs_(new PropListCtrl(page)), outputs_(new PropListCtrl(page)) {
  inputs_->setObjectName("InputPropList");
  outputs_->setObjectName("OutputPropList");
  for (PropListCtrl* l : {inputs_, outputs_}) {
    l->SetReadOnly(true);
    l->setRootIsDecorated(false);
  }
}

// The lists stay disabled until OnShow enables them, and OnHide returns them to this state.
void IoView::OnInit() {
  inputs_->setEnabled(false);
  outputs_->setEnabled(false);
}

void IoView::OnShow() {
  inputs_->setEnabled(true);
  outputs_->setEnabled(true);
  Layout();
  // Must come before the refresh: the value hint that follows it only rewrites texts in rows that
  // already exist.
  FillLists();
  if (auto* io = dynamic_cast<RefreshableIf*>(chrome_.Tool().GetIoSet().get())) chrome_.Refresh(*io, false);
}

// The cancel argument is left untouched, so this view does not hold up a tab change.
void IoView::OnHide(bool&) {
  inputs_->Items().Clear();
  outputs_->Items().Clear();
  inputs_->setEnabled(false);
  outputs_->setEnabled(false);
}

void IoView::OnUpdate(int16_t Hint, const ViewArgs&) {
  // A configuration change can alter which rows exist, so they are rebuilt; new values only
  // replace the texts.
  if (Hint == kHintConfig) FillLists();
  if (Hint == kHintValues) UpdateValues();
}

int32_t IoView::OnCmd(int16_t Cmd, const ViewArgs&) {
  switch (Cmd) {
    case kViewRefresh:
      if (auto* io = dynamic_cast<RefreshableIf*>(chrome_.Tool().GetIoSet().get())) chrome_.Refresh(*io, true);
      return 0;
    case kViewFocus: inputs_->setFocus(); return 0;
    case kViewValidate: return 1;
    case kViewLayout: Layout(); return 0;
    default: return 0;
  }
}

void IoView::FillLists() {
  // Emptied before the null test, so a tool without an I/O set shows empty lists instead of old
  // rows.
  inputs_->Items().Clear();
  outputs_->Items().Clear();
  const std::shared_ptr<IoMetricsIf> io = ViewModel::IoMetricsOf(chrome_.Tool().GetIoSet());
  if (!io) return;
  addValues(inputs_, io->GetInputMetrics());
  addValues(outputs_, io->GetOutputMetrics());
  UpdateValues();
}

void IoView::UpdateValues() {
  showValues(inputs_);
  showValues(outputs_);
}

void IoView::Layout() {
  const StripTwips s = strip(chrome_);
  // The lists start 105 below the top and are 315 shorter than the page, which leaves 210 free
  // below them.
  const int32_t h = s.height - 315;
  PlaceTwips(inputs_, {kMargin, kMargin, 5220, h});
  PlaceTwips(outputs_, {kMargin + 5220 + kMargin, kMargin, 5225, h});
}

// ---- RunObjView

namespace {

constexpr const char* kModeKey = "Mode";

// On entry mode is the text to preselect; it is replaced only when the dialog is accepted. True
// means accepted, even if the same mode was picked again.
bool chooseMode(QWidget* owner, const std::string& caption, const std::vector<std::string>& choices,
                std::string& mode) {
  QStringList items;
  // Stays 0 when mode matches no choice, so the first one is preselected; with no choices
  // items.value yields an empty text.
  int current = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    items << qs(choices[i]);
    if (choices[i] == mode) current = int(i);
  }
  QInputDialog dialog(owner);
  dialog.setWindowTitle(qs(caption));
  dialog.setLabelText(qs(caption));
  dialog.setComboBoxItems(items);
  dialog.setComboBoxEditable(false);
  dialog.setTextValue(items.value(current));
  // The object's label comes from the document: never taken as markup.
  for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  if (dialog.exec() != QDialog::Accepted) return false;
  mode = ansi(dialog.textValue());
  return true;
}

}  // namespace

// chooser_ starts out as the modal dialog above; OnBrowse calls it through this member and does
// nothing if it is empty.
RunObjView::RunObjView(TesToolView& chrome, QWidget* page)
    : chrome_(chrome), ana_(new PropListCtrl(page)), dig_(new PropListCtrl(page)), chooser_(chooseMode) {
  ana_->setObjectName("AnaObjPropList");
  dig_->setObjectName("DigObjPropList");
}

// Collects the children that are run objects and currently active, in container order. Without a
// set the result is empty.
std::vector<std::shared_ptr<RunObjItemIf>> RunObjView::objects() const {
  std::vector<std::shared_ptr<RunObjItemIf>> out;
  const std::shared_ptr<TesContainer> set = chrome_.Tool().GetRunObjSet();
  if (!set) return out;
  for (const auto& child : set->GetChildren())
    if (auto object = ViewModel::RunObjOf(child.item); object && object->IsActive()) out.push_back(object);
  return out;
}

void RunObjView::OnInit() {
  ana_->setEnabled(false);
  dig_->setEnabled(false);
}

void RunObjView::OnShow() {
  ana_->setEnabled(true);
  dig_->setEnabled(true);
  Layout();
  FillLists();
  if (auto* set = dynamic_cast<RefreshableIf*>(chrome_.Tool().GetRunObjSet().get())) chrome_.Refresh(*set, false);
}

void RunObjView::OnHide(bool&) {
  // Saved and restored, not simply switched back on, so that a caller which had already turned
  // events off keeps them off.
  const bool was = eventsEnabled_;
  eventsEnabled_ = false;
  ana_->Items().Clear();
  dig_->Items().Clear();
  eventsEnabled_ = was;
  // An edit not yet taken over is dropped when the tab is left.
  pending_ = false;
  ana_->setEnabled(false);
  dig_->setEnabled(false);
}

void RunObjView::OnUpdate(int16_t Hint, const ViewArgs&) {
  // New values also rebuild the rows, because manual mode and applicability decide which rows an
  // object has.
  if (Hint == kHintConfig || Hint == kHintValues) FillLists();
}

int32_t RunObjView::OnCmd(int16_t Cmd, const ViewArgs&) {
  switch (Cmd) {
    case kViewRefresh:
      if (auto* set = dynamic_cast<RefreshableIf*>(chrome_.Tool().GetRunObjSet().get())) chrome_.Refresh(*set, true);
      return 0;
    case kViewFocus: ana_->setFocus(); return 0;
    case kViewValidate: return 1;
    case kViewLayout: Layout(); return 0;
    default: return 0;  // 4: no context menu
  }
}

// Adds a group row, a mode button, the set point or output of an analog object, and then the
// metrics. The mode and set point rows are tagged with the object, since OnBrowse and OnAfterEdit
// look it up there; read-only rows are tagged with their value.
void RunObjView::addObject(PropListCtrl* list, const std::shared_ptr<RunObjItemIf>& object) {
  PropItems& items = list->Items();
  PropItem* group = items.Add(0, {}, object->GetLabel(), kItemGroup);
  group->SetTag(object);
  group->SetExpanded(true);
  PropItem* mode = items.Add(0, kModeKey, "Mode", kItemButton);
  mode->SetValue(object->GetModeText());
  mode->SetTag(object);
  // An invalid object has its value rows disabled, while its mode button is left as it is.
  const bool valid = object->IsValid();
  if (auto* ana = dynamic_cast<RunAnaItemIf*>(object.get())) {
    // Outside manual mode the output; in manual mode the set point the user edits.
    if (ana->HasManualMode()) {
      // In manual mode a missing set point adds no row; the output is not shown in its place.
      if (auto setp = ana->GetManualSetp()) {
        PropItem* row = items.Add(0, setp->GetName(), setp->GetLabel(), kItemText);
        row->SetValue(setp->GetValAsStr());
        row->SetDescription(setp->GetDescr());
        row->SetTag(object);
        row->SetEnabled(valid);
      }
    } else if (auto output = ana->GetOutput()) {
      PropItem* row = items.Add(0, output->GetName(), output->GetLabel(), kItemReadOnly);
      row->SetValue(output->GetValAsStr());
      row->SetDescription(output->GetDescr());
      row->SetTag(output);
      row->SetEnabled(valid);
    }
  }
  for (const std::shared_ptr<LiveValueIf>& value : object->GetMetrics()) {
    if (!value || !value->IsApplicable()) continue;
    PropItem* row = items.Add(0, value->GetName(), value->GetLabel(), kItemReadOnly);
    row->SetValue(value->GetValAsStr());
    row->SetDescription(value->GetDescr());
    row->SetTag(value);
    row->SetEnabled(valid);
  }
}

void RunObjView::FillLists() {
  const bool was = eventsEnabled_;
  eventsEnabled_ = false;
  ana_->Items().Clear();
  dig_->Items().Clear();
  // Whatever is not an analog item goes to the second list.
  for (const auto& object : objects()) addObject(dynamic_cast<RunAnaItemIf*>(object.get()) ? ana_ : dig_, object);
  eventsEnabled_ = was;
}

// A refreshable object is read again, and the value hint that follows refills the lists. For
// others the lists are refilled directly.
void RunObjView::refreshObject(RunObjItemIf& object) {
  if (auto* r = dynamic_cast<RefreshableIf*>(&object))
    chrome_.Refresh(*r, false);
  else
    FillLists();
}

void RunObjView::OnBrowse(PropListItem* item) {
  // The shared pointer keeps the object alive while the lists are rebuilt; item itself must not be
  // used after that.
  auto object = item ? item->TagAs<RunObjItemIf>() : nullptr;
  if (!object) return;
  std::string mode = object->GetModeText();
  if (!chooser_ || !chooser_(chrome_.MainWindow(), object->GetLabel(), object->GetEnum(), mode)) return;
  if (object->ChangeMode(mode)) refreshObject(*object);
  // Runs even when the mode was refused, so the rows show the object's actual mode.
  FillLists();
}

void RunObjView::OnChange(PropListItem* item, const std::string&) {
  // Changes made while the lists are being rebuilt are not user edits and must not set pending_.
  if (eventsEnabled_ && item && item->Kind() == kItemText) pending_ = true;
}

void RunObjView::OnAfterEdit(PropListItem* item, bool&) {
  if (!pending_ || !item) return;
  auto* ana = dynamic_cast<RunAnaItemIf*>(item->Tag().get());
  if (!ana) return;
  std::string text = item->Value();
  if (auto setp = ana->GetManualSetp()) {
    // Removes a trailing unit before validation: with unit Pa, "12 Pa" loses three characters and
    // becomes "12". A text made up of nothing but the suffix is left alone.
    const std::string unit = " " + setp->GetUnit();
    if (!setp->GetUnit().empty() && text.size() > unit.size() &&
        text.compare(text.size() - unit.size(), unit.size(), unit) == 0)
      text.resize(text.size() - unit.size());
  }
  // On a refused value pending_ stays set, so the next end of editing validates again, and the row
  // is made current for correction.
  if (!ana->ValidateSetp(text)) {
    item->MakeCurrent();
    return;
  }
  // Cleared before the set point is changed, because the refresh rebuilds the rows and a repeated
  // call must return at once.
  pending_ = false;
  if (ana->ChangeSetp(text)) refreshObject(*ana);
  FillLists();
}

void RunObjView::Layout() {
  const StripTwips s = strip(chrome_);
  // Same vertical spacing as on the I/O page: 105 above the lists and 210 below.
  const int32_t h = s.height - 315;
  PlaceTwips(ana_, {kMargin, kMargin, 5435, h});
  PlaceTwips(dig_, {kMargin + 5435 + kMargin, kMargin, 5435, h});
}

}  // namespace vek::halda
