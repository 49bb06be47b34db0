// The configuration printout.
#include "haldamodel/print_cfg.h"

#include <ctime>

#include "haldamodel/job_services.h"
#include "haldamodel/services.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/printing.h"

namespace vek::halda {

namespace {

enum : int {
  kTextTool = 278,
  kTextDocument = 279,
  kTextDocumentHeading = 802,
  kTextPrintQuestion = 810,
  kTextPrinted = 811,
  kTextProgress = 812,
  kTextClosing = 813,
};

std::u16string text(int number) { return toolcommon::fromAnsi(Texts().GetText(number)); }

/// The date and time in the user's form.
std::u16string generalDate() {
  const std::time_t t = std::time(nullptr);
  char buffer[64] = "";
  // %x and %X follow the C locale in force. The buffer starts out empty, so the text is empty if
  // the local time can't be had.
  if (const std::tm* local = std::localtime(&t)) std::strftime(buffer, sizeof buffer, "%x %X", local);
  return toolcommon::fromAnsi(buffer);
}

}  // namespace

// ---- the nodes

std::shared_ptr<PrintGroup> PrintGroup::AddGroup(const std::string& label) {
  // The new group is shared with the tree, so the caller can go on filling it after this returns.
  // Children are printed in the order in which they were added.
  auto group = std::make_shared<PrintGroup>();
  group->Init(label);
  children_.push_back(group);
  return group;
}

void PrintGroup::AddItem(const std::string& label, const std::string& value) {
  auto item = std::make_shared<halda::PrintItem>();
  item->Init(label, value);
  children_.push_back(item);
}

// The tree and the manager call each other: the group has the manager print its heading, then
// passes each child on one level deeper, and items call back into PrintItem. An empty group prints
// no heading and counts as done.
bool PrintGroup::PrintItemIf_PrintItem(PrintCfgMgr& mgr, int16_t indent) {
  if (children_.empty()) return true;
  if (!mgr.PrintGroup(*this, indent)) return false;
  bool printed = false;
  for (const std::shared_ptr<PrintItemIf>& child : children_) {
    // A failing child ends this group, but the result is still true if an earlier child succeeded;
    // it is false only when the first one fails.
    if (!child->PrintItemIf_PrintItem(mgr, int16_t(indent + 1))) break;
    printed = true;
  }
  return printed;
}

int16_t PrintGroup::GetCount() {
  int32_t count = 1;
  for (const std::shared_ptr<PrintItemIf>& child : children_) count += child->GetCount();
  // The sum is formed in 32 bits and capped at 32767, so a very large tree can't turn into a
  // negative progress range.
  return int16_t(count > 32767 ? 32767 : count);
}

bool PrintItem::PrintItemIf_PrintItem(PrintCfgMgr& mgr, int16_t indent) { return mgr.PrintItem(*this, indent); }

// ---- the manager

PrintCfgMgr::PrintCfgMgr() = default;
PrintCfgMgr::~PrintCfgMgr() = default;

void PrintCfgMgr::Init(int32_t t) {
  // The root gets an empty label, which PrintGroup takes as a sign to print no heading for it.
  GetRootGroup()->Init({});
  type_ = t;
}

std::shared_ptr<halda::PrintGroup> PrintCfgMgr::GetRootGroup() {
  if (!root_) root_ = std::make_shared<halda::PrintGroup>();
  return root_;
}

bool PrintCfgMgr::PrintCfg() {
  JobView().SetBusy(true);
  // A type other than 0 prints nothing and gives false. The busy mark is cleared in either case.
  const bool printed = type_ == 0 && PrintDocument();
  JobView().SetBusy(false);
  return printed;
}

bool PrintCfgMgr::PrintGroup(halda::PrintGroup& grp, int16_t indent) {
  // Progress moves on even when no line is written, because the range was set from the node count.
  JobView().StepProgress();
  if (type_ == 0 && !grp.Label.empty() && lines_)
    lines_->PrintBoldLine(toolcommon::fromAnsi(Indent(indent) + grp.Label), true);
  return true;
}

bool PrintCfgMgr::PrintItem(halda::PrintItem& item, int16_t indent) {
  JobView().StepProgress();
  if (type_ == 0 && lines_) {
    // A node without a label prints its value alone, without a leading colon.
    const std::string line = item.Label.empty() ? item.Value : item.Label + ": " + item.Value;
    lines_->PrintBoldLine(toolcommon::fromAnsi(Indent(indent) + line), false);
  }
  return true;
}

// Four blanks a level. Printing starts the root at -1, so its children stand at level 0 without an
// indent and their children at level 1 with four blanks.
std::string PrintCfgMgr::Indent(int n) { return n <= 0 ? std::string() : std::string(size_t(n) * 4, ' '); }

bool PrintCfgMgr::PrintDocument() {
  if (!Printer) return false;
  lines_ = std::make_unique<toolcommon::Printing>(*Printer);
  lines_->SetFont(u"Arial", 9);
  // A refusal drops lines_ again, since PrintGroup and PrintItem take its presence as a sign that
  // a document is being printed.
  if (!toolcommon::GenSub1::AskYesNo(text(kTextPrintQuestion))) {
    lines_.reset();
    return false;
  }
  toolcommon::GenSub1::showWaitPointer(true);
  // A failing step is skipped and the next one runs; the first failure is shown at the end.
  const std::u16string failedBefore = Printer->firstError();
  lines_->BeginDoc();
  lines_->PrintBoldLine(text(kTextDocumentHeading), true);
  lines_->EmptyLines(2);
  lines_->PrintHeadingLine(text(kTextTool) + u":", u"Halda tool");
  lines_->PrintHeadingLine(text(kTextDocument) + u":", toolcommon::fromAnsi(DocumentName));
  lines_->PrintHeadingLine(text(kTextPrinted) + u":", generalDate());
  lines_->EmptyLines(2);
  JobView().StartProgress(Texts().GetText(kTextProgress), GetRootGroup()->GetCount());
  GetRootGroup()->PrintItemIf_PrintItem(*this, -1);
  lines_->EmptyLines(2);
  JobView().EndProgress();
  lines_->PrintBoldLine(text(kTextClosing), false);
  lines_->EndDoc();
  lines_.reset();
  toolcommon::GenSub1::showWaitPointer(false);
  const std::u16string failure = Printer->firstError();
  // An error the printer already held before this job is not reported again; only a text that
  // differs from the earlier one makes the printout fail.
  if (!failure.empty() && failure != failedBefore) {
    Messages().ShowMessage(toolcommon::toAnsi(failure));
    return false;
  }
  return true;
}

}  // namespace vek::halda
