// Tab 1: the control loops in one property list.
#include "haldaui/controller_view.h"

#include <QTabBar>
#include <QTabWidget>
#include <cmath>

#include "haldachart/real_time_chart.h"
#include "haldachart/tes_rtc.h"
#include "haldacomm/module.h"
#include "haldacomm/prop_fill.h"
#include "haldamodel/param_cls.h"
#include "haldaui/config_views.h"
#include "haldaui/form_curve.h"
#include "haldaui/model_adapters.h"
#include "haldaui/tes_tool_view.h"
#include "haldaui/view_settings.h"
#include "toolcommon/wrappers.h"

namespace vek::halda {

namespace {

// Shows the tool's controller set as a property list, writes edits back to the parameters and
// opens the curve editor or a chart for a chosen row. Each row built here as a group or curve
// button carries its model object as a tag, and commands, value updates and edits find their
// object through the row's tag. FillList builds the rows, OnChange notes an edit and OnAfterEdit
// applies it. OnHide saves and validates before it empties the list, so the page cannot be left
// with a rejected entry.
constexpr const char* kSection = "ControllerView";
constexpr const char* kFilter = "USER";
enum : int {
  kTextDegrees = 160,
  kTextGeneral = 260,
  kTextCurveValue = 261,
  kTextSetpoints = 301,
  kTextController = 302,
};

// Group, read-only and button rows, as well as null, give false, so callers can pass the current
// item untested.
bool isParamItem(const PropListItem* item) {
  return item && (item->Kind() == kItemText || item->Kind() == kItemChoice);
}

// Takes the entries in their given order, skipping null ones; OpenChart leaves the signal out when
// nothing applies.
template <class T>
std::shared_ptr<T> firstApplicable(const std::vector<std::shared_ptr<T>>& entries) {
  for (const auto& e : entries)
    if (e && e->IsApplicable()) return e;
  return nullptr;
}

std::shared_ptr<chart::RTCSignal> signalOf(LiveValueIf& var) {
  return chart::TesRTCMgr::NewSignal(var.GetLabel(), var.GetName(), var.GetUnit());
}

/// Closes and browses the charts through the chart manager, as the main window does.
class ManagerClient : public chart::RTCClient {
 public:
  void OnRTCClose(chart::FormRealTimeChart* rtc) override { chart::TesRTCMgr::RemoveChart(rtc); }
  void OnRTCBrowse(chart::FormRealTimeChart* rtc) override { chart::TesRTCMgr::Browse(rtc); }
};

}  // namespace

ControllerView::ControllerView(TesToolView& chrome, QWidget* page)
    : chrome_(chrome), list_(new PropListCtrl(page)), defaultClient_(std::make_unique<ManagerClient>()) {
  list_->setObjectName("CtrlPropList");
  // This pointer does not own its client; it starts at the view's own one, and OpenChart compares
  // the two to see which is in use.
  chartClient_ = defaultClient_.get();
}

// The body runs before defaultClient_ is destroyed, so charts closing here can still call back
// into it.
ControllerView::~ControllerView() {
  // Charts that report to the view's own client must not outlive it.
  if (openedOwnCharts_) chart::TesRTCMgr::CloseAllCharts();
}

std::shared_ptr<ControllerSetIf> ControllerView::controllerSet() const {
  return ViewModel::ControllerSetOf(chrome_.Tool().GetControllerSet());
}

// The cast gives null when there is no set or it cannot be refreshed, so callers must test the
// result. The raw pointer keeps nothing alive: use it at once and do not store it.
RefreshableIf* ControllerView::refreshable() const {
  return dynamic_cast<RefreshableIf*>(chrome_.Tool().GetControllerSet().get());
}

void ControllerView::OnInit() { list_->setEnabled(false); }

// The rows are built anew at each showing because OnHide empties the list.
void ControllerView::OnShow() {
  list_->setEnabled(true);
  Layout();
  FillList();
  if (QTabWidget* tabs = chrome_.TabStrip()) tabs->setFocus();
  if (RefreshableIf* set = refreshable()) chrome_.Refresh(*set, false);
}

void ControllerView::OnHide(bool& Cancel) {
  // This must come before Clear, because it reads the expanded state and the current row from the
  // list. On failure the rows stay for the user to correct.
  if (!SaveAndValidate()) {
    Cancel = true;
    return;
  }
  quiet([this] { list_->Items().Clear(); });
  list_->setEnabled(false);
  if (QTabWidget* tabs = chrome_.TabStrip()) tabs->setFocus();
}

void ControllerView::OnUpdate(int16_t Hint, const ViewArgs&) {
  if (Hint == kHintConfig) {
    FillList();
    if (RefreshableIf* set = refreshable()) chrome_.Refresh(*set, false);
  } else if (Hint == kHintValues) {
    // A change of values only rewrites the texts of existing rows, while a change of configuration
    // rebuilds them all.
    UpdateValues();
  }
}

int32_t ControllerView::OnCmd(int16_t Cmd, const ViewArgs&) {
  auto* item = static_cast<PropListItem*>(list_->CurrentItem());
  switch (Cmd) {
    case kViewLoad:
    case kViewSynch:
    case kViewDefaults: {
      // The tag of the current row sets the scope: the General group stands for the whole set, a
      // controller's group for that controller. A row whose object cannot be synchronised does
      // nothing.
      auto* object = item ? dynamic_cast<SynchableIf*>(item->Tag().get()) : nullptr;
      if (!object) return 0;
      if (Cmd == kViewLoad) chrome_.LoadAll(*object, kFilter);
      if (Cmd == kViewSynch) chrome_.SynchAll(*object, kFilter);
      if (Cmd == kViewDefaults) chrome_.SetDefaults(*object, kFilter);
      return 0;
    }
    case kViewRefresh:
      if (RefreshableIf* set = refreshable()) chrome_.Refresh(*set, true);
      return 0;
    case kViewMenu:
      if (!item) return 0;
      // The result tells the caller which menu fits: 0 for no row or a read-only one, 3 for a
      // group tagged with a controller, which includes its SETPOINTS group, and 2 otherwise.
      if (item->Kind() == kItemGroup) return item->TagAs<ControllerIf>() ? 3 : 2;
      if (item->Kind() == kItemReadOnly) return 0;
      return 2;
    case kViewFocus: list_->setFocus(); return 0;
    case kViewValidate: return SaveAndValidate() ? 1 : 0;
    case kViewLayout: Layout(); return 0;
    case kViewChart:
      if (item)
        if (auto controller = item->TagAs<ControllerIf>()) OpenChart(*controller);
      return 0;
    default: return 0;
  }
}

void ControllerView::FillList() {
  quiet([this] {
    PropItems& items = list_->Items();
    items.Clear();
    TesTool& tool = chrome_.Tool();
    const std::shared_ptr<ControllerSetIf> set = controllerSet();
    if (!set) return;
    auto group = [&](const std::string& key, const std::string& caption, std::shared_ptr<ModelObject> tag) {
      auto* item = static_cast<PropListItem*>(items.Add(0, key, caption, kItemGroup));
      item->SetDescription(caption);
      item->SetTag(std::move(tag));
      // SaveAndValidate stores the state under the same key and suffix, so change both together. A
      // group with nothing stored opens expanded.
      item->SetExpanded(ViewSettings::GetBool(kSection, key + "_Expanded", true));
    };
    group("General", tool.GetText(kTextGeneral), tool.GetControllerSet());
    PropList::AddVars(items, set->GetMetrics());
    PropList::AddParams(items, set->GetParams(), true);
    // A count of 1 means that the General header got no rows, so it is removed. The test works
    // only here, before the controllers add theirs.
    if (items.Count() == 1) items.Clear();
    for (const std::shared_ptr<ControllerIf>& controller : set->GetControllers()) {
      if (!controller || !controller->IsApplicable()) continue;
      group(controller->Name(), tool.GetText(kTextController), controller);
      PropList::AddVars(items, controller->GetMetrics());
      group("SETPOINTS", tool.GetText(kTextSetpoints), controller);
      PropList::AddParams(items, controller->GetUserParams(), true);
      if (!controller->HasSetpointCurve()) continue;
      const std::shared_ptr<SetpCurveIf> curve = controller->GetSetpCurve();
      if (!curve || !curve->IsApplicable()) continue;
      PropItem* item = items.Add(0, {}, curve->Label(), kItemButton);
      item->SetValue(tool.GetText(kTextCurveValue));
      item->SetDescription(curve->GetDescr());
      // Browse recognises the button row by this tag and opens the editor for its curve.
      item->SetTag(curve);
    }
  });
}

void ControllerView::UpdateValues() {
  quiet([this] {
    // Items are numbered from 1, so the loop runs up to and including Count.
    for (int32_t i = 1; i <= list_->Items().Count(); ++i) {
      PropListItem* item = list_->At(i);
      // Parameter rows are left alone, so an update does not overwrite text the user is typing.
      if (!item || item->Kind() != kItemReadOnly) continue;
      if (auto value = item->TagAs<LiveValueIf>()) item->SetValue(value->GetValAsStr());
    }
  });
}

void ControllerView::OnChange(PropListItem* item, const std::string&) {
  // Only marks the edit; the parameter is written in OnAfterEdit, once the user is done with the
  // row.
  if (eventsEnabled_ && isParamItem(item)) pending_ = true;
}

void ControllerView::OnAfterEdit(PropListItem* item, bool&) {
  // If the text is rejected, pending_ stays set, so the next end of an edit tries again, and the
  // tool is not marked as modified.
  if (pending_ && ApplyItem(item)) {
    pending_ = false;
    chrome_.SetModified();
  }
}

// True means that nothing stands in the way of going on, so rows without a parameter also pass.
// False means invalid text: the parameter keeps its value and the row becomes current again.
bool ControllerView::ApplyItem(PropListItem* item) {
  if (!isParamItem(item)) return true;
  const std::shared_ptr<TesParam> param = item->TagAs<TesParam>();
  if (!param) return true;
  const std::string text = param->RemoveUnit(item->Value());
  bool ok = false;
  quiet([&] {
    if (param->IsValid(text)) {
      param->SetValAsStr(text, kFmtDisplay);
      // The value is read back from the parameter, so the row shows the form that was stored, with
      // the unit that RemoveUnit took off above.
      item->SetValue(param->AddUnit(param->GetValAsStr(kFmtDisplay)));
      ok = true;
    } else {
      item->MakeCurrent();
    }
  });
  return ok;
}

bool ControllerView::SaveAndValidate() {
  // Group states are saved even if the check below fails. Just the current row needs checking, as
  // other edits went through OnAfterEdit.
  for (int32_t i = 1; i <= list_->Items().Count(); ++i)
    if (PropListItem* item = list_->At(i); item && item->Kind() == kItemGroup)
      ViewSettings::SetBool(kSection, item->Key() + "_Expanded", item->Expanded());
  return ApplyItem(static_cast<PropListItem*>(list_->CurrentItem()));
}

void ControllerView::Browse(PropListItem* item) {
  const std::shared_ptr<SetpCurveIf> curve = item ? item->TagAs<SetpCurveIf>() : nullptr;
  if (!curve) return;
  SetpCurveDlg dlg;
  dlg.Caption = curve->Label();
  dlg.UnitX = chrome_.Tool().GetText(kTextDegrees);
  dlg.UnitY = dlg.UnitX;
  dlg.HighLimitY = curve->MaxY();
  dlg.LowLimitY = curve->MinY();
  dlg.FloatFlg = curve->IsFloat();
  for (int i = 0; i < CurveGeometry::kPoints; ++i) {
    float x = 0, y = 0;
    curve->GetPoint(i, x, y);
    dlg.AddPoint(x, y);
  }
  // The dialog works on its own copy of the points, so a cancel leaves the curve and the modified
  // mark untouched.
  if (!dlg.Show(chrome_.MainWindow())) return;
  chrome_.SetModified();
  for (int i = 0; i < CurveGeometry::kPoints; ++i) {
    float x = 0, y = 0;
    dlg.GetPoint(i, x, y);
    curve->SetPoint(i, x, y);
  }
}

void ControllerView::OpenChart(ControllerIf& controller) {
  if (!CommMgr::Connect(5, 0)) return;
  chart::FormRealTimeChart* rtc = chart::TesRTCMgr::NewChart();
  if (!rtc) return;
  rtc->NoOfDecimals = chrome_.Tool().GetNoOfDecimals();
  rtc->SetLeftScale(-5.0, 40.0);
  rtc->SetRightScale(-5.0, 105.0);
  if (auto actual = firstApplicable(controller.GetActuals())) rtc->AddSignal(signalOf(*actual), 0);
  if (auto setpoint = firstApplicable(controller.GetSetpoints())) rtc->AddSignal(signalOf(*setpoint), 0);
  if (auto output = firstApplicable(controller.GetOutputs())) rtc->AddSignal(signalOf(*output), 1);
  // Remembers that a chart now points to the view's own client, which obliges the destructor to
  // close the charts.
  if (chartClient_ == defaultClient_.get()) openedOwnCharts_ = true;
  rtc->OpenChart(chartClient_, nullptr);
}

void ControllerView::Layout() {
  QTabWidget* tabs = chrome_.TabStrip();
  if (!tabs) return;
  const int32_t width = tabs->width() * toolcommon::kTwipsPerPixel;
  const int32_t height = tabs->height() * toolcommon::kTwipsPerPixel;
  const int32_t strip = tabs->tabBar()->height() * toolcommon::kTwipsPerPixel;
  // All sizes are in twips. A tab control 12300 wide and 9000 high with a strip of 400 gives a
  // list 6000 wide and 8285 high.
  PlaceTwips(list_, {105, 105, (width - 300) / 2, height - strip - 315});
}

}  // namespace vek::halda
